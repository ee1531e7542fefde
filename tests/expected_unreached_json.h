// What the console program's JSON document holds when no step was reached:
// every text field "-" but the empty status line, every value null. For
// nlohmann::json or nlohmann::ordered_json, as the caller compares.
#pragma once

template <typename Json>
Json UnreachedTexts() {
    return Json({{"library_version", "-"},
                 {"module_identity", "-"},
                 {"ain0", "-"},
                 {"cnt0", "-"},
                 {"din", "-"},
                 {"dout", "-"},
                 {"status_line", ""}});
}

template <typename Json>
Json UnreachedValues() {
    return Json({{"library_version", nullptr},
                 {"identity", nullptr},
                 {"ain0", nullptr},
                 {"cnt0", nullptr},
                 {"din", nullptr},
                 {"dout", nullptr}});
}
