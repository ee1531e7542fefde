// Pure rules of the form layer: title, message text and scaling.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>
#include "ui/app_title.h"
#include "ui/exception_text.h"
#include "ui/scaling.h"

TEST(UiPure, TitleFromModulePath) {
    struct Case {
        const char* path;
        const char* title;
    };
    const Case cases[] = {
        {"C:\\Program Files\\Probe\\Quilm6283Probe.exe", "Quilm6283probe"},
        {"Quilm6283Probe.exe", "Quilm6283probe"},
        {"C:\\tools.d\\QUILM.EXE", "Quilm"},          // a dot in the folder does not count
        {"C:\\bin\\My.Probe.Tool.exe", "My"},          // everything from the first dot goes
        {"C:\\bin\\quilm", "quilm"},                   // first character kept as it is
        {"C:\\bin\\.hidden.exe", ""},
        {"C:/bin/ABC.exe", "Abc"},
        {"C:Quilm6283Probe.exe", "Quilm6283probe"},   // drive-relative: ':' ends the drive
        {"d:abc.exe", "abc"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(std::string(c.title), ui::ApplicationTitleFromPath(c.path)) << c.path;
}

// GetModuleFileNameA already gives ANSI text; an OEM -> ANSI conversion on
// top would turn these letters into other characters.
TEST(UiPure, TitleKeepsAnsiLettersOfTheCodePage) {
    if (GetACP() != 1252 && GetACP() != 1250) {
        GTEST_SKIP() << "the letters below are chosen for code pages 1250 and 1252";
    }
    // "ÄÖÜ.exe": 0xC4 0xD6 0xDC, lower case 0xE4 0xF6 0xFC in both code pages.
    EXPECT_EQ(std::string("\xC4\xF6\xFC"), ui::ApplicationTitleFromPath("C:\\x\\\xC4\xD6\xDC.exe"));
    EXPECT_EQ(std::string("\xC9t\xE9"), ui::ApplicationTitleFromPath("C:\\x\\\xC9T\xC9.dat.exe"));
}

TEST(UiPure, ExceptionMessageRule) {
    struct Case {
        std::string message;
        std::string shown;
    };
    const Case cases[] = {
        {"Boom", "Boom."},
        {"Boom.", "Boom."},
        {"Done?", "Done?."},          // '?' sorts after '.'
        {"Stop!", "Stop!"},           // '!' sorts before '.'
        {"(x)", "(x)"},
        {"a-", "a-"},
        {"a/", "a/."},
        {"Chyba \xE8", "Chyba \xE8."},  // compared as unsigned
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.shown, ui::ExceptionMessageText(c.message)) << ::testing::PrintToString(c.message);
}

TEST(UiPure, ScalingFontHeightRule) {
    struct Case {
        int designHeight;
        int pixelsPerInch;
        int height;
    };
    const Case cases[] = {
        {-11, 96, -11},
        {-11, 120, -14},   // default -13 differs: MulDiv(-11, 120, 96) = -13.75
        {-11, 144, -17},   // -16.5 rounds away from zero
        {-11, 192, -22},
        {-11, 72, -8},
        {-11, 100, -11},   // the default height at 100 ppi is -11 as well: kept
        {-13, 96, -13},    // never scaled at the design resolution
        {-13, 120, -13},   // equals the default at 120 ppi: kept
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.height, ui::LoadFontHeight(c.designHeight, c.pixelsPerInch)) << std::to_string(c.designHeight) + " at " + std::to_string(c.pixelsPerInch);
}

TEST(UiPure, ScalingLayoutRule) {
    struct Case {
        int textHeight;
        int value;
        int scaled;
    };
    const Case cases[] = {
        {13, 489, 489}, {13, 217, 217}, {16, 489, 602}, {16, 217, 267}, {16, 19, 23},
        {16, 198, 244}, {19, 489, 715}, {19, 56, 82},   {19, 13, 19},   {12, 489, 451},
        {0, 489, 489},  // nothing measured: unscaled
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.scaled, ui::LayoutScaleFor(c.textHeight).Apply(c.value)) << std::to_string(c.value) + " at text height " + std::to_string(c.textHeight);
}
