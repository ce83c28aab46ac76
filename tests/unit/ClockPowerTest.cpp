/*
 * Checks the control's clock and power methods against a scripted device. A test pushes the reply
 * it wants, calls the method, then compares the returned status, the bytes written, the size of
 * the read and the caller's record. Replies must be pushed before the call that uses them, and
 * events are cleared between cases because the fixture's device records them all. For the clock
 * methods and GetPower, a nonzero result word n comes back as -101000 - n and leaves the
 * connection up, whereas a failed transaction gives -100001 and drops it.
 */
#include <gtest/gtest.h>

#include "ControlFixture.h"
#include "Dispatch.h"
#include "records/CameraDateTime.h"

using namespace tesselo::testing;
using tesselo::records::CameraDateTime;
using Kind = DeviceEvent::Kind;

namespace {

// A command without data is 12 bytes: a four-byte length of 8, which leaves itself out, the
// version 1, the command number in two bytes and a result word of 0.
const Bytes kHeaderOnly112{0, 0, 0, 8, 1, 0, 0, 0, 0, 112, 0, 0};
const Bytes kHeaderOnly25{0, 0, 0, 8, 1, 0, 0, 0, 0, 25, 0, 0};
const Bytes kHeaderOnly26{0, 0, 0, 8, 1, 0, 0, 0, 0, 26, 0, 0};

ScriptedReply ClockReply(const Bytes& clock) {
    return Reply(112, 0, clock);
}

ScriptedReply FailingWrite(WORD command) {
    ScriptedReply reply = Reply(command, 0);
    reply.failWrite = true;
    return reply;
}

bool SameTime(const CameraDateTime& a, const CameraDateTime& b) {
    // Comparing bytes takes in `reserved` too. The fields are WORDs, so there is no padding that
    // could differ.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

class ClockPowerTest : public ControlFixture {
  protected:
    // The control takes the address of a record as a LONG pointer, whatever the record's type.
    LONG* Address(void* record) { return static_cast<LONG*>(record); }
    DWORD ReadSize(size_t index = 0) const {
        // at() throws when no such read took place, so a missing read fails the test.
        return fx.device->EventsOf(Kind::Read).at(index).size;
    }
};

TEST_F(ClockPowerTest, GetClockDecodesTheBcdClockAndItsYearWindow) {
    struct Case {
        Bytes clock;
        CameraDateTime expected;
    };
    // The clock bytes are BCD: month, day and year at 1 to 3, hour, minute and second at 5 to 7.
    // Bytes 0 and 4 are ignored, as the second case shows. Years 70 to 99 mean 19xx and 00 to 69
    // mean 20xx. A digit above 9 is not refused: 0x1A gives 1 * 10 + 10 = 20 minutes.
    const Case cases[] = {
        {{0x00, 0x06, 0x03, 0x99, 0x00, 0x14, 0x25, 0x36}, {1999, 6, 3, 14, 25, 36, 0}},
        {{0xFF, 0x06, 0x03, 0x99, 0x7E, 0x14, 0x25, 0x36}, {1999, 6, 3, 14, 25, 36, 0}},
        {{0x00, 0x01, 0x01, 0x69, 0x00, 0x00, 0x00, 0x00}, {2069, 1, 1, 0, 0, 0, 0}},
        {{0x00, 0x01, 0x01, 0x70, 0x00, 0x00, 0x00, 0x00}, {1970, 1, 1, 0, 0, 0, 0}},
        {{0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}, {2000, 1, 1, 0, 0, 0, 0}},
        {{0x00, 0x12, 0x31, 0x05, 0x00, 0x23, 0x59, 0x58}, {2005, 12, 31, 23, 59, 58, 0}},
        {{0x00, 0x01, 0x01, 0x05, 0x00, 0x00, 0x1A, 0x00}, {2005, 1, 1, 0, 20, 0, 0}},
    };
    Connect();
    for (const auto& c : cases) {
        fx.device->ClearEvents();
        fx.device->Push(ClockReply(c.clock));
        // The record starts out filled with a pattern, so GetClock has to write each field,
        // `reserved` included, to match.
        auto time = Canary<CameraDateTime>();
        ASSERT_EQ(0, control.GetClock(Address(&time)));
        EXPECT_TRUE(SameTime(c.expected, time))
            << time.year << "-" << time.month << "-" << time.day << " " << time.hour << ":"
            << time.minute << ":" << time.second << " r" << time.reserved;
        EXPECT_EQ(std::vector<Bytes>{kHeaderOnly112}, Writes());
        // Twelve bytes of header and eight of clock.
        EXPECT_EQ(20u, ReadSize());
    }
}

TEST_F(ClockPowerTest, GetClockLeavesTheRecordOnRefusalOrShortReply) {
    Connect();
    auto time = Canary<CameraDateTime>();
    EXPECT_EQ(-100008, control.GetClock(nullptr));
    // The refusal carries a complete clock, which must not reach the record.
    fx.device->Push(Reply(112, 3, Repeat(0x11, 8)));
    EXPECT_EQ(-101003, control.GetClock(Address(&time)));
    // One byte short of a clock: an error of its own, and no partial decoding.
    fx.device->Push(Reply(112, 0, Repeat(0x11, 7)));
    EXPECT_EQ(-100016, control.GetClock(Address(&time)));
    EXPECT_TRUE(IsCanary(&time, sizeof time));
    EXPECT_TRUE(IsConnected());
}

TEST_F(ClockPowerTest, SetClockSendsTheTimeAsBcd) {
    struct Case {
        CameraDateTime time;
        Bytes clock;
    };
    // Only ranges are checked, not the calendar: 31 February 2000 is sent as it stands.
    const Case cases[] = {
        {{2005, 12, 31, 23, 59, 58, 0}, {0x00, 0x12, 0x31, 0x05, 0x00, 0x23, 0x59, 0x58}},
        {{1970, 1, 2, 0, 0, 1, 0}, {0x00, 0x01, 0x02, 0x70, 0x00, 0x00, 0x00, 0x01}},
        {{2069, 6, 15, 12, 30, 45, 0}, {0x00, 0x06, 0x15, 0x69, 0x00, 0x12, 0x30, 0x45}},
        {{2000, 2, 31, 9, 8, 7, 0}, {0x00, 0x02, 0x31, 0x00, 0x00, 0x09, 0x08, 0x07}},
    };
    Connect();
    for (const auto& c : cases) {
        fx.device->ClearEvents();
        fx.device->Push(Reply(113, 0));
        CameraDateTime time = c.time;
        ASSERT_EQ(0, control.SetClock(Address(&time)));
        // The length is 16 here: the 8 of a bare header plus eight clock bytes.
        const Bytes header{0, 0, 0, 16, 1, 0, 0, 0, 0, 113, 0, 0};
        EXPECT_EQ(std::vector<Bytes>{header + c.clock}, Writes());
        EXPECT_EQ(12u, ReadSize());
        EXPECT_TRUE(SameTime(c.time, time)) << "the record is only read";
    }
    fx.device->Push(Reply(113, 4));
    CameraDateTime time{2005, 1, 1, 0, 0, 0, 0};
    EXPECT_EQ(-101004, control.SetClock(Address(&time)));
}

TEST_F(ClockPowerTest, SetClockRefusesBadTimesBeforeConnecting) {
    const CameraDateTime good{2005, 6, 15, 12, 30, 30, 0};
    struct Case {
        const char* name;
        WORD CameraDateTime::*field;
        WORD value;
    };
    // Mostly values just outside a limit, each put into an otherwise good time. The years 1970 to
    // 2069 are the hundred that two digits can tell apart.
    const Case cases[] = {
        {"year 1969", &CameraDateTime::year, 1969},
        {"year 2070", &CameraDateTime::year, 2070},
        {"month 0", &CameraDateTime::month, 0},
        {"month 13", &CameraDateTime::month, 13},
        {"day 0", &CameraDateTime::day, 0},
        {"day 32", &CameraDateTime::day, 32},
        {"hour 24", &CameraDateTime::hour, 24},
        {"minute 60", &CameraDateTime::minute, 60},
        {"second 60", &CameraDateTime::second, 60},
        {"reserved 1", &CameraDateTime::reserved, 1},
        {"year 0xFFFF", &CameraDateTime::year, 0xFFFF},
    };
    for (const auto& c : cases) {
        CameraDateTime time = good;
        time.*c.field = c.value;
        EXPECT_EQ(-100008, control.SetClock(Address(&time))) << c.name;
    }
    EXPECT_EQ(-100008, control.SetClock(nullptr));
    // Connect() is not called in this test, so an empty event list shows that the check comes
    // before the search for a camera.
    EXPECT_TRUE(fx.device->Events().empty()) << "not even a probe";
    EXPECT_FALSE(IsConnected());
}

TEST_F(ClockPowerTest, GetPowerStoresTheStateOrMapsTheResultWord) {
    Connect();
    LONG state = 0x55;
    fx.device->Push(Reply(25, 0, Words({2})));
    ASSERT_EQ(0, control.GetPower(&state));
    EXPECT_EQ(2, state);
    EXPECT_EQ(std::vector<Bytes>{kHeaderOnly25}, Writes());
    EXPECT_EQ(16u, ReadSize());

    state = 0x55;
    // A state comes with the refusal, and 0x55 must survive it, as it must the three-byte reply
    // below.
    fx.device->Push(Reply(25, 5, Words({9})));
    EXPECT_EQ(-101005, control.GetPower(&state));
    fx.device->Push(Reply(25, 0, Bytes{0, 0, 1}));
    EXPECT_EQ(-100016, control.GetPower(&state));
    EXPECT_EQ(-100008, control.GetPower(nullptr));
    EXPECT_EQ(0x55, state);
    EXPECT_TRUE(IsConnected());
}

TEST_F(ClockPowerTest, SetPowerSendsTheSameCommandWhateverTheState) {
    Connect();
    // The requested state is not part of the message: each value sends the same bare header.
    for (LONG requested : {0, 1, -1, 0x7FFFFFFF}) {
        fx.device->ClearEvents();
        fx.device->Push(Reply(26, 0));
        EXPECT_EQ(0, control.SetPower(requested));
        EXPECT_EQ(std::vector<Bytes>{kHeaderOnly26}, Writes()) << requested;
        EXPECT_EQ(12u, ReadSize());
    }
}

TEST_F(ClockPowerTest, SetPowerRefusedIsALinkFailureButTheConnectionStays) {
    Connect();
    for (WORD word : {5, 999, 1000, 0xFFFF}) {
        fx.device->Push(Reply(26, word));
        // SetPower does not pass the result word on: 5 would be -101005 from GetPower, but here
        // each of these words gives -100001. The connection stays, unlike after a failed write.
        EXPECT_EQ(-100001, control.SetPower(0)) << word;
        EXPECT_TRUE(IsConnected()) << word;
        EXPECT_NE(nullptr, TesseloCtrlInspector::Transport(control));
    }
}

// Each member, connected, whose transaction fails: -100001, disconnected, record untouched, and
// the next call searches again before it sends.
TEST_F(ClockPowerTest, FailedTransactionDisconnectsAndTheNextCallSearchesAgain) {
    struct Case {
        const char* name;
        WORD command;
        std::function<SCODE(CTesseloCtrl&, LONG*)> call;
        ScriptedReply success;
    };
    const Case cases[] = {
        {"GetClock", 112, [](CTesseloCtrl& c, LONG* r) { return c.GetClock(r); },
         ClockReply(Repeat(0, 8))},
        {"SetClock", 113, [](CTesseloCtrl& c, LONG* r) { return c.SetClock(r); }, Reply(113, 0)},
        {"GetPower", 25, [](CTesseloCtrl& c, LONG* r) { return c.GetPower(r); },
         Reply(25, 0, Words({1}))},
        {"SetPower", 26, [](CTesseloCtrl& c, LONG*) { return c.SetPower(1); }, Reply(26, 0)},
    };
    for (const auto& c : cases) {
        // Each case ends disconnected, so it has to connect again before its failure is scripted.
        Connect();
        fx.device->Push(FailingWrite(c.command));
        // A valid time, so that SetClock sends it; any write into it would show.
        const CameraDateTime before{2001, 2, 3, 4, 5, 6, 0};
        CameraDateTime record = before;
        EXPECT_EQ(-100001, c.call(control, Address(&record))) << c.name;
        EXPECT_TRUE(SameTime(before, record)) << c.name;
        EXPECT_FALSE(IsConnected()) << c.name;
        EXPECT_EQ(nullptr, TesseloCtrlInspector::Transport(control));

        fx.device->ClearEvents();
        fx.device->Push(c.success);
        EXPECT_EQ(0, c.call(control, Address(&record))) << c.name;
        // The failed call dropped the transport, so the next one opens the device twice.
        EXPECT_EQ(2u, Count(Kind::Open)) << c.name << ": a probe, then the exchange";
        EXPECT_TRUE(IsConnected());
        control.Connect(FALSE);
    }
}

TEST_F(ClockPowerTest, AbsentCameraGivesNoCameraWithoutSending) {
    fx.device->RefuseOpen(true);
    CameraDateTime time{2005, 1, 1, 0, 0, 0, 0};
    LONG state = 0;
    EXPECT_EQ(-100002, control.GetClock(Address(&time)));
    EXPECT_EQ(-100002, control.SetClock(Address(&time)));
    EXPECT_EQ(-100002, control.GetPower(&state));
    EXPECT_EQ(-100002, control.SetPower(0));
    // The search fails before a command is sent, although the arguments are valid.
    EXPECT_EQ(0u, Count(Kind::Write));
}

TEST_F(ClockPowerTest, DispatchGivesWhatTheDirectCallGives) {
    struct Case {
        DISPID dispid;
        ScriptedReply reply;
        std::function<SCODE(CTesseloCtrl&, LONG*)> direct;
        bool argumentIsAddress;
    };
    // Successes and refusals are mixed, so the error statuses are compared through dispatch as
    // well.
    const Case cases[] = {
        {37, ClockReply({0, 6, 3, 0x99, 0, 0x14, 0x25, 0x36}),
         [](CTesseloCtrl& c, LONG* r) { return c.GetClock(r); }, true},
        {38, Reply(113, 7), [](CTesseloCtrl& c, LONG* r) { return c.SetClock(r); }, true},
        {39, Reply(25, 0, Words({3})), [](CTesseloCtrl& c, LONG* r) { return c.GetPower(r); },
         true},
        {40, Reply(26, 5), [](CTesseloCtrl& c, LONG*) { return c.SetPower(9); }, false},
    };
    Connect();
    for (const auto& c : cases) {
        // The time is valid, so that SetClock sends it. GetPower stores its LONG over the start of
        // the same record, and comparing whole records covers that too.
        CameraDateTime direct{2005, 1, 2, 3, 4, 5, 0};
        CameraDateTime invoked = direct;
        fx.device->ClearEvents();
        fx.device->Push(c.reply);
        const SCODE expected = c.direct(control, reinterpret_cast<LONG*>(&direct));
        const auto directWrites = Writes();

        fx.device->ClearEvents();
        // The direct call used up the first reply, so the same one is pushed again.
        fx.device->Push(c.reply);
        VARIANT result;
        VARIANT argument = c.argumentIsAddress ? AddressArg(&invoked) : LongArg(9);
        ASSERT_EQ(S_OK, InvokeMethod(&control, c.dispid, {argument}, &result)) << c.dispid;
        // InvokeMethod returns S_OK even when the camera refuses; the method's own status travels
        // in the result.
        EXPECT_EQ(VT_ERROR, result.vt);
        EXPECT_EQ(expected, result.scode) << c.dispid;
        EXPECT_TRUE(SameTime(direct, invoked)) << c.dispid;
        EXPECT_EQ(directWrites, Writes()) << c.dispid;
    }
}

}  // namespace
