// A small test harness that builds the same natively and with mingw.
//
//   TEST(Name) { CHECK_EQ(expected, actual); }
//   int main(int argc, char** argv) { return RunAllTests(argc, argv); }
//
// A failing check prints the test, the file and line, what it expected and
// what it got, and the test goes on; the program's exit code is the number of
// failed tests (capped at 1). An optional argument runs only the tests whose
// names contain it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace check {

struct TestCase {
    const char* name;
    void (*body)();
};

inline std::vector<TestCase>& Registry() {
    static std::vector<TestCase> tests;
    return tests;
}

struct Registrar {
    Registrar(const char* name, void (*body)()) { Registry().push_back({name, body}); }
};

inline int& FailuresInCurrentTest() {
    static int failures = 0;
    return failures;
}

inline const char*& CurrentTestName() {
    static const char* name = "";
    return name;
}

// Printable form of a value; strings are quoted with bytes outside ASCII
// and control characters escaped, so NULs and code-page bytes are visible.
inline std::string Show(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}
inline std::string Show(const char* text) { return text ? Show(std::string(text)) : "(null)"; }
inline std::string Show(char c) { return Show(std::string(1, c)); }
inline std::string Show(bool value) { return value ? "true" : "false"; }
inline std::string Show(long double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.21Lg", value);
    return buffer;
}
inline std::string Show(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g (%a)", value, value);
    return buffer;
}
template <typename T>
typename std::enable_if<std::is_integral<T>::value || std::is_enum<T>::value, std::string>::type
Show(T value) {
    std::ostringstream out;
    if (std::is_enum<T>::value)
        out << static_cast<long long>(value);
    else if (std::is_signed<T>::value)
        out << static_cast<long long>(value);
    else
        out << static_cast<unsigned long long>(value);
    return out.str();
}
template <typename T>
typename std::enable_if<std::is_pointer<T>::value && !std::is_same<T, const char*>::value &&
                            !std::is_same<T, char*>::value,
                        std::string>::type
Show(T value) {
    std::ostringstream out;
    out << static_cast<const void*>(value);
    return out.str();
}

inline void Fail(const char* file, int line, const std::string& what) {
    ++FailuresInCurrentTest();
    std::printf("  FAILED %s at %s:%d\n    %s\n", CurrentTestName(), file, line, what.c_str());
    std::fflush(stdout);
}

template <typename E, typename A>
bool Equal(const char* file, int line, const char* expectedText, const char* actualText,
           const E& expected, const A& actual) {
    if (expected == actual) return true;
    Fail(file, line,
         std::string(actualText) + "\n      expected: " + Show(expected) + "   (" + expectedText +
             ")\n      actual:   " + Show(actual));
    return false;
}

inline int RunAllTests(int argc, char** argv) {
    const char* filter = argc > 1 ? argv[1] : nullptr;
    int failedTests = 0;
    int ranTests = 0;
    for (const TestCase& test : Registry()) {
        if (filter && !std::strstr(test.name, filter)) continue;
        CurrentTestName() = test.name;
        FailuresInCurrentTest() = 0;
        std::printf("[ RUN  ] %s\n", test.name);
        std::fflush(stdout);
        test.body();
        ++ranTests;
        if (FailuresInCurrentTest()) {
            ++failedTests;
            std::printf("[ FAIL ] %s\n", test.name);
        } else {
            std::printf("[  OK  ] %s\n", test.name);
        }
        std::fflush(stdout);
    }
    std::printf("%d of %d tests passed\n", ranTests - failedTests, ranTests);
    if (ranTests == 0) {
        std::printf("no test matched\n");
        return 1;
    }
    return failedTests ? 1 : 0;
}

}  // namespace check

#define CHECK_CONCAT2(a, b) a##b
#define CHECK_CONCAT(a, b) CHECK_CONCAT2(a, b)

#define TEST(name)                                                              \
    static void name();                                                         \
    static ::check::Registrar CHECK_CONCAT(registrar_, name)(#name, &name);     \
    static void name()

#define CHECK_EQ(expected, actual) \
    ::check::Equal(__FILE__, __LINE__, #expected, #actual, (expected), (actual))

#define CHECK(condition)                                                        \
    ((condition) ? true                                                         \
                 : (::check::Fail(__FILE__, __LINE__, "expected true: " #condition), false))

// Adds context to the next failures of a table-driven test.
#define CHECK_EQ_AT(label, expected, actual)                                    \
    ::check::Equal(__FILE__, __LINE__, #expected, (std::string(#actual) + " [" + (label) + "]").c_str(), \
                   (expected), (actual))

// A value that depends on the system: say why and move on.
#define SKIP_CHECK(reason) std::printf("  skipped in %s: %s\n", ::check::CurrentTestName(), reason)
