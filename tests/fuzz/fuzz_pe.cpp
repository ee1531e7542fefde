// Fuzzes the PE reader with whole files, the walk of the DLLs a library
// needs over a system whose every file is that file (whole or cut), and the
// library check and its reports with the facts of each file. Invariants
// checked on every run:
//  - the reader stops with a problem or with every section's bytes, the
//    headers and every table it read inside the file;
//  - a forwarder's RVA lies inside the export directory;
//  - FileOffset never gives bytes past the end of the file;
//  - the walk keeps to its bounds: DLLs, depth, files read, forwarders
//    followed; each DLL once, under one reached before it;
//  - a system DLL or an API set is named, never walked: no DLL under it,
//    no reason its imports were not read;
//  - the text report ends in its "usable" line, the JSON report says the
//    same, and both hold nothing but valid UTF-8.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "check/check_report.h"
#include "check/dependency_tree.h"
#include "check/dll_search.h"
#include "check/library_check.h"
#include "pe/pe_image.h"

namespace {

void Fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

void CheckImage(const pe::ReadResult& read, size_t size) {
    const pe::Image& image = read.image;
    if (!image.headerRead && read.problem != pe::Problem::Empty && read.problem != pe::Problem::NoMzSignature &&
        read.problem != pe::Problem::Truncated && read.problem != pe::Problem::NoPeSignature)
        Fail("a problem past the file header without the header read");
    if (image.directories.size() > 16) Fail("more than 16 data directories");
    if (read.problem != pe::Problem::None) return;
    if (image.sizeOfHeaders > size) Fail("headers past the end");
    for (const pe::Section& section : image.sections)
        if (section.rawSize != 0 && uint64_t{section.rawOffset} + section.rawSize > size)
            Fail("section bytes past the end");
    const pe::Directory exports =
        image.directories.size() > pe::kExportDirectory ? image.directories[pe::kExportDirectory] : pe::Directory{};
    for (const pe::Export& entry : image.exports) {
        const bool inside = entry.rva >= exports.rva && entry.rva - exports.rva < exports.size;
        if (entry.forwarder.empty() == inside) Fail("forwarder and export directory disagree");
    }
    if (!image.hasExportTable && !image.exports.empty()) Fail("exports without an export table");
}

void CheckFileOffsets(const pe::Image& image, size_t size) {
    for (uint32_t rva : {0u, 0x3Cu, 0x1000u, 0xFFFFFFFFu}) {
        for (uint32_t length : {1u, 40u, 0x10000u}) {
            const std::optional<uint64_t> offset = pe::FileOffset(image, rva, length);
            if (offset && *offset + length > size) Fail("file offset past the end");
        }
    }
    for (const pe::Section& section : image.sections) {
        const std::optional<uint64_t> offset = pe::FileOffset(image, section.virtualAddress, 1);
        if (offset && *offset >= size) Fail("section start past the end");
    }
}

// A system where each name stands for what its hash picks: nothing, an API
// set, a system DLL, a folder, or a file that is the input itself or its
// first half, in a folder of the name's own.
class FuzzSystem : public check::DllFinder {
public:
    FuzzSystem(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    check::DllLocation Find(const std::string& name, check::SearchOrder order) override {
        uint32_t hash = order == check::SearchOrder::Load ? 2166136261u : 84696351u;
        for (char c : name) hash = (hash ^ static_cast<uint8_t>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c)) * 16777619u;
        check::DllLocation location;
        // Paths come from the system, in UTF-8.
        location.path = "C:\\f" + std::to_string(hash % 1000) + "\\" + check::ShownName(name);
        switch (hash % 7) {
        case 0: location.kind = check::DllLocation::Kind::NotFound; location.path.clear(); break;
        case 1: location.kind = check::DllLocation::Kind::ApiSet; location.path.clear(); break;
        case 2: location.kind = check::DllLocation::Kind::File; location.system = true; break;
        case 3: location.kind = check::DllLocation::Kind::Folder; break;
        case 4: location.kind = check::DllLocation::Kind::File; location.path += ".half"; break;
        default: location.kind = check::DllLocation::Kind::File; break;
        }
        location.knownDll = location.kind == check::DllLocation::Kind::File && (hash >> 8) % 5 == 0;
        return location;
    }

    check::DllFile Read(const std::string& path) override {
        ++reads;
        check::DllFile file;
        if (path.size() % 11 == 0) {
            file.problem = "can't be read: fuzzed";
            return file;
        }
        const bool half = path.size() > 5 && path.compare(path.size() - 5, 5, ".half") == 0;
        file.bytes.assign(data_, data_ + (half ? size_ / 2 : size_));
        return file;
    }

    size_t reads = 0;

private:
    const uint8_t* data_;
    size_t size_;
};

// What the finder says is the system's own: a DLL of its folders, an API set.
bool SystemsOwn(const check::DllLocation& location) {
    return location.kind == check::DllLocation::Kind::ApiSet ||
           (location.kind == check::DllLocation::Kind::File && location.system);
}

void CheckWalk(const check::LibraryFacts& facts, const FuzzSystem& system) {
    const std::vector<check::Dependency>& dlls = facts.dependencies.dlls;
    if (dlls.size() > check::kMaxDlls) Fail("more DLLs than the bound");
    if (system.reads > check::kMaxDllsRead) Fail("more files read than the bound");
    for (size_t i = 0; i < dlls.size(); ++i) {
        const int above = dlls[i].neededBy;
        if (above != check::kLibrary && (above < 0 || static_cast<size_t>(above) >= i))
            Fail("a DLL under one not reached before it");
        int depth = 1;
        for (int at = above; at != check::kLibrary; at = dlls[static_cast<size_t>(at)].neededBy) ++depth;
        if (depth > check::kMaxDepth) Fail("deeper than the bound");
        const std::string name = dlls[i].name.find('.') == std::string::npos ? dlls[i].name + ".dll" : dlls[i].name;
        for (size_t k = 0; k < i; ++k) {
            const std::string other =
                dlls[k].name.find('.') == std::string::npos ? dlls[k].name + ".dll" : dlls[k].name;
            if (check::SameName(name, other)) Fail("a DLL twice in the tree");
        }
        if (SystemsOwn(dlls[i].location) && dlls[i].unread) Fail("a system DLL read for its imports");
        if (above != check::kLibrary && SystemsOwn(dlls[static_cast<size_t>(above)].location))
            Fail("a DLL walked below a system DLL or an API set");
        if (dlls[i].group != check::Dependency::Group::DelayLoad && above != check::kLibrary &&
            dlls[static_cast<size_t>(above)].group == check::Dependency::Group::DelayLoad)
            Fail("a DLL loaded with the library under a delay-loaded one");
    }
    for (const std::optional<check::ForwardCheck>& forward : facts.forwards) {
        if (!forward) continue;
        if (forward->hops.empty() || forward->hops.size() > check::kMaxForwardHops + 1) Fail("forwarders followed");
        if (forward->dll != check::kLibrary && (forward->dll < 0 || static_cast<size_t>(forward->dll) >= dlls.size()))
            Fail("a forward ending outside the tree");
    }
}

// The facts the Windows side would gather for this file: the load outcome
// and which operations resolve are taken from the file's size and last byte.
check::LibraryFacts FactsOf(const pe::ReadResult& read, const uint8_t* data, size_t size) {
    check::LibraryFacts facts;
    facts.lookedFor = "C:\\Probe\\Quilm6283.dll";
    facts.path = facts.lookedFor;
    facts.image = read;
    const unsigned choice = size == 0 ? 0 : data[size - 1];
    if (read.problem == pe::Problem::None) {
        FuzzSystem system(data, size);
        check::GatherDependencies(facts, system);
        CheckWalk(facts, system);
    }
    facts.load.tried = read.problem == pe::Problem::None;
    facts.load.loaded = facts.load.tried && size % 3 != 0;
    if (facts.load.tried && !facts.load.loaded) {
        facts.load.error = size % 2 == 0 ? 126 : 1114;
        facts.load.text = "failed";
    }
    for (int i = 0; i < check::kOperationCount; ++i) facts.resolved[i] = facts.load.loaded && ((choice >> i) & 1);
    return facts;
}

void CheckReports(const check::LibraryFacts& facts) {
    const std::optional<check::LibraryError> error = check::JudgeLibrary(facts);
    const std::string text = check::CheckReportText(facts);
    const std::string lastLine = text.substr(text.rfind('\n', text.size() - 2) + 1);
    if (text.empty() || text.back() != '\n' || lastLine.rfind("usable", 0) != 0)
        Fail("the text report does not end in its usable line");
    if ((lastLine.find(" yes\n") != std::string::npos) == error.has_value()) Fail("usable line and verdict disagree");
    const nlohmann::ordered_json report = check::CheckReportJson(facts);
    if (report.at("usable").get<bool>() == error.has_value()) Fail("JSON usable and verdict disagree");
    // The strict handler throws on bytes that are not UTF-8.
    try {
        (void)report.dump();
        if (error) (void)check::LibraryErrorJson(*error).dump();
    } catch (const nlohmann::json::exception&) {
        Fail("report not UTF-8");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const pe::ReadResult read = pe::ReadImage(pe::Bytes{data, size});
    CheckImage(read, size);
    CheckFileOffsets(read.image, size);
    CheckReports(FactsOf(read, data, size));
    return 0;
}
