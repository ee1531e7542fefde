#include "app/form1.h"

#include "probe/fields.h"
#include "ui/application.h"
#include "ui/color.h"

namespace {

const ui::FormLayout kForm1 = {
    "TForm1", u8"Příklad použití knihovny Quilm6283.dll", 489, 217, "MS Sans Serif", -11,
};

const ui::StatusBarLayout kStatusBar1 = {100, 19};

const ui::Color kWindowText = ui::Color::System(COLOR_WINDOWTEXT);
const ui::Color kBlack = ui::Color::Rgb(0, 0, 0);
const ui::Color kBlue = ui::Color::Rgb(0, 0, 255);

// id, left, top, width, height, text, font colour. Label1 to Label6 hold the
// fields' captions, Label7 to Label12 their values, in field order.
const ui::LabelLayout kLabel1 = {1, 56, 32, 73, 13, probe::FieldCaption(probe::ProbeField::LibraryVersion), kWindowText};
const ui::LabelLayout kLabel2 = {2, 56, 56, 93, 13, probe::FieldCaption(probe::ProbeField::ModuleIdentity), kBlack};
const ui::LabelLayout kLabel3 = {3, 56, 80, 106, 13, probe::FieldCaption(probe::ProbeField::Ain0), kWindowText};
const ui::LabelLayout kLabel4 = {4, 56, 104, 56, 13, probe::FieldCaption(probe::ProbeField::Cnt0), kWindowText};
const ui::LabelLayout kLabel5 = {5, 56, 128, 134, 13, probe::FieldCaption(probe::ProbeField::Din), kWindowText};
const ui::LabelLayout kLabel6 = {6, 56, 152, 163, 13, probe::FieldCaption(probe::ProbeField::Dout), kWindowText};
const ui::LabelLayout kLabel7 = {7, 256, 32, 32, 13, "Label7", kBlue};
const ui::LabelLayout kLabel8 = {8, 256, 56, 32, 13, "Label8", kBlue};
const ui::LabelLayout kLabel9 = {9, 256, 80, 32, 13, "Label9", kBlue};
const ui::LabelLayout kLabel10 = {10, 256, 104, 38, 13, "Label10", kBlue};
const ui::LabelLayout kLabel11 = {11, 256, 128, 38, 13, "Label11", kBlue};
const ui::LabelLayout kLabel12 = {12, 256, 152, 38, 13, "Label12", kBlue};

}  // namespace

TForm1::TForm1(ui::Application& application)
    : ui::Form(application, kForm1),
      StatusBar1(*this, kStatusBar1),
      Label1(*this, kLabel1),
      Label2(*this, kLabel2),
      Label3(*this, kLabel3),
      Label4(*this, kLabel4),
      Label5(*this, kLabel5),
      Label6(*this, kLabel6),
      Label7(*this, kLabel7),
      Label8(*this, kLabel8),
      Label9(*this, kLabel9),
      Label10(*this, kLabel10),
      Label11(*this, kLabel11),
      Label12(*this, kLabel12) {
    RunCreationEvent([this] { FormCreate(); });
}

void TForm1::FormCreate() { probe::ProbeSequence(*this, OwnerApplication().DecimalSeparator()); }

void TForm1::SetText(probe::ProbeField field, const std::string& text) {
    switch (field) {
    case probe::ProbeField::LibraryVersion: Label7.SetText(text); break;
    case probe::ProbeField::ModuleIdentity: Label8.SetText(text); break;
    case probe::ProbeField::Ain0: Label9.SetText(text); break;
    case probe::ProbeField::Cnt0: Label10.SetText(text); break;
    case probe::ProbeField::Din: Label11.SetText(text); break;
    case probe::ProbeField::Dout: Label12.SetText(text); break;
    case probe::ProbeField::StatusLine: StatusBar1.SetPanelText(text); break;
    }
}
