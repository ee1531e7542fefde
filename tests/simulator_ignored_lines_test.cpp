// The settings lines the simulated module ignores: each with its number and
// why, as the DLL writes them to stderr; the lines it applies, comments and
// blank lines are not among them.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "simulator/sim_settings.h"
#include "tests/row_name.h"

using sim::ApplySettingsText;
using sim::IgnoredLine;
using sim::IgnoredLinesText;
using sim::SimSettings;

namespace {

// "<number>: <why>" for each line ignored.
std::vector<std::string> Ignored(const std::string& text) {
    // New settings for each call, dropped afterwards, so that one text's lines have no effect on
    // the next one's.
    SimSettings settings;
    std::vector<std::string> said;
    for (const IgnoredLine& line : ApplySettingsText(text, settings))
        said.push_back(std::to_string(line.number) + ": " + line.why);
    return said;
}

struct LineCase {
    const char* name;
    std::string line;
    // Without the line number; the test puts "1: " in front, as a row is a text of one line.
    std::string why;
};

void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

// Follows the quoted rest of a value whose beginning was read: "fail.cnt0 = 5 evry 7" takes the 5
// and complains of "evry 7".
const char kRuns[] = " after the value is not a run condition (every K, every K from R, runs A, runs A-B)";
// Ends the message where a ';' or '#' stands after the value, since the parser takes such a rest
// as part of the line.
const char kComment[] = "; a comment needs a line of its own";

// A key without run conditions has its whole value quoted, "5 # five", not just the rest. Keys are
// quoted as written, "Version" with its capital. The numbers too large are one past their limit:
// 4294967296 is 2^32, 8388608 is 2^23. The first part of a joined text is a std::string because
// two character arrays cannot be added.
const LineCase kLineCases[] = {
    {"CommentAfterAStatus", "status.din = 9 ; comment",
     (std::string("status.din: \"; comment\"") + kRuns + kComment)},
    {"CommentAfterAVersion", "version = 5 # five", (std::string("version: \"5 # five\" is not a number 0..4294967295") + kComment)},
    {"RunConditionMisspelt", "fail.cnt0 = 5 evry 7", (std::string("fail.cnt0: \"evry 7\"") + kRuns)},
    {"RangeBackwards", "hang.Init = 1 runs 5-2", (std::string("hang.Init: \"runs 5-2\"") + kRuns)},
    {"NoEquals", "version 5", "no '=' in \"version 5\""},
    {"NoKey", " = 5", "no key before '='"},
    {"UnknownKey", "fail.Bogus = 5", "unknown key \"fail.Bogus\""},
    {"UnknownRequest", "identity3 = 1 2 3 4", "unknown key \"identity3\""},
    {"NotANumber", "Version = abc", "Version: \"abc\" is not a number 0..4294967295"},
    {"Empty", "aux =", "aux: \"\" is not a number 0..4294967295"},
    {"TooLarge", "fail.Init = 4294967296", "fail.Init: \"4294967296\" is not a number 0..4294967295"},
    {"ThreeWords", "ain0 = 1 2 3", "ain0: \"1 2 3\" is not four numbers 0..4294967295"},
    {"ShortModuleType", "module_type = SHORT", "module_type: \"SHORT\" is not exactly 8 characters"},
    {"LongModuleVersion", "module_version = 12345", "module_version: \"12345\" is not exactly 4 characters"},
    {"FaultOfNoKind", "fault.Init = maybe", "fault.Init: \"maybe\" is not access or divide"},
    {"X87TooLarge", "x87.Version = 0x10000", "x87.Version: \"0x10000\" is not a number 0..0xFFFF"},
    {"MxcsrNegative", "mxcsr.ain0 = -1", "mxcsr.ain0: \"-1\" is not a number 0..0xFFFF"},
    {"Ain0StepTooLarge", "ain0.step = 8388608", "ain0.step: \"8388608\" is not a whole number -8388607..8388607"},
    {"Cnt0StepNotANumber", "cnt0.step = +1",
     "cnt0.step: \"+1\" is not a whole number -4294967295..4294967295"},
    {"Ain0ToggleTooWide", "ain0.toggle = 0x1000000", "ain0.toggle: \"0x1000000\" is not a mask 0..0xFFFFFF"},
    {"CycleNotANumber", "din.cycle = x", "din.cycle: \"x\" is not a number 0..4294967295"},
    // What it quotes is printable ASCII, at most 60 bytes of it.
    {"OtherBytesEscaped", "\x01\"\\\xFF = 1", "unknown key \"\\x01\\x22\\x5C\\xFF\""},
    {"LongKeyCut", std::string(100, 'k') + " = 1", ("unknown key \"" + std::string(60, 'k') + "\"...")},
};

// The plain tests below share this name but not the fixture: the rows run as
// Settings/IgnoredLines, the others as IgnoredLines.
class IgnoredLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(IgnoredLines, AreSaidWithWhy) {
    const LineCase& c = GetParam();
    // Compares the whole list, so a second complaint about the same line fails the row too.
    EXPECT_EQ(std::vector<std::string>({"1: " + c.why}), Ignored(c.line));
}

INSTANTIATE_TEST_SUITE_P(Settings, IgnoredLines, ::testing::ValuesIn(kLineCases), RowName());

// Lines are counted as the file has them: after a byte-order mark, with
// CRLF, comments, blank lines and the lines applied; the last one without
// its newline too.
TEST(IgnoredLines, NumberedAsInTheFile) {
    const std::string text = "\xEF\xBB\xBF; settings\r\n"
                             "version = 7\r\n"
                             "\r\n"
                             "bogus = 1\r\n"
                             "# status.din = 9 ; not read\r\n"
                             "status.din = 9 ; read\r\n"
                             "text.9 = a ; b\r\n"
                             "  \t\r\n"
                             "fail.cnt0 = x";
    EXPECT_EQ(std::vector<std::string>({"4: unknown key \"bogus\"",
                                        std::string("6: status.din: \"; read\"") + kRuns + kComment,
                                        "9: fail.cnt0: \"x\" is not a number 0..4294967295"}),
              Ignored(text));
}

// Every key with a value it takes: nothing ignored.
TEST(IgnoredLines, NoneWhenEveryLineIsRead) {
    // Holds the forms close to a refusal: a module type of exactly 8 characters, a version of 4, a
    // toggle of 0x800000 within the 24 bits of ain0, and "text.10 =" without a value, which a text
    // may have and a number may not.
    const std::string text = "version = 123455\nmodule_type = DEMO6283\nmodule_version = 0100\n"
                             "ain0 = 0x39 0x30 0x80 3\nidentity2 = 1 2 3 4\naux = 0\n"
                             "fail.cnt0 = 5 every 7\nstatus.din = 9 runs 10-20\nfault.Init = ACCESS\n"
                             "raise.Send1 = 0xE06D7363 every 2 from 3\nhang.dout = 1 runs 4\n"
                             "x87.Version = 0x027F\nmxcsr.Error = 0x7F80\ntext.9 = Modul neodpovida\n"
                             "text.10 =\ncnt0.step = -1\nain0.toggle = 0x800000\ndin.cycle = 3\n"
                             "; comment\n# comment\n\n   \n";
    EXPECT_EQ(std::vector<std::string>(), Ignored(text));
}

TEST(IgnoredLines, WrittenOneLineEach) {
    // Each entry ends in a newline, the last one too, so the result can be written out as it is.
    EXPECT_EQ("Quilm6283.dll: Quilm6283.ini line 2 ignored: unknown key \"a\"\n"
              "Quilm6283.dll: Quilm6283.ini line 5 ignored: version: \"x\" is not a number 0..4294967295\n",
              IgnoredLinesText({{2, "unknown key \"a\""}, {5, "version: \"x\" is not a number 0..4294967295"}}));
    EXPECT_EQ("", IgnoredLinesText({}));
}

#ifdef QPROBE_SOURCE_DIR
// The package's example file: as it stands nothing to ignore, and each key
// in it, its ';' taken away, is read.
TEST(IgnoredLines, NoneInThePackagesExample) {
    // Binary, so that the parser gets the file's own line ends on Windows as well.
    std::ifstream file(QPROBE_SOURCE_DIR "/package/Quilm6283.ini", std::ios::binary);
    // A file that did not open would give an empty text, in which nothing is ignored, and the next
    // check would pass.
    ASSERT_TRUE(file.good());
    std::ostringstream content;
    content << file.rdbuf();
    EXPECT_EQ(std::vector<std::string>(), Ignored(content.str()));
    std::istringstream lines(content.str());
    int keys = 0;
    for (std::string line; std::getline(lines, line);) {
        // Picks the settings that are commented out: ";version = 7" is taken, "; a sentence" is
        // not because of its blank, nor is a line without " = ". The length is tested first
        // because line[1] needs a second character.
        if (line.size() < 2 || line[0] != ';' || line[1] == ' ' || line.find(" = ") == std::string::npos) continue;
        ++keys;
        // Each key is parsed alone, so none depends on a line before it.
        EXPECT_EQ(std::vector<std::string>(), Ignored(line.substr(1))) << line;
    }
    // At least 11 keys must have been tried; otherwise a change in the file's layout could leave
    // the loop with nothing to check.
    EXPECT_LT(10, keys);
}
#endif

}  // namespace
