/*
 * Checks how a control finds, verifies and drops its camera connection, by setting its result
 * codes against what a scripted device and a recording progress indicator saw. The fixture gives
 * each test a fresh device, clock, indicator, proxy and control, and waits are read as differences
 * between recorded times. An unconnected control searches the ports without sending anything,
 * while a connected one asks the camera for its status, so several tests call Connect twice.
 * Replies have to be pushed before the call that consumes them.
 */
#include <gtest/gtest.h>

#include "ControlState.h"
#include "Dispatch.h"
#include "FakeIndicator.h"
#include "FakeProxy.h"
#include "ScriptedDevice.h"
#include "control/TesseloCtrl.h"
#include "progress/ProgressBar.h"
#include "transport/UsbTransport.h"

using namespace tesselo::testing;
using Kind = DeviceEvent::Kind;
using Inspect = TesseloCtrlInspector;

namespace {

// The order of the members matters: the indicator takes the address of the clock inside fx, so fx
// is built first. Destruction runs backwards, so the control goes while the proxy, the indicator
// and the device still exist.
class ConnectionTest : public ::testing::Test {
  protected:
    DeviceFixture fx;
    FakeIndicator indicator{CLSID_ProgressIndicator, &fx.clock};
    FakeProxy proxy;
    CTesseloCtrl control;

    void WithProxy() { control.Initialize(proxy.AsArgument()); }
    std::vector<DWORD> OpenTimes() const {
        std::vector<DWORD> times;
        for (const auto& e : fx.device->Events()) {
            if (e.kind == Kind::Open || e.kind == Kind::OpenRefused) {
                times.push_back(e.time);
            }
        }
        return times;
    }
    // Walks the log from its end to find the newest call with this DISPID. If there was none, it
    // returns a shared default record instead of failing, so its time means something only when
    // the call was made.
    const IndicatorCall& Last(DISPID dispid) const {
        for (auto it = indicator.Calls().rbegin(); it != indicator.Calls().rend(); ++it) {
            if (it->dispid == dispid) {
                return *it;
            }
        }
        static IndicatorCall none{};
        return none;
    }
};

TEST_F(ConnectionTest, FirstSearchWithAProxyShowsTheIndicatorAndFindsPortOne) {
    WithProxy();
    DWORD start = fx.clock.Now();
    ASSERT_EQ(0, control.Connect(TRUE));
    // The exact order fixes the indices used below: 7 is the second SetPos, 8 the outcome text and
    // 9 the hide. The step comes before the probe of its port.
    EXPECT_EQ((std::vector<DISPID>{kIndicatorSetRange, kIndicatorSetStep, kIndicatorSetPos,
                                   kIndicatorSetCancelFlag, kIndicatorSetText, kIndicatorShow,
                                   kIndicatorStepIt, kIndicatorSetPos, kIndicatorSetText,
                                   kIndicatorHide}),
              indicator.Dispids());
    const auto& calls = indicator.Calls();
    EXPECT_EQ((std::vector<int>{0, 6}), calls[0].numbers);
    EXPECT_EQ((std::vector<int>{1}), calls[1].numbers);
    EXPECT_EQ((std::vector<int>{0}), calls[2].numbers);
    EXPECT_EQ("Looking for Lumeno Camera", calls[4].text);
    EXPECT_EQ((std::vector<int>{6}), calls[7].numbers);
    EXPECT_EQ("Looking for Lumeno Camera... connection successful.", calls[8].text);
    EXPECT_FALSE(indicator.TypeErrors());
    // One probe, its 200 ms, then the success text for 2000 ms.
    EXPECT_EQ(1u, fx.device->Count(Kind::Open));
    // The lower bound proves that the wait took place, the upper one that it took place once. The
    // total of 2230 ms is 200 for the probe, 2000 for the text and 30 of slack.
    EXPECT_GE(calls[7].time - OpenTimes()[0], 200u);
    EXPECT_LT(calls[7].time - OpenTimes()[0], 210u);
    EXPECT_GE(calls[9].time - calls[8].time, 2000u);
    EXPECT_LT(calls[9].time - start, 2230u);
    EXPECT_EQ(0u, fx.device->Count(Kind::Write)) << "a search sends nothing";
    EXPECT_TRUE(Inspect::Connected(control));
    EXPECT_EQ(1, Inspect::ActualPort(control));
    EXPECT_FALSE(Inspect::ShowProgress(control));
    EXPECT_EQ(0, indicator.Live()) << "the indicator is released";
    EXPECT_EQ(1, indicator.Created());
}

TEST_F(ConnectionTest, CreatedIndicatorIsAHiddenChildWithIdOne) {
    CProgressBar bar;
    ASSERT_TRUE(bar.Create(&control));
    // Equality with WS_CHILD alone also proves that WS_VISIBLE is absent, so the window starts
    // hidden.
    EXPECT_EQ(WS_CHILD, bar.GetStyle());
    EXPECT_EQ(1u, bar.GetDlgCtrlID());
    EXPECT_EQ(&control, bar.GetParent());
    CRect rect = bar.GetWindowRect();
    EXPECT_EQ(0, rect.left | rect.top | rect.right | rect.bottom);
    EXPECT_FALSE(bar.HasPersistedState());
    bar.DestroyWindow();
    EXPECT_EQ(0, indicator.Live());
}

TEST_F(ConnectionTest, AbsentDeviceProbesSixPortsAndFailsWithTheFailureText) {
    WithProxy();
    fx.device->RefuseOpen(true);
    EXPECT_EQ(-100002, control.Connect(TRUE));
    auto opens = OpenTimes();
    ASSERT_EQ(6u, opens.size());
    for (size_t i = 1; i < opens.size(); ++i) {
        // The wait follows a refused probe too, so each of the five gaps has to lie between 200
        // and 209 ms.
        EXPECT_GE(opens[i] - opens[i - 1], 200u);
        EXPECT_LT(opens[i] - opens[i - 1], 210u);
    }
    EXPECT_EQ(6u, indicator.Count(kIndicatorStepIt));
    EXPECT_EQ("Looking for Lumeno Camera... connection failed.", Last(kIndicatorSetText).text);
    EXPECT_GE(Last(kIndicatorHide).time - Last(kIndicatorSetText).time, 3000u);
    EXPECT_EQ(nullptr, Inspect::Transport(control));
    EXPECT_FALSE(Inspect::Connected(control));
    EXPECT_EQ(0, Inspect::ActualPort(control));

    // The indicator was shown once for this disconnection: the next search is silent.
    size_t callsBefore = indicator.Calls().size();
    EXPECT_EQ(-100002, control.Connect(TRUE));
    EXPECT_EQ(callsBefore, indicator.Calls().size());
    EXPECT_EQ(12u, OpenTimes().size());
}

TEST_F(ConnectionTest, WithoutAProxyNoIndicatorIsEverShown) {
    fx.device->RefuseOpen(true);
    EXPECT_EQ(-100002, control.Connect(TRUE));
    fx.device->RefuseOpen(false);
    EXPECT_EQ(0, control.Connect(TRUE));
    EXPECT_EQ(0, indicator.Created());
    // A search without a proxy shows nothing and so does not use up the one showing, even when it
    // succeeds.
    EXPECT_TRUE(Inspect::ShowProgress(control));
}

TEST_F(ConnectionTest, CancelDuringTheFirstStepEndsTheSearchWithoutAProbe) {
    WithProxy();
    // The cancel is raised by the step that precedes the first probe, so the device is left
    // untouched. The caller gets the same -100002 as for an absent device.
    indicator.CancelAt(kIndicatorStepIt, 1);
    EXPECT_EQ(-100002, control.Connect(TRUE));
    EXPECT_EQ(0u, OpenTimes().size());
    EXPECT_EQ(1u, indicator.Count(kIndicatorSetText)) << "no outcome text after a cancel";
    EXPECT_EQ(1u, indicator.Count(kIndicatorHide));
    EXPECT_LT(Last(kIndicatorHide).time - Last(kIndicatorSetPos).time, 5u) << "and no wait";
    EXPECT_EQ(nullptr, Inspect::Transport(control));
}

TEST_F(ConnectionTest, IndicatorThatCannotBeCreatedIsNoFailure) {
    WithProxy();
    indicator.FailCreation(true);
    EXPECT_EQ(0, control.Connect(TRUE));
    // The attempt counts as the one showing although nothing appeared, so the flag is cleared as
    // after a success.
    EXPECT_FALSE(Inspect::ShowProgress(control));
    EXPECT_TRUE(indicator.Calls().empty());
}

TEST_F(ConnectionTest, TransportThatCannotBeAllocatedIsOutOfMemory) {
    tesselo::platform::SetAllocationFailure([](tesselo::platform::Allocation kind, size_t) {
        return kind == tesselo::platform::Allocation::Object;
    });
    EXPECT_EQ(-100009, control.Connect(TRUE));
    EXPECT_FALSE(Inspect::Connected(control));
    EXPECT_EQ(nullptr, Inspect::Transport(control));
}

TEST_F(ConnectionTest, SecondConnectVerifiesWithTheStatusQueryOnly) {
    ASSERT_EQ(0, control.Connect(TRUE));
    EXPECT_EQ(0u, fx.device->Count(Kind::Write));
    fx.device->Push(Reply(3, 0, Words({0, 0, 0})));
    EXPECT_EQ(0, control.Connect(TRUE));
    auto writes = fx.device->Writes();
    ASSERT_EQ(1u, writes.size());
    EXPECT_EQ((Bytes{0, 0, 0, 8, 1, 0, 0, 0, 0, 3, 0, 0}), writes[0]);
    EXPECT_EQ(24u, fx.device->EventsOf(Kind::Read).at(0).size);
    EXPECT_EQ(1, Inspect::ActualPort(control));
}

TEST_F(ConnectionTest, VerificationThatFailsDisconnects) {
    ASSERT_EQ(0, control.Connect(TRUE));
    ScriptedReply failing = Reply(3, 0);
    failing.failWrite = true;
    fx.device->Push(failing);
    EXPECT_EQ(-100001, control.Connect(TRUE));
    EXPECT_FALSE(Inspect::Connected(control));
    EXPECT_EQ(nullptr, Inspect::Transport(control));
    EXPECT_EQ(0, Inspect::ActualPort(control));
}

TEST_F(ConnectionTest, VerificationRefusedByTheCameraStaysConnected) {
    ASSERT_EQ(0, control.Connect(TRUE));
    fx.device->Push(Reply(3, 7));
    // The camera's status 7 becomes -101000 - 7 = -101007. The transport stays because an answer
    // did arrive, but the port is cleared.
    EXPECT_EQ(-101007, control.Connect(TRUE));
    EXPECT_TRUE(Inspect::Connected(control));
    EXPECT_NE(nullptr, Inspect::Transport(control));
    EXPECT_EQ(0, Inspect::ActualPort(control));
    // By the same sum a status of 1000 would give -102000; it yields -100016 instead. This call
    // verifies again and does not search, since the refusal left the control connected.
    fx.device->Push(Reply(3, 1000));
    EXPECT_EQ(-100016, control.Connect(TRUE));
}

TEST_F(ConnectionTest, DisconnectSendsNothingAndAllowsTheIndicatorAgain) {
    EXPECT_EQ(0, control.Connect(FALSE));
    EXPECT_TRUE(Inspect::ShowProgress(control));
    WithProxy();
    ASSERT_EQ(0, control.Connect(TRUE));
    EXPECT_FALSE(Inspect::ShowProgress(control));
    EXPECT_EQ(0, control.Connect(FALSE));
    EXPECT_TRUE(Inspect::ShowProgress(control));
    EXPECT_FALSE(Inspect::Connected(control));
    EXPECT_EQ(nullptr, Inspect::Transport(control));
    EXPECT_EQ(0u, fx.device->Count(Kind::Write));
}

TEST_F(ConnectionTest, InitializeDropsTheConnectionAndTheNextSearchMayShowTheIndicator) {
    WithProxy();
    ASSERT_EQ(0, control.Connect(TRUE));
    WithProxy();
    EXPECT_FALSE(Inspect::Connected(control));
    EXPECT_EQ(nullptr, Inspect::Transport(control));
    EXPECT_EQ(0u, fx.device->Count(Kind::Write));
    ASSERT_EQ(0, control.Connect(TRUE));
    EXPECT_EQ(2, indicator.Created());
}

TEST_F(ConnectionTest, DestroyingAConnectedControlSendsNothing) {
    {
        // The inner scope makes the destructor run before the checks. The fixture's own control
        // never connects here, so no handle may remain open.
        CTesseloCtrl connected;
        ASSERT_EQ(0, connected.Connect(TRUE));
    }
    EXPECT_EQ(0u, fx.device->Count(Kind::Write));
    EXPECT_EQ(0u, tesselo::platform::OpenDeviceHandles());
}

TEST_F(ConnectionTest, IsConnectedReportsTheStateAndNeverConnects) {
    // 55 is neither TRUE nor FALSE, so the FALSE found later proves that the call wrote it.
    BOOL state = 55;
    EXPECT_EQ(-100008, control.IsConnected(nullptr));
    EXPECT_EQ(0, control.IsConnected(&state));
    EXPECT_EQ(FALSE, state);
    EXPECT_EQ(0u, OpenTimes().size());
    ASSERT_EQ(0, control.Connect(TRUE));
    EXPECT_EQ(0, control.IsConnected(&state));
    EXPECT_EQ(TRUE, state);
}

TEST_F(ConnectionTest, ConnectAndIsConnectedThroughDispatch) {
    VARIANT result;
    // S_OK says only that the call was dispatched; the member's own status travels in the result
    // as a VT_ERROR with its scode.
    ASSERT_EQ(S_OK, InvokeMethod(&control, 11, {BoolArg(true)}, &result));
    EXPECT_EQ(VT_ERROR, result.vt);
    EXPECT_EQ(0, result.scode);
    VARIANT_BOOL state = VARIANT_FALSE;
    ASSERT_EQ(S_OK, InvokeMethod(&control, 12, {BoolRefArg(&state)}, &result));
    EXPECT_EQ(0, result.scode);
    // VARIANT_TRUE is -1 while TRUE is 1, so this also checks that the state is converted on its
    // way out.
    EXPECT_EQ(VARIANT_TRUE, state);
    ASSERT_EQ(S_OK, InvokeMethod(&control, 11, {BoolArg(false)}, &result));
    EXPECT_FALSE(Inspect::Connected(control));
}

}  // namespace
