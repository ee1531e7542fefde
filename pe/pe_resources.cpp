// The version resource: the resource directory down to the RT_VERSION data,
// then the VS_VERSIONINFO blocks down to the strings that name the file.
#include <algorithm>
#include <string_view>
#include <vector>

#include "pe/pe_read.h"
#include "text/ascii.h"
#include "text/hex.h"

namespace pe {

namespace {

constexpr uint16_t kTextValue = 1;  // a VS_VERSIONINFO block's wType for text

struct Entry {
    uint32_t name = 0;  // an ID, or the offset of a name when the high bit is set
    uint32_t data = 0;  // a subdirectory's offset when the high bit is set, else a data entry's
};

// The resource directory's bytes: offsets in it count from its start.
class ResourceTree {
public:
    ResourceTree(Bytes file, uint64_t start, uint64_t size) : file_(file), start_(start), size_(size) {}

    // The entries of the directory at `offset`, named ones first.
    std::optional<std::vector<Entry>> Entries(uint32_t offset) const {
        uint16_t named = 0;
        uint16_t ids = 0;
        if (!Fits(offset, kResourceDirectoryHeaderSize) ||
            !Read16(file_, start_ + offset + kResourceNamedCountField, named) ||
            !Read16(file_, start_ + offset + kResourceIdCountField, ids))
            return std::nullopt;
        const uint64_t count = uint64_t{named} + ids;
        if (!Fits(offset, kResourceDirectoryHeaderSize + kResourceEntrySize * count)) return std::nullopt;
        std::vector<Entry> entries(static_cast<size_t>(count));
        for (uint64_t i = 0; i < count; ++i) {
            const uint64_t at = start_ + offset + kResourceDirectoryHeaderSize + kResourceEntrySize * i;
            Read32(file_, at, entries[i].name);
            Read32(file_, at + kResourceEntryDataField, entries[i].data);
        }
        return entries;
    }

    // The RVA and size a data entry gives.
    std::optional<Directory> DataEntry(uint32_t offset) const {
        Directory data;
        if (!Fits(offset, kResourceDataEntrySize) || !Read32(file_, start_ + offset, data.rva) ||
            !Read32(file_, start_ + offset + kResourceDataSizeField, data.size))
            return std::nullopt;
        return data;
    }

private:
    bool Fits(uint64_t offset, uint64_t length) const { return offset <= size_ && size_ - offset >= length; }

    Bytes file_;
    uint64_t start_;
    uint64_t size_;
};

bool IsId(const Entry& entry, uint32_t id) { return (entry.name & kResourceHighBit) == 0 && entry.name == id; }
bool IsDirectory(const Entry& entry) { return (entry.data & kResourceHighBit) != 0; }
uint32_t OffsetOf(const Entry& entry) { return entry.data & ~kResourceHighBit; }

// The bytes of the version resource, as the resource directory gives them.
std::optional<Bytes> VersionResource(Bytes file, const Image& image) {
    if (image.directories.size() <= kResourceDirectory || image.directories[kResourceDirectory].rva == 0)
        return std::nullopt;
    const std::optional<Mapped> root = Map(image, image.directories[kResourceDirectory].rva);
    if (!root || root->offset >= file.size) return std::nullopt;
    const ResourceTree tree(file, root->offset, std::min<uint64_t>(root->available, file.size - root->offset));

    // Type, then name, then language: the version type, its name 1 (else its
    // first), its first language.
    const std::optional<std::vector<Entry>> types = tree.Entries(0);
    if (!types) return std::nullopt;
    const auto type = std::find_if(types->begin(), types->end(), [](const Entry& entry) {
        return IsId(entry, kResourceTypeVersion) && IsDirectory(entry);
    });
    if (type == types->end()) return std::nullopt;
    const std::optional<std::vector<Entry>> names = tree.Entries(OffsetOf(*type));
    if (!names) return std::nullopt;
    auto name = std::find_if(names->begin(), names->end(),
                             [](const Entry& entry) { return IsId(entry, kVersionInfoName) && IsDirectory(entry); });
    if (name == names->end()) name = std::find_if(names->begin(), names->end(), IsDirectory);
    if (name == names->end()) return std::nullopt;
    const std::optional<std::vector<Entry>> languages = tree.Entries(OffsetOf(*name));
    if (!languages) return std::nullopt;
    const auto language = std::find_if(languages->begin(), languages->end(),
                                       [](const Entry& entry) { return !IsDirectory(entry); });
    if (language == languages->end()) return std::nullopt;
    const std::optional<Directory> data = tree.DataEntry(OffsetOf(*language));
    if (!data) return std::nullopt;
    const std::optional<Mapped> bytes = Map(image, data->rva);
    if (!bytes || bytes->offset >= file.size) return std::nullopt;
    const uint64_t size = std::min({uint64_t{data->size}, bytes->available, uint64_t{file.size - bytes->offset}});
    return Bytes{file.data + bytes->offset, static_cast<size_t>(size)};
}

// One block of VS_VERSIONINFO: wLength, wValueLength, wType, its key, then
// its value and its children, each at a 32-bit boundary. Positions count
// from the start of the resource.
struct Block {
    size_t end = 0;  // past its last byte, no further than its parent's
    std::u16string key;
    size_t value = 0;
    size_t valueEnd = 0;
    size_t children = 0;
};

size_t Aligned(size_t at) { return (at + 3) & ~size_t{3}; }

uint16_t Word(Bytes data, size_t at) { return static_cast<uint16_t>(data.data[at] | data.data[at + 1] << 8); }

std::optional<Block> ReadBlock(Bytes data, size_t at, size_t limit) {
    if (at > limit || limit - at < 6) return std::nullopt;
    const uint16_t length = Word(data, at);
    const uint16_t valueLength = Word(data, at + 2);
    const uint16_t type = Word(data, at + 4);
    if (length < 6) return std::nullopt;
    Block block;
    block.end = std::min<size_t>(limit, at + length);
    size_t position = at + 6;
    for (;;) {
        if (block.end - position < 2) return std::nullopt;
        const uint16_t unit = Word(data, position);
        position += 2;
        if (unit == 0) break;
        block.key.push_back(static_cast<char16_t>(unit));
    }
    // A text value's length counts UTF-16 units, any other's bytes.
    const size_t valueBytes = type == kTextValue ? size_t{valueLength} * 2 : valueLength;
    block.value = std::min(Aligned(position), block.end);
    block.valueEnd = std::min(block.value + valueBytes, block.end);
    block.children = std::min(Aligned(block.valueEnd), block.end);
    return block;
}

// Calls `visit` with each child of `parent`, in order.
template <typename Visit>
void EachChild(Bytes data, const Block& parent, Visit visit) {
    for (size_t at = parent.children; at < parent.end;) {
        const std::optional<Block> child = ReadBlock(data, at, parent.end);
        if (!child) return;
        visit(*child);
        at = Aligned(child->end);
    }
}

// A key as an ASCII text says it, without case.
bool SameKey(const std::u16string& key, std::string_view ascii) {
    if (key.size() != ascii.size()) return false;
    for (size_t i = 0; i < key.size(); ++i)
        if (key[i] >= 0x80 || text::LowerAscii(static_cast<char>(key[i])) != text::LowerAscii(ascii[i])) return false;
    return true;
}

void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | code >> 18);
        out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The UTF-16 text from `at` up to its NUL or `end`, in UTF-8; a surrogate
// without its partner becomes U+FFFD.
std::string TextAt(Bytes data, size_t at, size_t end) {
    std::string text;
    for (; end - at >= 2; at += 2) {
        const uint16_t unit = Word(data, at);
        if (unit == 0) break;
        if (unit >= 0xD800 && unit < 0xDC00 && end - at >= 4) {
            const uint16_t low = Word(data, at + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                AppendUtf8(text, 0x10000 + ((uint32_t{unit} - 0xD800) << 10) + (low - 0xDC00));
                at += 2;
                continue;
            }
        }
        AppendUtf8(text, unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
    }
    return text;
}

// A string table's key for a translation: language and code page, eight
// hexadecimal digits.
std::string TranslationKey(uint16_t language, uint16_t codePage) {
    return text::Hex(uint32_t{language} << 16 | codePage, 8);
}

}  // namespace

std::optional<VersionStrings> ReadVersionStrings(Bytes file, const Image& image) {
    const std::optional<Bytes> data = VersionResource(file, image);
    if (!data) return std::nullopt;
    const std::optional<Block> root = ReadBlock(*data, 0, data->size);
    if (!root || !SameKey(root->key, "VS_VERSION_INFO")) return std::nullopt;

    std::vector<Block> tables;
    std::optional<std::string> translation;
    EachChild(*data, *root, [&](const Block& child) {
        if (SameKey(child.key, "StringFileInfo")) {
            EachChild(*data, child, [&](const Block& table) { tables.push_back(table); });
        } else if (SameKey(child.key, "VarFileInfo")) {
            EachChild(*data, child, [&](const Block& var) {
                if (!translation && SameKey(var.key, "Translation") && var.valueEnd - var.value >= 4)
                    translation = TranslationKey(Word(*data, var.value), Word(*data, var.value + 2));
            });
        }
    });

    VersionStrings strings;
    if (tables.empty()) return strings;
    const Block* table = &tables.front();
    if (translation)
        for (const Block& candidate : tables)
            if (SameKey(candidate.key, *translation)) {
                table = &candidate;
                break;
            }
    const struct {
        const char* key;
        std::optional<std::string> VersionStrings::*member;
    } wanted[] = {
        {"FileVersion", &VersionStrings::fileVersion},
        {"ProductVersion", &VersionStrings::productVersion},
        {"ProductName", &VersionStrings::productName},
        {"CompanyName", &VersionStrings::companyName},
    };
    EachChild(*data, *table, [&](const Block& string) {
        for (const auto& entry : wanted)
            if (!(strings.*entry.member) && SameKey(string.key, entry.key))
                strings.*entry.member = TextAt(*data, string.value, string.end);
    });
    return strings;
}

}  // namespace pe
