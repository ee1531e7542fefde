// A status bar with one panel across its full width, docked at the bottom of
// its form.
#pragma once

#include <string>

#include "ui/control.h"

namespace ui {

struct StatusBarLayout {
    int id;
    int height;  // design pixels; the bar spans the client width at the bottom
};

class StatusBar : public Control {
public:
    // The common-controls status bar, without size grip, in its own default
    // font, with one left-aligned panel with the default lowered border.
    StatusBar(Form& form, const StatusBarLayout& layout);

    // The panel's text up to its first NUL, cut at the bar's right edge.
    void SetPanelText(const std::string& text);
    std::string PanelText() const;

private:
    void ParentResized(int clientWidth, int clientHeight) override;
    void SetSinglePanel(int width);

    int height_;
};

}  // namespace ui
