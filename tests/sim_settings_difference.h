// The first difference between two of the simulated module's settings, for
// the tests and the fuzz target.
#pragma once

#include <cstdint>
#include <string>

#include "simulator/sim_settings.h"

// "" when both hold the same settings; otherwise the first field that
// differs, with both values.
inline std::string SettingsDifference(const sim::SimSettings& a, const sim::SimSettings& b) {
    // Builds the message for one field, for example "version: 105 vs 106". Most callers widen to
    // uint64_t with braces, which the compiler rejects if the field's type could lose values.
    auto Both = [](const std::string& what, auto x, auto y) {
        return what + ": " + std::to_string(x) + " vs " + std::to_string(y);
    };
    // Compares the three members that select runs and returns an empty string when they agree, so
    // callers test empty() before passing the result on.
    auto RunsDifference = [&Both](const std::string& what, const sim::SimRuns& x, const sim::SimRuns& y) {
        if (x.first != y.first) return Both(what + " first", x.first, y.first);
        if (x.last != y.last) return Both(what + " last", x.last, y.last);
        if (x.period != y.period) return Both(what + " period", x.period, y.period);
        return std::string();
    };
    if (a.version != b.version) return Both("version", uint64_t{a.version}, uint64_t{b.version});
    if (a.auxFixed != b.auxFixed) return Both("auxFixed", uint64_t{a.auxFixed}, uint64_t{b.auxFixed});
    if (a.aux != b.aux) return Both("aux", uint64_t{a.aux}, uint64_t{b.aux});
    // The sizes must be compared first: the loop below tests only a's iterator for the end, and
    // b's would run past its own if b held fewer texts.
    if (a.texts.size() != b.texts.size())
        return Both("number of texts", uint64_t{a.texts.size()}, uint64_t{b.texts.size()});
    for (auto x = a.texts.begin(), y = b.texts.begin(); x != a.texts.end(); ++x, ++y) {
        // Entries are paired by position. With codes 0, 2 against 0, 3 the second pair reports
        // "code of a text: 2 vs 3", and its texts are not compared.
        if (x->first != y->first) return Both("code of a text", uint64_t{x->first}, uint64_t{y->first});
        if (x->second != y->second)
            return "text." + std::to_string(x->first) + ": \"" + x->second + "\" vs \"" + y->second + "\"";
    }
    // Each request kind is compared completely before the next, so a difference in request 0 hides
    // those in later requests and in the steps.
    for (int k = 0; k < sim::kSimRequestKinds; ++k) {
        const std::string request = "request " + std::to_string(k);
        if (a.status[k] != b.status[k]) return Both(request + " status", uint64_t{a.status[k]}, uint64_t{b.status[k]});
        const std::string runs = RunsDifference(request + " status runs", a.statusRuns[k], b.statusRuns[k]);
        if (!runs.empty()) return runs;
        for (int i = 0; i < 4; ++i)
            if (a.answers[k][i] != b.answers[k][i])
                return Both(request + " Byte" + std::to_string(i), uint64_t{a.answers[k][i]}, uint64_t{b.answers[k][i]});
        const sim::SimVariation& x = a.variations[k];
        const sim::SimVariation& y = b.variations[k];
        // Passed without the cast, so std::to_string prints it according to its own type.
        if (x.step != y.step) return Both(request + " step", x.step, y.step);
        if (x.toggle != y.toggle) return Both(request + " toggle", uint64_t{x.toggle}, uint64_t{y.toggle});
        if (x.cycle != y.cycle) return Both(request + " cycle", uint64_t{x.cycle}, uint64_t{y.cycle});
    }
    for (int s = 0; s < sim::kSimSteps; ++s) {
        const sim::SimStepInjection& x = a.steps[s];
        const sim::SimStepInjection& y = b.steps[s];
        const std::string step = "step " + std::to_string(s) + " ";
        // Widening the values to one type lets a single loop compare fields of different types. A
        // new injection field needs a row here or in the table of runs; otherwise two settings
        // that differ only there count as equal.
        const struct {
            const char* name;
            uint64_t a, b;
        } fields[] = {
            {"failCode", x.failCode, y.failCode},
            {"fault", static_cast<uint64_t>(x.fault), static_cast<uint64_t>(y.fault)},
            {"raiseCode", x.raiseCode, y.raiseCode},
            {"hangs", x.hangs, y.hangs},
            {"setsX87", x.setsX87, y.setsX87},
            {"x87ControlWord", x.x87ControlWord, y.x87ControlWord},
            {"setsMxcsr", x.setsMxcsr, y.setsMxcsr},
            {"mxcsr", x.mxcsr, y.mxcsr},
        };
        for (const auto& field : fields)
            if (field.a != field.b) return Both(step + field.name, field.a, field.b);
        const struct {
            const char* name;
            // References into a and b, which outlive this table, so no runs are copied.
            const sim::SimRuns &a, &b;
        } runs[] = {
            {"failRuns", x.failRuns, y.failRuns},   {"faultRuns", x.faultRuns, y.faultRuns},
            {"hangRuns", x.hangRuns, y.hangRuns},   {"x87Runs", x.x87Runs, y.x87Runs},
            {"mxcsrRuns", x.mxcsrRuns, y.mxcsrRuns},
        };
        for (const auto& field : runs) {
            // The names add up to a full path, such as "step 2 failRuns period: 0 vs 3".
            const std::string difference = RunsDifference(step + field.name, field.a, field.b);
            if (!difference.empty()) return difference;
        }
    }
    // Reached only when none of the comparisons above found a difference.
    return "";
}
