// The real program end to end when the library faults inside a call: the
// message box comes first, then the window with what the probe had written.
#include "e2e_support.h"

using e2e::Scenario;
using e2e::Seen;

TEST(Fault, FaultInsideTheLibraryShowsAMessageBoxThenTheWindow) {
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
            EXPECT_EQ(std::string("Quilm6283probe"), box.caption) << kind;
            EXPECT_EQ(std::string("stop"), box.icon) << kind;
            EXPECT_EQ(true, box.buttons == std::vector<std::string>({"OK"})) << kind;
            EXPECT_EQ(false, box.mainWindowVisible) << kind;
            EXPECT_EQ(true, box.text.size() > 1 && box.text.back() == '.') << kind;
        }
        std::vector<std::string> values = e2e::ValueTexts(seen);
        EXPECT_EQ(true, values == std::vector<std::string>({"2.05", "TESTMOD1v.0300", "12.345000", "-", "-", "-"})) << kind;
        // The probe never reached its status line.
        EXPECT_EQ(std::string(), seen.StatusLine()) << kind;
        EXPECT_EQ(true, seen.window().visible) << kind;
    }
}
