// Folders of their own for end-to-end scenarios.
#pragma once

#include <string>

namespace e2e {

// `group`\`name`\ under the temporary folder (inside the test's private Wine
// prefix), made when missing and emptied of files; its path ends with a
// backslash.
std::string FreshFolder(const std::string& group, const std::string& name);

}  // namespace e2e
