// The reader against a fixture window whose contents are known exactly.
#include "reader.h"

#include <commctrl.h>

#include "check.h"

using uireader::Box;
using uireader::RunOptions;
using uireader::RunResult;

static std::string FixturePath() {
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path);
    return folder.substr(0, folder.find_last_of('\\') + 1) + "reader_fixture.exe";
}

static RunResult Run(std::vector<std::string> args, int show = -1, DWORD timeoutMs = 30000, bool capture = false) {
    RunOptions options;
    options.exe = FixturePath();
    options.args = args;
    options.show = show;
    options.timeoutMs = timeoutMs;
    options.capture = capture;
    return uireader::RunAndRead(options);
}

// A system colour as the image holds it, 0xRRGGBB.
static uint32_t SysRgb(int index) {
    COLORREF c = GetSysColor(index);
    return uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c);
}

static void PrintSeen(const RunResult& result) {
    if (!check::FailuresInCurrentTest()) return;
    std::printf("    the reader saw:\n");
    for (const std::string& line : uireader::Describe(result)) std::printf("      %s\n", line.c_str());
}

TEST(ReadsTheWindowItsControlsAndTheExitCode) {
    RunResult r = Run({}, -1, 30000, true);
    CHECK_EQ(std::string(), r.error);
    CHECK(r.boxes.empty());
    CHECK_EQ(std::string("ReaderFixture"), r.window.className);
    CHECK_EQ(std::string("Fixture \xE9"), r.window.title);
    CHECK_EQ(300, r.window.clientWidth);
    CHECK_EQ(120, r.window.clientHeight);
    CHECK(r.window.visible && !r.window.zoomed && !r.window.iconic);
    CHECK(!r.window.hasOwner);
    CHECK_EQ(40, r.window.rect.left);
    CHECK_EQ(30, r.window.rect.top);

    const uireader::Control* label = uireader::FindControl(r.window, 7);
    if (CHECK(label)) {
        CHECK_EQ(std::string("Label7"), label->name);
        CHECK_EQ(std::string("Blue"), label->text);
        CHECK(label->rect == (Box{10, 20, 50, 13}));
        CHECK(label->visible);
        Box inImage = uireader::ControlInImage(r.window, *label);
        CHECK(uireader::ForegroundColours(r.image, inImage) == std::vector<uint32_t>({0x0000FF}));
        CHECK_EQ(SysRgb(COLOR_BTNFACE), uireader::ColoursIn(r.image, inImage)[0].rgb);
    }
    const uireader::Control* bar = uireader::FindControl(r.window, 100);
    if (CHECK(bar)) {
        CHECK_EQ(std::string("StatusBar1"), bar->name);
        CHECK(bar->isStatusBar);
        CHECK_EQ(std::string("one"), bar->text);
        CHECK_EQ(0, bar->rect.left);
        CHECK_EQ(300, bar->rect.width);
        CHECK_EQ(120, bar->rect.bottom());
        CHECK_EQ(std::string(), bar->partsError);
        if (CHECK_EQ(size_t(2), bar->parts.size())) {
            CHECK_EQ(100, bar->parts[0].rightEdge);
            CHECK_EQ(-1, bar->parts[1].rightEdge);
            CHECK_EQ(std::string("one"), bar->parts[0].text);
            CHECK_EQ(std::string("two"), bar->parts[1].text);
            CHECK_EQ(0u, bar->parts[0].drawType);
            CHECK_EQ(static_cast<unsigned>(SBT_POPOUT), bar->parts[1].drawType);
            CHECK_EQ(100, bar->parts[0].rect.right());
            CHECK_EQ(300, bar->parts[1].rect.right());
            CHECK(bar->parts[1].rect.left >= 100);
        }
    }
    CHECK(r.exited);
    CHECK_EQ(3ul, static_cast<unsigned long>(r.exitCode));
    CHECK(r.peakWorkingSet > 0);
    CHECK(r.msToVisible > 0);
    PrintSeen(r);
}

TEST(AnswersMessageBoxesAndTellsTheirIcons) {
    struct Case {
        const char* arg;
        const char* text;
        const char* icon;
    };
    for (const Case& c : {Case{"stop", "Fixture message.", "stop"}, Case{"exclamation", "Fixture warning.", "exclamation"}}) {
        RunResult r = Run({c.arg});
        CHECK_EQ_AT(c.arg, std::string(), r.error);
        if (CHECK_EQ_AT(c.arg, size_t(1), r.boxes.size())) {
            const uireader::MessageBoxSeen& box = r.boxes[0];
            CHECK_EQ_AT(c.arg, std::string("Fixture box"), box.caption);
            CHECK_EQ_AT(c.arg, std::string(c.text), box.text);
            CHECK_EQ_AT(c.arg, std::string(c.icon), box.icon);
            CHECK_EQ_AT(c.arg, true, box.buttons == std::vector<std::string>({"OK"}));
            CHECK_EQ_AT(c.arg, false, box.mainWindowVisible);
            CHECK_EQ_AT(c.arg, true, box.answered);
        }
        CHECK_EQ_AT(c.arg, std::string("ReaderFixture"), r.window.className);
        CHECK_EQ_AT(c.arg, 3ul, static_cast<unsigned long>(r.exitCode));
        PrintSeen(r);
    }
}

TEST(PassesTheShowCommand) {
    RunResult r = Run({}, SW_SHOWMAXIMIZED);
    CHECK_EQ(std::string(), r.error);
    CHECK(r.window.zoomed);
    CHECK(r.window.clientWidth > 300);
    PrintSeen(r);
}

TEST(ReportsAProcessThatEndsBeforeAnyWindow) {
    RunResult r = Run({"exit-early"});
    CHECK(r.started);
    CHECK(!r.windowFound);
    CHECK(r.exited);
    CHECK_EQ(5ul, static_cast<unsigned long>(r.exitCode));
    CHECK_EQ(std::string("the process ended before a window was visible"), r.error);
    PrintSeen(r);
}

TEST(EndsAProcessThatIgnoresWmClose) {
    RunResult r = Run({"ignore-close"}, -1, 3000);
    CHECK(r.windowFound);
    CHECK(!r.exited);
    CHECK(r.error.find("did not end within 3 s of WM_CLOSE") != std::string::npos);
    // The process is gone all the same.
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, r.pid);
    if (process) {
        CHECK_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(process, 10000));
        CloseHandle(process);
    }
    PrintSeen(r);
}

TEST(ReportsAProgramThatCannotStart) {
    RunOptions options;
    options.exe = FixturePath() + ".missing.exe";
    RunResult r = uireader::RunAndRead(options);
    CHECK(!r.started);
    CHECK(r.error.find("cannot start") == 0);
}

int main(int argc, char** argv) {
    uireader::UseUnmanagedWineWindows();  // Xvfb has no window manager
    return check::RunAllTests(argc, argv);
}
