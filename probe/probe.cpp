// The module probe: one straight run through the library's operations,
// each called through its wrapper in the library gate.

#include "probe/probe.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "binding/Quilm6283.h"
#include "probe/decode.h"
#include "probe/fields.h"
#include "probe/format.h"
#include "probe/guarded_records.h"
#include "probe/library_gate.h"
#include "probe/operations.h"
#include "probe/records.h"

namespace probe {

namespace {

// The calls as the view hears of them; Send carries the request's name.
constexpr ProbeCall Call(Operation operation) { return {Info(operation).name, nullptr}; }
const ProbeCall kVersion = Call(Operation::Version);
const ProbeCall kInit = Call(Operation::Init);
const ProbeCall kSetConfig = Call(Operation::SetConfig);
const ProbeCall kGetConfig = Call(Operation::GetConfig);
const ProbeCall kSend1 = Call(Operation::Send1);
// Only the name is kept here; SendSingle pairs it with the name of the request it sends.
const char* const kSend = Info(Operation::Send).name;
const ProbeCall kError = Call(Operation::Error);
const ProbeCall kDone = Call(Operation::Done);

// A failure line's prefix, and the step it reports to the view.
struct FailurePrefix {
    const char* text;
    const char* operation;
    const char* request;
    // True when the code is a request's status, found after the call itself returned 0; false when
    // it is the call's own result.
    bool requestStatus;
};

const char kStatusPrefix[] = "Status komunikace: ";
const char kSendText[] = "Chyba QUILM6283_Send: ";  // Send1 and Send alike

const FailurePrefix kVersionPrefix = {"Chyba QUILM6283_Version: ", kVersion.operation, nullptr, false};
const FailurePrefix kInitPrefix = {"Chyba QUILM6283_Init: ", kInit.operation, nullptr, false};
const FailurePrefix kSetConfigPrefix = {"Chyba QUILM6283_SetConfig: ", kSetConfig.operation, nullptr,
                                        false};
const FailurePrefix kGetConfigPrefix = {"Chyba QUILM6283_GetConfig: ", kGetConfig.operation, nullptr,
                                        false};
const FailurePrefix kSendPrefix = {kSendText, kSend1.operation, nullptr, false};
// Indexed by a part's position in the Send1 batch. The success path takes its reply names from
// here too, so the order must follow kIdentityPart0 to kIdentityPart2.
const FailurePrefix kIdentityStatusPrefix[3] = {
    {kStatusPrefix, kSend1.operation, "identity0", true},
    {kStatusPrefix, kSend1.operation, "identity1", true},
    {kStatusPrefix, kSend1.operation, "identity2", true},
};


const Request kIdentityPart0 = {1, 200, 0, 0, 0, 0, 0, 0};
const Request kIdentityPart1 = {1, 200, 1, 0, 0, 0, 0, 0};
const Request kIdentityPart2 = {1, 200, 2, 0, 0, 0, 0, 0};
const Request kAin0 = {1, 0, 0, 0, 0, 0, 0, 0};
const Request kCnt0 = {1, 0, 80, 0, 0, 0, 0, 0};
const Request kDigitalInputs = {1, 0, 64, 0, 0, 0, 0, 0};
const Request kDigitalOutputs = {1, 1, 64, 0, 10, 0, 0, 0};

// Serves as Send1's count and as the bound of the loops and the copy over the replies;
// kIdentityStatusPrefix needs an entry for each part.
const int kIdentityRequests = 3;

// Working storage of one run, zero-filled at start.
struct ProbeStorage {
    // Must stay the first member: members are initialized in declaration order, and the references
    // below are bound through Get, which reads it.
    GuardedRecords records{kRecordLayouts, kRecordCount};
    LinkHandle& link = Get<LinkHandle>(kLinkRecord);
    int32_t& setting1 = Get<int32_t>(kSetting1Record);
    int32_t& setting2 = Get<int32_t>(kSetting2Record);
    int32_t& setting3 = Get<int32_t>(kSetting3Record);
    uint32_t& version = Get<uint32_t>(kVersionRecord);
    uint32_t& status = Get<uint32_t>(kStatusRecord);
    uint32_t& auxOut = Get<uint32_t>(kAuxOutRecord);
    InitParams& initParams = Get<InitParams>(kInitParamsRecord);
    RequestBatch& requests = Get<RequestBatch>(kRequestsRecord);
    ReplyBatch& replies = Get<ReplyBatch>(kRepliesRecord);
    ErrorText& errorText = Get<ErrorText>(kErrorTextRecord);
    double ain0 = 0;
    bool linkOpen = false;  // Init succeeded, Done not called yet

    template <typename T>
    T& Get(Record record) {
        // Nothing checks T against the record, so the index must belong to T's layout. With a
        // layout smaller than T, the tail of T would lie in the no-access page.
        return *static_cast<T*>(records.At(record));
    }
};

// Makes the library call `call` and returns its result, with the view told
// that `announced` starts and, once it has returned, that it has ended. A call
// that raises ends the run; its end is not told (no unwinding code for it in
// every call).
template <typename Call>
uint32_t Announced(ProbeView& view, const ProbeCall& announced, const Call& call) {
    view.CallStarted(announced);
    const uint32_t result = call();
    view.CallEnded();
    return result;
}

// The status line: prefix, code in unsigned decimal, " - " and the
// library's text for the code, which it returns.
std::string ReportFailure(ProbeView& view, ProbeStorage& storage, const char* prefix,
                          uint32_t code) {
    // A library call of its own, so the view hears kError start and end in the middle of a failure
    // report, and the previous text in errorText is replaced.
    Announced(view, kError, [&] { return gate::Error(code, &storage.errorText); });
    std::string text = ErrorTextToString(storage.errorText);
    // With the prefix "Status komunikace: ", code 7 and the text "abc", the line reads "Status
    // komunikace: 7 - abc".
    view.SetText(ProbeField::StatusLine, prefix + FormatUnsigned(code) + " - " + text);
    return text;
}

// A failed step: the view's hook, then its status line and the text in it.
void ReportFailure(ProbeView& view, ProbeStorage& storage, const FailurePrefix& prefix,
                   uint32_t code) {
    // Told before the library is asked for the text, so the view knows the step and its code even
    // if that call raises.
    view.StepFailed({prefix.operation, prefix.request, prefix.requestStatus, code});
    // The const char* prefix selects the overload above, so this is no recursion. It also fills
    // errorText, which the next line reads, so the two must stay in this order.
    view.FailureTextRead(ReportFailure(view, storage, prefix.text, code));
    view.FailureTextWhole(WholeErrorText(storage.errorText));
}

// Sends `request` as element 0 alone. False when the call or the request
// failed; the failure has been reported.
bool SendSingle(ProbeView& view, ProbeStorage& storage, const Request& request, const char* name) {
    // Elements 1 and 2 still hold the identity requests of the earlier Send1; only element 0 is
    // replaced.
    storage.requests[0] = request;
    const uint32_t code = Announced(view, {kSend, name}, [&] {
        return gate::Send(storage.link, &storage.requests, &storage.replies, &storage.auxOut,
                          &storage.status);
    });
    // Failure has two levels: code is the call's own result, status the outcome of the request.
    // The status is looked at only when the call returned 0.
    if (code != 0) {
        ReportFailure(view, storage, {kSendText, kSend, name, false}, code);
        return false;
    }
    if (storage.status != 0) {
        ReportFailure(view, storage, {kStatusPrefix, kSend, name, true}, storage.status);
        return false;
    }
    // From here on replies[0] holds the answer, until the next SendSingle, and status is 0, which
    // the closing status line of RunProbe builds on.
    view.ReplyRead(name, storage.replies[0]);
    return true;
}

// Leaves kind at its default, whereas the identity and ain0 values set theirs.
ProbeValue WordValue(uint32_t word) {
    ProbeValue value;
    value.word = word;
    return value;
}

void CloseLink(ProbeView& view, ProbeStorage& storage) {
    // Cleared before the call and whatever Done returns, so that ProbeSequence does not close the
    // link again after a complete run.
    storage.linkOpen = false;
    // Done's result goes to the view alone; a nonzero one produces no failure line.
    view.DoneReturned(Announced(view, kDone, [&] { return gate::Done(&storage.link); }));
}

// Ends at the first failing step, once that step is reported. A failure after Init leaves linkOpen
// set, and ProbeSequence decides what becomes of the link.
void RunProbe(ProbeView& view, ProbeStorage& storage, char decimalSeparator, const LinkSetup& link) {
    // Fields whose step is never reached after a failure keep this placeholder.
    for (int index = 0; index < kProbeValueCount; ++index) view.SetText(FieldAt(index), "-");

    uint32_t code = Announced(view, kVersion, [&] { return gate::Version(&storage.version); });
    if (code != 0) return ReportFailure(view, storage, kVersionPrefix, code);
    // The library counts the version in hundredths: 123 is shown as 1.23, with the caller's
    // separator, while ValueRead below gets the raw 123.
    view.SetText(ProbeField::LibraryVersion,
                 FormatFixed(static_cast<long double>(storage.version) / 100.0L, 5, 2,
                             decimalSeparator));
    view.ValueRead(ProbeField::LibraryVersion, WordValue(storage.version));

    // Copies as many elements as the caller's array has, so the record must have room for them.
    // Init then works on the run's own copy, not on the caller's setup.
    std::copy(std::begin(link.initParams), std::end(link.initParams), std::begin(storage.initParams));
    code = Announced(view, kInit, [&] { return gate::Init(&storage.link, &storage.initParams); });
    if (code != 0) return ReportFailure(view, storage, kInitPrefix, code);
    storage.linkOpen = true;

    storage.setting1 = link.settings[0];
    storage.setting2 = link.settings[1];
    storage.setting3 = link.settings[2];
    code = Announced(view, kSetConfig, [&] {
        return gate::SetConfig(storage.link, storage.setting1, storage.setting2, storage.setting3);
    });
    if (code != 0) return ReportFailure(view, storage, kSetConfigPrefix, code);

    // The same three records are overwritten, so from here on they hold what the library reports
    // rather than what was requested.
    code = Announced(view, kGetConfig, [&] {
        return gate::GetConfig(storage.link, &storage.setting1, &storage.setting2, &storage.setting3);
    });
    if (code != 0) return ReportFailure(view, storage, kGetConfigPrefix, code);
    // The settings live in separate guarded records, each in pages of its own, so they are
    // gathered into one array for the view.
    const int32_t readBack[3] = {storage.setting1, storage.setting2, storage.setting3};
    view.SettingsReadBack(readBack);

    storage.requests[0] = kIdentityPart0;
    storage.requests[1] = kIdentityPart1;
    storage.requests[2] = kIdentityPart2;
    code = Announced(view, kSend1, [&] {
        return gate::Send1(storage.link, &storage.requests, &storage.replies, kIdentityRequests);
    });
    if (code != 0) return ReportFailure(view, storage, kSendPrefix, code);
    // All statuses are checked before a reply is announced, so the view gets the three replies or
    // none. The first nonzero status ends the run: 0, 5, 0 is reported as 5 for identity1.
    for (int part = 0; part < kIdentityRequests; ++part) {
        storage.status = storage.replies[part].Status;
        if (storage.status != 0)
            return ReportFailure(view, storage, kIdentityStatusPrefix[part], storage.status);
    }
    for (int part = 0; part < kIdentityRequests; ++part)
        view.ReplyRead(kIdentityStatusPrefix[part].request, storage.replies[part]);
    view.SetText(ProbeField::ModuleIdentity,
                 ModuleIdentity(storage.replies[0], storage.replies[1], storage.replies[2]));
    ProbeValue identity;
    identity.kind = ProbeValue::Kind::Identity;
    // Copied out because the next SendSingle reuses the reply batch.
    std::copy(storage.replies, storage.replies + kIdentityRequests, identity.identity);
    view.ValueRead(ProbeField::ModuleIdentity, identity);

    // The failure has already been reported inside SendSingle, so a bare return is enough here and
    // after the requests below.
    if (!SendSingle(view, storage, kAin0, "ain0")) return;
    storage.ain0 = DecodeDecimal(storage.replies[0]);
    view.SetText(ProbeField::Ain0, FormatFixed(storage.ain0, 10, 6, decimalSeparator));
    ProbeValue ain0;
    ain0.kind = ProbeValue::Kind::Number;
    ain0.number = storage.ain0;
    view.ValueRead(ProbeField::Ain0, ain0);

    if (!SendSingle(view, storage, kCnt0, "cnt0")) return;
    view.SetText(ProbeField::Cnt0, FormatUnsigned(JoinBytes(storage.replies[0])));
    view.ValueRead(ProbeField::Cnt0, WordValue(JoinBytes(storage.replies[0])));

    if (!SendSingle(view, storage, kDigitalInputs, "din")) return;
    view.SetText(ProbeField::Din, FormatHex(JoinBytes(storage.replies[0])));
    // The view gets the joined word itself as well as its hexadecimal text, so it need not parse
    // the field.
    view.ValueRead(ProbeField::Din, WordValue(JoinBytes(storage.replies[0])));

    if (!SendSingle(view, storage, kDigitalOutputs, "dout")) return;
    view.SetText(ProbeField::Dout, FormatHex(JoinBytes(storage.replies[0])));
    view.ValueRead(ProbeField::Dout, WordValue(JoinBytes(storage.replies[0])));

    // The final communication status, built as a failure line is; status is 0.
    ReportFailure(view, storage, kStatusPrefix, storage.status);
    // A complete run closes the link whatever linkAfterFailure says; that choice concerns only
    // runs that stopped early.
    CloseLink(view, storage);
}

}  // namespace

void ProbeSequence(ProbeView& view, char decimalSeparator, LinkAfterFailure linkAfterFailure,
                   const LinkSetup& link) {
    // Owned here rather than in RunProbe, so the link handle's record still exists for CloseLink.
    // If the pages are refused, std::bad_alloc leaves before the view has heard anything.
    ProbeStorage storage;
    RunProbe(view, storage, decimalSeparator, link);
    // Reached only when RunProbe returned. If a library call raised, the exception passes this
    // line and Done is not called.
    if (storage.linkOpen && linkAfterFailure == LinkAfterFailure::Closed) CloseLink(view, storage);
}

}  // namespace probe
