// Fuzzes the probe with library results, statuses, reply words and error
// texts taken from the input. Invariants checked on every run:
//  - the status line is written exactly once, after the six "-" fields;
//  - every value field ends as "-" or a text the probe wrote for it, never
//    its design text;
//  - QUILM6283_Done is called at most once, last, and exactly when every
//    result and status was 0; then the line is the final status;
//  - QUILM6283_Error is called exactly once, just before the end or Done.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "probe/probe.h"
#include "tests/fuzz/fuzz_script.h"
#include "tests/library_double.h"

using probe::ProbeField;
using probe::ProbeSequence;
using probe::ProbeView;

namespace {

class FuzzView : public ProbeView {
public:
    void SetText(ProbeField field, const std::string& text) override {
        const int index = static_cast<int>(field);
        if (index < 0 || index > 6) Fail("field out of range");
        texts[index] = text;
        ++writes[index];
        if (field == ProbeField::StatusLine && writes[0] + writes[1] + writes[2] + writes[3] +
                                                       writes[4] + writes[5] < 6)
            Fail("status line written before the fields were cleared");
    }
    static void Fail(const char* what) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
    std::string texts[7] = {"Label7", "Label8", "Label9", "Label10", "Label11", "Label12", ""};
    int writes[7] = {};
};

// A reply whose Word5, which the probe does not read, comes from the input too.
Reply FuzzReplyWithWord5(FuzzedDataProvider& data) {
    Reply reply = FuzzReply(data);
    reply.Word5 = data.ConsumeIntegral<uint32_t>();
    return reply;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    FuzzedDataProvider data(bytes, size);
    LibraryScript& script = ResetLibraryDouble();
    script.version = data.ConsumeIntegral<uint32_t>();
    script.link = data.ConsumeIntegral<uint32_t>();
    script.versionResult = FuzzCode(data);
    script.initResult = FuzzCode(data);
    script.setConfigResult = FuzzCode(data);
    script.getConfigResult = FuzzCode(data);
    script.send1Result = FuzzCode(data);
    for (Reply& reply : script.identity) reply = FuzzReplyWithWord5(data);
    for (int i = 0; i < 4; ++i) {
        script.sendResult[i] = FuzzCode(data);
        script.sendStatus[i] = FuzzCode(data);
        script.sendAux[i] = data.ConsumeIntegral<uint32_t>();
        script.single[i] = FuzzReplyWithWord5(data);
    }
    const size_t textWords = data.ConsumeIntegralInRange<size_t>(0, 1100);
    for (size_t i = 0; i < textWords && data.remaining_bytes() > 0; ++i)
        script.rawText.push_back(data.ConsumeIntegral<uint32_t>());
    const char separator = data.ConsumeBool() ? ',' : '.';

    FuzzView view;
    ProbeSequence(view, separator);

    if (view.writes[6] != 1) FuzzView::Fail("status line not written exactly once");
    for (int i = 0; i < 6; ++i) {
        if (view.writes[i] < 1 || view.writes[i] > 2) FuzzView::Fail("field written too often");
        if (view.texts[i].empty() || view.texts[i].rfind("Label", 0) == 0)
            FuzzView::Fail("field shows no result");
    }

    bool allZero = script.versionResult == 0 && script.initResult == 0 &&
                   script.setConfigResult == 0 && script.getConfigResult == 0 &&
                   script.send1Result == 0;
    for (const Reply& reply : script.identity) allZero = allZero && reply.Status == 0;
    for (int i = 0; i < 4; ++i) allZero = allZero && script.sendResult[i] == 0 && script.sendStatus[i] == 0;

    const std::vector<RecordedCall>& calls = RecordedCalls();
    int dones = 0;
    int errors = 0;
    for (const RecordedCall& call : calls) {
        dones += call.operation == Operation::Done;
        errors += call.operation == Operation::Error;
        if (call.nullArgument) FuzzView::Fail("null address passed to the library");
    }
    if (errors != 1) FuzzView::Fail("Error not called exactly once");
    if (allZero) {
        if (dones != 1 || calls.back().operation != Operation::Done)
            FuzzView::Fail("Done missing after a fully successful run");
        if (view.texts[6].rfind("Status komunikace: 0 - ", 0) != 0)
            FuzzView::Fail("final status line wrong");
        for (int i = 0; i < 6; ++i)
            if (view.writes[i] != 2) FuzzView::Fail("a field kept its dash after full success");
    } else {
        if (dones != 0) FuzzView::Fail("Done called after a failure");
        if (calls.back().operation != Operation::Error) FuzzView::Fail("calls went on after the failure");
    }
    if (view.texts[6].size() > 200) FuzzView::Fail("status line too long");
    return 0;
}
