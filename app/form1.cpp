/*
 * Builds the main window from its layout tables and runs the probe from the constructor, with the
 * form itself passed as the view whose SetText puts results into the labels and status bar.
 */
#include "app/form1.h"

#include "app/form1_layout.h"
#include "probe/containment.h"
#include "ui/application.h"

TForm1::TForm1(ui::Application& application)
    : ui::Form(application, app::kForm1Layout),
      StatusBar1(*this, app::kStatusBar1Layout),
      Label1(*this, app::kForm1Labels[0]),
      Label2(*this, app::kForm1Labels[1]),
      Label3(*this, app::kForm1Labels[2]),
      Label4(*this, app::kForm1Labels[3]),
      Label5(*this, app::kForm1Labels[4]),
      Label6(*this, app::kForm1Labels[5]),
      Label7(*this, app::kForm1Labels[6]),
      Label8(*this, app::kForm1Labels[7]),
      Label9(*this, app::kForm1Labels[8]),
      Label10(*this, app::kForm1Labels[9]),
      Label11(*this, app::kForm1Labels[10]),
      Label12(*this, app::kForm1Labels[11]) {
    // Belongs in the constructor body: by then the status bar and all twelve labels exist for
    // SetText to write to.
    RunCreationEvent([this] { FormCreate(); });
}

void TForm1::FormCreate() {
    // Returned or thrown, the probe has ended.
    struct Ended {
        // Declared ahead of the ProbeSequence call, so unwinding from an exception there runs it
        // too.
        ~Ended() { probe::ProbeEnded(); }
    } ended;
    probe::ProbeSequence(*this, OwnerApplication().DecimalSeparator());
}

// Value labels sit six after their captions: Ain0 goes to Label9, level with its caption Label3 at
// top 80. A field outside the cases changes nothing.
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
