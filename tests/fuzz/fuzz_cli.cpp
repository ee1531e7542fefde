// Fuzzes the console program's output: the library's results, replies,
// texts and misbehaviour, the locale's decimal separator, the code-page
// converter and the command line all come from the input, and the probe runs
// against the library double through cli::Run. The same script is then run
// through the probe alone, to know which fields it wrote and how it ended.
// Checked on every run:
//  - the exit code is the one for how the run ended: help or version 0, a
//    usage error 2 (none of them, nor --check-library, calls the library),
//    and after a probe 3 for an exception, 1 for a failure, 0 for a full run;
//  - stderr is empty unless the run ended in a usage error or an exception;
//  - with --json, stdout parses as one JSON object holding "texts" (one
//    string for each field the probe wrote) and "values", with "failure"
//    exactly after a failure and "exception" exactly after an exception;
//  - as text, stdout is one line for each field the probe wrote, with no
//    control character but the line feeds, and valid UTF-8 whenever the
//    converter gives UTF-8 (then stderr is valid UTF-8 too).

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/cli.h"
#include "probe/fields.h"
#include "probe/probe.h"
#include "tests/library_double.h"
#include "tests/latin1.h"
#include "tests/fuzz/fuzz_script.h"

using probe::FieldAt;
using probe::FieldJsonName;
using probe::kProbeTextCount;
using probe::ProbeFailure;
using probe::ProbeField;
using probe::ProbeSequence;
using probe::ProbeView;

namespace {

[[noreturn]] void Fail(const char* what, const std::string& output) {
    std::fprintf(stderr, "invariant broken: %s\n--- output ---\n%s\n--------------\n", what,
                 output.c_str());
    std::abort();
}

void ExpectEqual(long expected, long actual, const char* what, const std::string& output) {
    if (expected == actual) return;
    std::fprintf(stderr, "invariant broken: %s: expected %ld, got %ld\n", what, expected, actual);
    Fail(what, output);
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsUtf8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        int trailing = 0;
        uint32_t code = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            trailing = 1;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            trailing = 2;
            code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            trailing = 3;
            code = lead & 0x07;
        } else {
            return false;
        }
        if (text.size() - i <= static_cast<size_t>(trailing)) return false;
        for (int k = 1; k <= trailing; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = code << 6 | (next & 0x3F);
        }
        if ((trailing == 2 && code < 0x800) || (trailing == 3 && code < 0x10000) ||
            code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += trailing + 1;
    }
    return true;
}

// Which fields the probe wrote, and how it ended.
class ProbeOutcome : public ProbeView {
public:
    void SetText(ProbeField field, const std::string&) override {
        written_[static_cast<int>(field)] = true;
    }
    void StepFailed(const ProbeFailure&) override { failed = true; }
    long FieldsWritten() const { return std::count(written_, written_ + kProbeTextCount, true); }
    bool Written(int index) const { return written_[index]; }

    bool failed = false;
    bool threw = false;

private:
    bool written_[kProbeTextCount] = {};
};

LibraryScript FuzzScript(FuzzedDataProvider& data) {
    LibraryScript script;
    script.version = data.ConsumeIntegral<uint32_t>();
    script.versionResult = FuzzCode(data);
    script.initResult = FuzzCode(data);
    script.setConfigResult = FuzzCode(data);
    script.getConfigResult = FuzzCode(data);
    script.send1Result = FuzzCode(data);
    script.writeOnFailure = data.ConsumeBool();
    for (Reply& reply : script.identity) reply = FuzzReply(data);
    for (int i = 0; i < 4; ++i) {
        script.sendResult[i] = FuzzCode(data);
        script.sendStatus[i] = FuzzCode(data);
        script.single[i] = FuzzReply(data);
    }
    // Misbehaviour, now and then: a floating-point state left behind, an
    // x87 exception pending, an exception raised.
    for (int i = 0; i < 8 && data.remaining_bytes() > 0 && data.ConsumeIntegralInRange<uint8_t>(0, 3) == 0;
         ++i) {
        Misbehaviour& m = script.misbehaviour[data.ConsumeIntegralInRange<int>(0, 7)];
        m.setsX87 = data.ConsumeBool();
        m.x87ControlWord = data.ConsumeIntegral<uint16_t>();
        m.pendingX87 = data.ConsumeBool();
        m.setsMxcsr = data.ConsumeBool();
        m.mxcsr = data.ConsumeIntegral<uint16_t>();
        if (data.ConsumeIntegralInRange<uint8_t>(0, 3) == 0)
            m.raiseCode = data.ConsumeIntegralInRange<uint32_t>(1, 0xFFFFFFFFu);
    }
    if (data.ConsumeBool()) {
        const size_t words = data.ConsumeIntegralInRange<size_t>(0, 1100);
        for (size_t i = 0; i < words && data.remaining_bytes() > 0; ++i)
            script.rawText.push_back(data.ConsumeIntegral<uint32_t>());
    } else {
        while (data.ConsumeIntegralInRange<uint8_t>(0, 1) == 0 && data.remaining_bytes() > 0)
            script.texts[FuzzCode(data)] = data.ConsumeRandomLengthString(200);
    }
    return script;
}

// Options, mostly the ones the program knows, separators good and bad.
std::vector<std::string> FuzzArguments(FuzzedDataProvider& data) {
    std::vector<std::string> arguments;
    const int count = data.ConsumeIntegralInRange<int>(0, 4);
    for (int i = 0; i < count; ++i) {
        const int pick = data.ConsumeIntegralInRange<int>(0, 15);
        if (pick < 6) {
            arguments.push_back("--json");
        } else if (pick < 10) {
            arguments.push_back("--decimal-separator");
            if (data.ConsumeIntegralInRange<int>(0, 7) != 0)
                arguments.push_back(std::string(1, data.ConsumeIntegral<char>()));
        } else if (pick < 12) {
            arguments.push_back("--decimal-separator=" + data.ConsumeRandomLengthString(3));
        } else if (pick == 12) {
            arguments.push_back("--help");
        } else if (pick == 13) {
            arguments.push_back(data.ConsumeBool() ? "--version" : "--check-library");
        } else {
            arguments.push_back(data.ConsumeRandomLengthString(8));
        }
    }
    return arguments;
}

void CheckJson(const std::string& out, const ProbeOutcome& outcome) {
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(out);
    } catch (const nlohmann::json::exception& error) {
        Fail(error.what(), out);
    }
    if (!document.is_object()) Fail("the JSON is not an object", out);
    const auto texts = document.find("texts");
    if (texts == document.end() || !texts->is_object()) Fail("no \"texts\" object", out);
    // Every text, whether the run wrote it or not; one never written is "".
    ExpectEqual(kProbeTextCount, static_cast<long>(texts->size()), "texts in the JSON", out);
    for (int index = 0; index < kProbeTextCount; ++index) {
        const auto text = texts->find(FieldJsonName(FieldAt(index)));
        if (text == texts->end() || !text->is_string()) Fail("a text missing or not a string", out);
        if (!outcome.Written(index) && !text->get<std::string>().empty())
            Fail("a text the run never wrote is not empty", out);
    }
    const auto values = document.find("values");
    if (values == document.end() || !values->is_object()) Fail("no \"values\" object", out);
    // A failed step is reported even when reading its text then raised.
    if (document.contains("failure") != outcome.failed)
        Fail("\"failure\" present or missing against the run", out);
    if (document.contains("exception") != outcome.threw)
        Fail("\"exception\" present or missing against the run", out);
}

void CheckText(const std::string& out, const ProbeOutcome& outcome, bool utf8Converter) {
    ExpectEqual(outcome.FieldsWritten(), std::count(out.begin(), out.end(), '\n'),
                "lines, fields written", out);
    if (!out.empty() && out.back() != '\n') Fail("the last line does not end", out);
    for (char c : out) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\n') || byte == 0x7F) Fail("a control character in a line", out);
    }
    if (utf8Converter && !IsUtf8(out)) Fail("the text output is not UTF-8", out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    FuzzedDataProvider data(bytes, size);
    const LibraryScript script = FuzzScript(data);
    const char localeSeparator = data.ConsumeIntegral<char>();
    const bool utf8Converter = data.ConsumeIntegralInRange<uint8_t>(0, 3) != 0;
    const std::vector<std::string> arguments = FuzzArguments(data);

    // Latin-1, or bytes handed on as they are, UTF-8 or not.
    std::function<std::string(const std::string&)> convert = Latin1ToUtf8;
    if (!utf8Converter) convert = [](const std::string& text) { return text; };
    cli::Platform platform{[localeSeparator] { return localeSeparator; }, convert};
    // --repeat ends after two runs, --repeat 0 as well.
    platform.stopRequested = [] {
        int inits = 0;
        for (const RecordedCall& call : RecordedCalls()) inits += call.operation == Operation::Init;
        return inits >= 2;
    };
    ResetLibraryDouble() = script;
    const cli::Output output = cli::Run(arguments, platform);
    const bool calledTheLibrary = !RecordedCalls().empty();

    const cli::Options options = cli::ParseArguments(arguments);
    // The oracles below are those of one run, whose trace goes nowhere here.
    if (options.repeat || options.tracePath) return 0;
    switch (options.action) {
    case cli::Options::Action::Help:
    case cli::Options::Action::Version:
        ExpectEqual(cli::kExitSuccess, output.exitCode, "exit code of help or version", output.out);
        if (output.out.empty() || !output.err.empty()) Fail("help or version not on stdout alone", output.out);
        if (calledTheLibrary) Fail("help or version called the library", output.out);
        return 0;
    case cli::Options::Action::CheckLibrary:
        // Calls nothing; with the library linked in there is no file to check.
        if (calledTheLibrary) Fail("--check-library called the library", output.out);
        if (output.exitCode != cli::kExitSuccess && output.exitCode != cli::kExitUsage &&
            output.exitCode != cli::kExitLibraryUnusable)
            ExpectEqual(cli::kExitUsage, output.exitCode, "exit code of --check-library", output.err);
        return 0;
    case cli::Options::Action::UsageError:
        ExpectEqual(cli::kExitUsage, output.exitCode, "exit code of a usage error", output.err);
        if (!output.out.empty() || output.err.empty() || output.err.back() != '\n')
            Fail("a usage error not on stderr alone", output.out);
        if (calledTheLibrary) Fail("a usage error called the library", output.err);
        return 0;
    case cli::Options::Action::Probe: break;
    }

    ProbeOutcome outcome;
    ResetLibraryDouble() = script;
    try {
        ProbeSequence(outcome, '.');
    } catch (const std::exception&) {
        outcome.threw = true;
    }
    const int exitCode = outcome.threw    ? cli::kExitException
                         : outcome.failed ? cli::kExitFailure
                                          : cli::kExitSuccess;
    ExpectEqual(exitCode, output.exitCode, "exit code of the probe", output.out + output.err);
    // Warnings come first on stderr, a line each (a reply word above a byte,
    // Done's nonzero result); then, after an exception, its one line.
    std::string err = output.err;
    const std::string warning = "Quilm6283ProbeCli: warning: ";
    while (err.compare(0, warning.size(), warning) == 0) {
        const size_t end = err.find('\n');
        if (end == std::string::npos) Fail("a warning without its line end", output.err);
        err.erase(0, end + 1);
    }
    if (outcome.threw) {
        if (err.empty() || err.back() != '\n' || std::count(err.begin(), err.end(), '\n') != 1)
            Fail("an exception's message not one line on stderr", output.err);
        if (utf8Converter && !IsUtf8(err)) Fail("the exception's message is not UTF-8", output.err);
    } else if (!err.empty()) {
        Fail("stderr written without an exception", output.err);
    }
    if (options.json)
        CheckJson(output.out, outcome);
    else
        CheckText(output.out, outcome, utf8Converter);
    return 0;
}
