// The real program end to end at more pixels per inch than 96: the layout is
// scaled by h/13, h being the height of "0" in the window's font.
#include <utility>

#include "tests/e2e_support.h"

using e2e::Scenario;
using e2e::Seen;

TEST(Dpi, LayoutScalesByTheFontsDigitHeight) {
    HDC screen = GetDC(nullptr);
    const int ppi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    ASSERT_NE(96, ppi) << "the prefix gives " << ppi << " pixels per inch";
    Seen seen(Scenario{"dpi", "text.0 = OK\n"});
    e2e::CheckRanAndClosed("dpi", seen);
    const uireader::Window& w = seen.window();
    EXPECT_NE(std::make_pair(489, 217), std::make_pair(w.clientWidth, w.clientHeight)) << "client width and height";

    // The heights h for which the client height is 217 scaled; the width
    // must follow the same h.
    std::vector<int> candidates;
    for (int h = 1; h <= 100; ++h)
        if (MulDiv(217, h, 13) == w.clientHeight && MulDiv(489, h, 13) == w.clientWidth) candidates.push_back(h);
    ASSERT_EQ(size_t(1), candidates.size());
    const int h = candidates[0];
    // The same font measured here has that height of "0".
    EXPECT_EQ(e2e::FormZeroHeight(), h);

    for (const e2e::LabelDesign& design : e2e::kLabelDesign) {
        const uireader::Control* label = seen.Control(design.id);
        std::string name = "Label" + std::to_string(design.id);
        EXPECT_NE(nullptr, label) << name;
        if (!label) continue;
        EXPECT_EQ(MulDiv(design.left, h, 13), label->rect.left) << name;
        EXPECT_EQ(MulDiv(design.top, h, 13), label->rect.top) << name;
        // Labels size themselves to their text in the scaled font.
        SIZE extent = e2e::FormTextExtent(label->text);
        EXPECT_EQ(int(extent.cx), label->rect.width) << name;
        EXPECT_EQ(int(extent.cy), label->rect.height) << name;
    }
    const uireader::Control* bar = seen.Control(e2e::kStatusBar1);
    EXPECT_TRUE(bar);
    if (bar) {
        int height = MulDiv(19, h, 13);
        EXPECT_EQ((uireader::Box{0, w.clientHeight - height, w.clientWidth, height}), bar->rect);
        EXPECT_EQ(size_t(1), bar->parts.size());
        if (bar->parts.size() == 1) {
            EXPECT_EQ(w.clientWidth, bar->parts[0].rect.right());
        }
    }
    EXPECT_EQ(std::string("Status komunikace: 0 - OK"), seen.StatusLine());
}
