// The system's text for an error code: one line, without the line end
// FormatMessage ends it with, and nothing for a code it has no text for.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>
#include "win/system_error_text.h"

namespace {

bool EndsInSpace(const std::string& text) {
    return !text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '\t');
}

TEST(SystemErrorText, OneLineForKnownCodes) {
    for (const DWORD error : {DWORD{ERROR_FILE_NOT_FOUND}, DWORD{ERROR_ACCESS_DENIED}, DWORD{ERROR_BAD_EXE_FORMAT}}) {
        const std::string text = win::SystemErrorText(error);
        EXPECT_FALSE(text.empty()) << "error " << error;
        EXPECT_FALSE(EndsInSpace(text)) << "error " << error << ": \"" << text << "\"";
        EXPECT_EQ(std::string::npos, text.find('\n')) << "error " << error << ": \"" << text << "\"";
    }
    EXPECT_NE(win::SystemErrorText(ERROR_FILE_NOT_FOUND), win::SystemErrorText(ERROR_ACCESS_DENIED));
}

TEST(SystemErrorText, NothingForACodeWithoutText) {
    EXPECT_EQ("", win::SystemErrorText(0x2000BEEF));
}

}  // namespace
