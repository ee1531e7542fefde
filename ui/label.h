// A label: a single-line static text control that sizes itself to its text.
#pragma once

#include <string>

#include "ui/color.h"
#include "ui/control.h"

namespace ui {

struct LabelLayout {
    int id;
    int left;  // design pixels
    int top;
    int width;
    int height;
    const char* textUtf8;
    Color fontColor;
};

class Label : public Control {
public:
    // Creates the label with the form's font and its text converted to the
    // ANSI code page, sized to that text.
    Label(Form& form, const LabelLayout& layout);

    // The text up to its first NUL. "&" underlines the next character and
    // "&&" shows one "&". The label then takes the extent of the text on one
    // line, its left and top edges fixed.
    void SetText(const std::string& text);
    std::string Text() const;

private:
    HBRUSH ControlColor(HDC dc) override;
    // Takes the extent of `text`, the window's text, on one line.
    void AutoSize(const char* text);

    Color fontColor_;
};

}  // namespace ui
