/*
 * Places each record right before a no-access page, with check bytes in front, so that running
 * past its end faults at once and a write before its start can be found afterwards. The
 * constructor lays out all records in one block of pages and enters the finished instance in
 * gAlive. The static Find functions search that table, so a fault handler that has only an address
 * can get from it to an instance and record index. The destructor leaves the table before the
 * pages are released.
 */
#include "probe/guarded_records.h"

#include <algorithm>
#include <atomic>
#include <new>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace probe {

namespace {

#if defined(_WIN32)
size_t PageSize() {
    SYSTEM_INFO info = {};
    GetSystemInfo(&info);
    return info.dwPageSize;
}
uint8_t* ReservePages(size_t bytes) {
    return static_cast<uint8_t*>(VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
}
bool MakeNoAccess(uint8_t* page, size_t bytes) {
    DWORD previous = 0;
    return VirtualProtect(page, bytes, PAGE_NOACCESS, &previous) != 0;
}
// MEM_RELEASE frees the whole reservation and requires a size of 0, so the size is used only by
// the munmap variant.
void ReleasePages(uint8_t* base, size_t) { VirtualFree(base, 0, MEM_RELEASE); }
#else
size_t PageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }
uint8_t* ReservePages(size_t bytes) {
    void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure as MAP_FAILED, which is not null; converting it lets the constructor
    // test both platforms alike.
    return pages == MAP_FAILED ? nullptr : static_cast<uint8_t*>(pages);
}
bool MakeNoAccess(uint8_t* page, size_t bytes) { return mprotect(page, bytes, PROT_NONE) == 0; }
void ReleasePages(uint8_t* base, size_t bytes) { munmap(base, bytes); }
#endif

// The instances a fault handler can find.
std::atomic<const GuardedRecords*> gAlive[GuardedRecords::kMaxAlive];

// Rounds up: with 4096-byte pages, 4096 bytes take one page and 4097 take two.
size_t PagesFor(size_t bytes, size_t pageSize) { return (bytes + pageSize - 1) / pageSize; }

}  // namespace

GuardedRecords::GuardedRecords(const GuardedRecordLayout* layouts, size_t count)
    : pageSize_(PageSize()) {
    // A no-access page first, then for each record its pages and a no-access one.
    size_t pages = 1;
    for (size_t index = 0; index < count; ++index)
        pages += PagesFor(layouts[index].size + kGuardedCheckBytes, pageSize_) + 1;
    // With 4096-byte pages and two records that come to 100 and 5000 bytes with their check bytes,
    // this is 1 + (1 + 1) + (2 + 1) = 6 pages.
    bytes_ = pages * pageSize_;
    base_ = ReservePages(bytes_);
    if (!base_) throw std::bad_alloc();
    slots_.reserve(count);
    uint8_t* next = base_;
    bool protectedAll = MakeNoAccess(next, pageSize_);
    next += pageSize_;
    for (size_t index = 0; index < count; ++index) {
        const GuardedRecordLayout& layout = layouts[index];
        next += PagesFor(layout.size + kGuardedCheckBytes, pageSize_) * pageSize_;
        protectedAll = MakeNoAccess(next, pageSize_) && protectedAll;
        // Counted back from the no-access page, so the first byte past the record already faults.
        // The start is therefore aligned only as far as the record's size allows.
        uint8_t* record = next - layout.size;
        std::fill(record - kGuardedCheckBytes, record, kGuardedCheckValue);
        slots_.push_back({layout, record, next});
        next += pageSize_;
    }
    // A throwing constructor gets no destructor call, so the pages are released here.
    if (!protectedAll) {
        ReleasePages(base_, bytes_);
        throw std::bad_alloc();
    }
    // Done last, so a handler never finds a half-built instance. The exchange claims an empty
    // entry atomically; when none is free, the instance works but the static Find functions don't
    // see it.
    for (std::atomic<const GuardedRecords*>& alive : gAlive) {
        const GuardedRecords* none = nullptr;
        if (alive.compare_exchange_strong(none, this)) break;
    }
}

GuardedRecords::~GuardedRecords() {
    for (std::atomic<const GuardedRecords*>& alive : gAlive) {
        // Set anew in each round, because a failed exchange overwrites it with the entry's
        // content.
        const GuardedRecords* self = this;
        if (alive.compare_exchange_strong(self, nullptr)) break;
    }
    ReleasePages(base_, bytes_);
}

std::optional<size_t> GuardedRecords::FrontChanged() const {
    for (size_t index = 0; index < slots_.size(); ++index) {
        const uint8_t* record = slots_[index].record;
        if (std::any_of(record - kGuardedCheckBytes, record,
                        [](uint8_t value) { return value != kGuardedCheckValue; }))
            return index;
    }
    return std::nullopt;
}

std::optional<size_t> GuardedRecords::PastEndAt(uintptr_t address) const {
    for (size_t index = 0; index < slots_.size(); ++index) {
        const uintptr_t page = reinterpret_cast<uintptr_t>(slots_[index].noAccess);
        // Subtracting after the first test avoids an overflow in page + pageSize_. The leading
        // no-access page belongs to no slot, so an address there gives no result.
        if (address >= page && address - page < pageSize_) return index;
    }
    return std::nullopt;
}

// Searches in table order and stops at the first changed record. The pointer in the result is good
// only while that instance lives.
std::optional<GuardedRecords::Found> GuardedRecords::FindFrontChanged() {
    for (const std::atomic<const GuardedRecords*>& alive : gAlive) {
        const GuardedRecords* records = alive.load();
        if (!records) continue;
        if (std::optional<size_t> index = records->FrontChanged()) return Found{records, *index};
    }
    return std::nullopt;
}

// The address must be exactly a record's start. The first match settles the answer, even when
// other records have changed check bytes.
std::optional<GuardedRecords::Found> GuardedRecords::FindFrontChangedAt(uintptr_t address) {
    for (const std::atomic<const GuardedRecords*>& alive : gAlive) {
        const GuardedRecords* records = alive.load();
        if (!records) continue;
        for (size_t index = 0; index < records->slots_.size(); ++index) {
            const uint8_t* record = records->slots_[index].record;
            if (reinterpret_cast<uintptr_t>(record) != address) continue;
            if (std::any_of(record - kGuardedCheckBytes, record,
                            [](uint8_t value) { return value != kGuardedCheckValue; }))
                return Found{records, index};
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Compares addresses only and reads no record memory, so the faulting address itself can be passed
// in.
std::optional<GuardedRecords::Found> GuardedRecords::FindPastEnd(uintptr_t address) {
    for (const std::atomic<const GuardedRecords*>& alive : gAlive) {
        const GuardedRecords* records = alive.load();
        if (!records) continue;
        if (std::optional<size_t> index = records->PastEndAt(address)) return Found{records, *index};
    }
    return std::nullopt;
}

}  // namespace probe
