// The one table of the operations (binding/Quilm6283_operations.h) against
// the export list the import libraries and the simulated DLL are made from:
// each operation exported as QUILM6283_<name>@<bytes>, in the table's order,
// and nothing else. (The header's prototypes are held to the table at
// compile time.)
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "probe/operations.h"

namespace {

// The export lines of the .def file, without blanks.
std::vector<std::string> DefExports(const std::string& path) {
    std::ifstream file(path);
    std::vector<std::string> exports;
    bool inExports = false;
    for (std::string line; std::getline(file, line);) {
        std::istringstream words(line);
        std::string word;
        if (!(words >> word) || word[0] == ';') continue;
        if (word == "EXPORTS") {
            inExports = true;
            continue;
        }
        if (inExports) exports.push_back(word);
    }
    return exports;
}

TEST(Binding, DefExportsEveryOperationWithItsArgumentBytes) {
    std::vector<std::string> expected;
    for (const probe::OperationInfo& operation : probe::kOperations)
        expected.push_back(std::string(operation.name) + "@" + std::to_string(operation.argumentBytes));
    EXPECT_EQ(expected, DefExports(QPROBE_BINDING_DEF));
}

}  // namespace
