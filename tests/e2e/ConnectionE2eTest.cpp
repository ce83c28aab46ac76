/*
 * Drives the control's Connect and IsConnected against the virtual camera and checks both the
 * returned status and the connection state left behind. The first Connect(TRUE) only searches for
 * the device; a second one, made while connected, sends command 3 as a status query, and that is
 * where injected faults show. The parameterized suites run under both bindings, while the test
 * with several processes needs a daemon and so makes its own fixture.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CameraFixture.h"
#include "protocol/StatusCodes.h"

namespace lumeno::testing {
namespace {

using namespace tesselo::protocol;

class ConnectionE2eTest : public CameraTest {};

TEST_P(ConnectionE2eTest, ConnectsVerifiesAndDisconnects) {
    // Starts as TRUE so that the check below proves IsConnected wrote FALSE.
    BOOL connected = TRUE;
    EXPECT_EQ(kStatusOk, control.IsConnected(&connected));
    EXPECT_EQ(FALSE, connected);
    EXPECT_EQ(kStatusOk, control.Connect(TRUE));
    EXPECT_EQ(kStatusOk, control.IsConnected(&connected));
    EXPECT_EQ(TRUE, connected);
    EXPECT_EQ(kStatusOk, control.Connect(TRUE)) << "the status query answers";
    if (VirtualCamera* inside = camera->InProcessCamera()) {
        EXPECT_EQ(1u, inside->CallCount(3)) << "the search sends nothing, the verification one";
    }
    EXPECT_EQ(kStatusOk, control.Connect(FALSE));
    EXPECT_EQ(kStatusOk, control.IsConnected(&connected));
    EXPECT_EQ(FALSE, connected);
}

TEST_P(ConnectionE2eTest, NoCameraNoConnection) {
    camera.reset();
    EXPECT_EQ(kStatusNoCamera, control.Connect(TRUE));
    BOOL connected = TRUE;
    control.IsConnected(&connected);
    EXPECT_EQ(FALSE, connected);
}

// One injected fault, the status the second Connect must return under it, and whether the control
// must still count as connected afterwards.
struct VerificationCase {
    const char* faults;
    LONG status;
    BOOL stillConnected;
};

class VerificationE2eTest : public CameraTest {
  protected:
    // The order matters: the control outlives each case, so without Connect(FALSE) a connection
    // kept from the previous case would turn the first Connect(TRUE) into the verification.
    void Verify(const VerificationCase& expected) {
        Restart(expected.faults);
        control.Connect(FALSE);
        ASSERT_EQ(kStatusOk, control.Connect(TRUE)) << "the search sends nothing to fail";
        EXPECT_EQ(expected.status, control.Connect(TRUE)) << expected.faults;
        // Preset to the opposite of the expected value, so an IsConnected that writes nothing
        // fails the check.
        BOOL connected = !expected.stillConnected;
        control.IsConnected(&connected);
        EXPECT_EQ(expected.stillConnected, connected) << expected.faults;
    }
};

// The verification's status query under each fault the camera can inject.
TEST_P(VerificationE2eTest, ReportsEveryFaultAsTheConnectionDocumentsIt) {
    // Link failures end the connection, while a result the camera reports keeps it: result 5
    // becomes kStatusCameraResultBase - 5, and 1000 is already an unexpected reply. A reply cut to
    // 12 bytes passes because the result word fills bytes 10 and 11; at 11 bytes it is incomplete.
    const VerificationCase cases[] = {
        {"3:busy=3", kStatusOk, TRUE},
        {"3:busy=4", kStatusCameraResultBase - 12, TRUE},
        {"3:result=5", kStatusCameraResultBase - 5, TRUE},
        {"3:result=999", kStatusCameraResultBase - 999, TRUE},
        {"3:result=1000", kStatusUnexpectedReply, TRUE},
        {"3:failwrite", kStatusLinkFailed, FALSE},
        {"3:drop", kStatusLinkFailed, FALSE},
        {"3:neverready", kStatusLinkFailed, FALSE},
        {"3:deliver0", kStatusLinkFailed, FALSE},
        {"3:truncate=11", kStatusLinkFailed, FALSE},
        {"3:truncate=12", kStatusOk, TRUE},
        {"3:announce0", kStatusOk, TRUE},  // a stated capacity asks for no announcement
        {"3:length=4", kStatusOk, TRUE},
    };
    for (const VerificationCase& expected : cases) {
        Verify(expected);
    }
}

// A second host process is refused the device while another holds it, and served after, by a
// daemon that lets no open wait (as the in-process and kernel drivers do).
TEST(DaemonProcessesE2eTest, ASecondProcessIsRefusedWhileTheFirstHoldsTheDevice) {
    tesselo::testing::FakeClock clock;
    CameraFixture camera(Binding::kDaemon, "", {"--open-wait", "0"});
    ASSERT_TRUE(camera.Ready());
    // Each process connects and verifies; the exit code tells the statuses.
    auto hostProcess = [] {
        // The child leaves through _exit, which skips the exit handlers and buffered output it
        // inherited from the test process.
        const pid_t child = ::fork();
        if (child == 0) {
            CTesseloCtrl host;
            const LONG found = host.Connect(TRUE);
            const LONG verified = found == kStatusOk ? host.Connect(TRUE) : found;
            ::_exit(found == kStatusOk && verified == kStatusOk ? 0
                    : found == kStatusNoCamera                  ? 2
                                                                : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // A child ended by a signal gives -1, which matches none of its own exit codes.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    HANDLE held = CreateFileA("\\\\.\\LUMENO", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    EXPECT_EQ(2, hostProcess()) << "no camera while the device is held";
    EXPECT_TRUE(CloseHandle(held));
    EXPECT_EQ(0, hostProcess());
    EXPECT_EQ(0, hostProcess()) << "and the next one too";
}

LUMENO_BOTH_BINDINGS(ConnectionE2eTest);
LUMENO_BOTH_BINDINGS(VerificationE2eTest);

}  // namespace
}  // namespace lumeno::testing
