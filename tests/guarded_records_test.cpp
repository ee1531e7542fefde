// The guarded records: each at the very end of its pages, a no-access page
// after it, check values in front; and the probe's records so guarded, the
// library double writing where it must not.
#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "probe/guarded_records.h"
#include "probe/library_call_error.h"
#include "probe/probe.h"
#include "tests/library_double.h"

#if defined(_WIN32) && defined(__i386__)
#include "probe/fault_guard.h"
#endif

using probe::GuardedRecordLayout;
using probe::GuardedRecords;
using probe::LibraryCallError;
using probe::ProbeSequence;

namespace {

// The three sizes cover a record far smaller than a 4096-byte page, one that fills a page exactly
// and one in between. The tests below pick them by index: 0 is the version word, 1 the text, 2 the
// InitParams.
const GuardedRecordLayout kLayouts[] = {
    {"its version word", 4},
    {"its 1024-word text", 4096},
    {"its 16-word InitParams", 64},
};

uint8_t* Byte(const GuardedRecords& records, size_t index) {
    return static_cast<uint8_t*>(records.At(index));
}

// Where an address lies from a record's end, and whether it is past that
// record: in its no-access page, and nowhere else.
struct PastEndCase {
    const char* where;
    // In bytes, and signed: added to the unsigned end address, -1 wraps round to end - 1, the
    // record's last byte.
    intptr_t fromEnd;
    bool past;
};

// One row on each side of both edges of the range that counts as past the end: from end itself up
// to, but not including, end + 4096.
const PastEndCase kPastEndCases[] = {
    {"the record's last byte", -1, false},
    {"the no-access page's first byte", 0, true},
    {"the no-access page's last byte", 4095, true},
    {"the first byte after the no-access page", 4096, false},
};

TEST(GuardedRecords, EachEndsWhereItsNoAccessPageBegins) {
    const GuardedRecords records(kLayouts, 3);
    ASSERT_EQ(3u, records.Count());
    for (size_t index = 0; index < 3; ++index) {
        const uintptr_t end = reinterpret_cast<uintptr_t>(Byte(records, index) + kLayouts[index].size);
        // Page protection starts only at a page boundary, so a record must end on one for the
        // first byte past it to fault. The 4-byte version word therefore starts at offset 4092 of
        // its page.
        EXPECT_EQ(0u, end % 4096) << kLayouts[index].name;
        for (const PastEndCase& c : kPastEndCases) {
            const uintptr_t address = end + c.fromEnd;
            const std::optional<size_t> expected = c.past ? std::optional<size_t>(index) : std::nullopt;
            EXPECT_EQ(expected, records.PastEndAt(address)) << kLayouts[index].name << ", " << c.where;
            // The static lookup is given an address alone and has to find both the owning object
            // and the index. It must agree with the member function, also where neither finds a
            // record.
            const auto found = GuardedRecords::FindPastEnd(address);
            EXPECT_EQ(expected, found ? std::optional<size_t>(found->index) : std::nullopt)
                << kLayouts[index].name << ", " << c.where;
            if (found) {
                EXPECT_EQ(&records, found->records) << kLayouts[index].name << ", " << c.where;
            }
        }
        // A new record reads as zeros throughout. ASSERT stops at the first wrong byte instead of
        // reporting up to 4096 of them.
        for (size_t byte = 0; byte < kLayouts[index].size; ++byte)
            ASSERT_EQ(0, Byte(records, index)[byte]) << kLayouts[index].name << " byte " << byte;
    }
}

TEST(GuardedRecords, CheckValuesShowAWriteBeforeTheStart) {
    const GuardedRecords records(kLayouts, 3);
    EXPECT_EQ(std::nullopt, records.FrontChanged());
    Byte(records, 1)[4095] = 0xFF;  // the whole record may be written
    Byte(records, 1)[0] = 0xFF;
    EXPECT_EQ(std::nullopt, records.FrontChanged());
    // The check byte farthest from the record, so the comparison has to cover the whole strip and
    // not just the byte next to the record. The cast makes the count signed before it is negated.
    Byte(records, 2)[-static_cast<int>(probe::kGuardedCheckBytes)] = 0;
    EXPECT_EQ(std::optional<size_t>(2), records.FrontChanged());
    const auto found = GuardedRecords::FindFrontChanged();
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(&records, found->records);
    EXPECT_EQ(std::string("its 16-word InitParams"), found->Name());
}

TEST(GuardedRecords, ForgottenOnceFreed) {
    uintptr_t past = 0;
    {
        // The inner scope frees the records before the last lookup. The address is kept as a
        // number, because it is only looked up afterwards and never read through.
        const GuardedRecords records(kLayouts, 3);
        past = reinterpret_cast<uintptr_t>(Byte(records, 0) + 4);
        // Without this check the last expectation would also pass if the lookup had never known
        // the record.
        ASSERT_TRUE(GuardedRecords::FindPastEnd(past).has_value());
    }
    EXPECT_FALSE(GuardedRecords::FindPastEnd(past).has_value());
}

#if defined(_WIN32) && defined(__i386__)
// The write one past the end faults at once, at the guilty instruction.
TEST(GuardedRecords, AWriteOnePastTheEndFaults) {
    const GuardedRecords records(kLayouts, 3);
    // Volatile keeps the compiler from dropping a store whose value nobody reads.
    volatile uint8_t* const past = Byte(records, 0) + 4;
    std::optional<probe::MemoryAccess> access;
    try {
        probe::RunGuarded([&] { *past = 1; });
    } catch (const probe::StructuredException& caught) {
        access = caught.Access();
    }
    // ASSERT, because the lines below dereference the optional, which stays empty if nothing was
    // raised.
    ASSERT_TRUE(access.has_value());
    EXPECT_TRUE(access->write);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(past), access->address);
}
#else
TEST(GuardedRecordsDeathTest, AWriteOnePastTheEndFaults) {
    // In this style the child process runs the test again from its start, so it builds records of
    // its own before the fatal write. The empty pattern below accepts whatever the child prints.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const GuardedRecords records(kLayouts, 3);
    volatile uint8_t* const past = Byte(records, 0) + 4;
    EXPECT_DEATH(*past = 1, "");
}
#endif

// What the probe hears of a library that writes outside its error text.
struct Recorder : probe::ProbeView {
    void SetText(probe::ProbeField, const std::string&) override {}
};

// Runs the whole probe against a healthy double whose only misbehaviour is the stray write. The
// pair counts in words of the error text: {0, 1024} is the whole text, {-1, 1} the word in front
// of it.
std::string ProbeMessage(const LibraryScript::StrayWrite& stray) {
    ResetToHealthyModule().errorTextStray = stray;
    Recorder view;
    try {
        ProbeSequence(view, '.');
    } catch (const LibraryCallError& error) {
        // The suffix tells the two ways of detection apart: a write past the end faults and brings
        // an exception code, while a changed check value is found by comparison and has none.
        return error.Operation() + ": " + error.what() + (error.Code() ? " (with a code)" : "");
    }
    return "<no exception>";
}

TEST(ProbeRecords, AWriteBeforeTheTextEndsTheCall) {
    EXPECT_EQ("QUILM6283_Error: QUILM6283_Error wrote before the start of its 1024-word text",
              ProbeMessage({-1, 1}));
}

TEST(ProbeRecords, TheWholeTextMayBeWritten) {
    EXPECT_EQ("<no exception>", ProbeMessage({0, 1024}));
}

#if defined(_WIN32) && defined(__i386__)
// Only here does the fault come back as an exception that ProbeMessage can catch; in other builds
// the write would end the test process, as the death test above expects.
TEST(ProbeRecords, AWritePastTheTextEndsTheCall) {
    EXPECT_EQ("QUILM6283_Error: QUILM6283_Error wrote past the end of its 1024-word text (with a code)",
              ProbeMessage({1024, 16}));
}
#endif

}  // namespace
