/*
 * Turns 0x00RRGGBB pixels into a complete PNG held in memory. EncodePng lays out the rows as RGB
 * bytes, deflates them into one zlib stream and has PutChunk frame header, data and end marker in
 * that order. PutChunk writes its length and checksum through PutBigEndian.
 */
#include "tools/uireader/png.h"

#include <zlib.h>

namespace uireader {

static void PutBigEndian(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value >> 24));
    out.push_back(static_cast<uint8_t>(value >> 16));
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

static void PutChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& body) {
    PutBigEndian(out, static_cast<uint32_t>(body.size()));
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    // The checksum covers type and body but not the length, so `start` is taken after the length
    // is written.
    PutBigEndian(out, static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

std::vector<uint8_t> EncodePng(int width, int height, const std::vector<uint32_t>& pixels) {
    // Non-positive sizes go first: cast to size_t, a negative one would become huge.
    if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * height) return {};

    // Filter "none" on every row: on window captures, large areas of one
    // colour, it compresses better than the predicting filters.
    std::vector<uint8_t> raw;
    // One filter byte a row plus three per pixel: 2 x 3 pixels take 3 * (1 + 6) = 21 bytes.
    raw.reserve(static_cast<size_t>(height) * (1 + 3 * static_cast<size_t>(width)));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        for (int x = 0; x < width; ++x) {
            uint32_t rgb = pixels[static_cast<size_t>(y) * width + x];
            raw.push_back(static_cast<uint8_t>(rgb >> 16));
            raw.push_back(static_cast<uint8_t>(rgb >> 8));
            raw.push_back(static_cast<uint8_t>(rgb));
        }
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    // `packedSize` goes in as the buffer's capacity and comes back as the bytes written, hence the
    // resize afterwards.
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) != Z_OK)
        return {};
    packed.resize(packedSize);

    std::vector<uint8_t> header;
    PutBigEndian(header, static_cast<uint32_t>(width));
    PutBigEndian(header, static_cast<uint32_t>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, adaptive filtering, no interlace

    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", packed);
    PutChunk(png, "IEND", {});
    return png;
}

}  // namespace uireader
