// The real program end to end in a Czech locale (Wine then uses code page
// 1250): "," as the decimal separator, the Czech letters in the title and
// captions, and an application title from a Czech file name.
#include "tests/e2e_support.h"

using e2e::Scenario;
using e2e::Seen;

namespace {

bool CzechCodePage() {
    if (GetACP() == 1250) return true;
    std::printf("  the ANSI code page is %u, not 1250: Wine did not take the cs_CZ.UTF-8 locale "
                "(is it generated on this machine?)\n", GetACP());
    return false;
}

}  // namespace

TEST(Czech, CzechLocaleUsesCommaAndCodePage1250) {
    ASSERT_TRUE(CzechCodePage());
    // "Vše v pořádku" in code page 1250.
    Seen seen(Scenario{"czech", "version = 102\nain0 = 0x39 0x30 0x80 4\ntext.0 = V\x9A" "e v po\xF8\xE1" "dku\n"});
    e2e::CheckRanAndClosed("czech", seen);
    EXPECT_EQ(std::string("P\xF8\xEDklad pou\x9Eit\xED knihovny Quilm6283.dll"), seen.window().title);
    EXPECT_EQ(std::string("Verze knihovny"), seen.Text(1));
    EXPECT_EQ(std::string("Typ a verze modulu"), seen.Text(2));
    EXPECT_EQ(std::string("Analogov\xFD vstup AIN0"), seen.Text(3));
    EXPECT_EQ(std::string("\xC8\xEDta\xE8 CNT0"), seen.Text(4));
    EXPECT_EQ(std::string("Digit\xE1ln\xED vstupy DIN0-DIN31"), seen.Text(5));
    EXPECT_EQ(std::string("Digit\xE1ln\xED v\xFDstupy DOUT0-DOUT31"), seen.Text(6));
    EXPECT_EQ(std::string("1,02"), seen.Text(7));
    EXPECT_EQ(std::string("-1,234500"), seen.Text(9));
    EXPECT_EQ(std::string("Status komunikace: 0 - V\x9A" "e v po\xF8\xE1" "dku"), seen.StatusLine());
    // Captions with Czech letters still size themselves to their text.
    for (int id = 3; id <= 6; ++id)
        EXPECT_EQ(int(e2e::FormTextExtent(seen.Text(id)).cx),
                    seen.Control(id) ? seen.Control(id)->rect.width : -1) << "Label" + std::to_string(id);
}

// The settings file as today's editors save it, UTF-8: its text comes in
// code page 1250.
TEST(Czech, Utf8SettingsFileGivesTheCzechLetters) {
    ASSERT_TRUE(CzechCodePage());
    Seen seen(Scenario{"czech-utf8", "fail.din = 9\ntext.9 = Modul neodpov\xC3\xAD" "d\xC3\xA1 \xC4\x8D\n"});
    e2e::CheckRanAndClosed("czech-utf8", seen);
    EXPECT_EQ(std::string("Chyba QUILM6283_Send: 9 - Modul neodpov\xED" "d\xE1 \xE8"), seen.StatusLine());
}

TEST(Czech, CzechFileNameGivesTheApplicationTitle) {
    ASSERT_TRUE(CzechCodePage());
    // "ČÍTAČ.exe" in code page 1250 gives the title "Čítač"; a fault makes
    // the title show as the message box's caption too.
    Scenario scenario{"czech-name", "fault.cnt0 = access\n"};
    scenario.exeName = "\xC8\xCDTA\xC8.exe";
    Seen seen(scenario);
    e2e::CheckRanAndClosed("czech-name", seen, 1);
    EXPECT_EQ(std::string("\xC8\xEDta\xE8"), seen.window().ownerText);
    if (!seen.result().boxes.empty()) {
        EXPECT_EQ(std::string("\xC8\xEDta\xE8"), seen.result().boxes[0].caption);
    }
}
