// The reader's findings as readable lines.
#include <cstdarg>
#include <cstdio>

#include "tools/uireader/internal.h"
#include "win/code_page.h"

namespace uireader {

// The first control with the ID wins when several share it. The pointer leads into
// window.controls, so it is good only while that vector lives and is not changed.
const Control* FindControl(const Window& window, int id) {
    for (const Control& control : window.controls)
        if (control.id == id) return &control;
    return nullptr;
}

// Escapes quotes, backslashes and control characters so that each text stays on one line: a tab
// becomes \x09, and a"b becomes "a\"b".
std::string Quote(const std::string& text) {
    std::string out = "\"";
    // Taken as unsigned, so that bytes from 0x80 up do not turn negative and get escaped as
    // control characters.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);  // code-page bytes as they are
        }
    }
    return out + "\"";
}

// The attribute lets the compiler check the arguments, from the second on, against the format in
// the first.
static std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Cuts its result at 511 bytes. The callers therefore pass it only numbers and short fixed words,
// and join window texts of unknown length on outside it.
static std::string Format(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

std::string Place(const Box& box) {
    return Format("at %d,%d size %dx%d", box.left, box.top, box.width, box.height);
}

static const char* YesNo(bool value) { return value ? "yes" : "no"; }

// Each colour brings its own leading space, so the list can follow a word directly: "colours
// 0000FF FFFFFF", or "colours none" when the area holds a single colour.
static std::string ColourList(const std::vector<uint32_t>& colours) {
    std::string out;
    for (uint32_t rgb : colours) out += Format(" %06X", static_cast<unsigned>(rgb));
    return out.empty() ? " none" : out;
}

static std::string StateLine(const WindowState& s) {
    return Quote(s.className) +
           Format(" visible %s iconic %s zoomed %s ", YesNo(s.visible), YesNo(s.iconic), YesNo(s.zoomed)) +
           Place(s.rect) + Format(" placement show %u normal ", s.showCmd) + Place(s.normalRect);
}

// Tells whatever the run got to, in order: start, message boxes, window, steps, end, error. A run
// that stopped early still gives the lines up to that point. Window texts stay in the code page
// while the lines are built and are converted together at the end.
std::vector<std::string> Describe(const RunResult& r, Output output) {
    std::vector<std::string> lines;
    if (r.started) lines.push_back(Format("process %lu started", static_cast<unsigned long>(r.pid)));
    for (const MessageBoxSeen& box : r.boxes)
        for (const std::string& line : MessageBoxLines(box)) lines.push_back(line);
    if (r.windowFound) {
        const Window& w = r.window;
        lines.push_back("window class " + Quote(w.className) + " title " + Quote(w.title));
        lines.push_back("window " + Place(w.rect) + Format(" client %dx%d at %ld,%ld", w.clientWidth,
                                                            w.clientHeight, w.clientOrigin.x, w.clientOrigin.y));
        lines.push_back(Format("window style 0x%08lX exstyle 0x%08lX visible %s zoomed %s iconic %s",
                               static_cast<unsigned long>(w.style), static_cast<unsigned long>(w.exStyle),
                               YesNo(w.visible), YesNo(w.zoomed), YesNo(w.iconic)));
        if (w.hasOwner)
            lines.push_back("owner class " + Quote(w.ownerClass) + " text " + Quote(w.ownerText) + " " +
                            Place(w.ownerRect) + " visible " + YesNo(w.ownerVisible));
        else
            lines.push_back("owner none");
        // The states at the start serve as the baseline for the "after" lines, so they are left
        // out when no command was given.
        if (!r.steps.empty())
            for (const WindowState& s : r.windowsAtStart) lines.push_back("at start: " + StateLine(s));
        for (const Control& c : w.controls) {
            // A control by its ID: the reader knows no program's names for them.
            const std::string name = Format("control %d", c.id);
            lines.push_back(name + " class " + Quote(c.className) + " " + Place(c.rect) + " visible " +
                            YesNo(c.visible) + " text " + Quote(c.text));
            if (c.isStatusBar) {
                lines.push_back(name + Format(" parts %d simple %s", static_cast<int>(c.parts.size()),
                                                YesNo(c.simpleMode)) +
                                (c.partsError.empty() ? "" : " (" + c.partsError + ")"));
                for (size_t i = 0; i < c.parts.size(); ++i) {
                    const StatusPart& p = c.parts[i];
                    lines.push_back(name + Format(" part %d ", static_cast<int>(i)) + Place(p.rect) +
                                    Format(" edge %d type 0x%04X text ", p.rightEdge, p.drawType) + Quote(p.text));
                }
            }
            // Without a capture there are no pixels and the colour lines are left out.
            if (!r.image.pixels.empty()) {
                Box area = ControlInImage(w, c);
                // Sorted by count, so the first entry is the background. The list is empty when
                // the control lies wholly outside the captured image, and entry 0 must not be read
                // then.
                std::vector<ColourCount> counts = ColoursIn(r.image, area);
                if (!counts.empty())
                    lines.push_back(name + Format(" background %06X colours", static_cast<unsigned>(counts[0].rgb)) +
                                    ColourList(ForegroundColours(r.image, area)));
            }
        }
        // A step can give both an error and states, because RunStep goes on to read the windows
        // after a command that failed. A step that ended the process gives its exit code and no
        // states.
        for (const StepResult& step : r.steps) {
            const std::string after = "after " + std::string(CommandName(step.step.command)) + " to " +
                                      Quote(step.step.windowClass) + ":";
            if (!step.error.empty()) lines.push_back(after + " error " + step.error);
            for (const WindowState& s : step.windows) lines.push_back(after + " " + StateLine(s));
            if (step.exited) lines.push_back(after + Format(" exit code %lu", static_cast<unsigned long>(step.exitCode)));
        }
        if (!r.image.pixels.empty())
            lines.push_back(Format("captured %dx%d pixels", r.image.width, r.image.height));
        lines.push_back(Format("visible after %.1f ms, peak working set %lu KiB", r.msToVisible,
                               static_cast<unsigned long>(r.peakWorkingSet / 1024)));
    }
    // A program that never started gets neither line; the error below then tells why.
    if (r.exited) lines.push_back(Format("exit code %lu", static_cast<unsigned long>(r.exitCode)));
    else if (r.started) lines.push_back("process did not exit by itself");
    // The lines so far hold code-page text; the error is UTF-8.
    if (output == Output::Utf8)
        for (std::string& line : lines) line = win::AnsiToUtf8(line);
    if (!r.error.empty()) lines.push_back("error: " + (output == Output::Utf8 ? r.error : win::Utf8ToAnsi(r.error)));
    return lines;
}

}  // namespace uireader
