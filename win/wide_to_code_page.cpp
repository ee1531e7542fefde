// UTF-16 to a code page, in a file of its own: the simulated module needs
// only this, and a program links a file of a library whole (the unwind
// tables keep every function of it).
#include <climits>

#include "win/code_page.h"

namespace win {

std::string WideToCodePage(std::wstring_view text, UINT codePage, DWORD flags) {
    std::string bytes;
    // A UTF-16 unit takes at most 3 bytes, so the result's count fits too.
    if (text.empty() || text.size() > static_cast<size_t>(INT_MAX / 4)) return bytes;
    const int length = static_cast<int>(text.size());
    const int size =
        WideCharToMultiByte(codePage, flags, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return bytes;
    bytes.resize(static_cast<size_t>(size));
    if (WideCharToMultiByte(codePage, flags, text.data(), length, &bytes[0], size, nullptr,
                            nullptr) != size)
        bytes.clear();
    return bytes;
}

}  // namespace win
