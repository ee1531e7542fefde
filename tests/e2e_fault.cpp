// The real program end to end when the library faults inside a call: the
// message box comes first, then the window with what the probe had written.
#include "e2e_support.h"

using e2e::Scenario;
using e2e::Seen;

TEST(FaultInsideTheLibraryShowsAMessageBoxThenTheWindow) {
    for (const char* kind : {"access", "divide"}) {
        Seen seen(Scenario{std::string("fault-") + kind,
                           "version = 205\n"
                           "module_type = TESTMOD1\n"
                           "module_version = 0300\n"
                           "ain0 = 0x39 0x30 0 3\n"
                           "fault.cnt0 = " + std::string(kind) + "\n"});
        e2e::CheckRanAndClosed(kind, seen, 1);
        const uireader::RunResult& r = seen.result();
        if (!r.boxes.empty()) {
            const uireader::MessageBoxSeen& box = r.boxes[0];
            CHECK_EQ_AT(kind, std::string("Quilm6283probe"), box.caption);
            CHECK_EQ_AT(kind, std::string("stop"), box.icon);
            CHECK_EQ_AT(kind, true, box.buttons == std::vector<std::string>({"OK"}));
            CHECK_EQ_AT(kind, false, box.mainWindowVisible);
            CHECK_EQ_AT(kind, true, box.text.size() > 1 && box.text.back() == '.');
        }
        std::vector<std::string> values = e2e::ValueTexts(seen);
        CHECK_EQ_AT(kind, true, values == std::vector<std::string>({"2.05", "TESTMOD1v.0300", "12.345000", "-", "-", "-"}));
        // The probe never reached its status line.
        CHECK_EQ_AT(kind, std::string(), seen.StatusLine());
        CHECK_EQ_AT(kind, true, seen.window().visible);
    }
}

int main(int argc, char** argv) { return check::RunAllTests(argc, argv); }
