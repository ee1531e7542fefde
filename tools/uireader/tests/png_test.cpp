// The PNG encoder against known check values and an independent reading of
// its stored blocks; the colour counting of captures.
#include <cstring>

#include <gtest/gtest.h>
#include "png.h"
#include "reader.h"

using uireader::Adler32;
using uireader::Crc32;

static const uint8_t* Bytes(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

static uint32_t BigEndianAt(const std::vector<uint8_t>& data, size_t at) {
    return (uint32_t(data[at]) << 24) | (uint32_t(data[at + 1]) << 16) | (uint32_t(data[at + 2]) << 8) | data[at + 3];
}

// Reads a zlib stream made of stored blocks; sets `ok` false on any defect.
static std::vector<uint8_t> ReadStored(const std::vector<uint8_t>& z, bool& ok) {
    std::vector<uint8_t> out;
    ok = z.size() >= 6 && (z[0] * 256 + z[1]) % 31 == 0 && (z[0] & 0x0F) == 8 && !(z[1] & 0x20);
    size_t at = 2;
    bool last = false;
    while (ok && !last) {
        if (at + 5 > z.size()) {
            ok = false;
            break;
        }
        last = z[at] & 1;
        ok = (z[at] & 6) == 0;  // stored
        size_t length = z[at + 1] | (z[at + 2] << 8);
        size_t inverse = z[at + 3] | (z[at + 4] << 8);
        ok = ok && (length ^ 0xFFFF) == inverse && at + 5 + length <= z.size();
        if (ok) out.insert(out.end(), z.begin() + at + 5, z.begin() + at + 5 + length);
        at += 5 + length;
    }
    ok = ok && at + 4 == z.size() && BigEndianAt(z, at) == Adler32(out.data(), out.size());
    return out;
}

TEST(Png, Crc32MatchesTheStandardCheckValue) {
    EXPECT_EQ(0xCBF43926u, Crc32(Bytes("123456789"), 9));
    EXPECT_EQ(0u, Crc32(nullptr, 0));
    // Continuing a CRC over a second piece gives the CRC of the whole.
    EXPECT_EQ(0xCBF43926u, Crc32(Bytes("6789"), 4, Crc32(Bytes("12345"), 5)));
}

TEST(Png, Adler32MatchesKnownValues) {
    EXPECT_EQ(0x11E60398u, Adler32(Bytes("Wikipedia"), 9));
    EXPECT_EQ(1u, Adler32(nullptr, 0));
    // Large enough for both sums to wrap modulo 65521.
    std::vector<uint8_t> ff(100000, 0xFF);
    uint32_t a = 1, b = 0;
    for (uint8_t value : ff) {
        a = (a + value) % 65521;
        b = (b + a) % 65521;
    }
    EXPECT_EQ((b << 16) | a, Adler32(ff.data(), ff.size()));
}

TEST(Png, StoredBlocksCarryTheDataWhateverItsLength) {
    for (size_t size : {size_t(0), size_t(1), size_t(65535), size_t(65536), size_t(200000)}) {
        std::vector<uint8_t> data(size);
        for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
        bool ok = false;
        std::vector<uint8_t> back = ReadStored(uireader::ZlibStored(data), ok);
        EXPECT_EQ(true, ok) << std::to_string(size);
        EXPECT_EQ(true, back == data) << std::to_string(size);
    }
}

TEST(Png, PngHoldsHeaderPixelsAndValidChunks) {
    // 3 x 2 pixels, distinct channels so that an order mix-up shows.
    std::vector<uint32_t> pixels = {0x112233, 0x445566, 0x778899, 0xAABBCC, 0xDDEEFF, 0x010203};
    std::vector<uint8_t> png = uireader::EncodePng(3, 2, pixels);
    const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    ASSERT_TRUE(png.size() > 8 && std::memcmp(png.data(), signature, 8) == 0);

    std::vector<std::string> types;
    std::vector<uint8_t> idat;
    size_t at = 8;
    while (at + 12 <= png.size()) {
        uint32_t length = BigEndianAt(png, at);
        ASSERT_TRUE(at + 12 + length <= png.size());
        std::string type(png.begin() + at + 4, png.begin() + at + 8);
        types.push_back(type);
        EXPECT_EQ(BigEndianAt(png, at + 8 + length), Crc32(png.data() + at + 4, 4 + length)) << type;
        if (type == "IHDR") {
            EXPECT_EQ(13u, length);
            EXPECT_EQ(3u, BigEndianAt(png, at + 8));
            EXPECT_EQ(2u, BigEndianAt(png, at + 12));
            std::vector<uint8_t> rest(png.begin() + at + 16, png.begin() + at + 21);
            EXPECT_TRUE(rest == std::vector<uint8_t>({8, 2, 0, 0, 0}));
        }
        if (type == "IDAT") idat.insert(idat.end(), png.begin() + at + 8, png.begin() + at + 8 + length);
        at += 12 + length;
    }
    EXPECT_EQ(png.size(), at);
    EXPECT_TRUE(types == std::vector<std::string>({"IHDR", "IDAT", "IEND"}));

    bool ok = false;
    std::vector<uint8_t> raw = ReadStored(idat, ok);
    EXPECT_TRUE(ok);
    std::vector<uint8_t> expected = {0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99,
                                     0, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x01, 0x02, 0x03};
    EXPECT_TRUE(raw == expected);
}

TEST(Png, PngRefusesPixelsThatDoNotFitTheSize) {
    EXPECT_TRUE(uireader::EncodePng(2, 2, std::vector<uint32_t>(3)).empty());
    EXPECT_TRUE(uireader::EncodePng(0, 0, {}).empty());
    EXPECT_TRUE(uireader::EncodePng(-1, -1, std::vector<uint32_t>(1)).empty());
}

TEST(Png, ColoursAreCountedWithinTheClippedArea) {
    uireader::Image image;
    image.width = 4;
    image.height = 3;
    image.pixels = {1, 1, 1, 9,
                    1, 2, 3, 9,
                    1, 2, 1, 9};
    // Column 3 lies outside the area; the area's overhang is clipped.
    std::vector<uireader::ColourCount> counts = uireader::ColoursIn(image, uireader::Box{-1, 0, 4, 5});
    EXPECT_EQ(size_t(3), counts.size());
    if ((size_t(3)) == (counts.size())) {
        EXPECT_EQ(1u, counts[0].rgb);
        EXPECT_EQ(6, counts[0].count);
        EXPECT_EQ(2u, counts[1].rgb);
        EXPECT_EQ(2, counts[1].count);
        EXPECT_EQ(3u, counts[2].rgb);
    }
    EXPECT_TRUE(uireader::ForegroundColours(image, uireader::Box{0, 0, 4, 3}) == std::vector<uint32_t>({2, 3, 9}));
    EXPECT_TRUE(uireader::ForegroundColours(image, uireader::Box{3, 0, 1, 3}).empty());
    EXPECT_TRUE(uireader::ColoursIn(image, uireader::Box{5, 5, 2, 2}).empty());
}
