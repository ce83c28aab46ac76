// The component through lumenod while another host takes the device it holds ahead: the
// component's next exchange opens again, waiting its turn, and fails as a refused open does
// when the turn does not come.
#include <gtest/gtest.h>

#include <thread>

#include "CameraFixture.h"
#include "DaemonConnection.h"
#include "protocol/StatusCodes.h"

namespace lumeno::testing {
namespace {

using tesselo::protocol::kStatusLinkFailed;
using tesselo::protocol::kStatusOk;

struct Turn {
    const char* openWait;
    LONG whileTheOtherHolds;  // the component's exchange while another host holds the device
};

class HoldAheadE2eTest : public ::testing::TestWithParam<Turn> {
  protected:
    tesselo::testing::FakeClock clock;
};

TEST_P(HoldAheadE2eTest, AHoldTakenBackIsOpenedAgainOrRefusedAsAnOpenIs) {
    CameraFixture camera(Binding::kDaemon, "", {"--open-wait", GetParam().openWait});
    ASSERT_TRUE(camera.Ready());
    CTesseloCtrl control;
    ASSERT_EQ(kStatusOk, control.Connect(TRUE));
    ASSERT_EQ(kStatusOk, control.Connect(TRUE)) << "its last close left the device held ahead";
    DaemonConnection other(camera.Daemon()->SocketPath());
    ASSERT_TRUE(other.Open()) << "the hold ahead gives way at once";
    LONG status = 0;
    std::thread exchange([&] { status = control.Connect(TRUE); });
    if (GetParam().whileTheOtherHolds == kStatusOk) {
        EXPECT_TRUE(other.Close());  // before or after the component's open came: it gets its turn
        exchange.join();
    } else {
        exchange.join();
        EXPECT_TRUE(other.Close());
    }
    EXPECT_EQ(GetParam().whileTheOtherHolds, status);
    EXPECT_EQ(kStatusOk, control.Connect(TRUE)) << "and the next exchange is served as ever";
}

// A hold ahead is for the device the component opened: another name is still the daemon's
// to refuse, and the hold stays for the component.
TEST(HoldAheadNameTest, AnotherDeviceNameIsNotAnsweredFromTheHold) {
    CameraFixture camera(Binding::kDaemon);
    ASSERT_TRUE(camera.Ready());
    CTesseloCtrl control;
    ASSERT_EQ(kStatusOk, control.Connect(TRUE));
    ASSERT_EQ(kStatusOk, control.Connect(TRUE));
    EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileA("\\\\.\\OTHER", GENERIC_READ | GENERIC_WRITE, 0,
                                                nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_EQ(kStatusOk, control.Connect(TRUE));
}

INSTANTIATE_TEST_SUITE_P(OpenWaits, HoldAheadE2eTest,
                         ::testing::Values(Turn{"8", kStatusOk}, Turn{"0", kStatusLinkFailed}));

}  // namespace
}  // namespace lumeno::testing
