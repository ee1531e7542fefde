// Screen capture of a window and the colours found in it.
#include <algorithm>
#include <cstdio>
#include <map>

#include "tools/uireader/internal.h"
#include "tools/uireader/png.h"

namespace uireader {

bool operator==(const Box& a, const Box& b) {
    return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
}

// Paints into a 32-bit DIB and copies its pixels out. A width or height of zero or less, or a
// failed GDI object, gives an image without pixels, which Describe tests for.
Image PaintImage(int width, int height, const std::function<void(HDC)>& paint) {
    Image image;
    if (width <= 0 || height <= 0) return image;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;

    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (memory && bitmap && bits) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        paint(memory);
        // GDI may batch drawing calls, so they are flushed before the bitmap's memory is read
        // directly.
        GdiFlush();
        const uint32_t* pixels = static_cast<const uint32_t*>(bits);
        image.width = width;
        image.height = height;
        image.pixels.assign(pixels, pixels + static_cast<size_t>(width) * height);
        // The top byte of a BI_RGB pixel carries no colour and may hold anything. Clearing it lets
        // captures be compared and colours be counted by RRGGBB alone.
        for (uint32_t& p : image.pixels) p &= 0x00FFFFFF;
        // A bitmap still selected into a DC cannot be deleted, so the old one goes back first.
        SelectObject(memory, old);
    }
    if (bitmap) DeleteObject(bitmap);
    if (memory) DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return image;
}

Image CaptureScreen(const Box& area) {
    return PaintImage(area.width, area.height, [&](HDC dc) {
        HDC screen = GetDC(nullptr);
        BitBlt(dc, 0, 0, area.width, area.height, screen, area.left, area.top, SRCCOPY | CAPTUREBLT);
        ReleaseDC(nullptr, screen);
    });
}

static BOOL CALLBACK NoteUpdate(HWND child, LPARAM param) {
    if (IsWindowVisible(child) && GetUpdateRect(child, nullptr, FALSE)) *reinterpret_cast<bool*>(param) = true;
    return TRUE;
}

static bool HasPendingPaint(HWND window) {
    bool pending = GetUpdateRect(window, nullptr, FALSE) != 0;
    EnumChildWindows(window, NoteUpdate, reinterpret_cast<LPARAM>(&pending));
    return pending;
}

// The first pass compares with an empty image, so a window of some size needs at least two
// captures. At the timeout the latest capture is returned even if it has not settled. The unsigned
// tick difference stays right when the tick count wraps.
Image CaptureWhenPainted(HWND window, DWORD timeoutMs, DWORD pollMs) {
    DWORD start = GetTickCount();
    Image previous;
    for (;;) {
        bool pending = HasPendingPaint(window);
        Image now = CaptureScreen(ScreenRect(window));
        bool settled = !pending && now.width == previous.width && now.height == previous.height &&
                       now.pixels == previous.pixels;
        if (settled || GetTickCount() - start >= timeoutMs) return now;
        previous = std::move(now);
        // Gives the target time to paint and the display time to show it.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, pollMs, QS_ALLINPUT);
    }
}

// Moves a control from client coordinates to the image's, whose origin is the window's top left
// corner. With the client origin at 103,126 and the window at 100,100, a control at 56,32 lands at
// 59,58.
Box ControlInImage(const Window& window, const Control& control) {
    return Box{control.rect.left + window.clientOrigin.x - window.rect.left,
               control.rect.top + window.clientOrigin.y - window.rect.top, control.rect.width,
               control.rect.height};
}

// The area is clipped to the image, so one wholly outside gives an empty list. The map yields
// colours in ascending order and the stable sort keeps that order among equal counts, which makes
// the result repeatable.
std::vector<ColourCount> ColoursIn(const Image& image, const Box& area) {
    int left = std::max(area.left, 0), top = std::max(area.top, 0);
    int right = std::min(area.right(), image.width), bottom = std::min(area.bottom(), image.height);
    std::map<uint32_t, int> counts;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) ++counts[image.at(x, y)];
    std::vector<ColourCount> list;
    for (const auto& entry : counts) list.push_back(ColourCount{entry.first, entry.second});
    std::stable_sort(list.begin(), list.end(),
                     [](const ColourCount& a, const ColourCount& b) { return a.count > b.count; });
    return list;
}

// Leaves out entry 0, the most frequent colour, taken as the background; in a tie that is the
// lower RGB value. The rest are ordered by value, not by count.
std::vector<uint32_t> ForegroundColours(const Image& image, const Box& area) {
    std::vector<ColourCount> counts = ColoursIn(image, area);
    std::vector<uint32_t> colours;
    for (size_t i = 1; i < counts.size(); ++i) colours.push_back(counts[i].rgb);
    std::sort(colours.begin(), colours.end());
    return colours;
}

bool WritePng(const Image& image, const std::wstring& path) {
    std::vector<uint8_t> png = EncodePng(image.width, image.height, image.pixels);
    if (png.empty()) return false;
    FILE* file = _wfopen(path.c_str(), L"wb");
    if (!file) return false;
    bool ok = std::fwrite(png.data(), 1, png.size(), file) == png.size();
    // The file is closed even after a short write, and a failed close counts as failure because
    // buffered bytes may only be written then.
    return std::fclose(file) == 0 && ok;
}

}  // namespace uireader
