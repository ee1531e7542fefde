// Version resources for the tests, written as a resource compiler lays them
// out: VS_VERSIONINFO blocks (wLength, wValueLength, wType, a UTF-16 key,
// the value and the children, each at a 32-bit boundary), and a resource
// directory tree added to a test image as a second section.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/pe_builder.h"

struct VersionTable {
    std::u16string key;  // language and code page: u"040904B0"
    std::vector<std::pair<std::u16string, std::u16string>> strings;
};

struct VersionContents {
    std::u16string rootKey = u"VS_VERSION_INFO";
    std::vector<VersionTable> tables;          // in one StringFileInfo block; none: no block
    std::vector<uint32_t> translations;        // VarFileInfo's, language << 16 | code page; none: no block
};

// The bytes of the VS_VERSIONINFO with these contents.
std::vector<uint8_t> VersionInfo(const VersionContents& contents);

// The project's own resource as resources/version_info.rc makes it.
VersionContents ProjectVersion(const std::u16string& version);

// One entry of a resource directory: a subdirectory, or a leaf with data.
struct ResourceNode {
    uint32_t id = 0;
    std::u16string name;  // not empty: a named entry
    std::vector<ResourceNode> children;
    std::vector<uint8_t> data;  // a leaf's
};

// type 16 (RT_VERSION), name 1, language 0x0409, the data.
ResourceNode VersionTree(std::vector<uint8_t> data);

// File offsets in an image of the resource section it was given.
struct ResourceSection {
    uint32_t start = 0;      // the section's raw data: the root directory
    uint32_t firstData = 0;  // the first leaf's data
};

// The image with a resource section holding the tree under `root`, the
// resource directory pointing at it.
ResourceSection AddResources(BuiltPe& built, const ResourceNode& root);

// An image of the binding's DLL with that version resource.
BuiltPe DllWithVersion(const VersionContents& contents);
