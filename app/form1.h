// The main window: the probe's captions, value labels and status line.
#pragma once

#include <string>

#include "probe/probe.h"
#include "ui/form.h"
#include "ui/label.h"
#include "ui/status_bar.h"

namespace ui {
class Application;
}

class TForm1 : public ui::Form, private probe::ProbeView {
public:
    // Builds the window from its layout, hidden, and runs FormCreate.
    explicit TForm1(ui::Application& application);

    ui::StatusBar StatusBar1;
    ui::Label Label1;
    ui::Label Label2;
    ui::Label Label3;
    ui::Label Label4;
    ui::Label Label5;
    ui::Label Label6;
    ui::Label Label7;
    ui::Label Label8;
    ui::Label Label9;
    ui::Label Label10;
    ui::Label Label11;
    ui::Label Label12;

    void FormCreate();

private:
    void SetText(probe::ProbeField field, const std::string& text) override;
};
