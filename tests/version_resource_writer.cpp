/*
 * Builds the bytes of a version resource, wraps them in a resource directory tree and adds that
 * tree to a test image as its second section. Version blocks are nested bottom-up: a child is a
 * finished byte vector before its parent copies it in and records its own length. The tree writer
 * instead assigns every directory, name and data entry an offset first, then fills them in and
 * appends the data. Offsets inside the tree count from the start of the section, but data entries
 * hold image addresses, so the writer and the section header share one fixed address.
 */
#include "tests/version_resource_writer.h"

#include <cstring>

namespace {

constexpr uint32_t kResourceRva = 0x10000;
constexpr uint32_t kFileAlignment = 0x200;

// Low byte first: 0x04B0 becomes B0 04.
void Append16(std::vector<uint8_t>& bytes, uint16_t value) {
    bytes.push_back(static_cast<uint8_t>(value));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}

void Append32(std::vector<uint8_t>& bytes, uint32_t value) {
    Append16(bytes, static_cast<uint16_t>(value));
    Append16(bytes, static_cast<uint16_t>(value >> 16));
}

// Counts from the start of this vector. Blocks built separately stay aligned because each one is
// later copied in at a multiple of four.
void Pad(std::vector<uint8_t>& bytes) {
    while (bytes.size() % 4 != 0) bytes.push_back(0);
}

void AppendText(std::vector<uint8_t>& bytes, const std::u16string& text) {
    for (char16_t unit : text) Append16(bytes, static_cast<uint16_t>(unit));
    Append16(bytes, 0);
}

// A block: its header, key, value and children; wLength up to the end of
// its last child, without the padding after it.
std::vector<uint8_t> Block(const std::u16string& key, uint16_t type, const std::vector<uint8_t>& value,
                           uint16_t valueLength, const std::vector<std::vector<uint8_t>>& children) {
    // Room for the three header fields, which are filled in at the end when the length is known.
    std::vector<uint8_t> bytes(6, 0);
    AppendText(bytes, key);
    // The key starts at offset 6, so u"VS_VERSION_INFO" with its terminator ends at 38 and the
    // value starts at 40.
    Pad(bytes);
    bytes.insert(bytes.end(), value.begin(), value.end());
    for (const std::vector<uint8_t>& child : children) {
        // Padding goes before a child, not after it, so it counts in this block's length but not
        // in the previous child's.
        Pad(bytes);
        bytes.insert(bytes.end(), child.begin(), child.end());
    }
    Put16(bytes, 0, static_cast<uint16_t>(bytes.size()));
    // The caller gives this length because its unit depends on the type: UTF-16 units for text,
    // bytes for binary values.
    Put16(bytes, 2, valueLength);
    Put16(bytes, 4, type);
    return bytes;
}

std::vector<uint8_t> TextValue(const std::u16string& text) {
    std::vector<uint8_t> bytes;
    AppendText(bytes, text);
    return bytes;
}

}  // namespace

std::vector<uint8_t> VersionInfo(const VersionContents& contents) {
    // VS_FIXEDFILEINFO: its signature and structure version, then 1.0.0.0.
    std::vector<uint8_t> fixed;
    Append32(fixed, 0xFEEF04BD);
    Append32(fixed, 0x00010000);
    for (uint32_t word : {0x00010000u, 0u, 0x00010000u, 0u, 0x3Fu, 0u, 0x00040004u, 2u, 0u, 0u, 0u})
        Append32(fixed, word);
    std::vector<std::vector<uint8_t>> children;
    if (!contents.tables.empty()) {
        std::vector<std::vector<uint8_t>> tables;
        for (const VersionTable& table : contents.tables) {
            std::vector<std::vector<uint8_t>> strings;
            // The length counts the terminator that TextValue appends: u"1.0" has length 4 and
            // takes 8 bytes.
            for (const auto& [key, value] : table.strings)
                strings.push_back(Block(key, 1, TextValue(value), static_cast<uint16_t>(value.size() + 1), {}));
            tables.push_back(Block(table.key, 1, {}, 0, strings));
        }
        children.push_back(Block(u"StringFileInfo", 1, {}, 0, tables));
    }
    if (!contents.translations.empty()) {
        std::vector<uint8_t> value;
        for (uint32_t translation : contents.translations) {
            // The language goes first, each half in its own byte order: 0x040904B0 becomes 09 04
            // B0 04. Append32 would put the code page first.
            Append16(value, static_cast<uint16_t>(translation >> 16));
            Append16(value, static_cast<uint16_t>(translation));
        }
        children.push_back(Block(u"VarFileInfo", 1, {},  0,
                                 {Block(u"Translation", 0, value, static_cast<uint16_t>(value.size()), {})}));
    }
    return Block(contents.rootKey, 0, fixed, static_cast<uint16_t>(fixed.size()), children);
}

VersionContents ProjectVersion(const std::u16string& version) {
    VersionContents contents;
    contents.tables = {{u"040904B0",
                    {{u"FileDescription", u"Simulated Quilm6283 I/O module library"},
                     {u"FileVersion", version},
                     {u"InternalName", u"Quilm6283.dll"},
                     {u"OriginalFilename", u"Quilm6283.dll"},
                     {u"ProductName", u"Quilm6283 Probe"},
                     {u"ProductVersion", version}}}};
    // The same language and code page as the table's key above; readers use this pair to form the
    // key they look up.
    contents.translations = {0x040904B0};
    return contents;
}

// Built from the leaf upwards, since each parent holds a copy of its child. The data must not be
// empty, or TreeWriter takes the leaf for an empty directory.
ResourceNode VersionTree(std::vector<uint8_t> data) {
    ResourceNode language{0x0409, u"", {}, std::move(data)};
    ResourceNode name{1, u"", {language}, {}};
    ResourceNode type{16, u"", {name}, {}};
    return ResourceNode{0, u"", {type}, {}};
}

namespace {

// Lays out directories first, breadth by breadth, then names, data entries
// and data, as a resource compiler does.
class TreeWriter {
public:
    // Keeps pointers into the tree under `root`, which must not change meanwhile. For VersionTree
    // the directories lie at 0, 24 and 48, the data entry at 72 and the data at 88.
    std::vector<uint8_t> Write(const ResourceNode& root, uint32_t* firstData) {
        std::vector<const ResourceNode*> directories{&root};
        // The list grows while it is walked, so it is indexed; iterators would not survive a
        // reallocation.
        for (size_t i = 0; i < directories.size(); ++i)
            for (const ResourceNode& child : directories[i]->children)
                if (!child.children.empty() || child.data.empty()) directories.push_back(&child);
        // Offsets of every directory, then of the data entries.
        uint32_t at = 0;
        for (const ResourceNode* directory : directories) {
            directoryAt_.push_back({directory, at});
            at += 16 + 8 * static_cast<uint32_t>(directory->children.size());
        }
        std::vector<const ResourceNode*> leaves;
        // The exact opposite of the directory test above, so each child gets either a directory or
        // a data entry.
        for (const ResourceNode* directory : directories)
            for (const ResourceNode& child : directory->children)
                if (child.children.empty() && !child.data.empty()) leaves.push_back(&child);
        std::vector<std::pair<const ResourceNode*, uint32_t>> names;
        for (const ResourceNode* directory : directories)
            for (const ResourceNode& child : directory->children)
                if (!child.name.empty()) {
                    names.push_back({&child, at});
                    // A 16-bit length and the units, without a terminator: u"AB" takes 6 bytes.
                    at += 2 + 2 * static_cast<uint32_t>(child.name.size());
                }
        at = (at + 3) & ~3u;
        std::vector<std::pair<const ResourceNode*, uint32_t>> entries;
        for (const ResourceNode* leaf : leaves) {
            entries.push_back({leaf, at});
            at += 16;
        }
        std::vector<uint8_t> bytes(at, 0);
        for (const auto& [directory, offset] : directoryAt_) {
            uint16_t named = 0;
            for (const ResourceNode& child : directory->children) named += !child.name.empty();
            Put16(bytes, offset + 12, named);
            Put16(bytes, offset + 14, static_cast<uint16_t>(directory->children.size() - named));
            uint32_t entry = offset + 16;
            // Entries keep the order of the children. The PE format wants named entries before
            // those with ids, so the caller has to order them that way.
            for (const ResourceNode& child : directory->children) {
                uint32_t nameField = child.id;
                // Nodes are matched by address, so equal siblings stay distinct. The high bit
                // marks an offset to a name rather than an id.
                for (const auto& [node, nameOffset] : names)
                    if (node == &child) nameField = 0x80000000 | nameOffset;
                uint32_t dataField = 0;
                for (const auto& [node, entryOffset] : entries)
                    if (node == &child) dataField = entryOffset;
                // Here the high bit marks a subdirectory; without it the offset is that of a data
                // entry.
                for (const auto& [node, directoryOffset] : directoryAt_)
                    if (node == &child) dataField = 0x80000000 | directoryOffset;
                Put32(bytes, entry, nameField);
                Put32(bytes, entry + 4, dataField);
                entry += 8;
            }
        }
        for (const auto& [node, offset] : names) {
            Put16(bytes, offset, static_cast<uint16_t>(node->name.size()));
            for (size_t i = 0; i < node->name.size(); ++i)
                Put16(bytes, offset + 2 + 2 * static_cast<uint32_t>(i), static_cast<uint16_t>(node->name[i]));
        }
        for (size_t i = 0; i < entries.size(); ++i) {
            while (bytes.size() % 4 != 0) bytes.push_back(0);
            const uint32_t data = static_cast<uint32_t>(bytes.size());
            // Left untouched when the tree has no leaf, so the caller sets it beforehand.
            if (i == 0 && firstData) *firstData = data;
            bytes.insert(bytes.end(), entries[i].first->data.begin(), entries[i].first->data.end());
            // An image address, not a section offset: data at 88 gives 0x10058. The entry's last
            // two fields stay zero.
            Put32(bytes, entries[i].second, kResourceRva + data);
            Put32(bytes, entries[i].second + 4, static_cast<uint32_t>(entries[i].first->data.size()));
        }
        return bytes;
    }

private:
    // Filled by Write and not cleared, so a writer serves one call.
    std::vector<std::pair<const ResourceNode*, uint32_t>> directoryAt_;
};

}  // namespace

ResourceSection AddResources(BuiltPe& built, const ResourceNode& root) {
    uint32_t firstData = 0;
    const std::vector<uint8_t> section = TreeWriter().Write(root, &firstData);
    std::vector<uint8_t>& bytes = built.bytes;
    // The second section header, 40 bytes after the first; the image must have one section and
    // room for this header.
    const uint32_t header = built.sectionTable + 40;
    const uint32_t rawOffset = static_cast<uint32_t>(bytes.size());
    // Rounds up to whole file alignment units: 700 bytes take 1024. The header's virtual size
    // keeps the unrounded 700.
    const uint32_t rawSize = (static_cast<uint32_t>(section.size()) + kFileAlignment - 1) / kFileAlignment * kFileAlignment;
    bytes.resize(rawOffset + rawSize, 0);
    std::memcpy(&bytes[rawOffset], section.data(), section.size());
    std::memcpy(&bytes[header], ".rsrc", 5);
    Put32(bytes, header + 8, static_cast<uint32_t>(section.size()));
    Put32(bytes, header + 12, kResourceRva);
    Put32(bytes, header + 16, rawSize);
    Put32(bytes, header + 20, rawOffset);
    Put16(bytes, built.fileHeader + 2, 2);
    // The resource directory is the third entry of 8 bytes each, hence 16.
    Put32(bytes, built.directories + 16, kResourceRva);
    Put32(bytes, built.directories + 20, static_cast<uint32_t>(section.size()));
    return {rawOffset, rawOffset + firstData};
}

BuiltPe DllWithVersion(const VersionContents& contents) {
    BuiltPe built = BuildPe(PlainBindingDll());
    AddResources(built, VersionTree(VersionInfo(contents)));
    return built;
}
