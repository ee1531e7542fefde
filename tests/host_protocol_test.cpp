// What the console program and its library host exchange: a call's
// arguments and records through the shared block and back, the requests the
// host refuses, and the words for how the host ended.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "binding/Quilm6283.h"
#include "cli/host_end.h"
#include "cli/host_protocol.h"
#include "probe/operations.h"
#include "probe/records.h"
#include "tests/row_name.h"

namespace {

using cli::HostBlock;
using cli::HostEnd;
using probe::Operation;
using probe::gate::GateCall;

// 4242 is the process id the block is made out to; BlockProblem later compares it with the id it
// is given.
std::unique_ptr<HostBlock> NewBlock() {
    auto block = std::make_unique<HostBlock>();
    cli::InitializeHostBlock(*block, 4242);
    return block;
}

// The host's records, each in storage of its own.
struct HostRecords {
    std::vector<std::vector<uint8_t>> storage;
    // Indexed by the record constants. The pointers lead into this object's own storage, so a copy
    // of the object would still point at the original's buffers.
    void* slots[probe::kRecordCount] = {};
    HostRecords() {
        for (size_t record = 0; record < probe::kRecordCount; ++record) {
            // The 0xEE filling makes a record that no call touched recognizable. When the outer
            // vector grows it moves the inner ones, which keep their buffers, so slots taken
            // earlier stay valid.
            storage.emplace_back(probe::kRecordLayouts[record].size, 0xEE);
            slots[record] = storage.back().data();
        }
    }
};

// A Send call: its link by value, the batches and the two words by address,
// reach the host with the host's addresses and the console program's
// contents; what the host's library wrote comes back to the console
// program's records, and nothing else is written there.
TEST(HostCall, SendsTheRecordsAndBringsThemBack) {
    RequestBatch requests = {};
    requests[0] = {1, 0, 80, 0, 0, 0, 0, 0};
    ReplyBatch replies = {};
    // Both start with values other than the 2 and 0 the host answers below, so the final checks
    // cannot pass unless the answers were copied back.
    uint32_t auxOut = 7, status = 9;
    const GateCall call{Operation::Send,
                        {0x101, reinterpret_cast<uintptr_t>(&requests), reinterpret_cast<uintptr_t>(&replies),
                         reinterpret_cast<uintptr_t>(&auxOut), reinterpret_cast<uintptr_t>(&status)}};
    auto block = NewBlock();
    // The block carries no addresses of the console program: an address argument becomes a flag, 1
    // for a record and 0 for null, and the record's contents travel beside it. Values such as the
    // link 0x101 go as they are.
    cli::WriteCallRequest(*block, call, 17);
    EXPECT_EQ(cli::HostRequest::Call, block->request);
    EXPECT_EQ(17u, block->requestNumber);
    EXPECT_EQ(std::nullopt, cli::RequestProblem(*block));

    // Separate storage plays the host process, so its addresses differ from the console program's
    // and a forwarded address would show.
    HostRecords host;
    // Turns each flag into the address of the host's own record and fills that record from the
    // block.
    const GateCall there = cli::CallInRecords(*block, host.slots);
    EXPECT_EQ(Operation::Send, there.operation);
    EXPECT_EQ(0x101u, there.arguments[0]);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(host.slots[probe::kRequestsRecord]), there.arguments[1]);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(host.slots[probe::kRepliesRecord]), there.arguments[2]);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(host.slots[probe::kAuxOutRecord]), there.arguments[3]);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(host.slots[probe::kStatusRecord]), there.arguments[4]);
    EXPECT_EQ(0, std::memcmp(&requests, host.slots[probe::kRequestsRecord], sizeof requests));
    // The word is one the library answers into, yet its value before the call reaches the host as
    // well.
    EXPECT_EQ(7u, *static_cast<uint32_t*>(host.slots[probe::kAuxOutRecord]));
    // The version record, not passed, is left as it was.
    EXPECT_EQ(0xEEEEEEEEu, *static_cast<uint32_t*>(host.slots[probe::kVersionRecord]));

    // The library answers there.
    auto* hostReplies = static_cast<Reply*>(host.slots[probe::kRepliesRecord]);
    hostReplies[0] = {0x67, 0x12, 0, 0, 0};
    // A second entry shows that more than the first reply is brought back. Status is the fifth
    // field, hence the 5 expected below.
    hostReplies[1] = {1, 2, 3, 4, 5};
    *static_cast<uint32_t*>(host.slots[probe::kAuxOutRecord]) = 2;
    *static_cast<uint32_t*>(host.slots[probe::kStatusRecord]) = 0;
    // The way back takes two steps in this order: the host copies its records into the block, then
    // the console program copies them from the block into its own.
    cli::WriteRecordsBack(*block, there, host.slots);
    // Needs the original call, since only that still holds the console program's addresses.
    cli::ReadCallRecords(*block, call);
    EXPECT_EQ(0x67u, replies[0].Byte0);
    EXPECT_EQ(0x12u, replies[0].Byte1);
    EXPECT_EQ(5u, replies[1].Status);
    EXPECT_EQ(2u, auxOut);
    EXPECT_EQ(0u, status);
}

// GetConfig's three settings are three records of their own; a null address
// stays null on both sides.
TEST(HostCall, EachSettingItsOwnRecordAndNullStaysNull) {
    int32_t s1 = 0, s3 = 0;
    // The second setting's address is null, between two that are passed.
    const GateCall call{Operation::GetConfig,
                        {0x2A, reinterpret_cast<uintptr_t>(&s1), 0, reinterpret_cast<uintptr_t>(&s3)}};
    auto block = NewBlock();
    cli::WriteCallRequest(*block, call, 1);
    HostRecords host;
    const GateCall there = cli::CallInRecords(*block, host.slots);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(host.slots[probe::kSetting1Record]), there.arguments[1]);
    EXPECT_EQ(0u, there.arguments[2]);
    // The third setting keeps the third record: a null before it does not shift the later
    // arguments forward.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(host.slots[probe::kSetting3Record]), there.arguments[3]);
    *static_cast<int32_t*>(host.slots[probe::kSetting1Record]) = 9600;
    *static_cast<int32_t*>(host.slots[probe::kSetting2Record]) = 100;
    *static_cast<int32_t*>(host.slots[probe::kSetting3Record]) = -2;
    // The host's second setting holds 100 by now, but the call passed null for it, so no step may
    // copy it to the console program. Writing it through the null address would crash the test.
    cli::WriteRecordsBack(*block, there, host.slots);
    cli::ReadCallRecords(*block, call);
    EXPECT_EQ(9600, s1);
    EXPECT_EQ(-2, s3);
}

// What the host refuses before it acts.
struct RequestCase {
    const char* name;
    // Fills in a fresh block. A plain function pointer is enough, because none of the lambdas in
    // the table captures anything.
    void (*make)(HostBlock&);
    const char* problem;  // null: none
};

void PrintTo(const RequestCase& c, std::ostream* out) { *out << c.name; }

// The smallest call that is accepted: Version takes one address, and the 1 marks its record as
// passed. Rows below start from it and spoil a single thing, so the problem reported can only come
// from that change.
void AVersionCall(HostBlock& b) {
    b.request = cli::HostRequest::Call;
    b.operation = static_cast<uint32_t>(Operation::Version);
    b.arguments[0] = 1;
}

const RequestCase kRequestCases[] = {
    {"VersionCall", AVersionCall, nullptr},
    {"NoRequest", [](HostBlock& b) { b.request = cli::HostRequest::None; }, "no such request"},
    {"UnknownRequest", [](HostBlock& b) { b.request = static_cast<cli::HostRequest>(9); }, "no such request"},
    {"OperationPastTheTable",
     [](HostBlock& b) {
         AVersionCall(b);
         // Operations are numbered from 0, so the count itself is the first number without an
         // operation.
         b.operation = probe::kOperationCount;
     },
     "no such operation"},
    {"AnAddressThatIsNotAFlag",
     [](HostBlock& b) {
         AVersionCall(b);
         // Looks like a real address. In the block an address argument may only be 0 or 1, so the
         // host never takes a pointer from the other process.
         b.arguments[0] = 0x401000;
     },
     "an address argument that is neither a record nor null"},
    {"AnArgumentBeyondTheOperations",
     [](HostBlock& b) {
         AVersionCall(b);
         // Version has one argument, so anything but zero in the second place is refused rather
         // than ignored.
         b.arguments[1] = 5;
     },
     "an argument beyond the operation's"},
    {"AValueTakenAsIs",
     [](HostBlock& b) {
         b.request = cli::HostRequest::Call;
         b.operation = static_cast<uint32_t>(Operation::SetConfig);
         // SetConfig takes its arguments by value, so every bit pattern passes, even ones that
         // would be refused in an address argument.
         b.arguments[0] = 0xFFFFFFFF;
         b.arguments[1] = 0x80000000;
     },
     nullptr},
    {"LoadWithoutAPath",
     [](HostBlock& b) {
         b.request = cli::HostRequest::Load;
         b.pathUnits = 0;
     },
     "the path's length is out of range"},
    {"LoadPathThatFillsTheField",
     [](HostBlock& b) {
         b.request = cli::HostRequest::Load;
         // The length does not count the closing NUL. A path as long as the field would leave no
         // room for it, so the longest one accepted has kHostPathUnits - 1 units.
         b.pathUnits = cli::kHostPathUnits;
     },
     "the path's length is out of range"},
    {"LoadPathWithANul",
     [](HostBlock& b) {
         EXPECT_TRUE(cli::WriteLoadRequest(b, u"C:\\a.dll", 3));
         // Replaces the backslash in C:\a.dll. The length still says 8 units, so the NUL lies
         // inside the path, where the name would be cut to "C:".
         b.path[2] = 0;
     },
     "the path holds a NUL character"},
    {"LoadPath", [](HostBlock& b) { EXPECT_TRUE(cli::WriteLoadRequest(b, u"C:\\Probe\\Quilm6283.dll", 3)); }, nullptr},
};

class HostRequestCheck : public ::testing::TestWithParam<RequestCase> {};

TEST_P(HostRequestCheck, RefusesWhatItCannotMake) {
    auto block = NewBlock();
    GetParam().make(*block);
    const std::optional<std::string> problem = cli::RequestProblem(*block);
    // A null problem in the row means the request must be accepted, which RequestProblem says with
    // an empty optional.
    EXPECT_EQ(GetParam().problem ? std::optional<std::string>(GetParam().problem) : std::nullopt, problem);
}

INSTANTIATE_TEST_SUITE_P(Host, HostRequestCheck, ::testing::ValuesIn(kRequestCases), RowName());

TEST(HostBlockCheck, OnlyThisLayoutForThisProcess) {
    auto block = NewBlock();
    EXPECT_EQ(std::nullopt, cli::BlockProblem(*block, 4242));
    EXPECT_EQ(std::optional<std::string>("the shared block is another process's"), cli::BlockProblem(*block, 4243));
    block->layout = cli::kHostLayout + 1;
    EXPECT_EQ(std::optional<std::string>("the shared block is not one of this program's"),
              cli::BlockProblem(*block, 4242));
    // Starts over, because the layout changed above gives the same message and would hide whether
    // the magic number is checked at all.
    block = NewBlock();
    block->magic = 0;
    EXPECT_EQ(std::optional<std::string>("the shared block is not one of this program's"),
              cli::BlockProblem(*block, 4242));
}

TEST(HostLoad, APathTooLongForTheBlockIsNotWritten) {
    auto block = NewBlock();
    // Exactly one unit too long: the characters would fit, the NUL after them would not.
    EXPECT_FALSE(cli::WriteLoadRequest(*block, std::u16string(cli::kHostPathUnits, u'a'), 1));
    EXPECT_FALSE(cli::WriteLoadRequest(*block, u"", 1));
    EXPECT_TRUE(cli::WriteLoadRequest(*block, std::u16string(cli::kHostPathUnits - 1, u'a'), 1));
    // The longest path leaves the field's last unit for the NUL.
    EXPECT_EQ(0u, block->path[cli::kHostPathUnits - 1]);
}

TEST(HostText, CutToFitAndAlwaysEnded) {
    char field[6];
    // Filled with letters, so that a missing NUL is not hidden by a zero that was there before.
    // Six bytes hold five characters and the NUL, which cuts the name to "QUILM".
    std::memset(field, 'x', sizeof field);
    cli::CopyText(field, sizeof field, "QUILM6283_Init");
    EXPECT_EQ(std::string("QUILM"), field);
    // A null text counts as an empty one and still ends the field.
    cli::CopyText(field, sizeof field, nullptr);
    EXPECT_EQ(std::string(), field);
}

// How the host's end is told.
struct EndCase {
    const char* name;
    // What was running when the host ended; it opens the message. Empty when nothing ran, and the
    // message then starts with the library's process itself.
    std::string subject;
    HostEnd end;
    const char* message;
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

// Leaves the kind of end at its default, which stands for the whole process. Thread below sets it
// explicitly.
HostEnd Process(uint32_t status, bool libraryThread = false) {
    HostEnd end;
    end.status = status;
    end.libraryThread = libraryThread;
    return end;
}

// Without a status the message leaves out the exit code instead of showing a made-up one.
HostEnd Thread(std::optional<uint32_t> status) {
    HostEnd end;
    end.what = HostEnd::What::Thread;
    end.status = status;
    return end;
}

// The top bit of the status decides the wording. 0x7FFFFFFF is below it and is told as the decimal
// exit code 2147483647; 0x80000003 has it and is told in hexadecimal, with a name in brackets
// where one is known. The library-thread note comes last.
const EndCase kEndCases[] = {
    {"ExitCode", "QUILM6283_Init", Process(0), "QUILM6283_Init ended the library's process with exit code 0"},
    {"LargeExitCode", "QUILM6283_Done", Process(0x7FFFFFFF),
     "QUILM6283_Done ended the library's process with exit code 2147483647"},
    {"FastFail", "QUILM6283_Send", Process(0xC0000409),
     "QUILM6283_Send ended the library's process with 0xC0000409 (fast fail)"},
    {"FaultInALibraryThread", "QUILM6283_Init", Process(0xC0000005, true),
     "QUILM6283_Init ended the library's process with 0xC0000005 (access violation) in a thread of the library"},
    {"UnnamedStatus", "QUILM6283_Init", Process(0xE0000001),
     "QUILM6283_Init ended the library's process with 0xE0000001"},
    {"WarningStatus", "QUILM6283_Init", Process(0x80000003),
     "QUILM6283_Init ended the library's process with 0x80000003 (breakpoint)"},
    {"ThreadWithItsCode", "QUILM6283_Init", Thread(6u), "QUILM6283_Init ended the probe's thread with exit code 6"},
    {"ThreadWithoutACode", "QUILM6283_Init", Thread(std::nullopt), "QUILM6283_Init ended the probe's thread"},
    {"WhileLoading", "loading it", Process(0), "loading it ended the library's process with exit code 0"},
    {"NothingRan", "", Process(1), "the library's process ended with exit code 1"},
    {"NothingRanInALibraryThread", "", Process(0xC0000005, true),
     "the library's process ended with 0xC0000005 (access violation) in a thread of the library"},
};

class HostEndMessage : public ::testing::TestWithParam<EndCase> {};

TEST_P(HostEndMessage, NamesWhatRanAndHowItEnded) {
    EXPECT_EQ(GetParam().message, cli::HostEndMessage(GetParam().subject, GetParam().end));
}

INSTANTIATE_TEST_SUITE_P(Host, HostEndMessage, ::testing::ValuesIn(kEndCases), RowName());

// The same dividing line as in the messages, tested on both sides: 0x7FFFFFFF is an exit code and
// gives no exception code, 0x80000000 is the lowest value that does.
TEST(HostEndCode, AStatusCodeIsTheExceptionsCodeAnExitCodeIsNone) {
    EXPECT_EQ(std::nullopt, cli::StatusCode(0));
    EXPECT_EQ(std::nullopt, cli::StatusCode(0x7FFFFFFF));
    EXPECT_EQ(std::optional<uint32_t>(0xC0000005), cli::StatusCode(0xC0000005));
    EXPECT_EQ(std::optional<uint32_t>(0x80000000), cli::StatusCode(0x80000000));
}

}  // namespace
