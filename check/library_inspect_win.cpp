#include "binding/Quilm6283.h"
#include "check/library_inspect.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "check/dll_search.h"
#include "check/library_operations.h"
#include "win/code_page.h"
#include "probe/fault_guard.h"
#include "probe/fpu.h"

namespace check {

namespace {

const char kLibraryFile[] = QUILM6283_LIBRARY_FILE;
// No DLL comes near this; a file beyond it is not read.
constexpr uint64_t kMaxFileSize = uint64_t{256} << 20;
// DLLs read in search of a missing dependency further down.
constexpr size_t kMaxDependenciesRead = 64;

// A text of unknown length that an API writes into a buffer and whose length
// it returns (the size it needs when the buffer is too small).
std::string SizedText(const std::function<DWORD(wchar_t*, DWORD)>& get) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 8; ++attempt) {
        const DWORD length = get(&buffer[0], static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::string();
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
    return full.empty() ? path : full;
}

// The system's text for an error, without the line end it carries.
std::string SystemText(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring wide = length != 0 && text ? std::wstring(text, length) : std::wstring();
    if (text) LocalFree(text);
    while (!wide.empty() && (wide.back() == L'\r' || wide.back() == L'\n' || wide.back() == L' ' || wide.back() == L'\t'))
        wide.pop_back();
    return win::WideToUtf8(wide);
}

std::string WithError(const std::string& what, DWORD error) {
    return what + ": " + SystemText(error) + " (error " + std::to_string(error) + ")";
}

enum class Kind { Missing, File, Folder };

Kind KindOf(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(win::Utf8ToWide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return Kind::Missing;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? Kind::Folder : Kind::File;
}

// The whole file, or why it could not be read.
std::optional<std::string> ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
    HANDLE file = CreateFileW(win::Utf8ToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return WithError("the file cannot be opened", GetLastError());
    std::optional<std::string> problem;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) {
        problem = WithError("the file cannot be read", GetLastError());
    } else if (static_cast<uint64_t>(size.QuadPart) > kMaxFileSize) {
        problem = "the file is larger than 256 MiB";
    } else {
        bytes.resize(static_cast<size_t>(size.QuadPart));
        size_t done = 0;
        while (done < bytes.size()) {
            DWORD read = 0;
            if (!ReadFile(file, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &read, nullptr)) {
                problem = WithError("the file cannot be read", GetLastError());
                break;
            }
            if (read == 0) break;
            done += read;
        }
        bytes.resize(done);
    }
    CloseHandle(file);
    return problem;
}

std::optional<std::string> FindFile(const std::string& name, const std::vector<std::string>& folders) {
    for (const std::string& folder : folders) {
        const std::string candidate = InFolder(folder, name);
        if (KindOf(candidate) == Kind::File) return candidate;
    }
    return std::nullopt;
}

// The folders searched for the DLLs a DLL in `first` needs.
struct Search {
    std::vector<std::string> order;
    std::vector<std::string> systemFolders;

    explicit Search(const std::string& first) {
        const std::string windows = WindowsFolder();
        SearchFolders folders{first, SystemFolder(), InFolder(windows, "System"), windows, CurrentFolder(),
                              PathVariable()};
        order = DllSearchOrder(folders);
        systemFolders = {folders.system, folders.system16, folders.windows};
    }

    // An import table names a DLL in the ANSI code page, as the loader reads
    // it; an API set resolves without a file: found, at no path.
    std::optional<std::string> Find(const std::string& name) const {
        if (IsApiSetName(name)) return std::string();
        const std::string utf8 = win::AnsiToUtf8(name);
        if (utf8.empty()) return std::nullopt;
        return FindFile(utf8, order);
    }

    bool InSystemFolder(const std::string& path) const {
        for (const std::string& folder : systemFolders)
            if (SameName(FolderOf(path), folder)) return true;
        return false;
    }
};

// The DLLs not found that the DLLs found outside the system's folders need,
// one level after another; a DLL is looked at once.
std::vector<std::string> MissingFurtherDown(const Search& search, const LibraryFacts& facts) {
    std::vector<std::string> seen{kLibraryFile};
    std::vector<std::string> toRead;
    for (const DependencyFound& dependency : facts.imports) {
        seen.push_back(dependency.name);
        if (dependency.path && !dependency.path->empty() && !search.InSystemFolder(*dependency.path))
            toRead.push_back(*dependency.path);
    }
    std::vector<std::string> missing;
    for (size_t next = 0; next < toRead.size() && next < kMaxDependenciesRead; ++next) {
        std::vector<uint8_t> bytes;
        if (ReadWholeFile(toRead[next], bytes)) continue;
        const pe::ReadResult read = pe::ReadImage(pe::Bytes{bytes.data(), bytes.size()});
        for (const std::string& name : read.image.imports) {
            bool known = false;
            for (const std::string& other : seen) known = known || SameName(other, name);
            if (known) continue;
            seen.push_back(name);
            const std::optional<std::string> found = search.Find(name);
            if (!found)
                missing.push_back(name);
            else if (!found->empty() && !search.InSystemFolder(*found))
                toRead.push_back(*found);
        }
    }
    return missing;
}

// Loads the DLL by its full path, its own folder first for the DLLs it needs,
// without the system's error boxes; an exception inside its initialisation
// is a failed load.
LoadOutcome Load(const std::string& path, HMODULE& module) {
    LoadOutcome outcome;
    outcome.tried = true;
    const std::wstring wide = win::Utf8ToWide(path);
    const UINT errorMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    DWORD error = 0;
    try {
        const probe::ScopedProgramFpuState fpu;
        probe::RunGuarded([&] {
            module = LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
            error = module ? 0 : GetLastError();
        });
        outcome.loaded = module != nullptr;
        if (!outcome.loaded) {
            outcome.error = error;
            outcome.text = SystemText(error);
        }
    } catch (const probe::StructuredException& exception) {
        module = nullptr;
        outcome.error = exception.Code();
        outcome.text = exception.what();
    }
    SetErrorMode(errorMode);
    return outcome;
}

bool ImageUsable(const pe::ReadResult& read) {
    return read.problem == pe::Problem::None && read.image.machine == pe::kMachineI386 && !read.image.pe32Plus &&
           pe::IsDll(read.image);
}

}  // namespace

Inspection InspectLibrary(const std::optional<std::string>& path) {
    Inspection inspection;
    LibraryFacts& facts = inspection.facts;
    facts.pathGiven = path.has_value();
    if (path) {
        facts.lookedFor = FullPath(*path);
        const Kind kind = KindOf(facts.lookedFor);
        if (kind != Kind::Missing) facts.path = facts.lookedFor;
        if (kind == Kind::Folder) facts.readError = "it is a folder";
    } else {
        const std::string programFolder = ProgramFolder();
        facts.lookedFor = InFolder(programFolder, kLibraryFile);
        facts.path = FindFile(kLibraryFile, Search(programFolder).order);
    }
    if (!facts.path || facts.readError) return inspection;

    std::vector<uint8_t> bytes;
    facts.readError = ReadWholeFile(*facts.path, bytes);
    if (facts.readError) return inspection;
    facts.image = pe::ReadImage(pe::Bytes{bytes.data(), bytes.size()});
    const Search search(FolderOf(*facts.path));
    for (const std::string& name : facts.image.image.imports) facts.imports.push_back({name, search.Find(name)});
    if (!ImageUsable(facts.image)) return inspection;

    HMODULE module = nullptr;
    facts.load = Load(*facts.path, module);
    if (!module) {
        if (facts.load.error == ERROR_MOD_NOT_FOUND) facts.missingFurtherDown = MissingFurtherDown(search, facts);
        return inspection;
    }
    for (int i = 0; i < kOperationCount; ++i)
        facts.resolved[i] = GetProcAddress(module, kBoundOperations[i].name) != nullptr;
    inspection.module = module;
    return inspection;
}

}  // namespace check
