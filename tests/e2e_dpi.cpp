// The real program end to end at more pixels per inch than 96: the layout is
// scaled by h/13, h being the height of "0" in the window's font.
#include <utility>

#include "tests/e2e_support.h"
#include "tests/window_design.h"

using e2e::LabelName;
using e2e::Scenario;
using e2e::Seen;
using tests::kClientHeight;
using tests::kClientWidth;
using tests::kStatusBar;

TEST(Dpi, LayoutScalesByTheFontsDigitHeight) {
    HDC screen = GetDC(nullptr);
    const int ppi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    ASSERT_NE(96, ppi) << "the prefix gives " << ppi << " pixels per inch";
    Seen seen(Scenario{"dpi", "text.0 = OK\n"});
    e2e::CheckRanAndClosed("dpi", seen);
    const uireader::Window& w = seen.window();
    EXPECT_NE(std::make_pair(kClientWidth, kClientHeight), std::make_pair(w.clientWidth, w.clientHeight))
        << "client width and height";

    // The heights h for which the client height is the design's scaled; the
    // width must follow the same h.
    std::vector<int> candidates;
    for (int h = 1; h <= 100; ++h)
        if (MulDiv(kClientHeight, h, 13) == w.clientHeight && MulDiv(kClientWidth, h, 13) == w.clientWidth)
            candidates.push_back(h);
    ASSERT_EQ(size_t(1), candidates.size());
    const int h = candidates[0];
    // The same font measured here has that height of "0".
    EXPECT_EQ(e2e::FormZeroHeight(), h);

    for (const tests::LabelDesign& design : tests::kLabels) {
        const uireader::Control* label = seen.Control(design.id);
        const std::string name = LabelName(design.id);
        EXPECT_NE(nullptr, label) << name;
        if (!label) continue;
        EXPECT_EQ(MulDiv(design.left, h, 13), label->rect.left) << name;
        EXPECT_EQ(MulDiv(design.top, h, 13), label->rect.top) << name;
        // Labels size themselves to their text in the scaled font.
        SIZE extent = e2e::FormTextExtent(label->text);
        EXPECT_EQ(int(extent.cx), label->rect.width) << name;
        EXPECT_EQ(int(extent.cy), label->rect.height) << name;
    }
    const uireader::Control* bar = seen.Control(kStatusBar.id);
    EXPECT_TRUE(bar);
    if (bar) {
        int height = MulDiv(kStatusBar.height, h, 13);
        EXPECT_EQ((uireader::Box{0, w.clientHeight - height, w.clientWidth, height}), bar->rect);
        EXPECT_EQ(size_t(1), bar->parts.size());
        if (bar->parts.size() == 1) {
            EXPECT_EQ(w.clientWidth, bar->parts[0].rect.right());
        }
    }
    EXPECT_EQ(std::string("Status komunikace: 0 - OK"), seen.StatusLine());
}
