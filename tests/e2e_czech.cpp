// The real program end to end in a Czech locale (Wine then uses code page
// 1250): "," as the decimal separator, the Czech letters in the title and
// captions, and an application title from a Czech file name.
#include "tests/ansi_text.h"
#include "tests/e2e_support.h"
#include "tests/window_design.h"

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
    // The design's texts in code page 1250, which has every Czech letter:
    // "Č" is 0xC8 there.
    ASSERT_EQ(std::string("\xC8"), tests::AnsiFromUtf8(u8"Č"));
    EXPECT_EQ(tests::AnsiFromUtf8(tests::kFormTitle), seen.window().title);
    for (int field = 0; field < tests::kFieldCount; ++field)
        EXPECT_EQ(tests::AnsiFromUtf8(tests::Caption(field)), seen.Text(tests::CaptionLabel(field).id))
            << e2e::LabelName(tests::CaptionLabel(field).id);
    EXPECT_EQ(std::string("1,02"), seen.Text(tests::ValueLabel(0).id));
    EXPECT_EQ(std::string("-1,234500"), seen.Text(tests::ValueLabel(2).id));
    EXPECT_EQ(std::string("Status komunikace: 0 - V\x9A" "e v po\xF8\xE1" "dku"), seen.StatusLine());
    // Captions with Czech letters still size themselves to their text.
    for (int field = 0; field < tests::kFieldCount; ++field) {
        const int id = tests::CaptionLabel(field).id;
        EXPECT_EQ(int(e2e::FormTextExtent(seen.Text(id)).cx), seen.Control(id) ? seen.Control(id)->rect.width : -1)
            << e2e::LabelName(id);
    }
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
