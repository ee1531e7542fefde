// The probe against a scripted library double: order of calls, arguments,
// texts, and the status line for every way the run can end.

#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include "probe/fpu.h"
#include "tests/fpu_state.h"
#include "tests/library_double.h"
#include "probe/fields.h"
#include "probe/probe.h"
#include "tests/row_name.h"

using probe::ProbeCall;
using probe::ProbeFailure;
using probe::ProbeField;
using probe::ProbeSequence;
using probe::ProbeView;
using probe::LoadProgramFpuState;

namespace {

// Runs ProbeSequence against a scripted library and compares what reached the view and the library
// with fixed expectations. A test resets the shared script through HealthyModule, then changes
// single answers, then runs the probe with a recording view, and afterwards reads RecordedCalls
// for the library's side. RecordingView keeps the texts and the moment each was written, while
// CallLog checks the notifications around the calls. The tables hold one row per injected fault,
// reply text or left-over state, and a TEST_P body turns each row into a run. Reset, injection and
// run must keep that order, or the reset wipes the injection.
const int kFields = probe::kProbeTextCount;

// Records what the probe writes, and how many library calls had been made
// when it wrote it.
class RecordingView : public ProbeView {
public:
    // One SetText call with its surroundings, so that a test can check when a text was written and
    // not just the last text of a field.
    struct Write {
        ProbeField field;
        std::string text;
        size_t callsBefore;
        FpuState fpu;  // as the view was called
    };

    RecordingView() {
        // The value fields start with captions that are neither "-" nor a result, so a field the
        // probe never writes fails the comparison instead of passing by chance.
        const char* design[kFields] = {"Label7", "Label8", "Label9", "Label10", "Label11", "Label12", ""};
        for (int i = 0; i < kFields; ++i) texts_[i] = design[i];
    }

    // The call count and the floating-point state are taken inside the callback, because both may
    // differ once the run goes on to its next library call.
    void SetText(ProbeField field, const std::string& text) override {
        texts_[static_cast<int>(field)] = text;
        writes_.push_back({field, text, RecordedCalls().size(), CurrentFpuState()});
    }

    const std::string& Text(ProbeField field) const { return texts_[static_cast<int>(field)]; }
    // Gives the leading kProbeValueCount texts, in ProbeField order. The status line is not among
    // them and is read through Text.
    std::vector<std::string> ValueTexts() const {
        return std::vector<std::string>(texts_, texts_ + probe::kProbeValueCount);
    }
    const std::vector<Write>& Writes() const { return writes_; }
    int StatusLineWrites() const {
        int count = 0;
        // The comparison adds 1 for a status line write and 0 for another field. Counting writes
        // shows a second status line that the final text alone would hide.
        for (const Write& write : writes_) count += write.field == ProbeField::StatusLine;
        return count;
    }

private:
    std::string texts_[kFields];
    std::vector<Write> writes_;
};

// Turns the eight words into one string, so that a single comparison covers a whole request and a
// mismatch prints the words of both sides.
std::string Show(const Request& r) {
    std::string out;
    for (int32_t w : {r.Word0, r.Word1, r.Word2, r.Word3, r.Word4, r.Word5, r.Word6, r.Word7})
        out += std::to_string(w) + " ";
    return out;
}

// The three requests Send1 passes in one call. They differ only in Word2, which counts the parts
// 0, 1, 2.
const Request kIdentity[3] = {{1, 200, 0, 0, 0, 0, 0, 0},
                              {1, 200, 1, 0, 0, 0, 0, 0},
                              {1, 200, 2, 0, 0, 0, 0, 0}};
// Indexed by the number of the Send call, so the rows must stay in the order in which the probe
// sends them.
const Request kSingles[4] = {{1, 0, 0, 0, 0, 0, 0, 0},    // AIN0
                             {1, 0, 80, 0, 0, 0, 0, 0},   // CNT0
                             {1, 0, 64, 0, 0, 0, 0, 0},   // DIN0-DIN31
                             {1, 1, 64, 0, 10, 0, 0, 0}}; // DOUT0-DOUT31

// A module that answers everything, with texts for the codes used below.
LibraryScript& HealthyModule() {
    // The returned reference is the script the probe will meet, so a test changes it after this
    // call. Tests also count recorded calls from zero and depend on the reset here. Codes without
    // an entry below, such as 12, are expected to read "text 12".
    LibraryScript& script = ResetToHealthyModule();
    script.link = 0x5A17;
    script.texts[0] = "Vse v poradku";
    script.texts[2] = "Modul neodpovida";
    script.texts[3] = "Knihovna nenalezena";
    script.texts[7] = "Spatny pozadavek";
    return script;
}

// Drops the arguments and keeps the order, which is what the tables compare.
std::vector<Operation> Operations() {
    std::vector<Operation> operations;
    for (const RecordedCall& call : RecordedCalls()) operations.push_back(call.operation);
    return operations;
}

std::string Show(const std::vector<Operation>& operations) {
    std::string out;
    for (Operation operation : operations) out += std::string(OperationName(operation)) + " ";
    return out;
}

// Results of a full run, indexed like ProbeField: version, identity, AIN0, CNT0, DIN, DOUT. A run
// that stops early is checked against the first entries of this list and "-" for the rest. The
// counter is shown in decimal (305419896 is 0x12345678), the two port values as eight hex digits
// with an "h".
const std::vector<std::string> kFullValues = {"1.05",      "ABCDEFGHv.0102", "12.345000",
                                              "305419896", "0000A5F0h",      "FFFFFFFFh"};

}  // namespace

TEST(Probe, FullRunCallsEveryOperationInOrderWithTheProbesArguments) {
    LibraryScript& script = HealthyModule();
    RecordingView view;
    ProbeSequence(view, '.');

    using O = Operation;
    EXPECT_EQ(Show({O::Version, O::Init, O::SetConfig, O::GetConfig, O::Send1, O::Send, O::Send,
                   O::Send, O::Send, O::Error, O::Done}),
             Show(Operations()));
    const std::vector<RecordedCall>& calls = RecordedCalls();
    // EXPECT_EQ lets the test go on after a mismatch, so this return keeps the fixed indexes
    // below, up to 10, inside the vector.
    if (calls.size() != 11) return;

    EXPECT_TRUE(calls[1].initParamsAllZero);
    // Indexes 2 to 8 are SetConfig through the last Send, which must all carry the link. Done, at
    // index 10, is checked for it at the end; Error, at 9, is checked for its code instead.
    for (int i = 2; i <= 8; ++i) EXPECT_EQ(script.link, calls[i].link) << OperationName(calls[i].operation);
    EXPECT_EQ(9600, calls[2].settings[0]);
    EXPECT_EQ(100, calls[2].settings[1]);
    EXPECT_EQ(2, calls[2].settings[2]);

    EXPECT_EQ(3, calls[4].count);
    // The array order matters too: part 0 must be element 0, since the later sends replace just
    // that element.
    for (int part = 0; part < 3; ++part)
        EXPECT_EQ(Show(kIdentity[part]),
                    Show(calls[4].requests[part])) << "identity part " + std::to_string(part);

    // Each single request goes in element 0; elements 1 and 2 keep the
    // identity requests.
    for (int send = 0; send < 4; ++send) {
        // The first four calls and Send1 take indexes 0 to 4, so send 0 is call 5 and send 3 is
        // call 8.
        const RecordedCall& call = calls[5 + send];
        const std::string label = "send " + std::to_string(send);
        EXPECT_EQ(Show(kSingles[send]), Show(call.requests[0])) << label;
        EXPECT_EQ(Show(kIdentity[1]), Show(call.requests[1])) << label;
        EXPECT_EQ(Show(kIdentity[2]), Show(call.requests[2])) << label;
        EXPECT_FALSE(call.nullArgument) << label;
    }

    // Error is called on success as well, with code 0, to get the text that follows "Status
    // komunikace: 0 - ".
    EXPECT_EQ(0u, calls[9].code);
    EXPECT_EQ(script.link, calls[10].link);
}

TEST(Probe, FullRunFillsEveryFieldAndEndsWithTheFinalStatus) {
    HealthyModule();
    RecordingView view;
    ProbeSequence(view, '.');

    const std::vector<std::string> values = view.ValueTexts();
    // Compares field by field, so that a failure names the index of the wrong one.
    for (size_t i = 0; i < kFullValues.size(); ++i)
        EXPECT_EQ(kFullValues[i], values[i]) << "field " + std::to_string(i);
    EXPECT_EQ(std::string("Status komunikace: 0 - Vse v poradku"), view.Text(ProbeField::StatusLine));
    EXPECT_EQ(1, view.StatusLineWrites());
}

TEST(Probe, FieldsAreDashesBeforeTheFirstLibraryCall) {
    HealthyModule();
    RecordingView view;
    ProbeSequence(view, '.');

    const std::vector<RecordingView::Write>& writes = view.Writes();
    const size_t values = probe::kProbeValueCount;
    // A failed EXPECT_GE does not stop the test, so the loop below has its own bound on
    // writes.size().
    EXPECT_GE(writes.size(), values);
    for (size_t i = 0; i < values && i < writes.size(); ++i) {
        EXPECT_EQ(std::string("-"), writes[i].text) << "write " + std::to_string(i);
        // Zero calls before the write means that a run stopped by the very first call, Version,
        // still leaves dashes and not the captions.
        EXPECT_EQ(static_cast<size_t>(0), writes[i].callsBefore) << "write " + std::to_string(i);
        EXPECT_NE(static_cast<int>(ProbeField::StatusLine), static_cast<int>(writes[i].field))
            << "write " << i << " \"" << writes[i].text << "\"";
    }
}

TEST(Probe, DecimalSeparatorOfTheLocaleIsUsed) {
    HealthyModule();
    RecordingView view;
    // The separator is an argument of the probe, so the comma can be tested without changing the
    // locale of the process. The module is the same one that gives "1.05" and "12.345000" with a
    // point.
    ProbeSequence(view, ',');
    EXPECT_EQ(std::string("1,05"), view.Text(ProbeField::LibraryVersion));
    EXPECT_EQ(std::string("12,345000"), view.Text(ProbeField::Ain0));
}

namespace {

// One fault and the whole outcome expected from it. The inject function gets the script after
// HealthyModule has filled it, so a row states only its difference from a healthy module.
struct FailureCase {
    // Becomes part of the test's name through RowName, so it must be unique in its table and made
    // of letters, digits and underscores, as GoogleTest requires.
    const char* name;
    std::function<void(LibraryScript&)> inject;
    // "Chyba" with the function's name stands for a code returned by a call; "Status komunikace"
    // stands for a status found in a reply after the call itself succeeded.
    std::string statusLine;
    int filledFields;  // fields 0..filledFields-1 keep their results
    std::vector<Operation> operations;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// row type. Without it a failing row would be printed as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

using O = Operation;

// The operations up to Send1, then `tail`.
std::vector<O> UpToSend1Then(const std::vector<O>& tail) {
    std::vector<O> operations = {O::Version, O::Init, O::SetConfig, O::GetConfig, O::Send1};
    operations.insert(operations.end(), tail.begin(), tail.end());
    return operations;
}

// Rows follow the order of the run. The step that fails leaves its own field at "-": with
// Cnt0Status the second Send brings status 2, so fields 0 to 2 keep "1.05", "ABCDEFGHv.0102" and
// "12.345000", fields 3 to 5 stay dashes, and Error is the next and last call. The rows with
// 4294967295 show that codes are printed unsigned and not as -1. A failing Send1 appears under the
// name QUILM6283_Send in the status line.
const FailureCase kFailureCases[] = {
    {"VersionFails", [](LibraryScript& s) { s.versionResult = 3; },
     "Chyba QUILM6283_Version: 3 - Knihovna nenalezena", 0, {O::Version, O::Error}},
    {"VersionFailsWithTheLargestCode", [](LibraryScript& s) { s.versionResult = 4294967295u; },
     "Chyba QUILM6283_Version: 4294967295 - text 4294967295", 0, {O::Version, O::Error}},
    {"InitFails", [](LibraryScript& s) { s.initResult = 12; },
     "Chyba QUILM6283_Init: 12 - text 12", 1, {O::Version, O::Init, O::Error}},
    {"SetConfigFails", [](LibraryScript& s) { s.setConfigResult = 7; },
     "Chyba QUILM6283_SetConfig: 7 - Spatny pozadavek", 1,
     {O::Version, O::Init, O::SetConfig, O::Error}},
    {"GetConfigFails", [](LibraryScript& s) { s.getConfigResult = 2; },
     "Chyba QUILM6283_GetConfig: 2 - Modul neodpovida", 1,
     {O::Version, O::Init, O::SetConfig, O::GetConfig, O::Error}},
    {"Send1Fails", [](LibraryScript& s) { s.send1Result = 2; },
     "Chyba QUILM6283_Send: 2 - Modul neodpovida", 1, UpToSend1Then({O::Error})},
    // Its replies carry statuses: the call's code counts.
    {"Send1FailsWithStatusesInItsReplies",
     [](LibraryScript& s) {
         s.send1Result = 3;
         s.identity[0].Status = 7;
         // Lets the failing call leave its replies too, so code 3 and status 7 compete in one run
         // and the line has to show 3.
         s.writeOnFailure = true;
     },
     "Chyba QUILM6283_Send: 3 - Knihovna nenalezena", 1, UpToSend1Then({O::Error})},
    {"Identity0Status", [](LibraryScript& s) { s.identity[0].Status = 2; },
     "Status komunikace: 2 - Modul neodpovida", 1, UpToSend1Then({O::Error})},
    // Part 2's status is not looked at.
    {"Identity1Status",
     [](LibraryScript& s) { s.identity[1].Status = 7; s.identity[2].Status = 3; },
     "Status komunikace: 7 - Spatny pozadavek", 1, UpToSend1Then({O::Error})},
    {"Identity2Status", [](LibraryScript& s) { s.identity[2].Status = 3; },
     "Status komunikace: 3 - Knihovna nenalezena", 1, UpToSend1Then({O::Error})},
    {"Ain0SendFails", [](LibraryScript& s) { s.sendResult[0] = 2; },
     "Chyba QUILM6283_Send: 2 - Modul neodpovida", 2, UpToSend1Then({O::Send, O::Error})},
    {"Ain0Status", [](LibraryScript& s) { s.sendStatus[0] = 7; },
     "Status komunikace: 7 - Spatny pozadavek", 2, UpToSend1Then({O::Send, O::Error})},
    // It leaves a status: the call's code counts.
    {"Cnt0SendFailsWithAStatus",
     [](LibraryScript& s) {
         // Index 1 is the second single send, CNT0. Code and status differ on purpose, so the
         // status line tells which of them was used.
         s.sendResult[1] = 3;
         s.sendStatus[1] = 7;
         s.writeOnFailure = true;
     },
     "Chyba QUILM6283_Send: 3 - Knihovna nenalezena", 3, UpToSend1Then({O::Send, O::Send, O::Error})},
    {"Cnt0Status", [](LibraryScript& s) { s.sendStatus[1] = 2; },
     "Status komunikace: 2 - Modul neodpovida", 3,
     UpToSend1Then({O::Send, O::Send, O::Error})},
    {"DinSendFails", [](LibraryScript& s) { s.sendResult[2] = 3; },
     "Chyba QUILM6283_Send: 3 - Knihovna nenalezena", 4,
     UpToSend1Then({O::Send, O::Send, O::Send, O::Error})},
    {"DoutStatusWithTheLargestCode", [](LibraryScript& s) { s.sendStatus[3] = 4294967295u; },
     "Status komunikace: 4294967295 - text 4294967295", 5,
     UpToSend1Then({O::Send, O::Send, O::Send, O::Send, O::Error})},
};

// Carries no state of its own; it gives the TEST_P below its suite name and its parameter type.
class FailedStep : public ::testing::TestWithParam<FailureCase> {};

}  // namespace

TEST_P(FailedStep, EndsTheRunWithOneStatusLine) {
    const FailureCase& c = GetParam();
    LibraryScript& script = HealthyModule();
    c.inject(script);
    RecordingView view;
    ProbeSequence(view, '.');

    EXPECT_EQ(c.statusLine, view.Text(ProbeField::StatusLine));
    EXPECT_EQ(1, view.StatusLineWrites());
    const std::vector<std::string> values = view.ValueTexts();
    for (int i = 0; i < probe::kProbeValueCount; ++i) {
        // With filledFields 2, fields 0 and 1 must hold their results and fields 2 to 5 the dash
        // from the start of the run.
        const std::string expected = i < c.filledFields ? kFullValues[i] : "-";
        EXPECT_EQ(expected, values[i]) << "field " << i;
    }
    // Error is the last call, and the link is never closed after a failure.
    EXPECT_EQ(Show(c.operations), Show(Operations()));
}

INSTANTIATE_TEST_SUITE_P(Probe, FailedStep, ::testing::ValuesIn(kFailureCases), RowName());

TEST(Probe, EmptyLibraryTextLeavesTheLineEndingInTheSeparator) {
    LibraryScript& script = HealthyModule();
    script.initResult = 9;
    script.texts[9] = "";
    RecordingView view;
    ProbeSequence(view, '.');
    EXPECT_EQ(std::string("Chyba QUILM6283_Init: 9 - "), view.Text(ProbeField::StatusLine));
}

namespace {

// A text as the library delivers it, one character per 32-bit word, and what the probe must make
// of it.
struct LibraryTextCase {
    const char* name;
    std::vector<uint32_t> words;
    std::string text;
};

void PrintTo(const LibraryTextCase& c, std::ostream* out) { *out << c.name; }

// A zero ends the text except in the first word, where it is passed over. Only the low byte
// counts: 0x141 gives 0x41, "A", and 0x4F4B gives 0x4B, "K". With 1024 words and no zero, the text
// stops after 100 characters.
const LibraryTextCase kLibraryTextCases[] = {
    {"ZeroWordEndsIt", {0x41, 0, 0x42}, "A"},
    {"ZeroWordFirstIsSkipped", {0, 0x41, 0x42, 0}, "AB"},
    {"LowEightBitsOfEachWord", {0x141, 0x4F4B}, "AK"},
    {"NoEndMarkAtAll", std::vector<uint32_t>(1024, 0x5A), std::string(100, 'Z')},
};

class LibraryText : public ::testing::TestWithParam<LibraryTextCase> {};

}  // namespace

TEST_P(LibraryText, IsReadAsAnErrorText) {
    const LibraryTextCase& c = GetParam();
    LibraryScript& script = HealthyModule();
    // A failing Version is the shortest way to an error text: the next call is Error, which
    // delivers the raw words.
    script.versionResult = 5;
    script.rawText = c.words;
    RecordingView view;
    ProbeSequence(view, '.');
    EXPECT_EQ("Chyba QUILM6283_Version: 5 - " + c.text, view.Text(ProbeField::StatusLine));
}

INSTANTIATE_TEST_SUITE_P(Probe, LibraryText, ::testing::ValuesIn(kLibraryTextCases), RowName());

TEST(Probe, AuxOutHasNoEffectOnWhatIsShown) {
    std::vector<std::string> seen[2];
    const uint32_t auxValues[2] = {0, 0xDEADBEEF};
    for (int run = 0; run < 2; ++run) {
        LibraryScript& script = HealthyModule();
        // Set after HealthyModule in each round, because the reset would otherwise undo it.
        for (uint32_t& aux : script.sendAux) aux = auxValues[run];
        RecordingView view;
        ProbeSequence(view, '.');
        seen[run] = view.ValueTexts();
        seen[run].push_back(view.Text(ProbeField::StatusLine));
    }
    for (size_t i = 0; i < seen[0].size(); ++i) EXPECT_EQ(seen[0][i], seen[1][i]) << std::to_string(i);
}

TEST(Probe, IdentityKeepsNulAndAmpersandCharacters) {
    LibraryScript& script = HealthyModule();
    script.identity[0] = ReplyOf('A', '&', 'B', 0);
    // Only parts 0 and 1 are replaced; part 2 keeps its healthy reply, which ends the identity
    // with "v.0102".
    script.identity[1] = ReplyOf('C', 0x144, 'E', 'F');  // low 8 bits: 'D'
    RecordingView view;
    ProbeSequence(view, '.');
    // The explicit length is needed because the literal holds a NUL: eight characters from the two
    // replies and six from "v.0102" make 14. Without it the expected string would end after "A&B".
    EXPECT_EQ(std::string("A&B\0CDEFv.0102", 14), view.Text(ProbeField::ModuleIdentity));
}

// ---- What the library leaves behind -----------------------------------------

// Values whose texts show a wrong floating-point state: 102435 / 100 in x87
// double precision, or rounded toward zero, reads "1024.30"; 5 divided by 10
// seven times in SSE rounding toward zero reads "0.000000".
LibraryScript& SensitiveModule() {
    LibraryScript& script = HealthyModule();
    script.version = 102435;
    // 5 divided by 10 seven times is 0.0000005, which rounds up to "0.000001" at six decimals. It
    // lies on the rounding edge, so a wrong rounding mode becomes visible.
    script.single[0] = ReplyOf(5, 0, 0, 7);
    return script;
}

namespace {

// What a library call leaves in the processor. Each control word has its own flag, so a row can
// change the x87 unit, the SSE unit or neither; the word beside a false flag is just filler.
struct LeftStateCase {
    const char* name;
    bool setsX87;
    uint16_t x87ControlWord;
    bool setsMxcsr;
    uint32_t mxcsr;
    int x87Pushes;  // values left on the x87 register stack
};

void PrintTo(const LeftStateCase& c, std::ostream* out) { *out << c.name; }

// The values follow the processor's register layout. In 0x027F the precision bits select double;
// in 0x0F7F both rounding bits are set, which means toward zero; 0x1332 clears the masks for
// invalid operation, division by zero and overflow. In MXCSR, 0x7F80 sets both rounding bits and
// 0x9FC0 sets flush-to-zero and denormals-are-zero. The x87 stack has eight registers, so after 8
// pushes one more load overflows it.
const LeftStateCase kLeftStateCases[] = {
    {"NothingChanged", false, 0, false, 0, 0},
    {"X87DoublePrecision", true, 0x027F, false, 0, 0},
    {"X87RoundTowardZero", true, 0x0F7F, false, 0, 0},
    {"X87ExceptionsUnmasked", true, 0x1332, false, 0, 0},
    {"SseRoundTowardZero", false, 0, true, 0x7F80, 0},
    {"SseFlushToZeroDenormalsAreZero", false, 0, true, 0x9FC0, 0},
    // The version's and AIN0's formats compute on the x87 unit.
    {"X87StackFull", false, 0, false, 0, 8},
    {"X87OneValueOnTheStack", false, 0, false, 0, 1},
};

class FloatingPointStateLeft : public ::testing::TestWithParam<LeftStateCase> {};

}  // namespace

TEST_P(FloatingPointStateLeft, TextsDoNotDependOnIt) {
    const LeftStateCase& c = GetParam();
    // Differs from kFullValues in the version and AIN0, the two values SensitiveModule changes.
    const std::vector<std::string> expected = {"1024.40",   "ABCDEFGHv.0102", "0.000001",
                                               "305419896", "0000A5F0h",      "FFFFFFFFh"};
    LibraryScript& script = SensitiveModule();
    // Every operation leaves it.
    for (Misbehaviour& m : script.misbehaviour) {
        m.setsX87 = c.setsX87;
        m.x87ControlWord = c.x87ControlWord;
        m.setsMxcsr = c.setsMxcsr;
        m.mxcsr = c.mxcsr;
        m.x87Pushes = c.x87Pushes;
    }
    RecordingView view;
    ProbeSequence(view, '.');
    EXPECT_EQ(expected, view.ValueTexts());
    EXPECT_EQ(std::string("Status komunikace: 0 - Vse v poradku"), view.Text(ProbeField::StatusLine));
    // Correct texts are not enough: the view must also be called with the program's control words
    // and an empty x87 stack, since its own code may compute with them.
    for (const RecordingView::Write& write : view.Writes())
        EXPECT_TRUE(HasProgramControlWords(write.fpu) && X87StackEmpty(write.fpu))
            << "writing \"" << write.text << "\": " << Show(write.fpu);
}

INSTANTIATE_TEST_SUITE_P(Probe, FloatingPointStateLeft, ::testing::ValuesIn(kLeftStateCases), RowName());

namespace {

struct RaiseCase {
    const char* name;
    // The script raises by operation and not by single call. For Send this means the first one,
    // AIN0, where the run ends, so the later sends have no rows.
    Operation raising;
    std::function<void(LibraryScript&)> inject;
    int filledFields;
    std::string statusLine;
    std::vector<Operation> operations;
};

void PrintTo(const RaiseCase& c, std::ostream* out) { *out << c.name; }

// The first `count` operations of a full run.
std::vector<O> FirstOperations(size_t count) {
    // The count includes the raising call, which is recorded before it raises: FirstOperations(6)
    // ends with the AIN0 send. It must not exceed the 11 operations listed, or the iterator passes
    // the end.
    const std::vector<O> all = {O::Version, O::Init, O::SetConfig, O::GetConfig, O::Send1, O::Send,
                                O::Send,    O::Send, O::Send,      O::Error,     O::Done};
    return std::vector<O>(all.begin(), all.begin() + count);
}

// Fills the inject member of rows that need no other fault, because calling an empty std::function
// would throw.
void NoFailure(LibraryScript&) {}

// The last rows fix the order at the end of a run. If Error raises, the six values are there but
// no status line, as its text was still to come; if Done raises, the status line has already been
// written and stays.
const RaiseCase kRaiseCases[] = {
    {"Version", O::Version, NoFailure, 0, "", FirstOperations(1)},
    {"Init", O::Init, NoFailure, 1, "", FirstOperations(2)},
    {"SetConfig", O::SetConfig, NoFailure, 1, "", FirstOperations(3)},
    {"GetConfig", O::GetConfig, NoFailure, 1, "", FirstOperations(4)},
    {"Send1", O::Send1, NoFailure, 1, "", FirstOperations(5)},
    {"SendOfAin0", O::Send, NoFailure, 2, "", FirstOperations(6)},
    {"ErrorForTheFinalStatus", O::Error, NoFailure, 6, "", FirstOperations(10)},
    {"ErrorWhileReportingAFailure", O::Error, [](LibraryScript& s) { s.versionResult = 3; }, 0, "",
     {O::Version, O::Error}},
    {"Done", O::Done, NoFailure, 6, "Status komunikace: 0 - Vse v poradku", FirstOperations(11)},
};

class ExceptionInside : public ::testing::TestWithParam<RaiseCase> {};

}  // namespace

// An exception raised inside a call (thrown natively, where there are no
// structured exceptions) unwinds the probe: what it wrote before stays, the
// run stops there, and the exception reaches the caller as a
// std::runtime_error with the message.
TEST_P(ExceptionInside, EndsTheRunWithWhatWasWritten) {
    const RaiseCase& c = GetParam();
    LibraryScript& script = HealthyModule();
    c.inject(script);
    // Set after inject, so a row can combine a failing call with an exception in the Error call
    // that follows it. The code comes back in the message as eight hex digits.
    script.misbehaviour[static_cast<int>(c.raising)].raiseCode = 0xE0001234;
    RecordingView view;
    std::string thrown;
    try {
        ProbeSequence(view, '.');
    } catch (const std::runtime_error& error) {
        // Only std::runtime_error is caught. A different exception type leaves the test body and
        // GoogleTest reports it as a failure.
        thrown = error.what();
    }
    EXPECT_EQ(std::string("External exception E0001234"), thrown);
    const std::vector<std::string> values = view.ValueTexts();
    for (int i = 0; i < probe::kProbeValueCount; ++i) {
        const std::string expected = i < c.filledFields ? kFullValues[i] : "-";
        EXPECT_EQ(expected, values[i]) << "field " << i;
    }
    EXPECT_EQ(c.statusLine, view.Text(ProbeField::StatusLine));
    EXPECT_EQ(Show(c.operations), Show(Operations()));
}

INSTANTIATE_TEST_SUITE_P(Probe, ExceptionInside, ::testing::ValuesIn(kRaiseCases), RowName());

// Tells apart what the view hears, in order: each call while it runs
// ("Send(cnt0)"), a failure ("failed Send cnt0 status 2"), the status line
// ("status") and the failure's text ("text ..."). Checks that each call is
// made, exactly once, between its start and its end.
class CallLog : public ProbeView {
public:
    // Value fields are left out of the log, so its entries show just how the status line falls
    // among the calls and the failure reports.
    void SetText(ProbeField field, const std::string&) override {
        if (field == ProbeField::StatusLine) Add("status");
    }
    void StepFailed(const ProbeFailure& f) override {
        // A step without a named request has a null request, logged as "-". InitCode therefore
        // gives "failed Init - code 3", while a bad reply of CNT0 gives "failed Send cnt0 status
        // 2".
        Add(std::string("failed ") + Short(f.operation) + " " + (f.request ? f.request : "-") +
            (f.requestStatus ? " status " : " code ") + std::to_string(f.code));
    }
    void FailureTextRead(const std::string& text) override { Add("text " + text); }
    void CallStarted(const ProbeCall& call) override {
        // Calls must not nest: a start while another call is running means that its end was never
        // told.
        EXPECT_FALSE(running_) << log_;
        running_ = true;
        callsAtStart_ = RecordedCalls().size();
        operation_ = Short(call.operation);
        Add(operation_ + (call.request ? std::string("(") + call.request + ")" : ""));
    }
    void CallEnded() override {
        EXPECT_TRUE(running_) << log_;
        running_ = false;
        // Exactly one library call must fall between start and end. ASSERT_EQ leaves only this
        // method, before back() could read an empty record, and ended_ then stays short, so the
        // test's own count fails too.
        ASSERT_EQ(callsAtStart_ + 1, RecordedCalls().size()) << log_;
        EXPECT_EQ(operation_, OperationName(RecordedCalls().back().operation)) << log_;
        ++ended_;
    }

    const std::string& Log() const { return log_; }
    bool Running() const { return running_; }
    size_t Ended() const { return ended_; }

private:
    static std::string Short(const char* operation) {
        const std::string name = operation;
        // 10 is the length of "QUILM6283_". A name without that prefix gets a "?", which no
        // expected log contains.
        return name.rfind("QUILM6283_", 0) == 0 ? name.substr(10) : "?" + name;
    }
    void Add(const std::string& entry) { log_ += (log_.empty() ? "" : " ") + entry; }

    std::string log_;
    // Stays true after a call that raises, because CallEnded is then not reached; the test
    // compares it with the row's raises.
    bool running_ = false;
    size_t callsAtStart_ = 0;
    std::string operation_;
    size_t ended_ = 0;
};

struct CallLogCase {
    const char* name;
    void (*inject)(LibraryScript&);
    const char* log;
    bool raises;  // the last call raises: it is still running for the view
};

void PrintTo(const CallLogCase& c, std::ostream* out) { *out << c.name; }

// After a failure the status line is written before the failure's text is passed on, so "status"
// precedes "text". The full run has no "text" entry, although it calls Error too.
const CallLogCase kCallLogCases[] = {
    {"FullRun", [](LibraryScript&) {},
     "Version Init SetConfig GetConfig Send1 Send(ain0) Send(cnt0) Send(din) Send(dout) Error status Done", false},
    {"Cnt0Status", [](LibraryScript& s) { s.sendStatus[1] = 2; },
     "Version Init SetConfig GetConfig Send1 Send(ain0) Send(cnt0) failed Send cnt0 status 2 Error status "
     "text Modul neodpovida", false},
    {"Identity1Status", [](LibraryScript& s) { s.identity[1].Status = 7; },
     "Version Init SetConfig GetConfig Send1 failed Send1 identity1 status 7 Error status text Spatny pozadavek",
     false},
    {"InitCode", [](LibraryScript& s) { s.initResult = 3; },
     "Version Init failed Init - code 3 Error status text Knihovna nenalezena", false},
    // A call that raises ends the run without its end; an Error call that
    // raises does so after the failure was told.
    {"RaiseInTheAin0Send", [](LibraryScript& s) { s.misbehaviour[static_cast<int>(Operation::Send)].raiseCode = 1; },
     "Version Init SetConfig GetConfig Send1 Send(ain0)", true},
    {"RaiseInErrorAfterAFailure",
     [](LibraryScript& s) {
         s.versionResult = 3;
         s.misbehaviour[static_cast<int>(Operation::Error)].raiseCode = 1;
     },
     "Version failed Version - code 3 Error", true},
};

class ProbeCalls : public ::testing::TestWithParam<CallLogCase> {};

TEST_P(ProbeCalls, EachCallIsToldAsItStartsAndReturns) {
    const CallLogCase& c = GetParam();
    c.inject(HealthyModule());
    CallLog view;
    // The exception is expected in the raising rows and its message is checked elsewhere. In the
    // other rows, one would show in the log and in Running().
    try {
        ProbeSequence(view, '.');
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(c.log, view.Log());
    EXPECT_EQ(c.raises, view.Running());
    // The raising call is recorded but never ended. In RaiseInTheAin0Send six calls are recorded
    // and five have ended.
    EXPECT_EQ(RecordedCalls().size() - (c.raises ? 1 : 0), view.Ended());
}

INSTANTIATE_TEST_SUITE_P(Probe, ProbeCalls, ::testing::ValuesIn(kCallLogCases), RowName());

int main(int argc, char** argv) {
    // Must run before the tests: the probe writes its first dashes before any library call, and
    // the state check covers those writes too.
    LoadProgramFpuState();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
