/*
 * Builds the record that says which library file was looked at, and turns it into JSON.
 * IdentifyFile fills size, hash and version strings from bytes already in memory;
 * LibraryIdentityJson later joins them with the path and the image's header fields. What is not
 * known becomes a JSON null, so the object has the same keys whatever was found.
 */
#include "check/library_identity.h"

#include <cstdio>

#include "check/sha256.h"

namespace check {

namespace {

nlohmann::ordered_json OrNull(const std::optional<std::string>& text) {
    // A default-constructed ordered_json is null, while an empty string that is present stays "".
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json();
}

}  // namespace

FileIdentity IdentifyFile(pe::Bytes file, const pe::ReadResult& read) {
    FileIdentity identity;
    identity.size = file.size;
    identity.sha256 = Sha256Hex(file.data, file.size);
    // The version resource is located through the parsed image, so without a header the strings
    // stay unset; size and hash do not depend on parsing.
    if (read.image.headerRead) identity.version = pe::ReadVersionStrings(file, read.image);
    return identity;
}

std::string UtcTimeText(uint32_t seconds) {
    // The civil date of a day count (Howard Hinnant's days_from_civil inverted).
    const int64_t days = seconds / 86400;
    const uint32_t inDay = seconds % 86400;
    // Counts from 0000-03-01, so a leap day falls at the end of its year. For 1600000000: days
    // 18518, z 737986, era 5, dayOfEra 7501, yearOfEra 20, dayOfYear 196, shiftedMonth 6, which
    // gives day 13, month 9, year 2020.
    const int64_t z = days + 719468;
    const int64_t era = z / 146097;
    const int64_t dayOfEra = z - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const int64_t month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    // January and February close the March-based year, so they belong to the next civil year.
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02u:%02u:%02uZ", static_cast<int>(year), static_cast<int>(month),
                  static_cast<int>(day), inDay / 3600, inDay / 60 % 60, inDay % 60);
    return text;
}

nlohmann::ordered_json LibraryIdentityJson(const LibraryFacts& facts) {
    const pe::Image& image = facts.image.image;
    // The image as read from this file: a folder, or a file not read, has none.
    const bool header = facts.path && !facts.folder && !facts.unreadable && !facts.tooLarge && image.headerRead;
    // A machine without a known name gives null here, while "machine" still carries its number.
    const char* machineName = header ? pe::MachineName(image.machine) : nullptr;
    const std::optional<pe::VersionStrings>& version = facts.identity.version;
    const auto versionString = [&version](std::optional<std::string> pe::VersionStrings::*member) {
        return version ? OrNull((*version).*member) : nlohmann::ordered_json();
    };
    using nlohmann::ordered_json;
    return {
        {"path", OrNull(facts.path)},
        {"size", facts.identity.size ? ordered_json(*facts.identity.size) : ordered_json()},
        {"sha256", OrNull(facts.identity.sha256)},
        {"time_stamp", header ? ordered_json(image.timeDateStamp) : ordered_json()},
        {"time_stamp_utc", header ? ordered_json(UtcTimeText(image.timeDateStamp)) : ordered_json()},
        {"machine", header ? ordered_json(image.machine) : ordered_json()},
        {"machine_name", machineName ? ordered_json(machineName) : ordered_json()},
        {"file_version", versionString(&pe::VersionStrings::fileVersion)},
        {"product_version", versionString(&pe::VersionStrings::productVersion)},
        {"product_name", versionString(&pe::VersionStrings::productName)},
        {"company", versionString(&pe::VersionStrings::companyName)},
    };
}

}  // namespace check
