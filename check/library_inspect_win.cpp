/*
 * Collects the facts about the library by opening it as data and asking Windows about folders, API
 * sets and known DLLs. InspectLibraryFile settles on a path, reads the file whole, parses and
 * identifies it, and has its dependencies walked when the parse succeeded; each stage that fails
 * returns with the facts gathered so far. SystemFinder answers the walk's questions of where a DLL
 * would come from and what its bytes are. Paths are UTF-8 throughout and become wide strings at
 * the Windows calls.
 */
#include "binding/Quilm6283.h"
#include "check/library_inspect.h"

#include <windows.h>
#include <winternl.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "check/dll_search.h"
#include "check/library_check.h"
#include "check/library_identity.h"
#include "check/library_operations.h"
#include "win/code_page.h"
#include "win/system_error_text.h"

namespace check {

namespace {

const char kLibraryFile[] = QUILM6283_LIBRARY_FILE;
// No DLL comes near this; a file beyond it is not read.
constexpr uint64_t kMaxFileSize = uint64_t{256} << 20;

// A text of unknown length that an API writes into a buffer and whose length
// it returns (the size it needs when the buffer is too small).
std::string SizedText(const std::function<DWORD(wchar_t*, DWORD)>& get) {
    std::wstring buffer(MAX_PATH, L'\0');
    // Tries again because the text can grow between two calls, and because GetModuleFileNameW
    // returns the buffer's size on truncation instead of the size it needs. Doubling covers that:
    // 260 becomes 520, and the eighth try has 33280 characters. After that the answer is an empty
    // string, the same as for a failed call.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const DWORD length = get(&buffer[0], static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::string();
        // On success the length leaves out the terminating null, so a result equal to the buffer's
        // size means the text did not fit.
        if (length < buffer.size()) return win::WideToUtf8(buffer.substr(0, length));
        buffer.assign(std::max<size_t>(length + 1, buffer.size() * 2), L'\0');
    }
    return std::string();
}

std::string ProgramFolder() {
    return FolderOf(SizedText([](wchar_t* buffer, DWORD size) { return GetModuleFileNameW(nullptr, buffer, size); }));
}

std::string SystemFolder() {
    return SizedText([](wchar_t* buffer, DWORD size) { return GetSystemDirectoryW(buffer, size); });
}

std::string WindowsFolder() {
    return SizedText([](wchar_t* buffer, DWORD size) { return GetWindowsDirectoryW(buffer, size); });
}

std::string CurrentFolder() {
    // GetCurrentDirectoryW takes the size before the buffer, the reverse of the two folder calls
    // above.
    return SizedText([](wchar_t* buffer, DWORD size) { return GetCurrentDirectoryW(size, buffer); });
}

std::string PathVariable() {
    return SizedText([](wchar_t* buffer, DWORD size) { return GetEnvironmentVariableW(L"PATH", buffer, size); });
}

std::string FullPath(const std::string& path) {
    const std::wstring wide = win::Utf8ToWide(path);
    const std::string full = SizedText([&wide](wchar_t* buffer, DWORD size) {
        return GetFullPathNameW(wide.c_str(), size, buffer, nullptr);
    });
    // When Windows cannot build a full path, the path goes on as given, so there is still
    // something to look for and to show.
    return full.empty() ? path : full;
}

enum class Kind { Missing, File, Folder };

Kind KindOf(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(win::Utf8ToWide(path).c_str());
    // Any failure of the query counts as missing, also one for lack of access rights.
    if (attributes == INVALID_FILE_ATTRIBUTES) return Kind::Missing;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? Kind::Folder : Kind::File;
}

// The whole file, or why it could not be read.
struct FileRead {
    std::vector<uint8_t> bytes;
    std::optional<SystemError> error;
    bool tooLarge = false;
};

FileRead ReadWholeFile(const std::string& path) {
    FileRead read;
    // Other programs may read or delete the file meanwhile but not write to it, so the open fails
    // while one of them holds it open for writing.
    HANDLE file = CreateFileW(win::Utf8ToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        read.error = SystemError{error, win::SystemErrorText(error)};
        return read;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) {
        const DWORD error = GetLastError();
        read.error = SystemError{error, win::SystemErrorText(error)};
    } else if (static_cast<uint64_t>(size.QuadPart) > kMaxFileSize) {
        // Decided before the buffer is allocated. The limit also keeps the sizes below within a
        // DWORD.
        read.tooLarge = true;
    } else {
        read.bytes.resize(static_cast<size_t>(size.QuadPart));
        size_t done = 0;
        // ReadFile may deliver less than asked for, so this goes on until the buffer is full. A
        // chunk of 0 is the end of a file shorter than its size said, and the resize after the
        // loop cuts the buffer to what came.
        while (done < read.bytes.size()) {
            DWORD chunk = 0;
            if (!ReadFile(file, read.bytes.data() + done, static_cast<DWORD>(read.bytes.size() - done), &chunk,
                          nullptr)) {
                const DWORD error = GetLastError();
                // The bytes read before the failure stay in the result, so callers have to look at
                // `error` before they use them.
                read.error = SystemError{error, win::SystemErrorText(error)};
                break;
            }
            if (chunk == 0) break;
            done += chunk;
        }
        read.bytes.resize(done);
    }
    CloseHandle(file);
    return read;
}

// The first entry of that name in the folders, file or folder, as the
// loader stops at it.
std::optional<std::string> FindEntry(const std::string& name, const std::vector<std::string>& folders) {
    for (const std::string& folder : folders) {
        const std::string candidate = InFolder(folder, name);
        if (KindOf(candidate) != Kind::Missing) return candidate;
    }
    return std::nullopt;
}

using ApiSetPresence = NTSTATUS(NTAPI*)(const UNICODE_STRING* name, BOOLEAN* present);
using OpenSection = NTSTATUS(NTAPI*)(HANDLE* section, ACCESS_MASK access, OBJECT_ATTRIBUTES* attributes);

// An export of ntdll as the function it is.
template <typename Function>
Function NtdllFunction(HMODULE ntdll, const char* name) {
    // GetProcAddress gives null for a name ntdll does not export, and the casts keep it null; the
    // callers test for that.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(ntdll, name)));
}

// The system as the loader sees it: its folders in both search orders, its
// API sets and its known DLLs.
class SystemFinder : public DllFinder {
public:
    SystemFinder(const std::string& libraryFolder, const std::string& programFolder) {
        const std::string windows = WindowsFolder();
        system_ = SystemFolder();
        // system_ has to be set before this line. The two search orders differ in their first
        // folder: the library's own for Load, the program's for the other.
        SearchFolders folders{libraryFolder, system_, InFolder(windows, "System"), windows, CurrentFolder(),
                              PathVariable()};
        loadOrder_ = DllSearchOrder(folders);
        folders.first = programFolder;
        programOrder_ = DllSearchOrder(folders);
        // Used to tell whether a DLL that was found belongs to the system, not to search.
        systemFolders_ = {folders.system, folders.system16, folders.windows};
        // Neither is imported: ntdll names them on the systems that have them
        // (API set presence from Windows 8.1 and in Wine; known DLLs as
        // sections of \KnownDlls, \KnownDlls32 for a 32-bit process on
        // 64-bit Windows, and none in Wine).
        const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        // GetModuleHandleW adds no reference to the module, so nothing is released later.
        if (ntdll) {
            apiSetPresence_ = NtdllFunction<ApiSetPresence>(ntdll, "ApiSetQueryApiSetPresence");
            openSection_ = NtdllFunction<OpenSection>(ntdll, "NtOpenSection");
        }
        BOOL wow64 = FALSE;
        // If the query itself fails, the process is treated as one not under WOW64.
        knownDlls_ = IsWow64Process(GetCurrentProcess(), &wow64) && wow64 ? L"\\KnownDlls32\\" : L"\\KnownDlls\\";
    }

    const std::vector<std::string>& ProgramOrder() const { return programOrder_; }

    // An import table names a DLL in the ANSI code page, as the loader
    // reads it.
    DllLocation Find(const std::string& name, SearchOrder order) override {
        DllLocation location;
        const std::string utf8 = win::AnsiToUtf8(name);
        // A name that is empty or does not convert gives a location with nothing filled in.
        if (utf8.empty()) return location;
        const std::wstring wide = win::Utf8ToWide(utf8);
        // The order of the tests matters: an API set name stands for no file of its own, and a
        // known DLL is settled before any folder is searched.
        if (IsApiSetName(name)) {
            // Without the query every set counts as present, as before it.
            if (ApiSetPresent(wide)) location.kind = DllLocation::Kind::ApiSet;
            return location;
        }
        if (KnownDll(wide)) {
            location.kind = DllLocation::Kind::File;
            // A known DLL comes from the system folder whatever the search order, so a copy beside
            // the library is passed over.
            location.path = InFolder(system_, utf8);
            location.system = true;
            location.knownDll = true;
            return location;
        }
        const std::optional<std::string> found =
            FindEntry(utf8, order == SearchOrder::Load ? loadOrder_ : programOrder_);
        if (!found) return location;
        // A folder of the DLL's name ends the search too; it is reported as a folder and not
        // skipped in favour of a file further on.
        location.kind = KindOf(*found) == Kind::Folder ? DllLocation::Kind::Folder : DllLocation::Kind::File;
        location.path = *found;
        location.system = location.kind == DllLocation::Kind::File && InSystemFolder(*found);
        return location;
    }

    DllFile Read(const std::string& path) override {
        FileRead read = ReadWholeFile(path);
        DllFile file;
        if (read.error)
            file.problem = "can't be read: " + read.error->text + " (error " + std::to_string(read.error->code) + ")";
        else if (read.tooLarge)
            file.problem = "not a DLL: the file is larger than 256 MiB";
        else
            file.bytes = std::move(read.bytes);
        return file;
    }

private:
    bool ApiSetPresent(const std::wstring& name) const {
        // UNICODE_STRING counts bytes in 16 bits: 0x7FFF characters are 65534 bytes and fit, one
        // more would wrap to 0.
        if (!apiSetPresence_ || name.size() > 0x7FFF) return true;
        UNICODE_STRING text;
        text.Buffer = const_cast<wchar_t*>(name.c_str());
        text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
        text.MaximumLength = text.Length;
        BOOLEAN present = FALSE;
        // A status other than 0 means the query gave no answer, and the set then counts as
        // present.
        return apiSetPresence_(&text, &present) != 0 || present;
    }

    bool KnownDll(const std::wstring& name) const {
        // Known DLLs are listed by bare name; a separator would lead to another place among the
        // object names.
        if (!openSection_ || name.find_first_of(L"\\/") != std::wstring::npos) return false;
        std::wstring object = knownDlls_ + name;
        if (object.size() > 0x7FFF) return false;
        UNICODE_STRING text;
        text.Buffer = &object[0];
        text.Length = static_cast<USHORT>(object.size() * sizeof(wchar_t));
        text.MaximumLength = text.Length;
        OBJECT_ATTRIBUTES attributes;
        InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
        HANDLE section = nullptr;
        // Being able to open the section is the whole test, so it is closed again at once and not
        // mapped.
        if (openSection_(&section, SECTION_QUERY, &attributes) != 0) return false;
        CloseHandle(section);
        return true;
    }

    bool InSystemFolder(const std::string& path) const {
        // Compares the folder that directly holds the file; a subfolder of a system folder does
        // not count.
        for (const std::string& folder : systemFolders_)
            if (SameName(FolderOf(path), folder)) return true;
        return false;
    }

    std::string system_;
    std::vector<std::string> loadOrder_;
    std::vector<std::string> programOrder_;
    std::vector<std::string> systemFolders_;
    ApiSetPresence apiSetPresence_ = nullptr;
    OpenSection openSection_ = nullptr;
    std::wstring knownDlls_;
};

bool ImageUsable(const pe::ReadResult& read) {
    // Both tests are needed: the machine comes from the file header, the PE32 or PE32+ format from
    // the optional header.
    return read.problem == pe::Problem::None && read.image.machine == pe::kMachineI386 && !read.image.pe32Plus &&
           pe::IsDll(read.image);
}

}  // namespace

FileInspection InspectLibraryFile(const std::optional<std::string>& path) {
    FileInspection inspection;
    LibraryFacts& facts = inspection.facts;
    facts.pathGiven = path.has_value();
    const std::string programFolder = ProgramFolder();
    if (path) {
        facts.lookedFor = FullPath(*path);
        // A path that names nothing leaves facts.path empty, while lookedFor still says where the
        // search went.
        if (KindOf(facts.lookedFor) != Kind::Missing) facts.path = facts.lookedFor;
    } else {
        facts.lookedFor = InFolder(programFolder, kLibraryFile);
        // The program's folder fills both roles because just ProgramOrder is used here. The
        // temporary finder lives until the end of this statement, so the reference to its list
        // stays valid during the search.
        facts.path = FindEntry(kLibraryFile, SystemFinder(programFolder, programFolder).ProgramOrder());
    }
    if (!facts.path) return inspection;
    facts.folder = KindOf(*facts.path) == Kind::Folder;
    if (facts.folder) return inspection;

    FileRead read = ReadWholeFile(*facts.path);
    facts.unreadable = read.error;
    facts.tooLarge = read.tooLarge;
    if (facts.unreadable || facts.tooLarge) return inspection;
    // A view into read.bytes, not a copy: `read` has to stay alive and unchanged while the bytes
    // are in use.
    const pe::Bytes bytes{read.bytes.data(), read.bytes.size()};
    facts.image = pe::ReadImage(bytes);
    facts.identity = IdentifyFile(bytes, facts.image);
    if (facts.image.problem == pe::Problem::None) {
        // The library's folder is where the file was found, which need not be the program's
        // folder, so this finder is built anew.
        SystemFinder finder(FolderOf(*facts.path), programFolder);
        GatherDependencies(facts, finder);
    }
    inspection.loadable = ImageUsable(facts.image);
    return inspection;
}

}  // namespace check
