// The documents against the tables in the code: the exit codes, the console
// program's options and the simulated module's settings keys, each in one
// table in the code, must be the ones the README, the zip's readme.txt and
// the reference documents list, so that neither drifts from the other.
#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/cli.h"
#include "cli/options.h"
#include "simulator/sim_settings.h"

namespace {

std::string Read(const std::string& relative) {
    std::ifstream file(std::string(QPROBE_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The numbers of the table rows "| N | ..." after `heading` (a line of the
// document), up to the end of that table.
std::vector<int> MarkdownCodes(const std::string& text, const std::string& heading) {
    std::vector<int> codes;
    const size_t start = text.find(heading);
    if (start == std::string::npos) return codes;
    std::istringstream lines(text.substr(start));
    std::string line;
    std::getline(lines, line);
    bool inTable = false;
    const std::regex row(R"(^\| (\d+) \|)");
    while (std::getline(lines, line)) {
        std::smatch match;
        if (std::regex_search(line, match, row)) {
            codes.push_back(std::stoi(match[1]));
            inTable = true;
        } else if (inTable && line.rfind("|", 0) != 0) {
            break;
        }
    }
    return codes;
}

// The numbers of the lines "  N  ..." after the line `heading`, up to the
// first line that is neither such a line nor its continuation.
std::vector<int> IndentedCodes(const std::string& text, const std::string& heading) {
    std::vector<int> codes;
    const size_t start = text.find(heading);
    if (start == std::string::npos) return codes;
    std::istringstream lines(text.substr(start + heading.size()));
    std::string line;
    const std::regex row(R"(^  (\d)  \S)");
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::smatch match;
        if (std::regex_search(line, match, row))
            codes.push_back(std::stoi(match[1]));
        else if (line.rfind("     ", 0) != 0 && !(line.empty() && codes.empty()))
            break;
    }
    return codes;
}

TEST(Documents, ListTheExitCodesOfTheCode) {
    const std::vector<int> codes = cli::ExitCodes();
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes, MarkdownCodes(Read("README.md"), "| Exit code | When |"));
    EXPECT_EQ(codes, IndentedCodes(Read("package/readme.txt.in"), "Exit codes:\n"));
    const cli::Output help = cli::Run({"--help"}, cli::Platform{[] { return '.'; }, [](const std::string& s) { return s; }});
    EXPECT_EQ(codes, IndentedCodes(help.out, "Exit codes:\n"));
}

TEST(Documents, NameEveryOption) {
    const std::string readme = Read("README.md");
    const std::string readmeTxt = Read("package/readme.txt.in");
    const cli::Output help = cli::Run({"--help"}, cli::Platform{[] { return '.'; }, [](const std::string& s) { return s; }});
    for (const std::string& option : cli::OptionNames()) {
        EXPECT_NE(std::string::npos, readme.find(option)) << option << " is not in README.md";
        EXPECT_NE(std::string::npos, readmeTxt.find(option)) << option << " is not in readme.txt";
        EXPECT_NE(std::string::npos, help.out.find(option)) << option << " is not in --help";
    }
}

// The words of the lines from the first that starts with `start` up to the
// next empty line or the end of its code block; "Usage:" is no word of the
// synopsis.
std::vector<std::string> SynopsisWords(const std::string& text, const std::string& start) {
    std::vector<std::string> words;
    size_t at = text.find(start);
    if (at == std::string::npos) return words;
    const size_t end = std::min(text.find("\n\n", at), text.find("\n```", at));
    std::istringstream lines(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    std::string word;
    while (lines >> word)
        if (word != "Usage:") words.push_back(word);
    return words;
}

// The synopsis of --help, word for word in the README and in readme.txt,
// however each breaks its lines.
TEST(Documents, ShowTheSynopsisOfHelp) {
    const cli::Output help = cli::Run({"--help"}, cli::Platform{[] { return '.'; }, [](const std::string& s) { return s; }});
    const std::vector<std::string> words = SynopsisWords(help.out, "Usage: Quilm6283ProbeCli");
    ASSERT_GT(words.size(), 10u) << help.out;
    EXPECT_EQ(words, SynopsisWords(Read("README.md"), "Quilm6283ProbeCli [--json]"));
    EXPECT_EQ(words, SynopsisWords(Read("package/readme.txt.in"), "Quilm6283ProbeCli [--json]"));
}

// Each key in the reference table of docs/simulator.md ("| `key` |") and in
// readme.txt's list; and no key documented that the module does not know.
TEST(Documents, NameEverySettingsKey) {
    const std::string reference = Read("docs/simulator.md");
    const std::string readmeTxt = Read("package/readme.txt.in");
    const std::vector<std::string> forms = sim::SettingsKeyForms();
    ASSERT_FALSE(forms.empty());
    for (const std::string& form : forms) {
        EXPECT_NE(std::string::npos, reference.find("`" + form + "`")) << form << " is not in docs/simulator.md";
        EXPECT_NE(std::string::npos, readmeTxt.find(form)) << form << " is not in readme.txt";
    }
    const std::set<std::string> known(forms.begin(), forms.end());
    const std::regex row(R"(^\| `([^`]+)`)");
    std::istringstream lines(reference.substr(reference.find("## The settings file")));
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (!std::regex_search(line, match, row)) continue;
        const std::string cell = line.substr(2, line.find(" |", 2) - 2);
        const std::regex key(R"(`([^`]+)`)");
        for (auto it = std::sregex_iterator(cell.begin(), cell.end(), key); it != std::sregex_iterator(); ++it)
            EXPECT_EQ(1u, known.count((*it)[1])) << (*it)[1] << " is documented but not a key";
    }
}

}  // namespace
