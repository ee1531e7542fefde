// The module file name: the program's own, and a DLL's loaded from folders
// longer than MAX_PATH and with letters the ANSI code page lacks.
#include <windows.h>

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include "win/code_page.h"
#include "win/module_file_name.h"

namespace {

// Must lie in the folder of the test program, from where SetUp copies it.
const wchar_t kTestModule[] = L"win_test_module.dll";

// Keeps the last backslash, so a file name can be appended directly: "C:\a\b.exe" gives "C:\a\".
// Without a backslash the result is empty, as npos + 1 is 0.
std::wstring FolderOf(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\') + 1); }

TEST(ModuleFileName, OfTheProgram) {
    const std::wstring path = win::ModuleFileName(nullptr);
    const std::wstring name = L"\\win_test.exe";
    // Keeps the subtraction below from wrapping around.
    ASSERT_GT(path.size(), name.size());
    EXPECT_EQ(name, path.substr(path.size() - name.size()));
    EXPECT_EQ(path, win::ModuleFileName(GetModuleHandleW(nullptr)));
    EXPECT_EQ(win::WideToCodePage(path, CP_ACP), win::ModuleFileNameAnsi(nullptr));
}

TEST(ModuleFileName, EmptyForMemoryThatIsNoModule) {
    // Readable memory, so the address itself is valid and only the lack of a module there can make
    // the name empty.
    void* page = VirtualAlloc(nullptr, 4096, MEM_COMMIT, PAGE_READWRITE);
    ASSERT_NE(nullptr, page);
    EXPECT_EQ(L"", win::ModuleFileName(static_cast<HMODULE>(page)));
    EXPECT_EQ("", win::ModuleFileNameAnsi(static_cast<HMODULE>(page)));
    VirtualFree(page, 0, MEM_RELEASE);
}

struct FolderCase {
    const char* name;
    std::vector<std::wstring> folders;  // nested, under the temporary folder
};

void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

// Three of these make more than 360 characters, past MAX_PATH of 260, while each stays within the
// limit for a single name.
const std::wstring kLongName(120, L'd');
const std::wstring kCzech = L"\u010C\u00EDta\u010D \u0159";

const FolderCase kFolderCases[] = {
    {"Short", {L"m"}},
    {"LongerThanMaxPath", {kLongName, kLongName, kLongName}},
    {"LettersTheCodePageLacks", {kCzech}},
    {"LongerThanMaxPathWithLettersTheCodePageLacks", {kCzech + kLongName, kCzech + kLongName, kCzech}},
};

// The test module copied into nested folders; removed again at the end.
class CopiedModule : public ::testing::TestWithParam<FolderCase> {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH + 1] = L"";
        ASSERT_NE(0u, GetTempPathW(MAX_PATH + 1, temp));
        std::wstring folder = temp;
        std::vector<std::wstring> names = GetParam().folders;
        // The process id keeps test programs running at the same time out of each other's folders.
        names.insert(names.begin(), L"win_test_" + std::to_wstring(GetCurrentProcessId()));
        for (const std::wstring& name : names) {
            // GetTempPathW ends its path with a backslash, so the first name needs none.
            folder += (folders_.empty() ? L"" : L"\\") + name;
            ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + folder).c_str(), nullptr))
                << "error " << GetLastError() << " for " << win::WideToUtf8(folder);
            // Recorded only once created, so TearDown removes no folder that was there before.
            folders_.push_back(folder);
        }
        path_ = folder + L"\\" + kTestModule;
        const std::wstring source = FolderOf(win::ModuleFileName(nullptr)) + kTestModule;
        ASSERT_TRUE(CopyFileW(source.c_str(), (L"\\\\?\\" + path_).c_str(), TRUE))
            << "error " << GetLastError() << " for " << win::WideToUtf8(path_);
        module_ = LoadLibraryW((L"\\\\?\\" + path_).c_str());
        ASSERT_NE(nullptr, module_) << "error " << GetLastError() << " for " << win::WideToUtf8(path_);
    }

    // Runs even when SetUp stopped halfway, hence the checks. The module is unloaded first, since
    // a loaded DLL cannot be deleted, and folders go deepest first, since only empty ones can be
    // removed.
    void TearDown() override {
        if (module_) FreeLibrary(module_);
        if (!path_.empty()) DeleteFileW((L"\\\\?\\" + path_).c_str());
        for (auto folder = folders_.rbegin(); folder != folders_.rend(); ++folder)
            RemoveDirectoryW((L"\\\\?\\" + *folder).c_str());
    }

    std::wstring path_;
    HMODULE module_ = nullptr;

private:
    std::vector<std::wstring> folders_;
};

TEST_P(CopiedModule, IsNamedInFull) {
    const std::wstring name = win::ModuleFileName(module_);
    EXPECT_EQ(win::WideToUtf8(path_), win::WideToUtf8(name)) << path_.size() << " characters";
    // The ANSI name must equal the full wide name converted, with the same substitutes for letters
    // the code page lacks.
    EXPECT_EQ(win::WideToCodePage(path_, CP_ACP), win::ModuleFileNameAnsi(module_));
}

INSTANTIATE_TEST_SUITE_P(Folders, CopiedModule, ::testing::ValuesIn(kFolderCases),
                         [](const ::testing::TestParamInfo<FolderCase>& row) { return std::string(row.param.name); });

}  // namespace
