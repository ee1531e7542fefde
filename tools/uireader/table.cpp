// The window's texts as a table, and how the program ended, in words.
#include <algorithm>
#include <cstdio>

#include "app/watch.h"
#include "cli/host_end.h"
#include "tools/uireader/internal.h"
#include "win/code_page.h"

namespace uireader {

namespace {

// A text as a line shows it: control characters escaped as \xNN, the rest
// as it is.
std::string Shown(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Characters, not bytes: the code page may spend more than one on a letter.
size_t Width(const std::string& ansi) { return win::CodePageToWideBuffer(ansi, CP_ACP).size(); }

bool IsStatic(const Control& control) { return lstrcmpiA(control.className.c_str(), "Static") == 0; }

// The rows: Static controls by top edge, then left edge; one top edge a
// row, its leftmost control the caption, the others its value.
struct Row {
    std::string caption;
    std::string value;
};

std::vector<Row> RowsOf(const Window& window) {
    std::vector<const Control*> fields;
    for (const Control& control : window.controls)
        if (IsStatic(control)) fields.push_back(&control);
    std::stable_sort(fields.begin(), fields.end(), [](const Control* a, const Control* b) {
        return a->rect.top != b->rect.top ? a->rect.top < b->rect.top : a->rect.left < b->rect.left;
    });
    std::vector<Row> rows;
    for (size_t i = 0; i < fields.size(); ++i) {
        const std::string text = Shown(fields[i]->text);
        if (i == 0 || fields[i]->rect.top != fields[i - 1]->rect.top) {
            rows.push_back(Row{text, ""});
        } else {
            Row& row = rows.back();
            row.value += (row.value.empty() ? "" : " ") + text;
        }
    }
    return rows;
}

// The first part of the window's (last) status bar.
std::string StatusLineOf(const Window& window) {
    std::string status;
    for (const Control& control : window.controls)
        if (control.isStatusBar) status = control.parts.empty() ? std::string() : control.parts[0].text;
    return status.empty() ? "(status line empty)" : Shown(status);
}

// The window program's own exit codes (app/watch.h), by what ended the run.
struct ProgramCode {
    DWORD code;
    const char* meaning;
};

const ProgramCode kProgramCodes[] = {
    {app::kExitLibraryEndedRun,
     "the library ended the run where no call returns: a fault in a thread of its own, or it ended the process or "
     "the probe's thread"},
    {app::kExitCallCancelled, "a call did not return, and Cancel was chosen"},
};

}  // namespace

std::vector<std::string> MessageBoxLines(const MessageBoxSeen& box) {
    std::string buttons;
    for (const std::string& b : box.buttons) buttons += " " + Quote(b);
    return {"message box caption " + Quote(box.caption) + " icon " + box.icon + " buttons" +
                (buttons.empty() ? " none" : buttons) + " main window visible " +
                (box.mainWindowVisible ? "yes" : "no") + (box.answered ? ", answered" : ""),
            "message box text " + Quote(box.text)};
}

std::vector<std::string> Table(const RunResult& result, Output output) {
    std::vector<std::string> lines;
    if (result.windowFound) {
        const std::vector<Row> rows = RowsOf(result.window);
        size_t widest = 0;
        for (const Row& row : rows) widest = std::max(widest, Width(row.caption));
        for (const Row& row : rows)
            lines.push_back(row.caption + std::string(widest + 2 - Width(row.caption), ' ') + row.value);
        lines.push_back(StatusLineOf(result.window));
    }
    for (const MessageBoxSeen& box : result.boxes)
        for (const std::string& line : MessageBoxLines(box)) lines.push_back(line);
    if (output == Output::Utf8)
        for (std::string& line : lines) line = win::AnsiToUtf8(line);
    return lines;
}

std::string ExitText(DWORD code) {
    for (const ProgramCode& known : kProgramCodes)
        if (known.code == code) return "exit code " + std::to_string(code) + " (" + known.meaning + ")";
    return cli::StatusText(code);
}

namespace {

std::vector<std::string> InOutput(std::vector<std::string> utf8, Output output) {
    if (output == Output::CodePage)
        for (std::string& line : utf8) line = win::Utf8ToAnsi(line);
    return utf8;
}

const char kNeverRan[] = ": the loader refused a DLL it needs, and it never ran";

// A nonzero exit code: the loader's refusal, or another end; `ended` the
// note's start ("... ended with "), `afterRun` what follows an end the
// program ran to.
void EndWithCode(Ending& ending, std::vector<std::string>& notes, const std::string& ended, DWORD exitCode,
                 const std::string& afterRun) {
    const bool neverRan = cli::IsLoaderStatus(exitCode);
    ending.code = neverRan ? Ending::NeverRan : Ending::EndedWithCode;
    notes.push_back(ended + ExitText(exitCode) + (neverRan ? kNeverRan : afterRun));
}

}  // namespace

Ending HowItEnded(const RunResult& result, const std::string& program, int waitSeconds, Output output) {
    Ending ending;
    std::vector<std::string> notes;
    const std::string boxSays = result.boxes.empty() ? "" : "; the box above says what it did";
    if (result.timedOut) {
        ending.code = Ending::TimedOut;
        if (!result.windowFound) {
            std::string note = program + " showed no window within " + std::to_string(waitSeconds) + " s";
            if (!result.boxes.empty())
                note += "; the last box it showed says " + win::AnsiToUtf8(Quote(result.boxes.back().text));
            notes.push_back(note);
        }
    } else if (!result.started || !result.exited) {
        ending.code = Ending::Failed;
    } else if (!result.windowFound) {
        EndWithCode(ending, notes, program + " ended before its window was visible, with ", result.exitCode, boxSays);
    } else if (result.exitCode != 0) {
        ending.code = Ending::EndedWithCode;
        notes.push_back(program + " ended with " + ExitText(result.exitCode) + boxSays);
    } else if (!result.error.empty()) {
        ending.code = Ending::Failed;
    }
    ending.notes = InOutput(notes, output);
    return ending;
}

Ending HowItEnded(DWORD exitCode, const std::string& program, Output output) {
    Ending ending;
    if (exitCode == 0) return ending;
    std::vector<std::string> notes;
    EndWithCode(ending, notes, program + " ended with ", exitCode, "");
    ending.notes = InOutput(notes, output);
    return ending;
}

}  // namespace uireader
