// Reading a window and its controls from another process.
#include "tools/uireader/internal.h"

#include <commctrl.h>

#include <cstring>

namespace uireader {

// A class name has at most 256 characters. If the call fails, the buffer stays as initialised and
// the result is empty.
std::string ClassOf(HWND window) {
    char name[256] = "";
    GetClassNameA(window, name, sizeof name);
    return name;
}

// Asks for the length, then the text. The system carries WM_GETTEXT's buffer across processes, so
// a local one will do. Each message has its own timeout, so a slow window can take twice
// timeoutMs; a failure of either gives an empty string.
std::string TextOf(HWND window, DWORD timeoutMs) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutA(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, timeoutMs, &length))
        return std::string();
    std::vector<char> buffer(length + 1 + 64, '\0');  // the length may be an upper bound
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutA(window, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()),
                             SMTO_ABORTIFHUNG, timeoutMs, &copied))
        return std::string();
    // The count is the other program's answer. Held below the buffer's size, it cannot make the
    // string read past the end.
    if (copied >= buffer.size()) copied = buffer.size() - 1;
    return std::string(buffer.data(), copied);
}

Box ScreenRect(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return Box{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

namespace {

// A block of memory in another process, for messages whose pointers the
// system does not carry across (the common controls' messages).
class RemoteBuffer {
public:
    // A null process allocates nothing and leaves ok() false. The destructor frees the block
    // through the same process handle, so the handle must stay open as long as the buffer lives.
    RemoteBuffer(HANDLE process, size_t size)
        : process_(process), size_(size),
          address_(process ? VirtualAllocEx(process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)
                           : nullptr) {}
    ~RemoteBuffer() {
        // MEM_RELEASE requires size 0 and frees the whole reservation.
        if (address_) VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
    }
    RemoteBuffer(const RemoteBuffer&) = delete;
    RemoteBuffer& operator=(const RemoteBuffer&) = delete;

    bool ok() const { return address_ != nullptr; }
    // The address is valid in the target process, not here: pass it in a message, and fetch the
    // contents with read().
    LPARAM param() const { return reinterpret_cast<LPARAM>(address_); }
    // Called before each request, so that bytes left from an earlier reply are not taken for the
    // new one.
    bool clear() {
        std::vector<char> zeros(size_, 0);
        SIZE_T written = 0;
        return WriteProcessMemory(process_, address_, zeros.data(), size_, &written) && written == size_;
    }
    bool read(void* into, size_t size) const {
        SIZE_T got = 0;
        return size <= size_ && ReadProcessMemory(process_, address_, into, size, &got) && got == size;
    }

private:
    HANDLE process_;
    size_t size_;
    void* address_;
};

// The return value tells whether the message was answered in time; the answer itself, which may
// well be 0, goes to *result.
bool Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD timeoutMs, DWORD_PTR* result) {
    return SendMessageTimeoutA(window, message, wParam, lParam, SMTO_ABORTIFHUNG, timeoutMs, result) != 0;
}

// Failing to get the parts or their edges sets partsError and ends the reading. A failure within
// one part leaves that field at its default and goes on, so bar.parts keeps the bar's own
// numbering.
void ReadStatusParts(Control& bar, HWND window, HANDLE process, DWORD timeoutMs) {
    DWORD_PTR result = 0;
    if (Send(window, SB_ISSIMPLE, 0, 0, timeoutMs, &result)) bar.simpleMode = result != 0;

    const int maxParts = 256;
    // SB_GETTEXTA is given no buffer size, so the block must hold the longest text. A length is a
    // 16-bit word, at most 65535, and with its terminator that fills 64 * 1024 bytes exactly.
    RemoteBuffer buffer(process, 64 * 1024);
    if (!buffer.ok()) {
        bar.partsError = "no memory in the target process";
        return;
    }
    if (!buffer.clear() || !Send(window, SB_GETPARTS, maxParts, buffer.param(), timeoutMs, &result)) {
        bar.partsError = "SB_GETPARTS failed";
        return;
    }
    int count = static_cast<int>(result);
    // The reply is the bar's total number of parts, while at most maxParts edges are written, so a
    // larger count would have edges that were never filled in.
    if (count < 0 || count > maxParts) {
        bar.partsError = "SB_GETPARTS gave " + std::to_string(count) + " parts";
        return;
    }
    std::vector<int> edges(count);
    if (count && !buffer.read(edges.data(), count * sizeof(int))) {
        bar.partsError = "cannot read the part edges";
        return;
    }
    for (int part = 0; part < count; ++part) {
        StatusPart sp;
        sp.rightEdge = edges[part];
        RECT r{};
        if (buffer.clear() && Send(window, SB_GETRECT, part, buffer.param(), timeoutMs, &result) && result &&
            buffer.read(&r, sizeof r))
            sp.rect = Box{r.left, r.top, r.right - r.left, r.bottom - r.top};
        if (Send(window, SB_GETTEXTLENGTHA, part, 0, timeoutMs, &result)) {
            // The low word holds the length without the terminator, the high word the drawing
            // type. SB_GETTEXTA answers in the same form, which is why drawType is taken from
            // result further down.
            size_t length = LOWORD(result);
            std::vector<char> text(length + 1, '\0');
            if (length + 1 <= 64 * 1024 && buffer.clear() &&
                Send(window, SB_GETTEXTA, part, buffer.param(), timeoutMs, &result) &&
                buffer.read(text.data(), text.size())) {
                sp.text.assign(text.data(), strnlen(text.data(), length));
                sp.drawType = HIWORD(result);
            }
        }
        bar.parts.push_back(sp);
    }
}

struct ChildList {
    HWND parent;
    std::vector<HWND> children;
};

BOOL CALLBACK CollectChild(HWND child, LPARAM param) {
    ChildList* list = reinterpret_cast<ChildList*>(param);
    // EnumChildWindows also visits children of children; comparing the parent keeps the direct
    // ones.
    if (GetParent(child) == list->parent) list->children.push_back(child);
    return TRUE;
}

}  // namespace

Window ReadWindow(HWND handle, HANDLE process, DWORD timeoutMs) {
    Window w;
    w.handle = handle;
    w.className = ClassOf(handle);
    w.title = TextOf(handle, timeoutMs);
    w.rect = ScreenRect(handle);
    // Turns the point into screen coordinates in place. It must precede the controls, whose
    // rectangles are made relative to it: a child at screen 210, 150 with the origin at 200, 110
    // gets 10, 40.
    ClientToScreen(handle, &w.clientOrigin);
    RECT client{};
    GetClientRect(handle, &client);
    w.clientWidth = client.right - client.left;
    w.clientHeight = client.bottom - client.top;
    w.style = static_cast<DWORD>(GetWindowLongA(handle, GWL_STYLE));
    w.exStyle = static_cast<DWORD>(GetWindowLongA(handle, GWL_EXSTYLE));
    w.visible = IsWindowVisible(handle) != 0;
    w.zoomed = IsZoomed(handle) != 0;
    w.iconic = IsIconic(handle) != 0;
    if (HWND owner = GetWindow(handle, GW_OWNER)) {
        w.hasOwner = true;
        w.ownerClass = ClassOf(owner);
        w.ownerText = TextOf(owner, timeoutMs);
        w.ownerVisible = IsWindowVisible(owner) != 0;
        w.ownerRect = ScreenRect(owner);
    }

    ChildList list{handle, {}};
    EnumChildWindows(handle, CollectChild, reinterpret_cast<LPARAM>(&list));
    for (HWND child : list.children) {
        Control c;
        c.className = ClassOf(child);
        c.id = GetDlgCtrlID(child);
        Box screen = ScreenRect(child);
        c.rect = Box{screen.left - w.clientOrigin.x, screen.top - w.clientOrigin.y, screen.width, screen.height};
        c.text = TextOf(child, timeoutMs);
        c.visible = IsWindowVisible(child) != 0;
        c.style = static_cast<DWORD>(GetWindowLongA(child, GWL_STYLE));
        // Window class names ignore case, so the comparison does too.
        c.isStatusBar = lstrcmpiA(c.className.c_str(), STATUSCLASSNAMEA) == 0;
        if (c.isStatusBar) ReadStatusParts(c, child, process, timeoutMs);
        w.controls.push_back(c);
    }
    return w;
}

}  // namespace uireader
