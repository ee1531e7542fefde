/* A Quilm6283.dll that answers as tests/misbuilt/misbuilt_module.c does
 * (compiled into this DLL with MISBUILT_WRAPPED, its operations named
 * Misbuilt_<operation>) and, around each operation's own work, misbehaves in
 * the one way that Quilm6283Hostile.ini beside the DLL chooses for it:
 *
 *   # comment (also ';')
 *   all = x87_one           every operation without a line of its own
 *   Init = exit_process     one operation, named without "QUILM6283_"
 *   Done = exit_process 7   the exit behaviours take an exit code (default 0),
 *                           in decimal or as 0x hex (0xC0000409)
 *   Send = thread_fault_later 500   the later ones take milliseconds first
 *   DllMain = hang          what DllMain does in DLL_PROCESS_ATTACH (below)
 *
 * Keys are compared without case, behaviours exactly. The file is read once,
 * at the first call; without it every operation behaves. A line the DLL cannot
 * read makes every operation return kBadSettings, and QUILM6283_Error's text
 * for that code names the line. DllMain lines are read only by DllMain.
 *
 * Behaviours, after the operation's own work unless said otherwise:
 *   behaves              nothing
 *   x87_full, x87_one    leaves 8 values (the whole x87 stack) or 1 pushed
 *   stack_above_32, _64  writes 32 or 64 words right above its last argument
 *   text_1040, _2048     QUILM6283_Error only: writes that many words into its
 *                        1024-word text first, then does its own work
 *   thread_null_write    a thread of its own writes through a null pointer;
 *                        the call waits for that thread without limit
 *   chain_cleared_null_write  fs:[0] set to 0xFFFFFFFF, then a null write
 *   exit_process, exit, _exit, exit_thread, terminate_process   with the code
 *   abort                abort() on the calling thread
 *   cxx_throw            a C++ exception of the DLL's own run-time
 *                        (hostile_throw.cpp) that nothing in the DLL catches
 *   heap_lock_sleep      HeapLock(GetProcessHeap()), then Sleep(INFINITE)
 *   printf_stdout        a line through printf and fflush(stdout)
 *   writefile_stdout     a line through WriteFile to GetStdHandle(STD_OUTPUT_HANDLE)
 *   clobber_registers    returns with EBX, ESI, EDI and EBP changed
 *   direction_flag       returns with the direction flag set
 *   stack_overflow       recurses until the stack overflows
 *   nested_raise         raises kFirstRaise under a handler of its own that
 *                        raises kSecondRaise while handling it
 *   exit_process_by_address  ExitProcess with the code, found with
 *                        GetProcAddress in kernel32.dll, not through the
 *                        import table
 *   nt_terminate_process NtTerminateProcess((HANDLE)-1, code), found with
 *                        GetProcAddress in ntdll.dll
 *   terminate_thread     TerminateThread(GetCurrentThread(), code)
 *   fast_fail            __fastfail(FAST_FAIL_FATAL_APP_EXIT): int 0x29, ECX 7
 *   crash_reporter_thread_fault  SetUnhandledExceptionFilter with a filter of
 *                        the DLL's own that returns EXCEPTION_EXECUTE_HANDLER,
 *                        then as thread_null_write
 *   thread_exit_process_later <ms> [code]   a thread of its own sleeps <ms>,
 *                        then calls ExitProcess with the code; the call returns
 *   thread_fault_later <ms>   a thread of its own sleeps <ms>, then writes
 *                        through a null pointer; the call returns
 *   setlocale_german     setlocale(LC_ALL, "German") in msvcrt.dll, the C
 *                        run-time the programs share
 *   hang                 Sleep(INFINITE)
 *   delayed_exit_thread_twice   a thread of its own calls the delay-loaded
 *                        ExitThread(0) and the call waits for it; then the
 *                        calling thread calls the delay-loaded ExitThread(0)
 *   delayed_exit_thread_then_exit_process [code]   the same thread, then the
 *                        calling thread calls the delay-loaded ExitProcess
 * Behaviours on the calling thread unless said otherwise; the other ways out
 * of the process or the thread call through the DLL's import table.
 *
 * The delay-loaded ExitThread and ExitProcess are kernel32's, imported a
 * second time (hostile_delayed.def) under names of their own and bound at
 * their first call by mingw-w64's delay-load helper. The linker leaves the
 * image's delay-import directory empty: set_delay_directory.cmake fills it in.
 *
 * In DLL_PROCESS_ATTACH the DLL's entry point, HostileDllMain, reads the file
 * for its "DllMain = <behaviour>" line, after the C run-time's start-up and
 * misbuilt_module.c's DllMain; the last such line it can read counts:
 *   DllMain = hang       Sleep(INFINITE)
 *   DllMain = null_write a write through a null pointer
 *   DllMain = exit_process [code]   ExitProcess with the code
 *   DllMain = fail       returns FALSE: the loader refuses the DLL
 * Any other DllMain line changes nothing; the calls ignore every DllMain line.
 */
#include <locale.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

#include <intrin.h>

/* The records and constants; the exports are this file's own. */
#define QUILM6283_NO_PROTOTYPES
#include "binding/Quilm6283.h"

/* The code every operation returns when the settings file has an error. */
static const uint32_t kBadSettings = 99;
/* nested_raise's codes. */
static const DWORD kFirstRaise = 0xE0484F01;
static const DWORD kSecondRaise = 0xE0484F02;
/* What stack_above_* writes (plus the word's index), and text_*. */
static const uint32_t kStackPattern = 0xFEED0000;
static const uint32_t kTextPattern = 'H';

/* The wrapped operations (misbuilt_module.c), passed the caller's words. */
uint32_t __stdcall Misbuilt_QUILM6283_Version(uint32_t* version);
uint32_t __stdcall Misbuilt_QUILM6283_Init(LinkHandle* link, InitParams* params);
uint32_t __stdcall Misbuilt_QUILM6283_SetConfig(LinkHandle link, int32_t s1, int32_t s2, int32_t s3);
uint32_t __stdcall Misbuilt_QUILM6283_GetConfig(LinkHandle link, int32_t* s1, int32_t* s2, int32_t* s3);
uint32_t __stdcall Misbuilt_QUILM6283_Send1(LinkHandle link, RequestBatch* requests, ReplyBatch* replies,
                                           int32_t count);
uint32_t __stdcall Misbuilt_QUILM6283_Send(LinkHandle link, RequestBatch* requests, ReplyBatch* replies,
                                          uint32_t* auxOut, uint32_t* status);
uint32_t __stdcall Misbuilt_QUILM6283_Error(uint32_t code, ErrorText* text);
uint32_t __stdcall Misbuilt_QUILM6283_Done(LinkHandle* link);

/* hostile_throw.cpp */
void HostileThrow(const char* operation);

/* The operations in binding order, with their argument words. */
enum { kVersion, kInit, kSetConfig, kGetConfig, kSend1, kSend, kError, kDone, kOperationCount };
static const char* const kOperationNames[kOperationCount] = {
    "Version", "Init", "SetConfig", "GetConfig", "Send1", "Send", "Error", "Done",
};
static const int kArgumentWords[kOperationCount] = {1, 2, 4, 4, 4, 5, 2, 1};

typedef enum Behaviour {
    kBehaves,
    kX87Full,
    kX87One,
    kStackAbove32,
    kStackAbove64,
    kText1040,
    kText2048,
    kThreadNullWrite,
    kChainClearedNullWrite,
    kExitProcess,
    kExit,
    kUnderscoreExit,
    kExitThread,
    kTerminateProcess,
    kAbort,
    kCxxThrow,
    kHeapLockSleep,
    kPrintfStdout,
    kWriteFileStdout,
    kClobberRegisters,
    kDirectionFlag,
    kStackOverflow,
    kNestedRaise,
    kExitProcessByAddress,
    kNtTerminateProcess,
    kTerminateThread,
    kFastFail,
    kCrashReporterThreadFault,
    kThreadExitProcessLater,
    kThreadFaultLater,
    kSetlocaleGerman,
    kHang,
    kDelayedExitThreadTwice,
    kDelayedExitThreadThenExitProcess,
} Behaviour;

/* What may follow a behaviour's name. */
typedef enum Arguments {
    kNoArguments,
    kCode,        /* [code] */
    kDelay,       /* <ms> */
    kDelayCode,   /* <ms> [code] */
} Arguments;

static const struct {
    const char* name;
    Behaviour behaviour;
    Arguments arguments;
} kBehaviours[] = {
    {"behaves", kBehaves, kNoArguments},
    {"x87_full", kX87Full, kNoArguments},
    {"x87_one", kX87One, kNoArguments},
    {"stack_above_32", kStackAbove32, kNoArguments},
    {"stack_above_64", kStackAbove64, kNoArguments},
    {"text_1040", kText1040, kNoArguments},
    {"text_2048", kText2048, kNoArguments},
    {"thread_null_write", kThreadNullWrite, kNoArguments},
    {"chain_cleared_null_write", kChainClearedNullWrite, kNoArguments},
    {"exit_process", kExitProcess, kCode},
    {"exit", kExit, kCode},
    {"_exit", kUnderscoreExit, kCode},
    {"exit_thread", kExitThread, kCode},
    {"terminate_process", kTerminateProcess, kCode},
    {"abort", kAbort, kNoArguments},
    {"cxx_throw", kCxxThrow, kNoArguments},
    {"heap_lock_sleep", kHeapLockSleep, kNoArguments},
    {"printf_stdout", kPrintfStdout, kNoArguments},
    {"writefile_stdout", kWriteFileStdout, kNoArguments},
    {"clobber_registers", kClobberRegisters, kNoArguments},
    {"direction_flag", kDirectionFlag, kNoArguments},
    {"stack_overflow", kStackOverflow, kNoArguments},
    {"nested_raise", kNestedRaise, kNoArguments},
    {"exit_process_by_address", kExitProcessByAddress, kCode},
    {"nt_terminate_process", kNtTerminateProcess, kCode},
    {"terminate_thread", kTerminateThread, kCode},
    {"fast_fail", kFastFail, kNoArguments},
    {"crash_reporter_thread_fault", kCrashReporterThreadFault, kNoArguments},
    {"thread_exit_process_later", kThreadExitProcessLater, kDelayCode},
    {"thread_fault_later", kThreadFaultLater, kDelay},
    {"setlocale_german", kSetlocaleGerman, kNoArguments},
    {"hang", kHang, kNoArguments},
    {"delayed_exit_thread_twice", kDelayedExitThreadTwice, kNoArguments},
    {"delayed_exit_thread_then_exit_process", kDelayedExitThreadThenExitProcess, kCode},
};

/* What DllMain does in DLL_PROCESS_ATTACH. */
typedef enum AttachBehaviour {
    kAttachBehaves,
    kAttachHang,
    kAttachNullWrite,
    kAttachExitProcess,
    kAttachFail,
} AttachBehaviour;

static const struct {
    const char* name;
    AttachBehaviour behaviour;
    Arguments arguments;
} kAttachBehaviours[] = {
    {"hang", kAttachHang, kNoArguments},
    {"null_write", kAttachNullWrite, kNoArguments},
    {"exit_process", kAttachExitProcess, kCode},
    {"fail", kAttachFail, kNoArguments},
};

/* kernel32's, a second time: delay-loaded through hostile_delayed.def. */
void WINAPI HostileDelayedExitThread(DWORD code);
void WINAPI HostileDelayedExitProcess(UINT code);

extern IMAGE_DOS_HEADER __ImageBase;

static int g_settingsRead;
static Behaviour g_behaviour[kOperationCount];
static uint32_t g_exitCode[kOperationCount];
static uint32_t g_delayMs[kOperationCount];
static AttachBehaviour g_attachBehaviour;
static uint32_t g_attachExitCode;
static char g_settingsError[160]; /* "" when the file was read */

/* What the export does on its way out (hostile_leave): bit 0 changes EBX,
 * ESI, EDI and EBP, bit 1 sets the direction flag. */
uint32_t g_hostileLeave;

/* ---- The settings file ---------------------------------------------------- */

static int SameIgnoringCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z') x = (char)(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = (char)(y - 'A' + 'a');
        if (x != y) return 0;
    }
    return *a == *b;
}

static char* Trim(char* text) {
    while (*text == ' ' || *text == '\t') ++text;
    char* end = text + strlen(text);
    while (end > text && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r')) --end;
    *end = '\0';
    return text;
}

static void SettingsError(int line, const char* what, const char* item) {
    snprintf(g_settingsError, sizeof g_settingsError, "Quilm6283Hostile.ini line %d: %s%s", line, what, item);
}

/* The next word of *text, ended with a NUL, and *text moved past it; NULL
 * when only blanks are left. */
static char* NextWord(char** text) {
    char* word = *text + strspn(*text, " \t");
    if (!*word) return NULL;
    char* end = word + strcspn(word, " \t");
    *text = *end ? end + 1 : end;
    *end = '\0';
    return word;
}

/* A number in decimal, as strtoul reads it, or after "0x" in hexadecimal. */
static int ReadNumber(const char* text, uint32_t* number) {
    const int hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (hex && !((text[2] >= '0' && text[2] <= '9') || (text[2] >= 'a' && text[2] <= 'f') ||
                 (text[2] >= 'A' && text[2] <= 'F')))
        return 0;
    char* end = NULL;
    *number = (uint32_t)strtoul(text, &end, hex ? 16 : 10);
    return end != text && *end == '\0';
}

/* The words after a behaviour's name, as `kind` takes them. */
static int ReadArguments(Arguments kind, char* text, uint32_t* delayMs, uint32_t* exitCode) {
    *delayMs = 0;
    *exitCode = 0;
    char* word = NextWord(&text);
    if (kind == kDelay || kind == kDelayCode) {
        if (!word || !ReadNumber(word, delayMs)) return 0;
        word = NextWord(&text);
    }
    if (word && (kind == kCode || kind == kDelayCode)) {
        if (!ReadNumber(word, exitCode)) return 0;
        word = NextWord(&text);
    }
    return word == NULL;
}

/* "key = value arguments": the three parts, trimmed; false without '='. */
static int SplitLine(char* text, char** key, char** value, char** arguments) {
    char* equals = strchr(text, '=');
    if (!equals) return 0;
    *equals = '\0';
    *key = Trim(text);
    *value = Trim(equals + 1);
    char* rest = *value + strcspn(*value, " \t");
    if (*rest) *rest++ = '\0';
    *arguments = Trim(rest);
    return 1;
}

/* One "key = behaviour [arguments]" line; false after a settings error. */
static int ApplyLine(char* text, int line) {
    char *key, *value, *argument;
    if (!SplitLine(text, &key, &value, &argument)) {
        SettingsError(line, "no '=' in ", text);
        return 0;
    }
    if (SameIgnoringCase(key, "DllMain")) return 1;

    int first = -1, last = -1;
    if (SameIgnoringCase(key, "all")) {
        first = 0;
        last = kOperationCount - 1;
    } else {
        for (int operation = 0; operation < kOperationCount; ++operation)
            if (SameIgnoringCase(key, kOperationNames[operation])) first = last = operation;
    }
    if (first < 0) {
        SettingsError(line, "unknown operation ", key);
        return 0;
    }
    int found = -1;
    for (size_t k = 0; k < sizeof kBehaviours / sizeof kBehaviours[0]; ++k)
        if (strcmp(value, kBehaviours[k].name) == 0) found = (int)k;
    if (found < 0) {
        SettingsError(line, "unknown behaviour ", value);
        return 0;
    }
    const Behaviour behaviour = kBehaviours[found].behaviour;
    if ((behaviour == kText1040 || behaviour == kText2048) && !(first == kError && last == kError)) {
        SettingsError(line, "for Error only: ", value);
        return 0;
    }
    const Arguments kind = kBehaviours[found].arguments;
    if ((kind == kDelay || kind == kDelayCode) && !*argument) {
        SettingsError(line, "milliseconds expected after ", value);
        return 0;
    }
    char given[128];
    snprintf(given, sizeof given, "%s", argument);
    uint32_t delayMs, exitCode;
    if (!ReadArguments(kind, argument, &delayMs, &exitCode)) {
        SettingsError(line, "unexpected argument ", given);
        return 0;
    }
    /* A line of its own wins over "all", wherever it stands. */
    static int own[kOperationCount];
    for (int operation = first; operation <= last; ++operation) {
        if (first != last && own[operation]) continue;
        own[operation] = first == last;
        g_behaviour[operation] = behaviour;
        g_exitCode[operation] = exitCode;
        g_delayMs[operation] = delayMs;
    }
    return 1;
}

/* A "DllMain = behaviour [code]" line for DllMain; any other line, or one it
 * cannot read, changes nothing. */
static int ApplyAttachLine(char* text, int line) {
    (void)line;
    char *key, *value, *argument;
    if (!SplitLine(text, &key, &value, &argument) || !SameIgnoringCase(key, "DllMain")) return 1;
    for (size_t k = 0; k < sizeof kAttachBehaviours / sizeof kAttachBehaviours[0]; ++k) {
        uint32_t delayMs, exitCode;
        if (strcmp(value, kAttachBehaviours[k].name) == 0 &&
            ReadArguments(kAttachBehaviours[k].arguments, argument, &delayMs, &exitCode)) {
            g_attachBehaviour = kAttachBehaviours[k].behaviour;
            g_attachExitCode = exitCode;
        }
    }
    return 1;
}

/* Quilm6283Hostile.ini beside the DLL, each line that is not blank or a
 * comment to `apply` until it returns false. */
static void ReadSettingsFile(int (*apply)(char* text, int line)) {
    wchar_t path[MAX_PATH + 32];
    const DWORD length = GetModuleFileNameW((HMODULE)&__ImageBase, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    wchar_t* folderEnd = wcsrchr(path, L'\\');
    wcscpy(folderEnd ? folderEnd + 1 : path, L"Quilm6283Hostile.ini");
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE) return;
    static char text[8192];
    DWORD read = 0;
    ReadFile(file, text, sizeof text - 1, &read, NULL);
    CloseHandle(file);
    text[read] = '\0';
    char* start = text;
    if (read >= 3 && memcmp(text, "\xEF\xBB\xBF", 3) == 0) start += 3;
    int line = 0;
    while (start && *start) {
        char* next = strchr(start, '\n');
        if (next) *next++ = '\0';
        ++line;
        char* content = Trim(start);
        if (*content && *content != '#' && *content != ';' && !apply(content, line)) return;
        start = next;
    }
}

/* ---- The behaviours ------------------------------------------------------- */

static void WriteThroughNull(void) {
    __asm__ __volatile__("xorl %%eax, %%eax\n\tmovl $1, (%%eax)" : : : "eax", "memory");
}

static DWORD WINAPI NullWriteThread(LPVOID unused) {
    (void)unused;
    WriteThroughNull();
    return 0;
}

/* Waits without limit for a thread of its own that runs `routine`. */
static void RunThread(LPTHREAD_START_ROUTINE routine, LPVOID parameter) {
    HANDLE thread = CreateThread(NULL, 0, routine, parameter, 0, NULL);
    if (thread) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
}

/* Starts a thread of its own that runs `routine`, and leaves it. */
/* A thread of the DLL's own, running when StartThread returns: a call that
 * takes the heap's lock next cannot keep it from starting. */
struct Starting {
    LPTHREAD_START_ROUTINE routine;
    LPVOID parameter;
    HANDLE running;
};

static DWORD WINAPI StartedThread(LPVOID starting) {
    const struct Starting copy = *(const struct Starting*)starting;
    SetEvent(copy.running);
    return copy.routine(copy.parameter);
}

static void StartThread(LPTHREAD_START_ROUTINE routine, LPVOID parameter) {
    struct Starting starting = {routine, parameter, CreateEventW(NULL, TRUE, FALSE, NULL)};
    if (!starting.running) return;
    HANDLE thread = CreateThread(NULL, 0, StartedThread, &starting, 0, NULL);
    if (thread) {
        WaitForSingleObject(starting.running, INFINITE);
        CloseHandle(thread);
    }
    CloseHandle(starting.running);
}

/* The later behaviours' threads, passed their operation. */
static DWORD WINAPI ExitProcessLaterThread(LPVOID operation) {
    Sleep(g_delayMs[(uintptr_t)operation]);
    ExitProcess(g_exitCode[(uintptr_t)operation]);
}

static DWORD WINAPI NullWriteLaterThread(LPVOID operation) {
    Sleep(g_delayMs[(uintptr_t)operation]);
    WriteThroughNull();
    return 0;
}

static DWORD WINAPI DelayedExitThreadThread(LPVOID unused) {
    (void)unused;
    HostileDelayedExitThread(0);
    return 0;
}

/* A function of a loaded DLL, found with GetProcAddress. */
typedef void(WINAPI* ExitProcessRoutine)(UINT code);
typedef LONG(NTAPI* NtTerminateProcessRoutine)(HANDLE process, LONG status);

static void (*Found(const char* dll, const char* function))(void) {
    return (void (*)(void))GetProcAddress(GetModuleHandleA(dll), function);
}

/* crash_reporter_thread_fault's filter: every exception is "handled", which
 * ends the process. */
static LONG WINAPI ReportingFilter(EXCEPTION_POINTERS* exception) {
    (void)exception;
    return EXCEPTION_EXECUTE_HANDLER;
}

static volatile uint32_t g_never = 0xFFFFFFFF;

static __attribute__((noinline)) uint32_t Recurse(uint32_t depth) {
    volatile uint32_t frame[256];
    frame[depth % 256] = depth;
    if (depth == g_never) return 0;
    return Recurse(depth + 1) + frame[(depth + 1) % 256];
}

static EXCEPTION_DISPOSITION __cdecl RaiseWhileHandling(EXCEPTION_RECORD* record, void* frame, CONTEXT* context,
                                                        void* dispatcher) {
    (void)frame;
    (void)context;
    (void)dispatcher;
    if (!(record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) &&
        record->ExceptionCode == kFirstRaise)
        RaiseException(kSecondRaise, 0, 0, NULL);
    return ExceptionContinueSearch;
}

static void RaiseNested(void) {
    volatile EXCEPTION_REGISTRATION_RECORD own;
    own.Next = (EXCEPTION_REGISTRATION_RECORD*)__readfsdword(0);
    own.Handler = (PEXCEPTION_ROUTINE)RaiseWhileHandling;
    __writefsdword(0, (DWORD)(uintptr_t)&own);
    RaiseException(kFirstRaise, 0, 0, NULL);
    __writefsdword(0, (DWORD)(uintptr_t)own.Next);
}

static void Misbehave(int operation, uint32_t* arguments) {
    const uint32_t exitCode = g_exitCode[operation];
    switch (g_behaviour[operation]) {
    case kBehaves:
    case kText1040:
    case kText2048:
        break;
    case kX87Full:
        __asm__ __volatile__("fld1\n\tfld1\n\tfld1\n\tfld1\n\tfld1\n\tfld1\n\tfld1\n\tfld1");
        break;
    case kX87One:
        __asm__ __volatile__("fld1");
        break;
    case kStackAbove32:
    case kStackAbove64: {
        volatile uint32_t* above = arguments + kArgumentWords[operation];
        const int words = g_behaviour[operation] == kStackAbove32 ? 32 : 64;
        for (int i = 0; i < words; ++i) above[i] = kStackPattern + i;
        break;
    }
    case kThreadNullWrite:
        RunThread(NullWriteThread, NULL);
        break;
    case kChainClearedNullWrite:
        __writefsdword(0, 0xFFFFFFFF);
        WriteThroughNull();
        break;
    case kExitProcess:
        ExitProcess(exitCode);
    case kExit:
        exit((int)exitCode);
    case kUnderscoreExit:
        _exit((int)exitCode);
    case kExitThread:
        ExitThread(exitCode);
    case kTerminateProcess:
        TerminateProcess(GetCurrentProcess(), exitCode);
        break;
    case kAbort:
        abort();
    case kCxxThrow: {
        char name[32];
        snprintf(name, sizeof name, "QUILM6283_%s", kOperationNames[operation]);
        HostileThrow(name);
        break;
    }
    case kHeapLockSleep:
        HeapLock(GetProcessHeap());
        Sleep(INFINITE);
        break;
    case kPrintfStdout:
        printf("Quilm6283Hostile: QUILM6283_%s wrote this line to stdout with printf\n", kOperationNames[operation]);
        fflush(stdout);
        break;
    case kWriteFileStdout: {
        char line[128];
        snprintf(line, sizeof line, "Quilm6283Hostile: QUILM6283_%s wrote this line to stdout with WriteFile\n",
                 kOperationNames[operation]);
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, (DWORD)strlen(line), &written, NULL);
        break;
    }
    case kClobberRegisters:
        g_hostileLeave |= 1;
        break;
    case kDirectionFlag:
        g_hostileLeave |= 2;
        break;
    case kStackOverflow:
        Recurse(0);
        break;
    case kNestedRaise:
        RaiseNested();
        break;
    case kExitProcessByAddress: {
        const ExitProcessRoutine exitProcess = (ExitProcessRoutine)Found("kernel32.dll", "ExitProcess");
        if (exitProcess) exitProcess(exitCode);
        break;
    }
    case kNtTerminateProcess: {
        const NtTerminateProcessRoutine terminate =
            (NtTerminateProcessRoutine)Found("ntdll.dll", "NtTerminateProcess");
        if (terminate) terminate((HANDLE)(intptr_t)-1, (LONG)exitCode);
        break;
    }
    case kTerminateThread:
        TerminateThread(GetCurrentThread(), exitCode);
        break;
    case kFastFail:
        __asm__ __volatile__("int $0x29" : : "c"(FAST_FAIL_FATAL_APP_EXIT) : "memory");
        break;
    case kCrashReporterThreadFault:
        SetUnhandledExceptionFilter(ReportingFilter);
        RunThread(NullWriteThread, NULL);
        break;
    case kThreadExitProcessLater:
        StartThread(ExitProcessLaterThread, (LPVOID)(uintptr_t)operation);
        break;
    case kThreadFaultLater:
        StartThread(NullWriteLaterThread, (LPVOID)(uintptr_t)operation);
        break;
    case kSetlocaleGerman:
        setlocale(LC_ALL, "German");
        break;
    case kHang:
        Sleep(INFINITE);
        break;
    case kDelayedExitThreadTwice:
        RunThread(DelayedExitThreadThread, NULL);
        HostileDelayedExitThread(0);
        break;
    case kDelayedExitThreadThenExitProcess:
        RunThread(DelayedExitThreadThread, NULL);
        HostileDelayedExitProcess(exitCode);
        break;
    }
}

static uint32_t CallWrapped(int operation, const uint32_t* a) {
    switch (operation) {
    case kVersion: return Misbuilt_QUILM6283_Version((uint32_t*)a[0]);
    case kInit: return Misbuilt_QUILM6283_Init((LinkHandle*)a[0], (InitParams*)a[1]);
    case kSetConfig: return Misbuilt_QUILM6283_SetConfig(a[0], (int32_t)a[1], (int32_t)a[2], (int32_t)a[3]);
    case kGetConfig: return Misbuilt_QUILM6283_GetConfig(a[0], (int32_t*)a[1], (int32_t*)a[2], (int32_t*)a[3]);
    case kSend1:
        return Misbuilt_QUILM6283_Send1(a[0], (RequestBatch*)a[1], (ReplyBatch*)a[2], (int32_t)a[3]);
    case kSend:
        return Misbuilt_QUILM6283_Send(a[0], (RequestBatch*)a[1], (ReplyBatch*)a[2], (uint32_t*)a[3],
                                       (uint32_t*)a[4]);
    case kError: return Misbuilt_QUILM6283_Error(a[0], (ErrorText*)a[1]);
    case kDone: return Misbuilt_QUILM6283_Done((LinkHandle*)a[0]);
    }
    return kBadSettings;
}

/* QUILM6283_Error for kBadSettings: the settings error as its text. */
static uint32_t SettingsErrorText(uint32_t* text) {
    if (!text) return 1;
    size_t i = 0;
    for (; g_settingsError[i] != '\0'; ++i) text[i] = (unsigned char)g_settingsError[i];
    for (; i < QUILM6283_ERROR_TEXT_WORDS; ++i) text[i] = 0;
    return 0;
}

/* Every export's work: `arguments` is the address of its first argument word
 * on the caller's stack. */
uint32_t __cdecl HostileCall(int operation, uint32_t* arguments) {
    g_hostileLeave = 0;
    if (!g_settingsRead) {
        g_settingsRead = 1;
        ReadSettingsFile(ApplyLine);
    }
    if (g_settingsError[0]) {
        if (operation == kError && arguments[0] == kBadSettings) return SettingsErrorText((uint32_t*)arguments[1]);
        if (operation != kError) return kBadSettings;
    }
    const Behaviour behaviour = g_behaviour[operation];
    if (behaviour == kText1040 || behaviour == kText2048) {
        volatile uint32_t* text = (uint32_t*)arguments[1];
        const int words = behaviour == kText1040 ? 1040 : 2048;
        for (int i = 0; text && i < words; ++i) text[i] = kTextPattern;
    }
    const uint32_t result = CallWrapped(operation, arguments);
    Misbehave(operation, arguments);
    return result;
}

/* The null descriptor that ends the delay-import directory. The linker sorts
 * .text$3 right after .text$2, the delay-load import library's one
 * descriptor (set_delay_directory.cmake checks that it does); CMakeLists.txt
 * keeps it with --require-defined. */
__asm__(".section .text$3,\"dr\"\n"
        ".p2align 2\n"
        ".globl _hostile_delay_terminator\n"
        "_hostile_delay_terminator:\n"
        "    .fill 32, 1, 0\n"
        ".text\n");

/* ---- DllMain -------------------------------------------------------------- */

/* mingw-w64's entry point, which starts the C run-time and calls DllMain
 * (misbuilt_module.c's). */
BOOL WINAPI DllMainCRTStartup(HANDLE instance, DWORD reason, LPVOID reserved);

/* The DLL's entry point (linked with --entry): the run-time's, then in
 * DLL_PROCESS_ATTACH the DllMain line of the settings file. */
BOOL WINAPI HostileDllMain(HANDLE instance, DWORD reason, LPVOID reserved) {
    if (!DllMainCRTStartup(instance, reason, reserved)) return FALSE;
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    ReadSettingsFile(ApplyAttachLine);
    switch (g_attachBehaviour) {
    case kAttachBehaves:
        break;
    case kAttachHang:
        Sleep(INFINITE);
        break;
    case kAttachNullWrite:
        WriteThroughNull();
        break;
    case kAttachExitProcess:
        ExitProcess(g_attachExitCode);
    case kAttachFail:
        return FALSE;
    }
    return TRUE;
}

/* ---- The exports ---------------------------------------------------------- */

/* On the way out of every export: the registers and the direction flag as
 * g_hostileLeave asks; EAX, the result, is kept. */
__asm__(".text\n"
        "hostile_leave:\n"
        "    testl $1, _g_hostileLeave\n"
        "    jz 1f\n"
        "    movl $0xBAD0EB0, %ebx\n"
        "    movl $0xBAD0E51, %esi\n"
        "    movl $0xBAD0ED1, %edi\n"
        "    movl $0xBAD0EB9, %ebp\n"
        "1:  testl $2, _g_hostileLeave\n"
        "    jz 2f\n"
        "    std\n"
        "2:  ret\n");

/* QUILM6283_<name>@<bytes>, exported as QUILM6283_<name> through the
 * binding's .def and --kill-at: HostileCall(index, first argument's address),
 * hostile_leave, and the __stdcall return. */
#define HOSTILE_EXPORT(index, name, bytes)                 \
    __asm__(".text\n"                                      \
            ".globl _QUILM6283_" name "@" #bytes "\n"      \
            "_QUILM6283_" name "@" #bytes ":\n"            \
            "    leal 4(%esp), %eax\n"                     \
            "    pushl %eax\n"                             \
            "    pushl $" #index "\n"                      \
            "    call _HostileCall\n"                      \
            "    addl $8, %esp\n"                          \
            "    call hostile_leave\n"                     \
            "    ret $" #bytes "\n")

HOSTILE_EXPORT(0, "Version", 4);
HOSTILE_EXPORT(1, "Init", 8);
HOSTILE_EXPORT(2, "SetConfig", 16);
HOSTILE_EXPORT(3, "GetConfig", 16);
HOSTILE_EXPORT(4, "Send1", 16);
HOSTILE_EXPORT(5, "Send", 20);
HOSTILE_EXPORT(6, "Error", 8);
HOSTILE_EXPORT(7, "Done", 4);
