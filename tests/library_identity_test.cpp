// Which library answered: SHA-256 against the FIPS 180-2 vectors and against
// CMake's own SHA-256 at every length around a block, seconds since 1970 as
// ISO 8601, the strings of a version resource as a resource compiler lays it
// out (and as a damaged file holds it), and the `library` object.

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "check/library_identity.h"
#include "check/sha256.h"
#include "pe/pe_image.h"
#include "sha256_patterns.h"
#include "tests/library_facts_fixture.h"
#include "tests/row_name.h"
#include "tests/version_resource_writer.h"

using check::Sha256;
using check::Sha256Hex;
using nlohmann::ordered_json;

namespace {

// Gives the digest from Finish as text, to compare with the same expected strings as Sha256Hex:
// the byte 0xBA becomes "ba", high half first.
std::string Hex(const std::array<uint8_t, 32>& digest) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t byte : digest) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0xF];
    }
    return hex;
}

// The pointer is good only while the string lives unchanged, which is why callers keep the message
// in a named variable.
const uint8_t* BytesOf(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

// ---- SHA-256 -----------------------------------------------------------------

TEST(Sha256, FipsVectors) {
    // "abc" fits one block with its padding. The second message has 56 bytes, and with the marker
    // byte and the 8-byte length that makes 65, one too many for a 64-byte block. The empty
    // message is padding alone.
    const struct {
        const char* message;
        const char* digest;
    } rows[] = {
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    };
    for (const auto& row : rows) {
        const std::string message = row.message;
        EXPECT_EQ(row.digest, Sha256Hex(BytesOf(message), message.size())) << '"' << message << '"';
    }
}

// A million 'a' (FIPS 180-2, appendix B.3), given in pieces of each size.
TEST(Sha256, MillionAsInPiecesOfAnySize) {
    const std::string million(1000000, 'a');
    // 55 bytes is the most that fits a block together with its padding (55 + 1 + 8 = 64); 63, 64
    // and 65 lie around the block's edge, and the last size gives everything in one call. A
    // million is 15625 whole blocks, so the final padding has a block to itself.
    for (size_t piece : {size_t{1}, size_t{55}, size_t{63}, size_t{64}, size_t{65}, size_t{4096}, million.size()}) {
        Sha256 hash;
        // The last piece may be short: 244 pieces of 4096 leave 576 bytes, which the min passes on
        // instead of reading past the end.
        for (size_t at = 0; at < million.size(); at += piece)
            hash.Update(BytesOf(million) + at, std::min(piece, million.size() - at));
        EXPECT_EQ("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0", Hex(hash.Finish()))
            << "pieces of " << piece;
    }
}

// Every length from 0 to 200 bytes: the padding in the last block, in a block
// of its own, and the length's bytes at each place; the digests are CMake's.
TEST(Sha256, EveryLengthAroundTheBlocksAsCMakeHashesThem) {
    const std::string pattern = QPROBE_SHA256_PATTERN;
    for (const Sha256Pattern& row : kSha256Patterns) {
        // Four copies have to cover the longest row, 200 bytes, so the pattern needs at least 50
        // characters.
        const std::string message = (pattern + pattern + pattern + pattern).substr(0, row.length);
        // substr quietly stops at the end of its string, so a pattern that is too short shows up
        // here and not as a wrong digest.
        ASSERT_EQ(row.length, message.size());
        EXPECT_EQ(row.digest, Sha256Hex(BytesOf(message), message.size())) << row.length << " bytes";
        // The same bytes given in two pieces, cut in the middle.
        Sha256 hash;
        // Length 0 gives two empty updates. 129 gives 64 and 65: a full block, then one that runs
        // over into the next.
        hash.Update(BytesOf(message), message.size() / 2);
        hash.Update(BytesOf(message) + message.size() / 2, message.size() - message.size() / 2);
        EXPECT_EQ(row.digest, Hex(hash.Finish())) << row.length << " bytes in two pieces";
    }
}

// ---- The time stamp as a date ----------------------------------------------------

TEST(UtcTimeText, DatesAsDateComputesThem) {
    // Each date as `date -u -d @SECONDS +%Y-%m-%dT%H:%M:%SZ` gives it.
    const struct {
        // Unsigned, so the rows can go past 2147483647, the last signed 32-bit second, up to the
        // field's largest value. The others sit at the epoch, at the end of a leap day, at a
        // year's end and on the leap day of 2000, a century year that does have one.
        uint32_t seconds;
        const char* text;
    } rows[] = {
        {0, "1970-01-01T00:00:00Z"},          {68255999, "1972-02-29T23:59:59Z"},
        {946684799, "1999-12-31T23:59:59Z"},  {951782400, "2000-02-29T00:00:00Z"},
        {1600000000, "2020-09-13T12:26:40Z"}, {2147483647, "2038-01-19T03:14:07Z"},
        {4294967295, "2106-02-07T06:28:15Z"},
    };
    for (const auto& row : rows) EXPECT_EQ(row.text, check::UtcTimeText(row.seconds)) << row.seconds;
}

// ---- The version resource ---------------------------------------------------------

using Strings = std::optional<pe::VersionStrings>;

// An absent string is nullopt and a present but empty one is ""; the tests keep the two apart.
pe::VersionStrings StringsOf(std::optional<std::string> fileVersion, std::optional<std::string> productVersion,
                             std::optional<std::string> productName, std::optional<std::string> company) {
    return {std::move(fileVersion), std::move(productVersion), std::move(productName), std::move(company)};
}

// Comparing this text instead of the structs makes a failure show all four strings at once. An
// absent string appears as null, an empty one as a pair of quotes, and a missing resource has a
// sentence of its own, so these can't be confused.
std::string Shown(const Strings& strings) {
    if (!strings) return "no version resource";
    const auto one = [](const std::optional<std::string>& text) { return text ? '"' + *text + '"' : "null"; };
    return "file " + one(strings->fileVersion) + ", product " + one(strings->productVersion) + ", name " +
           one(strings->productName) + ", company " + one(strings->companyName);
}

Strings Read(const std::vector<uint8_t>& bytes) {
    const pe::Bytes file{bytes.data(), bytes.size()};
    const pe::ReadResult read = pe::ReadImage(file);
    // EXPECT and not ASSERT, since an ASSERT can only be used in a function returning void. After
    // a failure the strings are still read from whatever image came back.
    EXPECT_EQ(pe::Problem::None, read.problem);
    return pe::ReadVersionStrings(file, read.image);
}

struct VersionCase {
    const char* name;
    // A function and not the bytes, so that each image is built when its test runs. The rows'
    // lambdas capture nothing and so convert to this pointer.
    std::vector<uint8_t> (*image)();
    Strings expected;
};

// GoogleTest finds this by argument lookup when it prints a parameter; without it, the output
// would be the struct's raw bytes.
void PrintTo(const VersionCase& c, std::ostream* out) { *out << c.name; }

VersionTable Table(std::u16string key, std::vector<std::pair<std::u16string, std::u16string>> strings) {
    return {std::move(key), std::move(strings)};
}

// The key is the language, 0405, then the code page, 04E2 (1250), in hex. The values have letters
// outside ASCII, so the conversion to UTF-8 is tested with them: U+011B must come out as C4 9B.
const VersionTable kCzech = Table(u"040504E2", {{u"FileVersion", u"2.5.1.7"},
                                               {u"ProductVersion", u"2.5"},
                                               {u"ProductName", u"M\u011B\u0159i\u010D"},
                                               {u"CompanyName", u"Spole\u010Dnost s.r.o."}});
// Differs from the Czech table in all four values, so the result tells which table was read.
const VersionTable kEnglish = Table(u"040904B0", {{u"FileVersion", u"2.5.1.7 (en)"},
                                                 {u"ProductVersion", u"2.5 (en)"},
                                                 {u"ProductName", u"Meter"},
                                                 {u"CompanyName", u"Company Ltd."}});

std::vector<uint8_t> WithVersion(const VersionContents& contents) { return DllWithVersion(contents).bytes; }

// For cases where the shape of the resource directory matters and not just the version block: the
// tree is added to an otherwise plain DLL.
std::vector<uint8_t> WithTree(const ResourceNode& root) {
    BuiltPe built = BuildPe(PlainBindingDll());
    AddResources(built, root);
    return built.bytes;
}

const VersionCase kVersionCases[] = {
    {"AsTheProjectsResource", [] { return WithVersion(ProjectVersion(u"1.0.0")); },
     StringsOf("1.0.0", "1.0.0", "Quilm6283 Probe", std::nullopt)},
    {"NoResources", [] { return BuildPe(PlainBindingDll()).bytes; }, std::nullopt},
    {"ResourcesWithoutAVersion",
     [] {
         // Levels run from type to name to language, and the leaf holds the data. The only type
         // here is 3 (icon), so there is a directory to walk but no entry of type 16, the version
         // type.
         return WithTree({0, u"", {{3, u"", {{1, u"", {{0x0409, u"", {}, {1, 2, 3, 4}}}, {}}}, {}}}, {}});
     },
     std::nullopt},
    // The first translation's table, whatever the order of the tables.
    {"TheTableOfTheFirstTranslation",
     [] {
         VersionContents contents;
         // English comes first in the file but Czech first among the translations, so taking
         // simply the first table would give the wrong strings.
         contents.tables = {kEnglish, kCzech};
         contents.translations = {0x040504E2, 0x040904B0};
         return WithVersion(contents);
     },
     StringsOf("2.5.1.7", "2.5", "M\xC4\x9B\xC5\x99i\xC4\x8D", "Spole\xC4\x8Dnost s.r.o.")},
    {"TheFirstTableWithoutTranslations",
     [] {
         VersionContents contents;
         // The translation list is left empty, so the file's order decides and English wins.
         contents.tables = {kEnglish, kCzech};
         return WithVersion(contents);
     },
     StringsOf("2.5.1.7 (en)", "2.5 (en)", "Meter", "Company Ltd.")},
    {"TheFirstTableWhenNoneIsTheTranslations",
     [] {
         VersionContents contents;
         contents.tables = {kCzech, kEnglish};
         // This would need a table with the key "04070000". There is none, so the first table,
         // here the Czech one, is used.
         contents.translations = {0x04070000};
         return WithVersion(contents);
     },
     StringsOf("2.5.1.7", "2.5", "M\xC4\x9B\xC5\x99i\xC4\x8D", "Spole\xC4\x8Dnost s.r.o.")},
    // Keys in another case, as VerQueryValue takes them; a table's key in
    // lower case; an empty value.
    {"KeysInAnyCase",
     [] {
         VersionContents contents;
         // ProductVersion is left out and must come back as null, while the empty CompanyName must
         // come back as an empty string.
         contents.tables = {Table(u"040904b0", {{u"FILEVERSION", u"3.0"}, {u"productname", u"Any"}, {u"CompanyName", u""}})};
         contents.translations = {0x040904B0};
         return WithVersion(contents);
     },
     StringsOf("3.0", std::nullopt, "Any", "")},
    {"NoStringTable",
     [] {
         VersionContents contents;
         // The block is valid but has no strings, so the result is a present struct with four
         // nulls, not the nullopt of a file without a version resource.
         contents.translations = {0x040904B0};
         return WithVersion(contents);
     },
     pe::VersionStrings{}},
    // Outside the basic plane, and a surrogate without its partner.
    {"Surrogates",
     [] {
         VersionContents contents;
         // U+1F50C is stored as the pair D83D DD0C and becomes the four bytes F0 9F 94 8C. The
         // lone D800 becomes U+FFFD, EF BF BD. The escape \xD800 ends at the Z because Z is no hex
         // digit.
         contents.tables = {Table(u"040904B0", {{u"ProductName", u"Probe \U0001F50C"}, {u"CompanyName", u"A\xD800Z"}})};
         return WithVersion(contents);
     },
     StringsOf(std::nullopt, std::nullopt, "Probe \xF0\x9F\x94\x8C", "A\xEF\xBF\xBDZ")},
    {"NotAVersionInfoBlock",
     [] {
         VersionContents contents = ProjectVersion(u"1.0.0");
         // The last character is the digit 0 instead of the letter O. All else is valid, so the
         // root key alone must make the reader refuse the block.
         contents.rootKey = u"VS_VERSION_INF0";
         return WithVersion(contents);
     },
     std::nullopt},
    // The name 1 (VS_VERSION_INFO) before any other, named ones first in
    // the directory; the first language.
    {"TheName1AndTheFirstLanguage",
     [] {
         // 9.9.9 stands in each place the reader must pass over, so a wrong choice at the name or
         // language level shows in the result.
         VersionContents other = ProjectVersion(u"9.9.9");
         const ResourceNode icons{3, u"", {{1, u"", {{0x0409, u"", {}, {0, 0, 0, 0}}}, {}}}, {}};
         const ResourceNode named{0, u"VERSION", {{0x0409, u"", {}, VersionInfo(other)}}, {}};
         const ResourceNode second{2, u"", {{0x0409, u"", {}, VersionInfo(other)}}, {}};
         // Two languages under the right name: the first, 0405, holds the expected 1.2.3.
         const ResourceNode first{1,
                                  u"",
                                  {{0x0405, u"", {}, VersionInfo(ProjectVersion(u"1.2.3"))},
                                   {0x0409, u"", {}, VersionInfo(other)}},
                                  {}};
         // Name 1 is given last, so the reader has to look for it and can't just take the first
         // entry.
         const ResourceNode version{16, u"", {named, second, first}, {}};
         // A type with a text name and version data under it: the type must be matched by its
         // number, 16, and not by what it contains.
         const ResourceNode typeByName{0, u"RCDATA", {second}, {}};
         return WithTree({0, u"", {typeByName, icons, version}, {}});
     },
     StringsOf("1.2.3", "1.2.3", "Quilm6283 Probe", std::nullopt)},
    // Without the name 1, the first name there is.
    {"TheFirstNameWithoutName1",
     [] {
         return WithTree(
             {0, u"", {{16, u"", {{7, u"", {{0x0409, u"", {}, VersionInfo(ProjectVersion(u"7.0"))}}, {}}}, {}}}, {}});
     },
     StringsOf("7.0", "7.0", "Quilm6283 Probe", std::nullopt)},
};

class VersionResource : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionResource, StringsAsTheTableHoldsThem) {
    EXPECT_EQ(Shown(GetParam().expected), Shown(Read(GetParam().image())));
}

INSTANTIATE_TEST_SUITE_P(Images, VersionResource, ::testing::ValuesIn(kVersionCases), RowName());

// Damage that leaves no version resource to read: the directory's entry
// count, an offset or the data's RVA past the file, a block's length too
// short to hold its header.
TEST(VersionResourceDamaged, NoneWhereTheTablesDoNotHold) {
    // The first three rows damage the directory. Its header has 16 bytes, with the count of
    // numbered entries at 14; the first entry's offset field follows at 16 + 4. The top bit of
    // that field marks a subdirectory: the second row keeps the bit and points far outside, the
    // third clears it, so the type entry claims to lead to data.
    const struct {
        const char* name;
        uint32_t at;  // from the start of the resource section, or of the data when `inData`
        bool inData;
        // The last two rows overwrite the block's length, its first 16-bit word. The header is
        // three such words, 6 bytes, so 4 is too short for it; 0x000A leaves 4 bytes after it, two
        // characters of the key and no closing zero.
        uint32_t value;
        // 16 or 32 bits; picks the writer, so that neighbouring fields stay as they were.
        int width;
    } rows[] = {
        {"RootCountPastTheSection", 14, false, 0xFFFF, 16},
        {"TypeOffsetPastTheSection", 16 + 4, false, 0x80000000 | 0x7FFFFF00, 32},
        {"TypeEntryNotADirectory", 16 + 4, false, 0x00000018, 32},
        {"BlockShorterThanItsHeader", 0, true, 4, 16},
        {"KeyWithoutItsEnd", 0, true, 0x000A, 16},
    };
    for (const auto& row : rows) {
        // Built anew for each row, so that one row's damage can't hide another's.
        BuiltPe built = BuildPe(PlainBindingDll());
        const ResourceSection section = AddResources(built, VersionTree(VersionInfo(ProjectVersion(u"1.0.0"))));
        const uint32_t at = (row.inData ? section.firstData : section.start) + row.at;
        if (row.width == 16)
            Put16(built.bytes, at, static_cast<uint16_t>(row.value));
        else
            Put32(built.bytes, at, row.value);
        EXPECT_EQ(Shown(std::nullopt), Shown(Read(built.bytes))) << row.name;
    }
    // The data entry's RVA outside every section.
    BuiltPe built = BuildPe(PlainBindingDll());
    // The data entry has 16 bytes and starts with the RVA, so 16 before the data is the field to
    // overwrite. The directories above it stay valid, and the reader fails only when it turns the
    // RVA into a place in the file.
    const ResourceSection section = AddResources(built, VersionTree(VersionInfo(ProjectVersion(u"1.0.0"))));
    // The one data entry comes just before the data.
    Put32(built.bytes, section.firstData - 16, 0x00F00000);
    EXPECT_EQ(Shown(std::nullopt), Shown(Read(built.bytes))) << "DataOutsideTheSections";
}

// A file cut anywhere, or with any byte of its resource section changed,
// is read within its bytes (the sanitizers watch); cut after the resource,
// the strings are all there.
TEST(VersionResourceDamaged, EveryCutAndEveryChangedByteStaysInTheFile) {
    BuiltPe built = BuildPe(PlainBindingDll());
    const uint32_t section = AddResources(built, VersionTree(VersionInfo(ProjectVersion(u"1.0.0")))).start;
    // The intact copy from which the cuts and the changed files below are made.
    const std::vector<uint8_t> whole = built.bytes;
    const std::string expected = Shown(StringsOf("1.0.0", "1.0.0", "Quilm6283 Probe", std::nullopt));
    // Runs up to and including the full size, so the last round reads the whole file.
    for (size_t size = 0; size <= whole.size(); ++size) {
        // Its own allocation, so that a read past the cut is one past the block.
        std::unique_ptr<uint8_t[]> cut(new uint8_t[size == 0 ? 1 : size]);
        // For size 0 one byte is allocated, so the pointer isn't null, but nothing is copied and
        // the reader is still told the size is 0.
        if (size != 0) std::memcpy(cut.get(), whole.data(), size);
        const pe::Bytes file{cut.get(), size};
        const pe::ReadResult read = pe::ReadImage(file);
        // Called even when ReadImage reported a problem, so the reader has to cope with an image
        // that is only partly filled in.
        const Strings strings = pe::ReadVersionStrings(file, read.image);
        // Shorter files are only read, with no claim about their strings; a bad access would show
        // under the sanitizers.
        if (size == whole.size()) {
            EXPECT_EQ(expected, Shown(strings));
        }
    }
    // Starts at the resource section, since the bytes before it belong to the headers and other
    // sections.
    for (uint32_t at = section; at < whole.size(); ++at) {
        // The values make counts, lengths and offsets zero, small or very large; 0x80 in the top
        // byte of an entry's offset also sets its subdirectory bit.
        for (uint8_t value : {uint8_t{0x00}, uint8_t{0x03}, uint8_t{0x80}, uint8_t{0xFF}}) {
            // A fresh copy each time, so that exactly one byte is replaced. The result is thrown
            // away: the strings may rightly differ or be missing.
            std::vector<uint8_t> changed = whole;
            changed[at] = value;
            const pe::Bytes file{changed.data(), changed.size()};
            (void)pe::ReadVersionStrings(file, pe::ReadImage(file).image);
        }
    }
}

// ---- Identity of a file, and the `library` object -----------------------------

TEST(IdentifyFile, SizeHashAndVersionOfTheBytes) {
    const std::string text = "text";
    // Size and hash need only the bytes, so they are expected even where no image can be read; the
    // version strings do need the image.
    const pe::Bytes notAnImage{BytesOf(text), text.size()};
    const check::FileIdentity plain = check::IdentifyFile(notAnImage, pe::ReadImage(notAnImage));
    // Compared as an optional, so a missing size fails the check instead of being dereferenced.
    EXPECT_EQ(std::optional<uint64_t>(4), plain.size);
    // As `printf text | sha256sum` gives it.
    EXPECT_EQ(std::optional<std::string>("982d9e3eb996f559e633f4d194def3761d909f5a3b647d1a851fead67c32c9d1"),
              plain.sha256);
    EXPECT_EQ(Shown(std::nullopt), Shown(plain.version));

    const BuiltPe built = DllWithVersion(ProjectVersion(u"1.0.0"));
    const pe::Bytes image{built.bytes.data(), built.bytes.size()};
    const check::FileIdentity identity = check::IdentifyFile(image, pe::ReadImage(image));
    EXPECT_EQ(std::optional<uint64_t>(built.bytes.size()), identity.size);
    EXPECT_EQ(Shown(StringsOf("1.0.0", "1.0.0", "Quilm6283 Probe", std::nullopt)), Shown(identity.version));
}

// Puts fixed values in place of those that depend on how the test's image is built, so that the
// JSON below can be written out literally. Works on its own copy of the facts.
check::LibraryFacts LinkedAt(check::LibraryFacts facts, uint32_t seconds) {
    facts.image.image.timeDateStamp = seconds;
    facts.identity.size = 123904;
    facts.identity.sha256 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    return facts;
}

TEST(LibraryIdentityJson, EveryMemberOfEachKindOfFile) {
    // A function for each row, so that its facts are made only when the loop gets there. Row
    // "WithoutAVersionResource" has a time stamp of 0, which must appear as 0 with its date: null
    // is for files without an image.
    const struct {
        const char* name;
        check::LibraryFacts (*facts)();
        const char* json;
    } rows[] = {
        {"WithTheProjectsVersion",
         [] { return LinkedAt(FactsOfFile(DllWithVersion(ProjectVersion(u"1.0.0")).bytes), 1600000000); },
         R"j({"path": "C:\\Probe\\Quilm6283.dll", "size": 123904,
              "sha256": "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
              "time_stamp": 1600000000, "time_stamp_utc": "2020-09-13T12:26:40Z", "machine": 332,
              "machine_name": "x86", "file_version": "1.0.0", "product_version": "1.0.0",
              "product_name": "Quilm6283 Probe", "company": null})j"},
        {"WithoutAVersionResource", [] { return LinkedAt(UsableFacts(), 0); },
         R"j({"path": "C:\\Probe\\Quilm6283.dll", "size": 123904,
              "sha256": "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
              "time_stamp": 0, "time_stamp_utc": "1970-01-01T00:00:00Z", "machine": 332, "machine_name": "x86",
              "file_version": null, "product_version": null, "product_name": null, "company": null})j"},
        {"OfAnotherMachine",
         [] {
             PeSpec layout = PlainBindingDll();
             // 0x1234 is 4660. A machine without a known name keeps its number and gets a null
             // name; the x86 rows show 332, which is 0x14C.
             layout.machine = 0x1234;
             return LinkedAt(UsableFacts(layout), 4294967295u);
         },
         R"j({"path": "C:\\Probe\\Quilm6283.dll", "size": 123904,
              "sha256": "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
              "time_stamp": 4294967295, "time_stamp_utc": "2106-02-07T06:28:15Z", "machine": 4660,
              "machine_name": null, "file_version": null, "product_version": null, "product_name": null,
              "company": null})j"},
        {"NoImage", [] { return FactsOfFile({'t', 'e', 'x', 't'}); },
         R"j({"path": "C:\\Probe\\Quilm6283.dll", "size": 4,
              "sha256": "982d9e3eb996f559e633f4d194def3761d909f5a3b647d1a851fead67c32c9d1",
              "time_stamp": null, "time_stamp_utc": null, "machine": null, "machine_name": null,
              "file_version": null, "product_version": null, "product_name": null, "company": null})j"},
        {"AFolder",
         [] {
             // Filled in by hand because there are no bytes to identify. The path is set, so it
             // appears while size, hash and the image's members are null.
             check::LibraryFacts facts;
             facts.lookedFor = kLibraryPath;
             facts.path = kLibraryPath;
             facts.folder = true;
             return facts;
         },
         R"j({"path": "C:\\Probe\\Quilm6283.dll", "size": null, "sha256": null, "time_stamp": null,
              "time_stamp_utc": null, "machine": null, "machine_name": null, "file_version": null,
              "product_version": null, "product_name": null, "company": null})j"},
        {"NotFound",
         [] {
             // Only the place looked in is set. The expected path is null, so lookedFor must not
             // be reported as the path of a file.
             check::LibraryFacts facts;
             facts.lookedFor = kLibraryPath;
             return facts;
         },
         R"j({"path": null, "size": null, "sha256": null, "time_stamp": null, "time_stamp_utc": null,
              "machine": null, "machine_name": null, "file_version": null, "product_version": null,
              "product_name": null, "company": null})j"},
    };
    // Parsing and dumping the expected text removes its own layout. ordered_json keeps the members
    // as they were inserted, so a changed order fails as well as a changed value.
    for (const auto& row : rows)
        EXPECT_EQ(ordered_json::parse(row.json).dump(2), check::LibraryIdentityJson(row.facts()).dump(2)) << row.name;
}

}  // namespace
