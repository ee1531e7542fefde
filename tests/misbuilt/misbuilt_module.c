/* A Quilm6283.dll that answers as the simulated module does with no settings
 * file, built the ways vendors' DLLs are built differently from the binding
 * (CMakeLists.txt beside this file makes each variant). Its answers are
 * those of the simulated module's defaults, so a run through a variant that
 * works shows exactly the texts of the simulated module.
 *
 * Macros:
 *   MISBUILT_CDECL         every operation __cdecl, same argument lists
 *   MISBUILT_SEND_SHORT    QUILM6283_Send without its final Status argument
 *   MISBUILT_INIT_FAILS    DllMain refuses DLL_PROCESS_ATTACH
 *   MISBUILT_NEEDS_HELPER  the version comes from Quilm6283Helper.dll
 *   MISBUILT_WRAPPED       each operation defined as Misbuilt_<name>, for a
 *                          library whose own exports call them (tests/hostile/)
 *   MISBUILT_NEEDS_VENDOR  the version comes from Quilm6283Vendor.dll, which
 *                          has it from Quilm6283Usb.dll
 * The export names (plain, decorated, one missing, one forwarded to another
 * DLL) come from the .def file the variant is linked with.
 *
 * The records and constants come from the binding's header, without its
 * prototypes, which fix the calling convention, the argument lists and the
 * names that the variants change.
 */
#include <stdint.h>
#include <string.h>
#include <windows.h>

#ifdef MISBUILT_CDECL
#define MISBUILT_CALL __cdecl
#else
#define MISBUILT_CALL __stdcall
#endif
#define QUILM6283_NO_PROTOTYPES
#include "binding/Quilm6283.h"

#ifdef MISBUILT_WRAPPED
#define MISBUILT_NAME(name) Misbuilt_##name
#else
#define MISBUILT_NAME(name) name
#endif

/* Codes and texts, as the simulated module has them. */
enum {
    kOk = QUILM6283_OK,
    kNullAddress = 1,
    kBadCount = 2,
    kUnknownLink = 3,
    kUnknownRequest = 8,
};

static const struct {
    uint32_t code;
    const char* text;
} kTexts[] = {
    {kOk, "OK (simulovany modul)"},
    {kNullAddress, "Nulova adresa argumentu"},
    {kBadCount, "Pocet pozadavku mimo rozsah 1..128"},
    {kUnknownLink, "Neznamy nebo uzavreny spoj"},
    {kUnknownRequest, "Neznamy pozadavek"},
};
static const char kUnknownCodePrefix[] = "Neznamy kod chyby ";

/* The requests the module knows and the four data bytes of each answer. */
typedef struct KnownRequest {
    Request request;
    uint32_t answer[4];
} KnownRequest;

static const KnownRequest kIdentity0 = {{1, 200, 0, 0, 0, 0, 0, 0}, {'Q', 'S', 'I', 'M'}};
static const KnownRequest kIdentity1 = {{1, 200, 1, 0, 0, 0, 0, 0}, {'6', '2', '8', '3'}};
static const KnownRequest kIdentity2 = {{1, 200, 2, 0, 0, 0, 0, 0}, {'0', '1', '0', '0'}};
static const KnownRequest kAin0 = {{1, 0, 0, 0, 0, 0, 0, 0}, {0x39, 0x30, 0x00, 4}}; /* 1.2345 */
static const KnownRequest kCnt0 = {{1, 0, 80, 0, 0, 0, 0, 0}, {0x67, 0x12, 0x00, 0}}; /* 4711 */
static const KnownRequest kDin = {{1, 0, 64, 0, 0, 0, 0, 0}, {0xF0, 0xA5, 0x00, 0}};
static const KnownRequest kDout = {{1, 1, 64, 0, 10, 0, 0, 0}, {0x81, 0x00, 0x00, 0}};

static const KnownRequest* const kKnownRequests[] = {
    &kIdentity0, &kIdentity1, &kIdentity2, &kAin0, &kCnt0, &kDin, &kDout,
};

static const LinkHandle kLinkHandle = 0x101;

static int g_linkOpen;
static int32_t g_settings[3] = {9600, 100, 2};
static uint32_t g_sendSequence;

#ifdef MISBUILT_NEEDS_HELPER
__declspec(dllimport) uint32_t Quilm6283Helper_Version(void);
#endif
#ifdef MISBUILT_NEEDS_VENDOR
__declspec(dllimport) uint32_t Quilm6283Vendor_Version(void);
#endif

static uint32_t LibraryVersion(void) {
#if defined(MISBUILT_NEEDS_HELPER)
    return Quilm6283Helper_Version();
#elif defined(MISBUILT_NEEDS_VENDOR)
    return Quilm6283Vendor_Version();
#else
    return 102; /* 1.02 */
#endif
}

static const KnownRequest* Classify(const Request* request) {
    for (size_t k = 0; k < sizeof kKnownRequests / sizeof kKnownRequests[0]; ++k)
        if (memcmp(request, &kKnownRequests[k]->request, sizeof *request) == 0) return kKnownRequests[k];
    return NULL;
}

static Reply Answer(const Request* request) {
    Reply reply = {0};
    const KnownRequest* known = Classify(request);
    if (!known) {
        reply.Status = kUnknownRequest;
        return reply;
    }
    reply.Byte0 = known->answer[0];
    reply.Byte1 = known->answer[1];
    reply.Byte2 = known->answer[2];
    reply.Byte3 = known->answer[3];
    return reply;
}

uint32_t MISBUILT_CALL MISBUILT_NAME(QUILM6283_Version)(uint32_t* version) {
    if (!version) return kNullAddress;
    *version = LibraryVersion();
    return kOk;
}

uint32_t MISBUILT_CALL MISBUILT_NAME(QUILM6283_Init)(LinkHandle* link, InitParams* params) {
    if (!link || !params) return kNullAddress;
    g_linkOpen = 1;
    *link = kLinkHandle;
    return kOk;
}

uint32_t MISBUILT_CALL MISBUILT_NAME(QUILM6283_SetConfig)(LinkHandle link, int32_t setting1, int32_t setting2,
                                           int32_t setting3) {
    if (!g_linkOpen || link != kLinkHandle) return kUnknownLink;
    g_settings[0] = setting1;
    g_settings[1] = setting2;
    g_settings[2] = setting3;
    return kOk;
}

uint32_t MISBUILT_CALL MISBUILT_NAME(QUILM6283_GetConfig)(LinkHandle link, int32_t* setting1, int32_t* setting2,
                                           int32_t* setting3) {
    if (!setting1 || !setting2 || !setting3) return kNullAddress;
    if (!g_linkOpen || link != kLinkHandle) return kUnknownLink;
    *setting1 = g_settings[0];
    *setting2 = g_settings[1];
    *setting3 = g_settings[2];
    return kOk;
}

uint32_t MISBUILT_CALL MISBUILT_NAME(QUILM6283_Send1)(LinkHandle link, RequestBatch* requests,
                                       ReplyBatch* replies, int32_t count) {
    if (!requests || !replies) return kNullAddress;
    if (count < 1 || count > QUILM6283_BATCH_SIZE) return kBadCount;
    if (!g_linkOpen || link != kLinkHandle) return kUnknownLink;
    for (int32_t k = 0; k < count; ++k) (*replies)[k] = Answer(&(*requests)[k]);
    return kOk;
}

#ifdef MISBUILT_SEND_SHORT
/* A library from before Send had its Status argument: the request's status
 * is only in the reply's status word, and the call's result is 0 whenever
 * the request went out, answered or not. That library does not know the
 * DOUT request either, so it answers it with status 8 and no data. A caller
 * bound to the five-argument Send gets nothing written to its Status and
 * takes the refused DOUT for a zero word, unless it notices that the call
 * took 16 bytes of arguments off the stack instead of 20. */
uint32_t MISBUILT_CALL MISBUILT_NAME(QUILM6283_Send)(LinkHandle link, RequestBatch* requests,
                                      ReplyBatch* replies, uint32_t* auxOut) {
    if (!requests || !replies || !auxOut) return kNullAddress;
    if (!g_linkOpen || link != kLinkHandle) return kUnknownLink;
    const Request* request = &(*requests)[0];
    Reply reply = Answer(request);
    if (Classify(request) == &kDout) {
        Reply refused = {0};
        refused.Status = kUnknownRequest;
        reply = refused;
    }
    (*replies)[0] = reply;
    *auxOut = ++g_sendSequence;
    return kOk;
}
#else
uint32_t MISBUILT_CALL MISBUILT_NAME(QUILM6283_Send)(LinkHandle link, RequestBatch* requests,
                                      ReplyBatch* replies, uint32_t* auxOut,
                                      uint32_t* status) {
    if (!requests || !replies || !auxOut || !status) return kNullAddress;
    if (!g_linkOpen || link != kLinkHandle) return kUnknownLink;
    const Reply reply = Answer(&(*requests)[0]);
    (*replies)[0] = reply;
    *auxOut = ++g_sendSequence;
    *status = reply.Status;
    return kOk;
}
#endif

/* Writes the decimal digits of `value` at `out`; returns their count. */
static size_t WriteDecimal(uint32_t value, char* out) {
    char digits[10];
    size_t count = 0;
    do {
        digits[count++] = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (size_t i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
    return count;
}

uint32_t MISBUILT_CALL MISBUILT_NAME(QUILM6283_Error)(uint32_t code, ErrorText* text) {
    if (!text) return kNullAddress;
    char unknown[sizeof kUnknownCodePrefix + 10] = "";
    const char* chosen = NULL;
    for (size_t k = 0; k < sizeof kTexts / sizeof kTexts[0]; ++k)
        if (kTexts[k].code == code) chosen = kTexts[k].text;
    if (!chosen) {
        const size_t prefix = sizeof kUnknownCodePrefix - 1;
        for (size_t i = 0; i < prefix; ++i) unknown[i] = kUnknownCodePrefix[i];
        unknown[prefix + WriteDecimal(code, unknown + prefix)] = '\0';
        chosen = unknown;
    }
    /* The whole record: the text, then zero words to its end. */
    size_t i = 0;
    for (; chosen[i] != '\0' && i < QUILM6283_ERROR_TEXT_WORDS - 1; ++i) (*text)[i] = (unsigned char)chosen[i];
    for (; i < QUILM6283_ERROR_TEXT_WORDS; ++i) (*text)[i] = 0;
    return kOk;
}

uint32_t MISBUILT_CALL MISBUILT_NAME(QUILM6283_Done)(LinkHandle* link) {
    if (!link) return kNullAddress;
    if (!g_linkOpen || *link != kLinkHandle) return kUnknownLink;
    g_linkOpen = 0;
    *link = 0;
    return kOk;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reserved;
#ifdef MISBUILT_INIT_FAILS
    /* The loader then refuses the DLL, and with it the program bound to it. */
    if (reason == DLL_PROCESS_ATTACH) return FALSE;
#else
    (void)reason;
#endif
    return TRUE;
}
