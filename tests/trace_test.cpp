// --trace on its own: the header and the run column, call numbers per run,
// the exception's code, the error text read to its 1024th word and no
// further, the library's texts on one line as stdout shows them, and the
// request each Send and Send1 carries; then the requests the probe sends,
// through the whole program against the library double.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "binding/Quilm6283.h"
#include "cli/cli.h"
#include "cli/trace.h"
#include "probe/fpu.h"
#include "probe/library_call_error.h"
#include "probe/library_gate.h"
#include "probe/operations.h"
#include "tests/latin1.h"
#include "tests/library_double.h"
#include "tests/row_name.h"

using cli::CallTrace;
using cli::TraceFormat;
using nlohmann::json;
using probe::gate::GateCall;
using probe::gate::GateOutcome;

namespace {

// The three UTF-8 bytes of U+FFFD. It is a macro because only adjacent literals are joined by the
// compiler, as in "a" FFFD "b"; a constant could not be used that way.
#define FFFD "\xEF\xBF\xBD"

// Takes the place of Latin1ToUtf8 where a row supplies its own UTF-8. Latin1ToUtf8 turns each byte
// into valid UTF-8, so malformed sequences and U+2028 could not reach the trace through it.
std::string AsIs(const std::string& text) { return text; }

// A trace whose lines are kept here.
struct Traced {
    // Must stay declared before `trace`: members are built in declaration order, and in the text
    // form CallTrace already writes its header while being constructed, through the callback that
    // appends here.
    std::vector<std::string> lines;
    CallTrace trace;

    // The callback captures `this`, so a copied or moved Traced would go on writing into the lines
    // of the object it came from. Keep each one where it was built.
    explicit Traced(TraceFormat format, bool numberRuns = false, std::string (*toUtf8)(const std::string&) = Latin1ToUtf8)
        : trace(format, [this](const std::string& line) { lines.push_back(line); }, toUtf8, numberRuns) {}

    // The line `back` lines before the last (0: the last).
    const std::string& Back(size_t back = 0) const { return lines.at(lines.size() - 1 - back); }
    // Throws if the line is not one complete JSON value, which fails the test; a trailing line
    // break is only whitespace to the parser.
    json JsonBack(size_t back = 0) const { return json::parse(Back(back)); }
};

// A text line's details: what follows the columns, without "\n". The
// columns: run (6, with --repeat), call (5), time (12), two blanks,
// operation (21), event (15).
std::string DetailsOf(const std::string& line, bool numberRuns = false) {
    // The fixed columns add up to 5 + 12 + 2 + 21 + 15 = 55, or 61 with the run column. A change
    // to a column's width in the trace has to be repeated here. substr throws if the line is
    // shorter than that.
    std::string details = line.substr((numberRuns ? 6 : 0) + 55);
    if (!details.empty() && details.back() == '\n') details.pop_back();
    return details;
}

// A call that came back with result 0 and no error. Tests of a failing call set the first member
// to false and point the last one at a LibraryCallError.
const GateOutcome kReturned{true, 0, false, probe::FpuState(), nullptr};

// Gate calls carry their arguments as plain integers. The trace reads records back through these
// addresses, so a record has to outlive both CallStarting and CallEnded.
uintptr_t Address(const void* record) { return reinterpret_cast<uintptr_t>(record); }

GateCall VersionCall(uint32_t* version) { return GateCall{probe::Operation::Version, {Address(version)}}; }

// Argument order matters: the error code first, then the address of the text, which must hold
// QUILM6283_ERROR_TEXT_WORDS words.
GateCall ErrorCall(uint32_t code, const uint32_t* text) {
    return GateCall{probe::Operation::Error, {code, Address(text)}};
}

// ---- The header, the run column, the call numbers --------------------------------------

TEST(TraceHeader, HasTheRunColumnWithRepeat) {
    const struct {
        bool numberRuns;
        const char* header;
    } rows[] = {
        {false, " call    time (s)  operation            event          details\n"},
        {true, "   run call    time (s)  operation            event          details\n"},
    };
    for (const auto& row : rows) {
        Traced traced(TraceFormat::Text, row.numberRuns);
        // Fatal, because the next line reads the first element.
        ASSERT_EQ(1u, traced.lines.size());
        EXPECT_EQ(row.header, traced.lines[0]);
    }
    // JSON Lines have no header even when runs are numbered, since each line must parse on its
    // own.
    Traced jsonl(TraceFormat::JsonLines, true);
    EXPECT_TRUE(jsonl.lines.empty());
}

// Each run's calls count from 1, in both forms; the run heads each entry.
TEST(TraceCalls, AreNumberedFromOneInEachRun) {
    uint32_t version = 0;
    const GateCall call = VersionCall(&version);
    for (TraceFormat format : {TraceFormat::Text, TraceFormat::JsonLines}) {
        Traced traced(format, true);
        // Drops the text form's header, so that both forms leave the same six entries and the
        // indexes below fit either.
        traced.lines.clear();
        traced.trace.StartRun(1);
        for (int i = 0; i < 2; ++i) {
            traced.trace.CallStarting(call);
            traced.trace.CallEnded(call, kReturned);
        }
        traced.trace.StartRun(2);
        traced.trace.CallStarting(call);
        traced.trace.CallEnded(call, kReturned);
        // Three calls, each with a line at its start and one at its end.
        ASSERT_EQ(6u, traced.lines.size());
        // Expected values line by line: a call's two lines share their numbers, and the call
        // number falls back to 1 when run 2 begins.
        const int runs[] = {1, 1, 1, 1, 2, 2};
        const int calls[] = {1, 1, 2, 2, 1, 1};
        for (size_t i = 0; i < traced.lines.size(); ++i) {
            const std::string& line = traced.lines[i];
            if (format == TraceFormat::Text) {
                // The run is right-aligned in six places and the call in five: five blanks and a
                // digit, then four blanks and a digit, eleven characters in all.
                EXPECT_EQ("     " + std::to_string(runs[i]) + "    " + std::to_string(calls[i]), line.substr(0, 11))
                    << line;
                // The operation starts at 6 + 5 + 12 + 2 = 25, and the name is 17 characters long.
                EXPECT_EQ("QUILM6283_Version", line.substr(25, 17)) << line;
            } else {
                const json entry = json::parse(line);
                EXPECT_EQ(json(runs[i]), entry.at("run")) << line;
                EXPECT_EQ(json(calls[i]), entry.at("call")) << line;
            }
        }
    }
}

// ---- What the gate saw --------------------------------------------------------------

// The code in eight hexadecimal digits, however small.
TEST(TraceException, CodeInEightHexDigits) {
    const struct {
        // Without a code, the text form leaves out the whole parenthesis, while JSON keeps the
        // member and sets it to null.
        std::optional<uint32_t> code;
        const char* details;
        json jsonCode;
    } rows[] = {
        {0x0000ABCDu, " exception: Boom (code 0x0000ABCD)", 0xABCD},
        {0x00000005u, " exception: Boom (code 0x00000005)", 5},
        {0xC0000094u, " exception: Boom (code 0xC0000094)", 0xC0000094u},
        {std::nullopt, " exception: Boom", nullptr},
    };
    uint32_t version = 0;
    const GateCall call = VersionCall(&version);
    for (const auto& row : rows) {
        const probe::LibraryCallError error("QUILM6283_Version", "Boom", row.code);
        // The outcome holds only a pointer to `error`, which therefore has to live until CallEnded
        // is done.
        const GateOutcome ended{false, 0, false, probe::FpuState(), &error};
        Traced text(TraceFormat::Text);
        text.trace.CallStarting(call);
        text.trace.CallEnded(call, ended);
        EXPECT_EQ(row.details, DetailsOf(text.Back()));
        Traced lines(TraceFormat::JsonLines);
        lines.trace.CallStarting(call);
        lines.trace.CallEnded(call, ended);
        EXPECT_EQ(json({{"message", "Boom"}, {"code", row.jsonCode}}), lines.JsonBack().at("exception"));
        // The outcome's result is 0 here too, but a call that threw has no result: null keeps it
        // apart from a call that returned 0.
        EXPECT_EQ(json(nullptr), lines.JsonBack().at("result"));
    }
}

// An exception at a Send's end, named against the request it carried.
TEST(TraceException, AtASendNamesItsRequest) {
    std::vector<Request> requests(QUILM6283_BATCH_SIZE, Request{1, 0, 64, 0, 0, 0, 0, 0});
    std::vector<Reply> replies(QUILM6283_BATCH_SIZE, Reply{});
    uint32_t auxOut = 0, status = 0;
    // Send's arguments in order: the link, the requests, the replies, and the addresses of the two
    // output words.
    const GateCall call{probe::Operation::Send,
                        {42, Address(requests.data()), Address(replies.data()), Address(&auxOut), Address(&status)}};
    const probe::LibraryCallError error("QUILM6283_Send", "Division by zero", 0xC0000094u);
    const GateOutcome ended{false, 0, false, probe::FpuState(), &error};
    Traced text(TraceFormat::Text);
    text.trace.CallStarting(call);
    text.trace.CallEnded(call, ended);
    // The request comes before the exception, so the failing line can be read without its start
    // line.
    EXPECT_EQ(" request=din exception: Division by zero (code 0xC0000094)", DetailsOf(text.Back()));
    Traced lines(TraceFormat::JsonLines);
    lines.trace.CallStarting(call);
    lines.trace.CallEnded(call, ended);
    EXPECT_EQ(json("din"), lines.JsonBack().value("request", json()));
    EXPECT_EQ(json({{"message", "Division by zero"}, {"code", 0xC0000094u}}), lines.JsonBack().at("exception"));
}

// ---- The error text -----------------------------------------------------------------

// A text that fills every word is read to its 1024th and no further: the
// record sits alone on the heap, where ASan sees a word past it.
TEST(TraceErrorText, OfAllWordsEndsAtTheLast) {
    const struct {
        size_t nonzero;
        size_t words;  // what the trace counts
    } rows[] = {{1024, 1024}, {1023, 1023}, {100, 100}, {3, 3}};
    for (const auto& row : rows) {
        // Exactly as large as the record. With 1024 nonzero words no zero ends the text, so only
        // the limit on the word count can stop the reader.
        std::vector<uint32_t> text(QUILM6283_ERROR_TEXT_WORDS, 0);
        for (size_t i = 0; i < row.nonzero; ++i) text[i] = 'a' + i % 26;
        const GateCall call = ErrorCall(5, text.data());
        // The probe reads the first 100 words at most.
        std::string shown;
        // For 1024 words the text shown is three whole alphabets and "a" to "v", 100 characters,
        // while the count reported beside it is still 1024.
        for (size_t i = 0; i < row.nonzero && i < 100; ++i) shown += static_cast<char>('a' + i % 26);
        Traced lines(TraceFormat::JsonLines);
        lines.trace.CallStarting(call);
        lines.trace.CallEnded(call, kReturned);
        EXPECT_EQ(json({{"text", {{"text", shown}, {"words", row.words}}}}), lines.JsonBack().at("out")) << row.nonzero;
        Traced text1(TraceFormat::Text);
        text1.trace.CallStarting(call);
        text1.trace.CallEnded(call, kReturned);
        EXPECT_EQ(" result=0 text=\"" + shown + "\" (" + std::to_string(row.words) + " words)", DetailsOf(text1.Back()))
            << row.nonzero;
    }
}

// What the library hands back, in the text form as stdout shows it: each
// control character (C0, DEL, C1), U+2028, U+2029 and each byte that is not
// UTF-8 as U+FFFD; JSON Lines keep it as read.
struct TextCase {
    const char* name;
    // Chosen per row: Latin1ToUtf8 for single-byte texts, AsIs for bytes meant to be read as
    // UTF-8.
    std::string (*toUtf8)(const std::string&);
    std::string bytes;  // one a word
    std::string shown;
    std::string read;   // as UTF-8
};

void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

// Some literals are split because a hexadecimal escape takes in every hex digit after it: "\x1B"
// "D" written as one would be read as \x1BD. LettersStay uses \xA0, the first value past the C1
// controls, which end at \x9F. In NotUtf8, \xC3 opens a two-byte sequence that 'b' cannot finish;
// JSON has to be valid UTF-8, so there the replacement appears in `read` as well.
const TextCase kTextCases[] = {
    {"LineBreakAndEscape", Latin1ToUtf8, "A\x0A\x1B" "D", "A" FFFD FFFD "D", "A\n\x1B" "D"},
    {"CarriageReturnAndTab", Latin1ToUtf8, "\x0Dx\x09", FFFD "x" FFFD, "\rx\t"},
    {"Del", Latin1ToUtf8, "a\x7F" "b", "a" FFFD "b", "a\x7F" "b"},
    {"C1Controls", Latin1ToUtf8, "\x80\x85\x9F", FFFD FFFD FFFD, "\xC2\x80\xC2\x85\xC2\x9F"},
    {"LettersStay", Latin1ToUtf8, "OK \xE8\xA0", "OK \xC3\xA8\xC2\xA0", "OK \xC3\xA8\xC2\xA0"},
    {"LineAndParagraphSeparators", AsIs, "a\xE2\x80\xA8" "b\xE2\x80\xA9", "a" FFFD "b" FFFD,
     "a\xE2\x80\xA8" "b\xE2\x80\xA9"},
    {"NotUtf8", AsIs, "a\xC3" "b", "a" FFFD "b", "a" FFFD "b"},
};

class TraceTexts : public ::testing::TestWithParam<TextCase> {};

// One row goes through each way a text can reach the trace: the error record, an exception's
// message and the two host events. All must be cleaned alike in the text form, and the error
// record is then checked in JSON Lines.
TEST_P(TraceTexts, OnOneLineAsStdoutShowsThem) {
    const TextCase& c = GetParam();
    std::vector<uint32_t> text(QUILM6283_ERROR_TEXT_WORDS, 0);
    // Through unsigned char, since where char is signed \x80 would otherwise be stored as
    // 0xFFFFFF80 rather than 0x80.
    for (size_t i = 0; i < c.bytes.size(); ++i) text[i] = static_cast<unsigned char>(c.bytes[i]);
    const GateCall call = ErrorCall(0, text.data());
    const std::string words = std::to_string(c.bytes.size());

    Traced traced(TraceFormat::Text, false, c.toUtf8);
    traced.trace.CallStarting(call);
    traced.trace.CallEnded(call, kReturned);
    EXPECT_EQ(" result=0 text=\"" + c.shown + "\" (" + words + " words)", DetailsOf(traced.Back()));
    // An exception's message, and how the library's process ended (UTF-8
    // already), too.
    const probe::LibraryCallError error("QUILM6283_Error", c.bytes, 0xC0000005u);
    traced.trace.CallStarting(call);
    traced.trace.CallEnded(call, GateOutcome{false, 0, false, probe::FpuState(), &error});
    EXPECT_EQ(" exception: " + c.shown + " (code 0xC0000005)", DetailsOf(traced.Back()));
    // Host events get `read`, the text already converted; running it through the Latin-1
    // conversion again would encode its bytes twice. Control characters must still be replaced.
    traced.trace.HostEvent("ended", 228, c.read);
    EXPECT_EQ(" process=228 " + c.shown, DetailsOf(traced.Back()));
    traced.trace.HostEvent("started", 228, c.read);
    EXPECT_EQ(" process=228 library=" + c.shown, DetailsOf(traced.Back()));
    // The first line break must also be the last character, so no text from the library can split
    // an entry in two.
    for (const std::string& line : traced.lines) EXPECT_EQ(line.find('\n'), line.size() - 1) << line;

    Traced lines(TraceFormat::JsonLines, false, c.toUtf8);
    lines.trace.CallStarting(call);
    lines.trace.CallEnded(call, kReturned);
    EXPECT_EQ(json(c.read), lines.JsonBack().at("out").at("text").at("text"));
}

INSTANTIATE_TEST_SUITE_P(Bytes, TraceTexts, ::testing::ValuesIn(kTextCases), RowName());

// ---- The request a call carries --------------------------------------------------------

Request Words(int32_t w0, int32_t w1, int32_t w2, int32_t w4 = 0, int32_t w7 = 0) {
    // Words 3, 5 and 6 have no parameter and stay zero; the row names and the arguments count
    // words from 0.
    return Request{w0, w1, w2, 0, w4, 0, 0, w7};
}

// The three requests differ only in word 2, which runs 0, 1, 2; the identity rows below depend on
// that order.
const Request kIdentity0 = Words(1, 200, 0), kIdentity1 = Words(1, 200, 1), kIdentity2 = Words(1, 200, 2);

struct RequestCase {
    const char* name;
    probe::Operation operation;
    std::vector<Request> requests;  // none: a null address
    int32_t count;                  // Send1's
    // For rows that do carry requests but match no known pattern the trace says "unknown"; null is
    // for operations that take no request at all.
    const char* request;            // null: no request member
};

void PrintTo(const RequestCase& c, std::ostream* out) { *out << c.name; }

// Most rows that expect "unknown" differ from a named one in a single respect: a word, the
// operation, the order or the count. The same identity record is unknown through Send, and Send1
// gives "identity" only for all three records, in order, with a count of 3.
const RequestCase kRequestCases[] = {
    {"Ain0", probe::Operation::Send, {Words(1, 0, 0)}, 0, "ain0"},
    {"Cnt0", probe::Operation::Send, {Words(1, 0, 80)}, 0, "cnt0"},
    {"Din", probe::Operation::Send, {Words(1, 0, 64)}, 0, "din"},
    {"Dout", probe::Operation::Send, {Words(1, 1, 64, 10)}, 0, "dout"},
    {"DoutWithoutWord4", probe::Operation::Send, {Words(1, 1, 64)}, 0, "unknown"},
    {"Ain0WithWord7", probe::Operation::Send, {Words(1, 0, 0, 0, 1)}, 0, "unknown"},
    {"Ain0AtAnotherAddress", probe::Operation::Send, {Words(2, 0, 0)}, 0, "unknown"},
    {"IdentityBySend", probe::Operation::Send, {kIdentity0}, 0, "unknown"},
    {"SendOfNoRecord", probe::Operation::Send, {}, 0, "unknown"},
    {"Identity", probe::Operation::Send1, {kIdentity0, kIdentity1, kIdentity2}, 3, "identity"},
    {"IdentityOutOfOrder", probe::Operation::Send1, {kIdentity1, kIdentity0, kIdentity2}, 3, "unknown"},
    {"IdentityTwoOfThree", probe::Operation::Send1, {kIdentity0, kIdentity1, kIdentity2}, 2, "unknown"},
    {"IdentityAndAin0", probe::Operation::Send1, {kIdentity0, kIdentity1, Words(1, 0, 0)}, 3, "unknown"},
    {"Send1OfNoRecord", probe::Operation::Send1, {}, 3, "unknown"},
    {"Send1NegativeCount", probe::Operation::Send1, {kIdentity0, kIdentity1, kIdentity2}, -3, "unknown"},
    {"Version", probe::Operation::Version, {}, 0, nullptr},
};

class TraceRequest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(TraceRequest, NamedByItsWords) {
    const RequestCase& c = GetParam();
    // A full batch whatever the row holds, with zeros after the row's own records; a row may not
    // have more than QUILM6283_BATCH_SIZE of them, or the copy would overrun.
    std::vector<Request> requests(QUILM6283_BATCH_SIZE, Request{});
    std::copy(c.requests.begin(), c.requests.end(), requests.begin());
    std::vector<Reply> replies(QUILM6283_BATCH_SIZE, Reply{});
    uint32_t auxOut = 0, status = 0, version = 0;
    // A row without records passes address 0, so the trace has to settle on "unknown" without
    // reading through it.
    const uintptr_t batch = c.requests.empty() ? 0 : Address(requests.data());
    GateCall call{c.operation, {}};
    // Send and Send1 share their first three arguments; Send1 then takes a count. The cast there
    // turns -3 into 4294967293, which must not be taken as a number of records to read.
    if (c.operation == probe::Operation::Send)
        call = GateCall{c.operation, {42, batch, Address(replies.data()), Address(&auxOut), Address(&status)}};
    else if (c.operation == probe::Operation::Send1)
        call = GateCall{c.operation, {42, batch, Address(replies.data()), static_cast<uint32_t>(c.count)}};
    else
        call = VersionCall(&version);

    // The start and the end alike: an exception at the end is named
    // against the request.
    Traced text(TraceFormat::Text);
    text.trace.CallStarting(call);
    // Taken before CallEnded, because Back() then means the end line.
    const std::string start = DetailsOf(text.Back());
    text.trace.CallEnded(call, kReturned);
    const std::string end = DetailsOf(text.Back());
    if (c.request) {
        // Only the head of the details is compared, up to and including the eight characters of "
        // link=42". If they are absent, npos + 8 wraps round to 7, and the shortened text fails
        // the comparison.
        EXPECT_EQ(" request=" + std::string(c.request) + " link=42", start.substr(0, start.find(" link=42") + 8));
        EXPECT_EQ(" request=" + std::string(c.request) + " result=0", end.substr(0, end.find(" result=0") + 9));
    } else {
        EXPECT_EQ(std::string::npos, start.find("request=")) << start;
        EXPECT_EQ(std::string::npos, end.find("request=")) << end;
    }

    Traced lines(TraceFormat::JsonLines);
    lines.trace.CallStarting(call);
    lines.trace.CallEnded(call, kReturned);
    // 1 is the start entry and 0 the end entry; both must carry the same name.
    for (size_t back : {1, 0}) {
        const json entry = lines.JsonBack(back);
        if (c.request)
            EXPECT_EQ(json(c.request), entry.value("request", json())) << entry;
        else
            EXPECT_FALSE(entry.contains("request")) << entry;
    }
}

INSTANTIATE_TEST_SUITE_P(Words, TraceRequest, ::testing::ValuesIn(kRequestCases), RowName());

// The request words the probe sends are the ones the trace names, in the
// probe's order; a request the library changes during the call keeps its
// name at the end.
TEST(TraceRequest, NamesWhatTheProbeSends) {
    // The library double is shared by the tests in this program, so it is put back to its healthy
    // state before a whole run.
    ResetToHealthyModule();
    std::vector<std::string> lines;
    cli::Platform platform{[] { return '.'; }, Latin1ToUtf8};
    // Replaces the opening of a file: the path is ignored and each line is kept in `lines`, which
    // is captured by reference and so has to outlive the run.
    platform.openTrace = [&lines](const std::string&, std::string&) -> std::function<void(const std::string&)> {
        return [&lines](const std::string& line) { lines.push_back(line); };
    };
    // "t" is only a placeholder path, as nothing is opened. JSON Lines are asked for so that each
    // line can be parsed below.
    const cli::Output output = cli::Run({"--trace", "t", "--trace-format", "jsonl"}, platform);
    EXPECT_EQ(0, output.exitCode) << output.err;
    std::vector<std::string> named;
    for (const std::string& line : lines) {
        const json entry = json::parse(line);
        // Operations without a request have no such member and are passed over, which leaves only
        // the Send and Send1 entries in the order they were written.
        if (entry.contains("request"))
            named.push_back(entry.at("operation").get<std::string>() + " " + entry.at("event").get<std::string>() +
                            " " + entry.at("request").get<std::string>());
    }
    // One Send1 for the identity, then four Sends, with each end directly after its start.
    // Changing the probe's requests or their order means changing this list.
    const std::vector<std::string> expected = {
        "QUILM6283_Send1 start identity", "QUILM6283_Send1 end identity", "QUILM6283_Send start ain0",
        "QUILM6283_Send end ain0",        "QUILM6283_Send start cnt0",    "QUILM6283_Send end cnt0",
        "QUILM6283_Send start din",       "QUILM6283_Send end din",       "QUILM6283_Send start dout",
        "QUILM6283_Send end dout",
    };
    EXPECT_EQ(expected, named);
}

// The name has to be worked out when the call starts and kept until it ends; reading the record
// again at the end would find other words.
TEST(TraceRequest, KeepsItsNameWhenTheRecordChanges) {
    std::vector<Request> requests(QUILM6283_BATCH_SIZE, Request{});
    requests[0] = Words(1, 0, 80);
    std::vector<Reply> replies(QUILM6283_BATCH_SIZE, Reply{});
    uint32_t auxOut = 0, status = 0;
    const GateCall call{probe::Operation::Send,
                        {42, Address(requests.data()), Address(replies.data()), Address(&auxOut), Address(&status)}};
    Traced lines(TraceFormat::JsonLines);
    lines.trace.CallStarting(call);
    // Stands for a library that writes over its input. No known request has the words 9, 9, 9, so
    // a second reading could not give "cnt0".
    requests[0] = Words(9, 9, 9);
    lines.trace.CallEnded(call, kReturned);
    EXPECT_EQ(json("cnt0"), lines.JsonBack().value("request", json()));
}

}  // namespace

int main(int argc, char** argv) {
    // The reason for a main of its own: the program's floating-point state is loaded before
    // GoogleTest starts, so the tests run under it.
    probe::LoadProgramFpuState();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
