#include "cli.h"

#include <cstdint>
#include <exception>
#include <optional>

#include <nlohmann/json.hpp>

#include "cli/check_report.h"
#include "cli/library_check.h"
#include "probe.h"
#include "probe/fields.h"
#include "probe/library_call_error.h"
#include "qprobe_version.h"

namespace cli {

namespace {

const char kProgram[] = "Quilm6283ProbeCli";

const char kHelp[] =
    "Usage: Quilm6283ProbeCli [--json] [--decimal-separator C]\n"
    "       Quilm6283ProbeCli --check-library [PATH] [--json]\n"
    "       Quilm6283ProbeCli --help | --version\n"
    "\n"
    "Runs the module probe once through Quilm6283.dll and prints the six values\n"
    "with their captions, then the status line, one line each.\n"
    "\n"
    "  --json                 print one JSON object instead: the seven texts, the\n"
    "                         raw values the probe reached and, after a failure,\n"
    "                         the failed step with its code and the library's text\n"
    "  --decimal-separator C  use C, one printable ASCII character, as the decimal\n"
    "                         separator instead of the locale's\n"
    "  --check-library [PATH] call nothing; report on the DLL at PATH, by default\n"
    "                         the Quilm6283.dll the probe would load: its machine,\n"
    "                         how it exports the eight operations, the DLLs it\n"
    "                         imports and whether it loads\n"
    "  --help                 print this help and exit\n"
    "  --version              print the version and exit\n"
    "\n"
    "Exit codes:\n"
    "  0  the probe ran through every step\n"
    "  1  the library reported a failure (a call's code or a request's status)\n"
    "  2  usage error\n"
    "  3  an exception inside a library call (a fault, a raised code, a missing\n"
    "     operation, arguments of another size): the operation and the message go\n"
    "     to stderr, the texts written until then to stdout\n"
    "  4  the library cannot be used (not found, not a 32-bit x86 DLL, a DLL it\n"
    "     needs is missing, its initialisation failed, or it lacks operations):\n"
    "     nothing was called, the reason goes to stderr; for --check-library,\n"
    "     the window program would not run with it\n";

const char kSeparatorOption[] = "--decimal-separator";
const char kCheckLibraryOption[] = "--check-library";

Options UsageError(std::string message) {
    Options options;
    options.action = Options::Action::UsageError;
    options.error = std::move(message);
    return options;
}

// An exception that ended the run, its message in UTF-8.
struct RunException {
    std::optional<std::string> operation;  // the library call it ended, if any
    std::string message;
    std::optional<uint32_t> code;  // the structured exception's code
};

bool IsPrintableAscii(const std::string& text) {
    return text.size() == 1 && text[0] >= 0x20 && text[0] <= 0x7E;
}

// Everything the probe reported, as it reported it.
class Report : public ProbeView {
public:
    struct Failure {
        std::string operation;
        std::optional<std::string> request;
        bool requestStatus;
        uint32_t code;
        std::string text;
    };

    void SetText(ProbeField field, const std::string& text) override {
        texts_[static_cast<int>(field)] = text;
    }
    void LibraryVersionRead(uint32_t version) override { version_ = version; }
    void IdentityRead(const Reply& part0, const Reply& part1, const Reply& part2) override {
        identity_ = nlohmann::ordered_json::array();
        for (const Reply* part : {&part0, &part1, &part2})
            identity_->push_back({part->Byte0, part->Byte1, part->Byte2, part->Byte3});
    }
    void Ain0Read(double value) override { ain0_ = value; }
    void WordRead(ProbeField field, uint32_t value) override {
        words_[static_cast<int>(field)] = value;
    }
    void StepFailed(const ProbeFailure& failure) override {
        failure_ = Failure{failure.operation,
                           failure.request ? std::optional<std::string>(failure.request)
                                           : std::nullopt,
                           failure.requestStatus, failure.code, failure.text};
    }

    const std::optional<std::string>& Text(int field) const { return texts_[field]; }
    const std::optional<Failure>& FailureSeen() const { return failure_; }

    nlohmann::ordered_json Values() const {
        nlohmann::ordered_json values = nlohmann::ordered_json::object();
        if (version_) values[FieldJsonName(ProbeField::LibraryVersion)] = *version_;
        if (identity_) values["identity"] = *identity_;
        if (ain0_) values[FieldJsonName(ProbeField::Ain0)] = *ain0_;
        for (ProbeField field : {ProbeField::Cnt0, ProbeField::Din, ProbeField::Dout}) {
            const int index = static_cast<int>(field);
            if (words_[index]) values[FieldJsonName(field)] = *words_[index];
        }
        return values;
    }

private:
    std::optional<std::string> texts_[kProbeTextCount];
    std::optional<uint32_t> version_;
    std::optional<nlohmann::ordered_json> identity_;
    std::optional<double> ain0_;
    std::optional<uint32_t> words_[kProbeTextCount];
    std::optional<Failure> failure_;
};

// A text as the window shows it (up to its first NUL character), in UTF-8.
std::string Shown(const std::string& ansi, const Platform& platform) {
    return platform.ansiToUtf8(ansi.substr(0, ansi.find('\0')));
}

// Keeps a text on its one line: control characters become U+FFFD.
std::string OnOneLine(const std::string& utf8) {
    std::string line;
    for (char c : utf8) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            line += "\xEF\xBF\xBD";
        else
            line += c;
    }
    return line;
}

std::string RenderText(const Report& report, const Platform& platform) {
    std::string out;
    for (int field = 0; field < kProbeTextCount; ++field) {
        const std::optional<std::string>& text = report.Text(field);
        if (!text) continue;
        if (const char* caption = FieldCaption(FieldAt(field))) out += std::string(caption) + ": ";
        out += OnOneLine(Shown(*text, platform)) + "\n";
    }
    return out;
}

std::string RenderJson(const Report& report, const Platform& platform,
                       const std::optional<RunException>& exception,
                       const std::optional<LibraryError>& libraryError = std::nullopt) {
    nlohmann::ordered_json texts = nlohmann::ordered_json::object();
    for (int field = 0; field < kProbeTextCount; ++field) {
        if (report.Text(field)) texts[FieldJsonName(FieldAt(field))] = Shown(*report.Text(field), platform);
    }
    nlohmann::ordered_json document = {{"texts", texts}, {"values", report.Values()}};
    if (const auto& failure = report.FailureSeen()) {
        document["failure"] = {
            {"operation", failure->operation},
            {"request", failure->request ? nlohmann::ordered_json(*failure->request) : nlohmann::ordered_json()},
            {"request_status", failure->requestStatus},
            {"code", failure->code},
            {"text", Shown(failure->text, platform)},
        };
    }
    if (exception) {
        const auto orNull = [](const auto& value) {
            return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json();
        };
        document["exception"] = {{"operation", orNull(exception->operation)},
                                 {"message", exception->message},
                                 {"code", orNull(exception->code)}};
    }
    if (libraryError) document["library_error"] = LibraryErrorJson(*libraryError);
    // Bytes that are not UTF-8 become U+FFFD instead of an exception.
    return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace

Options ParseArguments(const std::vector<std::string>& arguments) {
    Options options;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help") {
            options.action = Options::Action::Help;
            return options;
        }
        if (argument == "--version") {
            options.action = Options::Action::Version;
            return options;
        }
        if (argument == "--json") {
            options.json = true;
            continue;
        }
        if (argument == kCheckLibraryOption) {
            options.action = Options::Action::CheckLibrary;
            if (i + 1 < arguments.size() && arguments[i + 1].compare(0, 2, "--") != 0) {
                options.libraryPath = arguments[++i];
                if (options.libraryPath->empty())
                    return UsageError(std::string(kCheckLibraryOption) + " needs a path, not an empty argument");
            }
            continue;
        }
        const std::string separatorWithValue = std::string(kSeparatorOption) + "=";
        std::optional<std::string> separator;
        if (argument == kSeparatorOption) {
            if (i + 1 == arguments.size())
                return UsageError(std::string(kSeparatorOption) + " needs a character");
            separator = arguments[++i];
        } else if (argument.compare(0, separatorWithValue.size(), separatorWithValue) == 0) {
            separator = argument.substr(separatorWithValue.size());
        }
        if (!separator) return UsageError("unknown argument '" + argument + "'");
        if (!IsPrintableAscii(*separator))
            return UsageError(std::string(kSeparatorOption) +
                              " needs one printable ASCII character, not '" + *separator + "'");
        options.separatorGiven = true;
        options.decimalSeparator = (*separator)[0];
    }
    return options;
}

Output Run(const std::vector<std::string>& arguments, const Platform& platform) {
    Output output;
    const Options options = ParseArguments(arguments);
    switch (options.action) {
    case Options::Action::Help:
        output.out = kHelp;
        return output;
    case Options::Action::Version:
        output.out = std::string(kProgram) + " " + QPROBE_VERSION_TEXT "\n";
        return output;
    case Options::Action::UsageError:
        output.err = std::string(kProgram) + ": " + options.error + "\nTry '" + kProgram +
                     " --help' for more information.\n";
        output.exitCode = kExitUsage;
        return output;
    case Options::Action::CheckLibrary:
        return CheckLibrary(options, platform);
    case Options::Action::Probe:
        break;
    }

    if (platform.inspectLibrary) {
        if (const std::optional<LibraryError> unusable = JudgeLibrary(platform.inspectLibrary(std::nullopt))) {
            if (options.json) output.out = RenderJson(Report(), platform, std::nullopt, unusable);
            output.err = std::string(kProgram) + ": " + unusable->message + "\n";
            output.exitCode = kExitLibraryUnusable;
            return output;
        }
    }

    const char separator =
        options.separatorGiven ? options.decimalSeparator : platform.localeDecimalSeparator();
    Report report;
    std::optional<RunException> exception;
    try {
        ProbeSequence(report, separator);
    } catch (const LibraryCallError& error) {
        exception = RunException{error.Operation(), platform.ansiToUtf8(error.what()), error.Code()};
    } catch (const std::exception& error) {
        exception = RunException{std::nullopt, platform.ansiToUtf8(error.what()), std::nullopt};
    }

    output.out = options.json ? RenderJson(report, platform, exception) : RenderText(report, platform);
    if (exception) {
        const std::string where = exception->operation ? *exception->operation + ": " : "";
        output.err = std::string(kProgram) + ": " + where + exception->message + "\n";
        output.exitCode = kExitException;
    } else if (report.FailureSeen()) {
        output.exitCode = kExitFailure;
    }
    return output;
}

}  // namespace cli
