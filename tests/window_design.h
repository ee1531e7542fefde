// What the program's main window must look like, as the tests state it:
// written out here, independently of the program's code, for the window
// tests, the form layer's tests and the captions the console tests expect.
// A change to the window's layout or captions in the program that is not
// made here too fails them. Places and sizes are design pixels, at 96 pixels
// per inch, in the client area; texts are UTF-8.
#pragma once

#include <cstddef>

namespace tests {

// The main window: a fixed-border form of this class and title, owned by a
// hidden application window that carries the taskbar button.
inline constexpr char kFormClass[] = "TForm1";
inline constexpr char kFormTitle[] = u8"Příklad použití knihovny Quilm6283.dll";
inline constexpr int kClientWidth = 489;
inline constexpr int kClientHeight = 217;
inline constexpr char kFontFace[] = "MS Sans Serif";
inline constexpr int kFontHeight = -11;  // LOGFONT's lfHeight: the character height
inline constexpr char kApplicationClass[] = "QProbeApplication";
inline constexpr char kApplicationTitle[] = "Quilm6283probe";

// The status bar, docked at the bottom across the client width.
struct BarDesign {
    int id;
    int left, top, width, height;
};
inline constexpr BarDesign kStatusBar = {100, 0, 198, 489, 19};

// A label's text colour: the system's window text colour, black (000000) or
// blue (0000FF).
enum class TextColour { WindowText, Black, Blue };

// A label sizes itself to its text: its width is the text's extent, its
// height that of a line.
struct LabelDesign {
    int id;
    int left, top, height;
    TextColour colour;
    const char* caption;  // nullptr for a value label: the probe writes it
};

// Six fields, each a caption (Label1..Label6) with its value to its right
// (Label7..Label12), in field order.
inline constexpr int kFieldCount = 6;
inline constexpr LabelDesign kLabels[2 * kFieldCount] = {
    {1, 56, 32, 13, TextColour::WindowText, u8"Verze knihovny"},
    {2, 56, 56, 13, TextColour::Black, u8"Typ a verze modulu"},
    {3, 56, 80, 13, TextColour::WindowText, u8"Analogový vstup AIN0"},
    {4, 56, 104, 13, TextColour::WindowText, u8"Čítač CNT0"},
    {5, 56, 128, 13, TextColour::WindowText, u8"Digitální vstupy DIN0-DIN31"},
    {6, 56, 152, 13, TextColour::WindowText, u8"Digitální výstupy DOUT0-DOUT31"},
    {7, 256, 32, 13, TextColour::Blue, nullptr},
    {8, 256, 56, 13, TextColour::Blue, nullptr},
    {9, 256, 80, 13, TextColour::Blue, nullptr},
    {10, 256, 104, 13, TextColour::Blue, nullptr},
    {11, 256, 128, 13, TextColour::Blue, nullptr},
    {12, 256, 152, 13, TextColour::Blue, nullptr},
};

constexpr const LabelDesign& CaptionLabel(int field) { return kLabels[field]; }
constexpr const LabelDesign& ValueLabel(int field) { return kLabels[kFieldCount + field]; }
// The field's caption, as the window shows it and the console program prints it.
constexpr const char* Caption(int field) { return kLabels[field].caption; }

}  // namespace tests
