// Records passed to the library by address, laid out as a page heap lays out
// allocations: each at the very end of committed pages of its own, followed
// by a no-access page, so that a write or read past its end faults at the
// guilty instruction; check values right in front of it show a write before
// its start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace probe {

struct GuardedRecordLayout {
    const char* name;  // as a message names it: "its 1024-word text"
    size_t size;       // bytes, a multiple of 4
};

// The check values in front of each record.
constexpr size_t kGuardedCheckBytes = 64;
constexpr uint8_t kGuardedCheckValue = 0xC5;

class GuardedRecords {
public:
    // One reservation holding every record, zero-filled, with its check
    // values set. Throws std::bad_alloc when the system refuses the pages.
    GuardedRecords(const GuardedRecordLayout* layouts, size_t count);
    ~GuardedRecords();
    GuardedRecords(const GuardedRecords&) = delete;
    GuardedRecords& operator=(const GuardedRecords&) = delete;

    void* At(size_t index) const { return slots_[index].record; }
    const GuardedRecordLayout& Layout(size_t index) const { return slots_[index].layout; }
    size_t Count() const { return slots_.size(); }

    // The first record whose check values changed; none while all hold.
    std::optional<size_t> FrontChanged() const;
    // The record whose no-access page, right after its end, holds `address`.
    std::optional<size_t> PastEndAt(uintptr_t address) const;

    // The same questions over every GuardedRecords alive in the process, as
    // a fault handler must ask them (at most kMaxAlive are known at once).
    struct Found {
        const GuardedRecords* records;
        size_t index;
        const char* Name() const { return records->Layout(index).name; }
    };
    static constexpr size_t kMaxAlive = 8;
    static std::optional<Found> FindFrontChanged();
    // The record that starts at `address`, when its check values changed.
    static std::optional<Found> FindFrontChangedAt(uintptr_t address);
    static std::optional<Found> FindPastEnd(uintptr_t address);

private:
    struct Slot {
        GuardedRecordLayout layout;
        uint8_t* record;
        uint8_t* noAccess;  // the page right after the record
    };

    uint8_t* base_ = nullptr;
    size_t bytes_ = 0;
    size_t pageSize_ = 0;
    std::vector<Slot> slots_;
};

}  // namespace probe
