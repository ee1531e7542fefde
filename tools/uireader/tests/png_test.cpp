// The PNG encoder, read back by an independent decoder built on zlib's
// inflate; the colour counting of captures.
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>
#include <zlib.h>

#include "tools/uireader/png.h"
#include "tools/uireader/reader.h"

namespace {

uint32_t BigEndianAt(const std::vector<uint8_t>& data, size_t at) {
    return (uint32_t(data[at]) << 24) | (uint32_t(data[at + 1]) << 16) | (uint32_t(data[at + 2]) << 8) | data[at + 3];
}

struct Decoded {
    std::string error;  // empty when the file is a valid 8-bit RGB PNG
    std::vector<std::string> chunks;
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, rows top-down
};

int Paeth(int a, int b, int c) {
    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Reads chunks and their CRCs, inflates IDAT with zlib and undoes any of
// the five row filters, so it does not depend on the encoder's choices.
Decoded DecodePng(const std::vector<uint8_t>& png) {
    Decoded d;
    const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (png.size() < 8 || std::memcmp(png.data(), signature, 8) != 0) return d.error = "no signature", d;
    std::vector<uint8_t> idat;
    size_t at = 8;
    while (at + 12 <= png.size()) {
        uint32_t length = BigEndianAt(png, at);
        if (at + 12 + length > png.size()) return d.error = "chunk overruns the file", d;
        std::string type(png.begin() + at + 4, png.begin() + at + 8);
        d.chunks.push_back(type);
        if (BigEndianAt(png, at + 8 + length) != crc32(0, png.data() + at + 4, 4 + length))
            return d.error = "bad CRC in " + type, d;
        if (type == "IHDR") {
            if (length != 13) return d.error = "IHDR of " + std::to_string(length) + " bytes", d;
            d.width = static_cast<int>(BigEndianAt(png, at + 8));
            d.height = static_cast<int>(BigEndianAt(png, at + 12));
            if (std::vector<uint8_t>(png.begin() + at + 16, png.begin() + at + 21) != std::vector<uint8_t>({8, 2, 0, 0, 0}))
                return d.error = "not 8-bit RGB, deflate, no interlace", d;
        }
        if (type == "IDAT") idat.insert(idat.end(), png.begin() + at + 8, png.begin() + at + 8 + length);
        at += 12 + length;
    }
    if (at != png.size()) return d.error = "bytes after the last chunk", d;
    if (d.width <= 0 || d.height <= 0) return d.error = "no size", d;

    const size_t stride = 3 * static_cast<size_t>(d.width);
    std::vector<uint8_t> raw((stride + 1) * d.height + 1);  // one spare byte shows data beyond the rows
    uLongf rawSize = static_cast<uLongf>(raw.size());
    if (uncompress(raw.data(), &rawSize, idat.data(), static_cast<uLong>(idat.size())) != Z_OK)
        return d.error = "IDAT does not inflate", d;
    if (rawSize != raw.size() - 1) return d.error = "IDAT holds " + std::to_string(rawSize) + " bytes", d;

    std::vector<uint8_t> previous(stride, 0), row(stride);
    for (int y = 0; y < d.height; ++y) {
        const uint8_t* line = raw.data() + y * (stride + 1);
        const int filter = line[0];
        if (filter > 4) return d.error = "filter " + std::to_string(filter), d;
        for (size_t x = 0; x < stride; ++x) {
            int a = x >= 3 ? row[x - 3] : 0, b = previous[x], c = x >= 3 ? previous[x - 3] : 0;
            int predicted = filter == 0 ? 0 : filter == 1 ? a : filter == 2 ? b : filter == 3 ? (a + b) / 2 : Paeth(a, b, c);
            row[x] = static_cast<uint8_t>(line[1 + x] + predicted);
        }
        for (int x = 0; x < d.width; ++x)
            d.pixels.push_back(uint32_t(row[3 * x]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x + 2]);
        previous = row;
    }
    return d;
}

}  // namespace

TEST(Png, SmallImageDecodesToItsPixels) {
    // 3 x 2 pixels, distinct channels so that an order mix-up shows.
    const std::vector<uint32_t> pixels = {0x112233, 0x445566, 0x778899, 0xAABBCC, 0xDDEEFF, 0x010203};
    Decoded d = DecodePng(uireader::EncodePng(3, 2, pixels));
    ASSERT_EQ("", d.error);
    EXPECT_EQ(std::vector<std::string>({"IHDR", "IDAT", "IEND"}), d.chunks);
    EXPECT_EQ(3, d.width);
    EXPECT_EQ(2, d.height);
    EXPECT_EQ(pixels, d.pixels);
}

TEST(Png, WindowSizedCaptureIsCompressedAndExact) {
    // A capture's look: one background colour, a frame, a few lines of text
    // and an area of noise, at the size of the program's window.
    const int width = 495, height = 242;
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, 0xF5F5F5);
    uint32_t noise = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t& p = pixels[static_cast<size_t>(y) * width + x];
            if (x == 0 || y == 0 || x == width - 1 || y == height - 1) p = 0x404040;
            else if (y % 24 < 13 && x > 56 && x < 300 && (x * 7 + y) % 5 == 0) p = 0x0000FF;
            else if (y > 200 && x > 400) p = (noise = noise * 1103515245u + 12345u) >> 8 & 0xFFFFFF;
        }
    std::vector<uint8_t> png = uireader::EncodePng(width, height, pixels);
    Decoded d = DecodePng(png);
    ASSERT_EQ("", d.error);
    EXPECT_EQ(width, d.width);
    EXPECT_EQ(height, d.height);
    EXPECT_EQ(pixels, d.pixels);
    // Uncompressed, the pixel data alone is 3 bytes a pixel (359 370 bytes).
    EXPECT_LT(png.size(), size_t(width) * height * 3 / 4) << png.size() << " bytes";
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
    if (counts.size() == 3) {
        EXPECT_EQ(1u, counts[0].rgb);
        EXPECT_EQ(6, counts[0].count);
        EXPECT_EQ(2u, counts[1].rgb);
        EXPECT_EQ(2, counts[1].count);
        EXPECT_EQ(3u, counts[2].rgb);
    }
    EXPECT_EQ(std::vector<uint32_t>({2, 3, 9}), uireader::ForegroundColours(image, uireader::Box{0, 0, 4, 3}));
    EXPECT_EQ(std::vector<uint32_t>(), uireader::ForegroundColours(image, uireader::Box{3, 0, 1, 3}));
    EXPECT_TRUE(uireader::ColoursIn(image, uireader::Box{5, 5, 2, 2}).empty());
}
