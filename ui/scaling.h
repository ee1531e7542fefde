// Scaling of a layout designed at 96 pixels per inch with a text height of 13.
#pragma once

namespace ui {

constexpr int kDesignPixelsPerInch = 96;
constexpr int kDesignTextHeight = 13;

// The font height to create for a stored height: when it differs from the
// system's default height at this resolution (8 points, -MulDiv(8, ppi, 72))
// and the resolution is not the design one, MulDiv(height, ppi, 96);
// otherwise the stored height.
int LoadFontHeight(int designFontHeight, int pixelsPerInch);

// Positions and sizes multiplied by measured/design text height, rounded as
// MulDiv rounds. Identity when the measured height of "0" is the design one.
struct LayoutScale {
    int numerator = kDesignTextHeight;
    int denominator = kDesignTextHeight;

    int Apply(int designValue) const;
};

// The scale for the measured height of the character "0" in the form's font.
// A height that is not positive leaves the layout unscaled.
LayoutScale LayoutScaleFor(int measuredTextHeight);

}  // namespace ui
