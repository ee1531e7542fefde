// The smallest console program bound to Quilm6283.dll at load time: the
// baseline of the console program's start-up benchmark (bench/startup-cli).
// It asks the library for its version and prints one line.
#include <cstdint>
#include <cstdio>

#include "binding/Quilm6283.h"

int main() {
    uint32_t version = 0;
    const uint32_t code = QUILM6283_Version(&version);
    std::printf("Quilm6283.dll version %u (code %u)\n", static_cast<unsigned>(version),
                static_cast<unsigned>(code));
    return 0;
}
