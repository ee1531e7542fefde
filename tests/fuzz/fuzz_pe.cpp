// Fuzzes the PE reader with whole files, and the library check and its
// reports with the facts of each file. Invariants checked on every run:
//  - the reader stops with a problem or with every section's bytes, the
//    headers and every table it read inside the file;
//  - a forwarder's RVA lies inside the export directory;
//  - FileOffset never gives bytes past the end of the file;
//  - the text report ends in its "usable" line, the JSON report says the
//    same, and both hold nothing but valid UTF-8.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "check/check_report.h"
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

// The facts the Windows side would gather for this file: the load outcome
// and which operations resolve are taken from the file's size and last byte.
check::LibraryFacts FactsOf(const pe::ReadResult& read, const uint8_t* data, size_t size) {
    check::LibraryFacts facts;
    facts.lookedFor = "C:\\Probe\\Quilm6283.dll";
    facts.path = facts.lookedFor;
    facts.image = read;
    const unsigned choice = size == 0 ? 0 : data[size - 1];
    // Found paths come from the system, in UTF-8.
    for (size_t i = 0; i < read.image.imports.size(); ++i)
        facts.imports.push_back({read.image.imports[i], (choice >> (i % 8)) & 1
                                                            ? std::optional<std::string>("C:\\w\\found.dll")
                                                            : std::nullopt});
    facts.load.tried = read.problem == pe::Problem::None;
    facts.load.loaded = facts.load.tried && size % 3 != 0;
    if (facts.load.tried && !facts.load.loaded) {
        facts.load.error = size % 2 == 0 ? 126 : 1114;
        facts.load.text = "failed";
        if (size % 5 == 0 && !read.image.imports.empty()) facts.missingFurtherDown.push_back(read.image.imports[0]);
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
