// Every feature and system service member called through the dispatch table, as a host
// calls it, against the same script as a direct call: the same status, the same bytes sent
// and the same output.
#include <gtest/gtest.h>

#include <functional>

#include "ControlFixture.h"
#include "Dispatch.h"
#include "FeatureTestSupport.h"
#include "records/FileNames.h"

using namespace tesselo::testing;

namespace {

// What a member gave back: its status and every byte it wrote through its pointers. The defaulted
// equality compares both, so the direct and the dispatched run of a member can be checked with one
// EXPECT_EQ.
struct Outcome {
    LONG status;
    Bytes output;
    bool operator==(const Outcome&) const = default;
};

// How one call is made: directly, or through Invoke by DISPID with these arguments.
class Caller {
  public:
    // Keeps a reference to the control, so the control must outlive the Caller. The test builds
    // both in the same loop pass.
    Caller(CTesseloCtrl& target, bool dispatched) : control(target), viaDispatch(dispatched) {}
    // Makes the call by one of two routes. The direct route runs the lambda and ignores dispid and
    // args. The dispatch route ignores the lambda and passes args to InvokeMethod. Both carry the
    // addresses of the same locals in the case, so a case reads its output in the same way
    // whichever route ran.
    LONG Call(DISPID dispid, std::vector<VARIANT> args, const std::function<LONG()>& direct) {
        if (!viaDispatch) {
            return direct();
        }
        VARIANT result;
        VariantInit(&result);
        // EXPECT is used because ASSERT needs a function returning void, and this one returns the
        // status.
        EXPECT_EQ(S_OK, InvokeMethod(&control, dispid, std::move(args), &result));
        // The member's status comes back inside the VARIANT as an error code, apart from the S_OK
        // that Invoke itself returns for having made the call.
        EXPECT_EQ(VT_ERROR, result.vt);
        return result.scode;
    }
    CTesseloCtrl& control;
    bool viaDispatch;
};

// Copies the value in the host's own byte order, the order in which the control reads and writes
// host records.
Bytes LongBytes(LONG value) {
    Bytes bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}
// The 12-byte record a host passes to set a feature: code, kind and value, four bytes each in host
// order.
Bytes HostValue(DWORD code, LONG kind, DWORD value) {
    return LongBytes(static_cast<LONG>(code)) + LongBytes(kind) +
           LongBytes(static_cast<LONG>(value));
}
// The reference starts zeroed and at most one byte less than the text field is copied, so the text
// ends in a NUL even when it is cut.
tesselo::records::HostFileRef Ref(const char* text) {
    tesselo::records::HostFileRef reference{};
    reference.format = 1;
    std::strncpy(reference.text, text, sizeof reference.text - 1);
    return reference;
}

// One member's script. The replies are queued afresh before each of the two runs, and their number
// is also the number of writes expected. run makes the call through the Caller and gathers the
// output; member only labels a failure.
struct Case {
    const char* member;
    std::vector<Bytes> replies;
    std::function<Outcome(Caller&)> run;
};

const auto kZoom = static_cast<LONG>(Code("zoom"));

std::vector<Case> Cases() {
    // One feature reply shared by GetFeature and GetFeatureDefault: a zero word, then 'zoom' with
    // kind 1 and value 5.
    const Bytes value = ReplyBytes(17, 0, Words({0}) + Tagged(Code("zoom"), 1, Words({5})));
    return {
        {"GetFeatureList",
         {ReplyBytes(17, 0, Words({1}) + Tagged(Code("zoom"), 1, Words({0})))},
         [](Caller& c) {
             // The block's bytes are compared, not its address, since each run gets an allocation
             // of its own.
             LONG count = 0;
             LONG_PTR list = 0;
             LONG status = c.Call(16, {AddressArg(&count), AddressArg(&list)},
                                  [&] { return c.control.GetFeatureList(&count, &list); });
             return Outcome{status, LongBytes(count) + TakeTaskBlock(list)};
         }},
        {"GetFeatureCapability",
         {},
         [](Caller& c) {
             // 'evts' is a capability the control builds itself, so the script is empty and the
             // test expects no write at all.
             LONG_PTR record = 0;
             const auto code = static_cast<LONG>(Code("evts"));
             LONG status = c.Call(17, {LongArg(code), AddressArg(&record)},
                                  [&] { return c.control.GetFeatureCapability(code, &record); });
             return Outcome{status, TakeTaskBlock(record)};
         }},
        {"GetFeature",
         {value},
         [](Caller& c) {
             LONG_PTR record = 0;
             LONG status = c.Call(18, {LongArg(kZoom), AddressArg(&record)},
                                  [&] { return c.control.GetFeature(kZoom, &record); });
             return Outcome{status, TakeTaskBlock(record)};
         }},
        {"SetFeature",
         {ReplyBytes(18, 0)},
         [](Caller& c) {
             // The record is a local of the case, so it is still alive while either route reads it
             // through the pointer.
             Bytes record = HostValue(Code("zoom"), 1, 3);
             auto* arg = reinterpret_cast<LONG*>(record.data());
             return Outcome{
                 c.Call(19, {AddressArg(arg)}, [&] { return c.control.SetFeature(arg); }), {}};
         }},
        {"GetFeatureDefault",
         {value},
         [](Caller& c) {
             LONG_PTR record = 0;
             LONG status = c.Call(20, {LongArg(kZoom), BoolArg(true), AddressArg(&record)}, [&] {
                 return c.control.GetFeatureDefault(kZoom, TRUE, &record);
             });
             return Outcome{status, TakeTaskBlock(record)};
         }},
        {"SetFeatureDefault",
         {ReplyBytes(20, 0)},
         [](Caller& c) {
             Bytes record = HostValue(Code("zoom"), 1, 3);
             auto* arg = reinterpret_cast<LONG*>(record.data());
             return Outcome{
                 c.Call(21, {AddressArg(arg)}, [&] { return c.control.SetFeatureDefault(arg); }),
                 {}};
         }},
        {"RestoreFeatureDefault",
         {ReplyBytes(21, 0)},
         [](Caller& c) {
             return Outcome{c.Call(22, {LongArg(kZoom), BoolArg(true)},
                                   [&] { return c.control.RestoreFeatureDefault(kZoom, TRUE); }),
                            {}};
         }},
        {"StartCapture",
         {ReplyBytes(48, 0)},
         [](Caller& c) {
             const auto type = static_cast<LONG>(Code("tlap"));
             // The pointer argument carries a packed number here and is not an address to read.
             // Going through uintptr_t keeps the upper half zero where pointers have 64 bits.
             auto* packed = reinterpret_cast<LONG*>(std::uintptr_t{0xFFFFFFFF});
             return Outcome{c.Call(23, {LongArg(type), AddressArg(packed)},
                                   [&] { return c.control.StartCapture(type, packed); }),
                            {}};
         }},
        {"StopCapture",
         {ReplyBytes(49, 0)},
         [](Caller& c) {
             // The parameter has to be null, as StopCapture refuses any other pointer with
             // -100008, and the null must survive the trip through a VARIANT.
             return Outcome{c.Call(24, {LongArg(0), AddressArg(nullptr)},
                                   [&] { return c.control.StopCapture(0, nullptr); }),
                            {}};
         }},
        {"GetS1Mode",
         {ReplyBytes(29, 0, Words({1}))},
         [](Caller& c) {
             LONG mode = 0;
             LONG status =
                 c.Call(31, {AddressArg(&mode)}, [&] { return c.control.GetS1Mode(&mode); });
             return Outcome{status, LongBytes(mode)};
         }},
        {"SetS1Mode",
         {ReplyBytes(30, 0)},
         [](Caller& c) {
             return Outcome{c.Call(32, {LongArg(1)}, [&] { return c.control.SetS1Mode(1); }), {}};
         }},
        {"ReadHostPRAM",
         {ReplyBytes(128, 0, Words({0, 2}) + Bytes{9, 8})},
         [](Caller& c) {
             // The size goes in as the buffer's 4 bytes and is read back after the call. All four
             // data bytes join the output, so a difference beyond the two the camera sent would
             // show as well.
             LONG size = 4;
             BYTE data[4] = {};
             auto* arg = reinterpret_cast<LONG*>(data);
             LONG status = c.Call(41, {LongArg(8), AddressArg(&size), AddressArg(arg)},
                                  [&] { return c.control.ReadHostPRAM(8, &size, arg); });
             return Outcome{status, LongBytes(size) + Bytes(data, data + 4)};
         }},
        {"WriteHostPRAM",
         {ReplyBytes(129, 0, Words({0, 2}))},
         [](Caller& c) {
             // Only the size is compared afterwards, because the data travels to the camera and is
             // covered by the comparison of sent bytes.
             LONG size = 2;
             LONG data = 0x0A0B;
             LONG status = c.Call(42, {LongArg(8), AddressArg(&size), AddressArg(&data)},
                                  [&] { return c.control.WriteHostPRAM(8, &size, &data); });
             return Outcome{status, LongBytes(size)};
         }},
        {"GetSystemFileList",
         {ReplyBytes(176, 0, Words({1}) + Text("A.BIN", 16))},
         [](Caller& c) {
             LONG count = 0;
             LONG_PTR list = 0;
             LONG status = c.Call(43, {AddressArg(&count), AddressArg(&list)},
                                  [&] { return c.control.GetSystemFileList(&count, &list); });
             return Outcome{status, LongBytes(count) + TakeTaskBlock(list)};
         }},
        {"RunApp",
         {ReplyBytes(177, 0)},
         [](Caller& c) {
             // The second pointer is left null, and the call must still succeed with status 0.
             auto file = Ref("0:APP.BIN");
             auto* arg = reinterpret_cast<LONG*>(&file);
             return Outcome{c.Call(44, {AddressArg(arg), AddressArg(nullptr)},
                                   [&] { return c.control.RunApp(arg, nullptr); }),
                            {}};
         }},
        {"GetScriptName",
         {ReplyBytes(182, 0, Words({0}) + Text("Name", 40))},
         [](Caller& c) {
             auto file = Ref("2:SYSTEM/RUN.SCR");
             auto* arg = reinterpret_cast<LONG*>(&file);
             // The reply holds a 40-byte text field while the host's buffer has 32 bytes, all of
             // which are compared.
             BYTE name[32] = {};
             auto* out = reinterpret_cast<LONG*>(name);
             LONG status = c.Call(45, {AddressArg(arg), AddressArg(out)},
                                  [&] { return c.control.GetScriptName(arg, out); });
             return Outcome{status, Bytes(name, name + 32)};
         }},
        {"SendReceiveCameraDirect",
         {ReplyBytes(3, 0, Words({7}))},
         [](Caller& c) {
             // A whole packet as it goes on the wire. Its first four bytes hold the length of what
             // follows them, 8, so the packet is 8 + 4 = 12 bytes, the value of sendSize.
             Bytes command = {0, 0, 0, 8, 1, 0, 0, 0, 0, 3, 0, 0};
             LONG sendSize = 12;
             // Goes in as the size of the reply buffer and is compared after the call together
             // with the full 32 bytes, used or not.
             LONG receiveSize = 32;
             BYTE reply[32] = {};
             auto* send = reinterpret_cast<LONG*>(command.data());
             auto* receive = reinterpret_cast<LONG*>(reply);
             LONG status = c.Call(46,
                                  {AddressArg(&sendSize), AddressArg(send),
                                   AddressArg(&receiveSize), AddressArg(receive)},
                                  [&] {
                                      return c.control.SendReceiveCameraDirect(
                                          &sendSize, send, &receiveSize, receive);
                                  });
             return Outcome{status, LongBytes(receiveSize) + Bytes(reply, reply + 32)};
         }},
    };
}

// Only the fixture's scripted device is used; the test makes its own controls.
class FeaturesAndSystemDispatchTest : public ControlFixture {};

TEST_F(FeaturesAndSystemDispatchTest, EveryMemberGivesTheSameResultThroughDispatch) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.member);
        Outcome outcomes[2];
        std::vector<Bytes> sent[2];
        for (bool viaDispatch : {false, true}) {
            // A new control for each run, so that no connection or other state of the direct call
            // can help the dispatched one.
            CTesseloCtrl fresh;
            for (const Bytes& reply : c.replies) {
                Device().Push(reply);
            }
            // Empties the event log and leaves the queued replies in place, so Writes() below
            // holds this run's packets only.
            Device().ClearEvents();
            Caller caller(fresh, viaDispatch);
            // The bool serves as the index: 0 is the direct run, 1 the dispatched one.
            outcomes[viaDispatch] = c.run(caller);
            sent[viaDispatch] = Writes();
        }
        // Without this, two runs that failed in the same way would count as a match.
        EXPECT_EQ(0, outcomes[0].status);
        EXPECT_EQ(outcomes[0], outcomes[1]);
        EXPECT_EQ(sent[0], sent[1]);
        // Each scripted reply answers one write. An unequal count means that a reply was left over
        // or that a packet went out unscripted, for example two writes where one reply was queued.
        EXPECT_EQ(c.replies.size(), sent[0].size());
    }
}

}  // namespace
