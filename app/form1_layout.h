// The main window's design at 96 pixels per inch: the form, its status bar
// and its twelve labels, as TForm1 builds them. Data only, for the program
// and for the benchmark that does the same work in plain Win32.
#pragma once

#include "probe/fields.h"
#include "ui/color.h"
#include "ui/form.h"
#include "ui/label.h"
#include "ui/status_bar.h"

namespace app {

inline constexpr ui::FormLayout kForm1Layout = {
    "TForm1", u8"Příklad použití knihovny Quilm6283.dll", 489, 217, "MS Sans Serif", -11,
};

inline constexpr ui::StatusBarLayout kStatusBar1Layout = {100, 19};

inline constexpr ui::Color kWindowText = ui::Color::System(COLOR_WINDOWTEXT);
inline constexpr ui::Color kBlack = ui::Color::Rgb(0, 0, 0);
inline constexpr ui::Color kBlue = ui::Color::Rgb(0, 0, 255);

// Label1 to Label12: id, left, top, width, height, text, font colour.
// Label1 to Label6 hold the fields' captions, Label7 to Label12 their
// values, in field order; labels size themselves to their text.
inline constexpr ui::LabelLayout kForm1Labels[12] = {
    {1, 56, 32, 73, 13, probe::FieldCaption(probe::ProbeField::LibraryVersion), kWindowText},
    {2, 56, 56, 93, 13, probe::FieldCaption(probe::ProbeField::ModuleIdentity), kBlack},
    {3, 56, 80, 106, 13, probe::FieldCaption(probe::ProbeField::Ain0), kWindowText},
    {4, 56, 104, 56, 13, probe::FieldCaption(probe::ProbeField::Cnt0), kWindowText},
    {5, 56, 128, 134, 13, probe::FieldCaption(probe::ProbeField::Din), kWindowText},
    {6, 56, 152, 163, 13, probe::FieldCaption(probe::ProbeField::Dout), kWindowText},
    {7, 256, 32, 32, 13, "Label7", kBlue},
    {8, 256, 56, 32, 13, "Label8", kBlue},
    {9, 256, 80, 32, 13, "Label9", kBlue},
    {10, 256, 104, 38, 13, "Label10", kBlue},
    {11, 256, 128, 38, 13, "Label11", kBlue},
    {12, 256, 152, 38, 13, "Label12", kBlue},
};

}  // namespace app
