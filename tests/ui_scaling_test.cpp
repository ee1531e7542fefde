// The form at the prefix's resolution (run at 96, 120 and 144 pixels per
// inch): font height and layout as the scaling rule gives them from the
// measured height of "0".
#include <windows.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include "ui/scaling.h"
#include "tests/ui_test_form.h"
#include "tests/window_design.h"

using uitest::ClientRect;
using uitest::Rect;
using uitest::TestForm;
using uitest::TextMeasure;
using uitest::kCaptionDesign;
using uitest::kValueDesign;

namespace {

int PixelsPerInch() {
    HDC screen = GetDC(nullptr);
    const int ppi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return ppi;
}

}  // namespace

TEST(UiScaling, ScalingFollowsPrefixResolution) {
    ui::Application application;
    const int ppi = PixelsPerInch();
    if (const char* wanted = std::getenv("QPROBE_DPI")) {
        EXPECT_EQ(std::atoi(wanted), ppi);  // the system does not scale behind our back
    }

    TestForm form(application);
    LOGFONTA font = {};
    GetObjectA(form.Font(), sizeof font, &font);
    const int fontHeight = ui::LoadFontHeight(tests::kFontHeight, ppi);
    EXPECT_EQ(fontHeight, static_cast<int>(font.lfHeight));

    // The height of "0" in a font made independently with that height.
    HFONT reference = CreateFontA(fontHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                  DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                  DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, tests::kFontFace);
    int digitHeight = 0;
    {
        const TextMeasure measure(reference);
        digitHeight = measure.Extent("0").cy;
    }
    DeleteObject(reference);
    std::printf("  %d ppi: font height %d, height of \"0\" %d\n", ppi, fontHeight, digitHeight);
    if (ppi == 96) {
        EXPECT_EQ(13, digitHeight);  // at 96 ppi nothing is scaled
    }

    auto scaled = [digitHeight](int value) { return MulDiv(value, digitHeight, 13); };
    const RECT client = ClientRect(form.Handle());
    EXPECT_EQ(Rect(0, 0, scaled(tests::kClientWidth), scaled(tests::kClientHeight)), client);
    const RECT value = form.Value.BoundsInForm();
    EXPECT_EQ(scaled(kValueDesign.left), static_cast<int>(value.left));
    EXPECT_EQ(scaled(kValueDesign.top), static_cast<int>(value.top));
    const RECT caption = form.Caption.BoundsInForm();
    EXPECT_EQ(scaled(kCaptionDesign.left), static_cast<int>(caption.left));
    EXPECT_EQ(scaled(kCaptionDesign.top), static_cast<int>(caption.top));
    const int bar = scaled(tests::kStatusBar.height);
    EXPECT_EQ(Rect(0, client.bottom - bar, client.right, bar), form.StatusBar1.BoundsInForm());
}
