// The program's own terminate handler: what it prints, and that it ends the
// process as the run-time's handler does.
#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>

namespace {

[[noreturn]] void TerminateWith(const std::exception_ptr& inFlight) {
    try {
        std::rethrow_exception(inFlight);
    } catch (...) {
        std::terminate();
    }
}

TEST(TerminateHandler, NamesWhatTheExceptionSaysWithoutDemangling) {
    EXPECT_DEATH(TerminateWith(std::make_exception_ptr(std::runtime_error("boom"))),
                 "^terminate called after throwing an exception\n  what\\(\\):  boom\n");
}

TEST(TerminateHandler, SaysSoForAnExceptionThatIsNoStdException) {
    EXPECT_DEATH(TerminateWith(std::make_exception_ptr(42)),
                 "^terminate called after throwing an exception\n$");
}

TEST(TerminateHandler, SaysSoWithoutAnException) {
    EXPECT_DEATH(std::terminate(), "^terminate called without an active exception\n$");
}

}  // namespace
