/*
 * Scales the font by resolution, but positions and sizes by the text height measured in the
 * resulting font.
 */
#include "ui/scaling.h"

#include <windows.h>

namespace ui {

int LoadFontHeight(int designFontHeight, int pixelsPerInch) {
    const int systemDefaultHeight = -MulDiv(8, pixelsPerInch, 72);
    // At 120 pixels per inch -11 becomes -14, while -13, the system default there, stays.
    if (designFontHeight != systemDefaultHeight && pixelsPerInch != kDesignPixelsPerInch &&
        pixelsPerInch > 0)
        return MulDiv(designFontHeight, pixelsPerInch, kDesignPixelsPerInch);
    return designFontHeight;
}

int LayoutScale::Apply(int designValue) const {
    if (numerator == denominator || denominator == 0) return designValue;
    // With a measured height of 16, 100 becomes 123.
    return MulDiv(designValue, numerator, denominator);
}

LayoutScale LayoutScaleFor(int measuredTextHeight) {
    LayoutScale scale;
    if (measuredTextHeight > 0) scale.numerator = measuredTextHeight;
    return scale;
}

}  // namespace ui
