// The real program end to end at more pixels per inch than 96: the layout is
// scaled by h/13, h being the height of "0" in the window's font.
#include "e2e_support.h"

using e2e::Scenario;
using e2e::Seen;

TEST(LayoutScalesByTheFontsDigitHeight) {
    HDC screen = GetDC(nullptr);
    const int ppi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    if (!CHECK(ppi != 96)) {
        std::printf("  the prefix gives %d pixels per inch\n", ppi);
        return;
    }
    Seen seen(Scenario{"dpi", "text.0 = OK\n"});
    e2e::CheckRanAndClosed("dpi", seen);
    const uireader::Window& w = seen.window();
    CHECK(w.clientWidth != 489 || w.clientHeight != 217);

    // The heights h for which the client height is 217 scaled; the width
    // must follow the same h.
    std::vector<int> candidates;
    for (int h = 1; h <= 100; ++h)
        if (MulDiv(217, h, 13) == w.clientHeight && MulDiv(489, h, 13) == w.clientWidth) candidates.push_back(h);
    if (!CHECK_EQ(size_t(1), candidates.size())) return;
    const int h = candidates[0];
    // The same font measured here has that height of "0".
    CHECK_EQ(e2e::FormZeroHeight(), h);

    for (const e2e::LabelDesign& design : e2e::kLabelDesign) {
        const uireader::Control* label = seen.Control(design.id);
        std::string name = "Label" + std::to_string(design.id);
        if (!CHECK_EQ_AT(name, true, label != nullptr)) continue;
        CHECK_EQ_AT(name, MulDiv(design.left, h, 13), label->rect.left);
        CHECK_EQ_AT(name, MulDiv(design.top, h, 13), label->rect.top);
        // Labels size themselves to their text in the scaled font.
        SIZE extent = e2e::FormTextExtent(label->text);
        CHECK_EQ_AT(name, int(extent.cx), label->rect.width);
        CHECK_EQ_AT(name, int(extent.cy), label->rect.height);
    }
    const uireader::Control* bar = seen.Control(e2e::kStatusBar1);
    if (CHECK(bar)) {
        int height = MulDiv(19, h, 13);
        CHECK_EQ((uireader::Box{0, w.clientHeight - height, w.clientWidth, height}), bar->rect);
        if (CHECK_EQ(size_t(1), bar->parts.size())) CHECK_EQ(w.clientWidth, bar->parts[0].rect.right());
    }
    CHECK_EQ(std::string("Status komunikace: 0 - OK"), seen.StatusLine());
}

int main(int argc, char** argv) { return check::RunAllTests(argc, argv); }
