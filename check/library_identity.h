// Which library answered: the file's size and SHA-256, its PE header's time
// stamp and machine, the strings of its version resource; gathered from the
// file's bytes, shown by --check-library and in every JSON document.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "check/library_facts.h"
#include "pe/pe_image.h"

namespace check {

// The identity of a file read whole, `read` its image as read from `file`.
FileIdentity IdentifyFile(pe::Bytes file, const pe::ReadResult& read);

// Seconds since 1970 as ISO 8601 in UTC: "2020-09-13T12:26:40Z".
std::string UtcTimeText(uint32_t seconds);

// {"path", "size", "sha256", "time_stamp", "time_stamp_utc", "machine",
//  "machine_name", "file_version", "product_version", "product_name",
//  "company"}: each null when not known (no file, no PE header, no version
// resource, or no such string in it).
nlohmann::ordered_json LibraryIdentityJson(const LibraryFacts& facts);

}  // namespace check
