// The samples of the console program's output in README.md and
// docs/console.md, run as transcripts: the real
// Quilm6283ProbeCli.exe with the simulated Quilm6283.dll (or one of
// tests/misbuilt's DLLs) under Wine, in C:\Quilm6283Probe as the samples
// show, its output compared with the sample line by line.
//
// A sample is the fenced code block right after a marker line, an HTML
// comment:
//
//   <!-- transcript: ITEM; ITEM; ... -->
//
// The items set up C:\Quilm6283Probe for the commands (the program and the
// simulated DLL, from the build's bin folder, and nothing else), in order:
//
//   ini LINE        a line of the simulated module's Quilm6283.ini
//   library NAME    tests/misbuilt's NAME/Quilm6283.dll in place of the
//                   simulated one
//   beside PATH     a DLL of the misbuilt folder copied beside it
//                   ("vendor/Quilm6283Vendor.dll")
//   delay-loads DLL the DLL given a delay-load descriptor that names DLL
//   folder          a folder named Quilm6283.dll in its place
//   locked          the DLL held open without sharing while the program runs
//   then            the items after it set up the folder for the next
//                   command instead (each command runs in a folder set up
//                   anew; without "then" all with the same items)
//   run ARGUMENTS   the command line, for a sample that shows none
//   show WHAT       what the sample shows of that run instead of the
//                   transcript: "stdout", "file NAME" (a file the
//                   program wrote in its folder) or "member NAME" (that
//                   member of the JSON document on stdout, as written there,
//                   two blanks less indented)
//
// The sample's lines, otherwise:
//
//   $ [wine ]Quilm6283ProbeCli[.exe] ARGUMENTS[; echo $?][ (Quilm6283.ini: LINE)]
//                   a command: the program with the arguments as on a
//                   command line; "(Quilm6283.ini: ...)" adds that ini line
//   $ echo $?       the exit code of the command before
//   other lines     what the command wrote: its stdout, then its stderr,
//                   then its exit code with "; echo $?"
//
// What varies from run to run or build to build is masked:
//
//   ...             a line of its own: any number of lines, none too;
//                   within a line: any text, none too
//   <address>       8 hexadecimal digits, upper case
//   <sha256>        64 hexadecimal digits, lower case
//   <time>          a UTC time, ISO 8601: 2026-12-19T00:32:01.918Z (the
//                   fraction may be absent or of any length)
//   <seconds>       a decimal number with a fraction: 0.000144
//   <n>             a whole decimal number
//
// Everything else is compared as it is, blanks too, at the end of a line as
// well; a stream that does not end with a line end shows "<no line end>"
// after its last line.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e_console.h"

namespace {

const std::string kSource = QPROBE_SOURCE_FOLDER;
const std::string kBin = QPROBE_BIN_FOLDER;
const std::string kMisbuilt = QPROBE_MISBUILT_FOLDER;
// Where the samples say the zip's files are.
const std::string kFolder = "C:\\Quilm6283Probe\\";

const char* const kDocuments[] = {"README.md", "docs/console.md"};

// ---- Reading the documents ----------------------------------------------------

std::vector<std::string> ReadLines(const std::string& path, bool& read) {
    std::ifstream file(path, std::ios::binary);
    read = static_cast<bool>(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::string Trim(const std::string& text) {
    const size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos) return "";
    return text.substr(start, text.find_last_not_of(' ') - start + 1);
}

struct Sample {
    std::string document;
    int line = 0;       // the marker's, from 1
    std::string items;  // the marker's
    std::vector<std::string> lines;
    std::string problem;  // why the sample cannot be run; "" when it can
};

void PrintTo(const Sample& sample, std::ostream* out) { *out << sample.document << ":" << sample.line; }

// The marker's items when the line is a marker.
bool MarkerItems(const std::string& line, std::string& items) {
    static const std::regex marker(R"(^<!-- transcript(: (.*?))? -->$)");
    std::smatch match;
    if (!std::regex_match(line, match, marker)) return false;
    items = match[2];
    return true;
}

bool IsFence(const std::string& line) { return line.rfind("```", 0) == 0; }

// Each marker of the document with the block after it.
std::vector<Sample> SamplesOf(const std::string& document) {
    bool read = false;
    const std::vector<std::string> lines = ReadLines(kSource + document, read);
    std::vector<Sample> samples;
    if (!read) {
        Sample sample;
        sample.document = document;
        sample.problem = "cannot read " + kSource + document;
        samples.push_back(sample);
        return samples;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        Sample sample;
        if (!MarkerItems(lines[i], sample.items)) continue;
        sample.document = document;
        sample.line = static_cast<int>(i) + 1;
        size_t at = i + 1;
        if (at >= lines.size() || !IsFence(lines[at])) {
            sample.problem = "the marker is not followed by a fenced block";
        } else {
            for (++at; at < lines.size() && !IsFence(lines[at]); ++at) sample.lines.push_back(lines[at]);
            if (at == lines.size()) sample.problem = "the fenced block does not end";
        }
        samples.push_back(sample);
    }
    return samples;
}

std::vector<Sample> AllSamples() {
    std::vector<Sample> samples;
    for (const char* document : kDocuments)
        for (const Sample& sample : SamplesOf(document)) samples.push_back(sample);
    return samples;
}

// ---- What a sample runs ---------------------------------------------------------

struct Setup {
    std::vector<std::string> ini;
    std::string library;              // a misbuilt variant; "": the simulated DLL
    std::vector<std::string> beside;  // paths under the misbuilt folder
    std::string delayLoads;
    bool folder = false;
    bool locked = false;
};

struct Command {
    std::string line;       // as the sample shows it; "" for "run"
    bool echoOnly = false;  // "$ echo $?"
    std::string arguments;
    bool echo = false;      // "; echo $?"
    Setup setup;
};

struct Plan {
    std::vector<Command> commands;
    std::string show;  // "": the transcript
    std::string showName;
    std::vector<std::string> expected;  // the sample's lines, its commands too
    std::string problem;
};

// The command of a "$ " line, its setup left as it is.
bool ParseCommand(const std::string& line, Command& command, std::string& problem) {
    command.line = line;
    std::string text = line.substr(2);
    if (text == "echo $?") {
        command.echoOnly = true;
        return true;
    }
    static const std::regex ini(R"(^(.*?) +\(Quilm6283\.ini: (.*)\)$)");
    std::smatch match;
    if (std::regex_match(text, match, ini)) {
        command.setup.ini.push_back(match[2]);
        text = match[1];
    }
    const std::string echo = "; echo $?";
    if (text.size() >= echo.size() && text.compare(text.size() - echo.size(), echo.size(), echo) == 0) {
        command.echo = true;
        text = text.substr(0, text.size() - echo.size());
    }
    if (text.rfind("wine ", 0) == 0) text = text.substr(5);
    static const std::regex program(R"(^Quilm6283ProbeCli(\.exe)?( (.*))?$)");
    if (!std::regex_match(text, match, program)) {
        problem = "not a command of the console program: " + line;
        return false;
    }
    command.arguments = match[3];
    return true;
}

Plan PlanOf(const Sample& sample) {
    Plan plan;
    std::vector<Setup> setups(1);
    std::string run;
    bool hasRun = false;
    std::istringstream items(sample.items);
    for (std::string item; std::getline(items, item, ';');) {
        item = Trim(item);
        const size_t blank = item.find(' ');
        const std::string key = item.substr(0, blank);
        const std::string value = blank == std::string::npos ? "" : Trim(item.substr(blank + 1));
        Setup& setup = setups.back();
        if (key == "ini" && !value.empty()) setup.ini.push_back(value);
        else if (key == "library" && !value.empty()) setup.library = value;
        else if (key == "beside" && !value.empty()) setup.beside.push_back(value);
        else if (key == "delay-loads" && !value.empty()) setup.delayLoads = value;
        else if (key == "folder" && value.empty()) setup.folder = true;
        else if (key == "locked" && value.empty()) setup.locked = true;
        else if (key == "then" && value.empty()) setups.emplace_back();
        else if (key == "run") run = value, hasRun = true;
        else if (key == "show" && value == "stdout") plan.show = value;
        else if (key == "show" && (value.rfind("file ", 0) == 0 || value.rfind("member ", 0) == 0)) {
            plan.show = value.substr(0, value.find(' '));
            plan.showName = Trim(value.substr(value.find(' ')));
        } else if (!item.empty()) {
            plan.problem = "unknown item in the marker: " + item;
            return plan;
        }
    }
    if (hasRun) {
        Command command;
        command.arguments = run;
        plan.commands.push_back(command);
    }
    for (const std::string& line : sample.lines) {
        if (line.rfind("$ ", 0) != 0) {
            plan.expected.push_back(line);
            continue;
        }
        if (hasRun) {
            plan.problem = "a sample with \"run\" in its marker shows no command: " + line;
            return plan;
        }
        Command command;
        if (!ParseCommand(line, command, plan.problem)) return plan;
        // The expected lines belong to the transcript, commands and all.
        plan.expected.push_back(line);
        plan.commands.push_back(command);
    }
    // Each command runs with the setup before the next "then"; the last one
    // goes on for the commands after it.
    size_t next = 0;
    for (Command& command : plan.commands) {
        if (command.echoOnly) continue;
        const Setup& setup = setups[std::min(next++, setups.size() - 1)];
        command.setup.ini.insert(command.setup.ini.begin(), setup.ini.begin(), setup.ini.end());
        const std::vector<std::string> ini = command.setup.ini;
        command.setup = setup;
        command.setup.ini = ini;
    }
    if (next < setups.size()) plan.problem = "a setup (\"then\") without its command";
    else if (plan.commands.empty()) plan.problem = "the sample runs nothing: no command and no \"run\"";
    else if (!plan.show.empty() && plan.commands.size() != 1) plan.problem = "\"show\" goes with one command";
    return plan;
}

// ---- Setting up the folder ------------------------------------------------------

std::string ErrorText(const std::string& what) { return what + " (error " + std::to_string(GetLastError()) + ")"; }

// Removes the folder and all it holds.
void RemoveTree(const std::string& folder) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = found.cFileName;
            if (name == "." || name == "..") continue;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(folder + name + "\\");
            else
                DeleteFileA((folder + name).c_str());
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    RemoveDirectoryA(folder.substr(0, folder.size() - 1).c_str());
}

std::string ReadFileBytes(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::string();
    const std::string bytes = e2e::ReadAll(file);
    CloseHandle(file);
    return bytes;
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size();
    CloseHandle(file);
    return ok;
}

uint32_t Get32(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

void Put32(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

// Gives the PE32 image a delay-load directory of one descriptor that names
// `dll`, in the unused zeros after its section table (headers are mapped at
// their file offsets). The loader does not read that directory.
std::string AddDelayLoad(std::string& image, const std::string& dll) {
    if (image.size() < 0x40) return "the DLL is too short";
    const size_t pe = Get32(image, 0x3C);
    if (pe + 24 + 96 + 14 * 8 > image.size() || image.compare(pe, 4, std::string("PE\0\0", 4)) != 0)
        return "no PE header";
    const size_t sections = static_cast<unsigned char>(image[pe + 6]) | static_cast<unsigned char>(image[pe + 7]) << 8;
    const size_t optionalSize =
        static_cast<unsigned char>(image[pe + 20]) | static_cast<unsigned char>(image[pe + 21]) << 8;
    const size_t optional = pe + 24;
    if (image.compare(optional, 2, "\x0B\x01") != 0) return "not PE32";
    const uint32_t headers = Get32(image, optional + 60);
    const size_t directory = optional + 96 + 13 * 8;
    const size_t name = (optional + optionalSize + sections * 40 + 15) / 16 * 16;
    const size_t descriptors = name + (dll.size() + 1 + 15) / 16 * 16;
    const size_t end = descriptors + 2 * 32;
    if (end > headers || end > image.size()) return "no room after the section table";
    if (image.find_first_not_of('\0', name) < end) return "the room after the section table is not empty";
    image.replace(name, dll.size(), dll);
    Put32(image, descriptors, 1);  // its fields are RVAs
    Put32(image, descriptors + 4, static_cast<uint32_t>(name));
    Put32(image, directory, static_cast<uint32_t>(descriptors));
    Put32(image, directory + 4, 2 * 32);
    return "";
}

// C:\Quilm6283Probe set up anew for a command; "" or why it could not be.
std::string Prepare(const Setup& setup) {
    RemoveTree(kFolder);
    if (!CreateDirectoryA(kFolder.c_str(), nullptr)) return ErrorText("cannot make " + kFolder);
    const std::string dll = kFolder + "Quilm6283.dll";
    if (!CopyFileA((kBin + "Quilm6283ProbeCli.exe").c_str(), (kFolder + "Quilm6283ProbeCli.exe").c_str(), FALSE))
        return ErrorText("cannot copy the program from " + kBin);
    if (setup.folder) {
        if (!CreateDirectoryA(dll.c_str(), nullptr)) return ErrorText("cannot make the folder " + dll);
    } else {
        const std::string from = setup.library.empty() ? kBin + "Quilm6283.dll"
                                                       : kMisbuilt + setup.library + "/Quilm6283.dll";
        if (!CopyFileA(from.c_str(), dll.c_str(), FALSE)) return ErrorText("cannot copy " + from);
    }
    for (const std::string& path : setup.beside) {
        const std::string name = path.substr(path.find_last_of('/') + 1);
        if (!CopyFileA((kMisbuilt + path).c_str(), (kFolder + name).c_str(), FALSE))
            return ErrorText("cannot copy " + kMisbuilt + path);
    }
    if (!setup.delayLoads.empty()) {
        std::string image = ReadFileBytes(dll);
        const std::string problem = AddDelayLoad(image, setup.delayLoads);
        if (!problem.empty()) return "cannot give " + dll + " a delay-load directory: " + problem;
        if (!WriteFileBytes(dll, image)) return ErrorText("cannot write " + dll);
    }
    if (!setup.ini.empty()) {
        std::string ini;
        for (const std::string& line : setup.ini) ini += line + "\n";
        if (!WriteFileBytes(kFolder + "Quilm6283.ini", ini)) return ErrorText("cannot write the Quilm6283.ini");
    }
    return "";
}

// The DLL held open without sharing, for a "locked" setup, until it goes.
class Lock {
public:
    explicit Lock(bool locked) {
        if (locked)
            handle_ = CreateFileA((kFolder + "Quilm6283.dll").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    ~Lock() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    bool Failed(bool locked) const { return locked && handle_ == INVALID_HANDLE_VALUE; }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// ---- Running it and comparing -------------------------------------------------

void AddLines(const std::string& text, std::vector<std::string>& lines) {
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start))
        lines.push_back(text.substr(start, end - start));
    if (start < text.size()) lines.push_back(text.substr(start) + "<no line end>");
}

// The member's lines in the document as the program wrote it, two blanks
// less indented, without the comma after it.
std::vector<std::string> MemberLines(const std::string& document, const std::string& name) {
    std::vector<std::string> all, member;
    AddLines(document, all);
    const std::string first = "  \"" + name + "\": ";
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].rfind(first, 0) != 0) continue;
        member.push_back(all[i].substr(first.size()));
        const std::string& opening = member.back();
        if (opening == "{" || opening == "[") {
            const std::string closing = std::string("  ") + (opening == "{" ? "}" : "]");
            for (++i; i < all.size(); ++i) {
                member.push_back(all[i].substr(std::min<size_t>(2, all[i].size())));
                if (all[i] == closing || all[i] == closing + ",") break;
            }
        }
        if (!member.back().empty() && member.back().back() == ',') member.back().pop_back();
        return member;
    }
    member.push_back("<no member " + name + " in the document>");
    return member;
}

std::string RegexEscaped(const std::string& text) {
    static const std::string special = R"(\^$.|?*+()[]{}/-)";
    std::string escaped;
    for (const char c : text) {
        if (special.find(c) != std::string::npos) escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// A sample's line as a pattern: its masks, the rest as it is.
std::regex LinePattern(const std::string& line) {
    static const std::regex mask(R"(<(address|sha256|time|seconds|n)>|\.\.\.)");
    static const struct {
        const char* name;
        const char* pattern;
    } kMasks[] = {
        {"address", "[0-9A-F]{8}"},
        {"sha256", "[0-9a-f]{64}"},
        {"time", R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z)"},
        {"seconds", R"(\d+\.\d+)"},
        {"n", R"(\d+)"},
    };
    std::string pattern;
    size_t at = 0;
    for (auto it = std::sregex_iterator(line.begin(), line.end(), mask); it != std::sregex_iterator(); ++it) {
        pattern += RegexEscaped(line.substr(at, it->position() - at));
        if (it->str() == "...") pattern += ".*";
        for (const auto& known : kMasks)
            if ((*it)[1] == known.name) pattern += known.pattern;
        at = it->position() + it->length();
    }
    pattern += RegexEscaped(line.substr(at));
    return std::regex(pattern);
}

// Whether the lines from `out` on match the sample's from `sample` on, an
// elision line standing for any number of lines.
bool Matches(const std::vector<std::string>& expected, const std::vector<std::regex>& patterns, size_t sample,
             const std::vector<std::string>& actual, size_t out) {
    if (sample == expected.size()) return out == actual.size();
    if (expected[sample] == "...") {
        for (size_t skip = out; skip <= actual.size(); ++skip)
            if (Matches(expected, patterns, sample + 1, actual, skip)) return true;
        return false;
    }
    return out < actual.size() && std::regex_match(actual[out], patterns[sample]) &&
           Matches(expected, patterns, sample + 1, actual, out + 1);
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

class Transcript : public ::testing::TestWithParam<Sample> {};

TEST_P(Transcript, IsWhatTheProgramWrites) {
    const Sample& sample = GetParam();
    ASSERT_EQ("", sample.problem);
    const Plan plan = PlanOf(sample);
    ASSERT_EQ("", plan.problem);

    std::vector<std::string> actual;
    DWORD lastExitCode = 0;
    for (const Command& command : plan.commands) {
        if (command.echoOnly) {
            actual.push_back(command.line);
            actual.push_back(std::to_string(lastExitCode));
            continue;
        }
        ASSERT_EQ("", Prepare(command.setup));
        if (plan.show.empty() && !command.line.empty()) actual.push_back(command.line);
        e2e::ConsoleRun ran;
        {
            const Lock lock(command.setup.locked);
            ASSERT_FALSE(lock.Failed(command.setup.locked)) << ErrorText("cannot hold the DLL open");
            ran = e2e::RunConsole(kFolder + "Quilm6283ProbeCli.exe", command.arguments, kFolder);
        }
        ASSERT_EQ("", ran.error);
        lastExitCode = ran.exitCode;
        if (plan.show == "stdout") AddLines(ran.out, actual);
        else if (plan.show == "file") AddLines(ReadFileBytes(kFolder + plan.showName), actual);
        else if (plan.show == "member") actual = MemberLines(ran.out, plan.showName);
        else {
            AddLines(ran.out, actual);
            AddLines(ran.err, actual);
            if (command.echo) actual.push_back(std::to_string(ran.exitCode));
        }
    }

    std::vector<std::regex> patterns;
    for (const std::string& line : plan.expected) patterns.push_back(LinePattern(line));
    EXPECT_TRUE(Matches(plan.expected, patterns, 0, actual, 0))
        << "the sample at " << sample.document << ":" << sample.line << ":\n"
        << Joined(plan.expected) << "what the program wrote:\n"
        << Joined(actual);
}

INSTANTIATE_TEST_SUITE_P(Documents, Transcript, ::testing::ValuesIn(AllSamples()),
                         [](const ::testing::TestParamInfo<Sample>& row) {
                             std::string name;
                             for (const char c : row.param.document)
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name + "_line" + std::to_string(row.param.line);
                         });

// A block that shows the console program being run is a transcript: it has
// its marker.
TEST(Transcripts, EverySampleOfAConsoleRunHasItsMarker) {
    static const std::regex command(R"(^\$ (wine )?Quilm6283ProbeCli)");
    for (const char* document : kDocuments) {
        bool read = false;
        const std::vector<std::string> lines = ReadLines(kSource + document, read);
        ASSERT_TRUE(read) << kSource << document;
        std::string items;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (!IsFence(lines[i])) continue;
            const bool marked = i > 0 && MarkerItems(lines[i - 1], items);
            size_t end = i + 1;
            bool runs = false;
            for (; end < lines.size() && !IsFence(lines[end]); ++end) runs = runs || std::regex_search(lines[end], command);
            EXPECT_TRUE(marked || !runs) << document << ":" << i + 1 << ": a sample of a run without its marker";
            i = end;
        }
    }
}

}  // namespace
