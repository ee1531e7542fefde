// A control colour: a system colour, looked up when used, or a fixed RGB.
#pragma once

#include <windows.h>

namespace ui {

class Color {
public:
    static constexpr Color System(int index) { return Color(true, static_cast<DWORD>(index)); }
    static constexpr Color Rgb(BYTE red, BYTE green, BYTE blue) {
        return Color(false, static_cast<DWORD>(red) | (static_cast<DWORD>(green) << 8) |
                                (static_cast<DWORD>(blue) << 16));
    }

    COLORREF Resolve() const {
        return system_ ? GetSysColor(static_cast<int>(value_)) : static_cast<COLORREF>(value_);
    }

private:
    constexpr Color(bool system, DWORD value) : system_(system), value_(value) {}

    bool system_;
    DWORD value_;
};

}  // namespace ui
