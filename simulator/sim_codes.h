// Result codes of the simulated Quilm6283 module and their texts.
//
// The same numbers serve as operation results and as request statuses.
// Texts are plain ASCII (Czech without diacritics), so they read the same in
// every single-byte code page.
#pragma once

#include <cstdint>

namespace sim {

enum SimCode : uint32_t {
    kSimOk = 0,
    kSimNullAddress = 1,       // an address argument is null
    kSimBadCount = 2,          // request count outside 1..128
    kSimUnknownLink = 3,       // link handle unknown or already closed
    kSimOutOfOrder = 4,        // Send1/Send before SetConfig on the link
    kSimBadSetting = 5,        // a link setting outside its range
    kSimBadInitParams = 6,     // InitParams not all zero
    kSimTooManyLinks = 7,      // every link slot is open
    kSimUnknownRequest = 8,    // request status: the module does not know it
    kSimNoAnswer = 9,          // the module does not answer (for injection)
};

struct SimCodeText {
    uint32_t code;
    const char* text;
};

inline constexpr SimCodeText kSimCodeTexts[] = {
    {kSimOk, "OK (simulovany modul)"},
    {kSimNullAddress, "Nulova adresa argumentu"},
    {kSimBadCount, "Pocet pozadavku mimo rozsah 1..128"},
    {kSimUnknownLink, "Neznamy nebo uzavreny spoj"},
    {kSimOutOfOrder, "Volani mimo poradi: spoj neni nastaven"},
    {kSimBadSetting, "Neplatne nastaveni spoje"},
    {kSimBadInitParams, "Neplatne parametry inicializace"},
    {kSimTooManyLinks, "Prilis mnoho otevrenych spoju"},
    {kSimUnknownRequest, "Neznamy pozadavek"},
    {kSimNoAnswer, "Modul neodpovida"},
};

// A code without its own text gets this prefix and the code in decimal.
inline constexpr char kSimUnknownCodePrefix[] = "Neznamy kod chyby ";

// The built-in text for a code, or nullptr when the code has none.
inline const char* SimCodeTextFor(uint32_t code) {
    for (const SimCodeText& entry : kSimCodeTexts)
        if (entry.code == code) return entry.text;
    return nullptr;
}

}  // namespace sim
