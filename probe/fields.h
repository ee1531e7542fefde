// The probe's texts: for each ProbeField, the caption shown beside it and its
// name in the console program's JSON.
#pragma once

#include <iterator>

#include "probe/probe.h"

namespace probe {

struct ProbeFieldText {
    ProbeField field;
    const char* caption;   // UTF-8; null for the status line, which has none
    const char* jsonName;  // in "texts"
    const char* valueName; // in "values"; null for the status line, which has no value
};

// One row a field, in ProbeField order.
inline constexpr ProbeFieldText kProbeFieldTexts[] = {
    {ProbeField::LibraryVersion, u8"Verze knihovny", "library_version", "library_version"},
    {ProbeField::ModuleIdentity, u8"Typ a verze modulu", "module_identity", "identity"},
    {ProbeField::Ain0, u8"Analogový vstup AIN0", "ain0", "ain0"},
    {ProbeField::Cnt0, u8"Čítač CNT0", "cnt0", "cnt0"},
    {ProbeField::Din, u8"Digitální vstupy DIN0-DIN31", "din", "din"},
    {ProbeField::Dout, u8"Digitální výstupy DOUT0-DOUT31", "dout", "dout"},
    {ProbeField::StatusLine, nullptr, "status_line", nullptr},
};

// Every text the probe writes, and the value fields among them: all but the
// status line, which comes last.
inline constexpr int kProbeTextCount = static_cast<int>(std::size(kProbeFieldTexts));
inline constexpr int kProbeValueCount = kProbeTextCount - 1;

inline constexpr const ProbeFieldText& FieldText(ProbeField field) {
    return kProbeFieldTexts[static_cast<int>(field)];
}
inline constexpr ProbeField FieldAt(int index) { return kProbeFieldTexts[index].field; }
inline constexpr const char* FieldCaption(ProbeField field) { return FieldText(field).caption; }
inline constexpr const char* FieldJsonName(ProbeField field) { return FieldText(field).jsonName; }
inline constexpr const char* FieldValueName(ProbeField field) { return FieldText(field).valueName; }

namespace probe_fields_check {

constexpr bool SameText(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

constexpr bool RowsInFieldOrder() {
    for (int i = 0; i < kProbeTextCount; ++i)
        if (static_cast<int>(kProbeFieldTexts[i].field) != i) return false;
    return true;
}

// Every value field has a caption and the status line none; every text has
// a JSON name, none twice.
constexpr bool CaptionsAndNamesComplete() {
    for (int i = 0; i < kProbeTextCount; ++i) {
        const ProbeFieldText& row = kProbeFieldTexts[i];
        if ((row.caption == nullptr) != (row.field == ProbeField::StatusLine)) return false;
        if ((row.valueName == nullptr) != (row.field == ProbeField::StatusLine)) return false;
        if (row.caption && row.caption[0] == '\0') return false;
        if (row.jsonName == nullptr || row.jsonName[0] == '\0') return false;
        for (int j = 0; j < i; ++j)
            if (SameText(row.jsonName, kProbeFieldTexts[j].jsonName)) return false;
    }
    return true;
}

}  // namespace probe_fields_check

static_assert(probe_fields_check::RowsInFieldOrder(),
              "kProbeFieldTexts: one row a ProbeField, in the enum's order");
static_assert(kProbeTextCount == static_cast<int>(ProbeField::StatusLine) + 1,
              "kProbeFieldTexts: a row for every ProbeField, the status line last");
static_assert(probe_fields_check::CaptionsAndNamesComplete(),
              "kProbeFieldTexts: a caption and a value name for every value field, none for the "
              "status line, and a JSON name of its own for every text");

}  // namespace probe
