// The camera's system services through the component: power, system files, applications,
// scripts and the pass-through; and the status each fault kind gives a real method.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "MethodsE2eTest.h"
#include "features/QueryRecords.h"

namespace lumeno::testing {
namespace {

using namespace tesselo::protocol;
using tesselo::features::CameraErrorReport;
using tesselo::features::CameraStatus;
using tesselo::records::HostFileRef;

// A suite name of its own, with the helpers inherited, so these tests are instantiated apart from
// those of MethodsE2eTest.
class SystemE2eTest : public MethodsE2eTest {};

TEST_P(SystemE2eTest, PowerGoesToStandbyAndTheNextCommandWakesIt) {
    LONG power = 0;
    ASSERT_EQ(kStatusOk, control.GetPower(&power));
    EXPECT_EQ(1, power) << "awake";
    ASSERT_EQ(kStatusOk, control.SetPower(0));
    // Asking for the power state must not itself wake the camera, or standby could never be seen
    // here.
    ASSERT_EQ(kStatusOk, control.GetPower(&power));
    EXPECT_EQ(2, power) << "standby";
    LONG mode = 0;
    ASSERT_EQ(kStatusOk, control.GetS1Mode(&mode));
    ASSERT_EQ(kStatusOk, control.GetPower(&power));
    EXPECT_EQ(1, power) << "woken by another command";
}

TEST_P(SystemE2eTest, SystemFilesAreListedRunAndNamed) {
    LONG count = 0;
    LONG_PTR list = 0;
    ASSERT_EQ(kStatusOk, control.GetSystemFileList(&count, &list));
    const std::vector<std::string> expected = {"2:SYSTEM/SLIDESHO.APP", "2:SYSTEM/CALIBRAT.APP",
                                               "2:SYSTEM/NIGHTLAP.SCR", "2:SYSTEM/BRACKET.SCR"};
    // The comparison covers the order of the files as well as their names, and TakeReferences
    // frees the list.
    EXPECT_EQ(expected, TakeReferences(count, list));

    HostFileRef slideShow = Ref("2:SYSTEM/SLIDESHO.APP");
    ASSERT_EQ(kStatusOk, control.RunApp(Address(&slideShow), nullptr));
    // The running application can be looked up only where the test can reach the camera object;
    // with a null pointer the status of RunApp is the whole check.
    if (VirtualCamera* inside = camera->InProcessCamera()) {
        EXPECT_EQ("Slide show", inside->RunningApplication());
    }
    HostFileRef missing = Ref("2:SYSTEM/NOSUCH.APP");
    EXPECT_EQ(kCameraNoSuchFile, control.RunApp(Address(&missing), nullptr));

    HostFileRef script = Ref("2:SYSTEM/NIGHTLAP.SCR");
    char name[32];
    // The filler makes bytes the method leaves unwritten differ from the expected zeros.
    std::memset(name, 0xCD, sizeof name);
    ASSERT_EQ(kStatusOk, control.GetScriptName(Address(&script), Address(name)));
    // The initializer fills the rest of the array with zeros, so comparing all 32 bytes checks the
    // 16 letters of the name and the 16 zeros after them.
    char expectedName[32] = "Night time-lapse";
    EXPECT_EQ(0, std::memcmp(expectedName, name, sizeof name)) << "zeros after the name";
    EXPECT_EQ(CameraResult(3), control.GetScriptName(Address(&slideShow), Address(name)))
        << "an application is no script";
}

TEST_P(SystemE2eTest, ARawCommandGetsTheCamerasWholeReply) {
    // The first four bytes are a big-endian length that doesn't count itself: 8 here for a command
    // of 12 bytes, and 20 in the reply of 24. Bytes 8 and 9 hold the command number, 3.
    BYTE command[12] = {0, 0, 0, 8, 1, 0, 0, 0, 0, 3, 0, 0};
    LONG sendSize = sizeof command;
    BYTE reply[100];
    std::memset(reply, 0xCD, sizeof reply);
    LONG receiveSize = sizeof reply;
    ASSERT_EQ(kStatusOk, control.SendReceiveCameraDirect(&sendSize, Address(command), &receiveSize,
                                                         Address(reply)));
    EXPECT_EQ(12, sendSize);
    ASSERT_EQ(24, receiveSize);
    const BYTE header[12] = {0, 0, 0, 20, 1, 0, 0, 0, 0, 3, 0, 0};
    EXPECT_EQ(0, std::memcmp(header, reply, sizeof header));
    EXPECT_EQ(0xCD, reply[24]) << "nothing past the reply";
    CameraStatus status{};
    ASSERT_EQ(kStatusOk, control.GetStatus(Address(&status)));
    EXPECT_EQ(ReadBE32(reply, 12), status.p0) << "the words GetStatus passes on";
    EXPECT_EQ(ReadBE32(reply, 20), status.p2);

    // Only the low byte of the command number changes, so the length and the send size of 12 still
    // fit.
    command[9] = 2;  // no such command
    EXPECT_EQ(CameraResult(1), control.SendReceiveCameraDirect(&sendSize, Address(command),
                                                               &receiveSize, Address(reply)));
    // receiveSize went in as 24 from the first call and must still be 24 after the refusal.
    EXPECT_EQ(24, receiveSize);
}

// What a method answers when the camera misbehaves in each way it can.
struct FaultCase {
    // The fault text handed to Restart, also used as the trace that names the failing case.
    const char* faults;
    LONG status;
    // In the tables below this is false exactly where the status is kStatusLinkFailed: a camera's
    // refusal or an unexpected reply keeps the connection.
    bool connectedAfter;
};

// GetStatus states its reply's size (24 bytes for command 3).
TEST_P(SystemE2eTest, EachFaultGivesGetStatusItsDocumentedStatus) {
    // Three busy answers are ridden out and a fourth becomes the status. A reply cut to 11 bytes
    // lacks its full 12-byte header and counts as a lost link, while 20 bytes hold the header but
    // fall short of 24, which is only an unexpected reply. Results up to 999 are passed on as the
    // camera's own; 1000 is not. The entry for 68 shows that a refusal of that command also
    // becomes the status of GetStatus.
    const FaultCase cases[] = {
        {"3:busy=3", kStatusOk, true},
        {"3:busy=4", CameraResult(12), true},
        {"3:drop", kStatusLinkFailed, false},
        {"3:failwrite", kStatusLinkFailed, false},
        {"3:neverready", kStatusLinkFailed, false},
        {"3:announce0", kStatusOk, true},
        {"3:deliver0", kStatusLinkFailed, false},
        {"3:truncate=11", kStatusLinkFailed, false},
        {"3:truncate=20", kStatusUnexpectedReply, true},
        {"3:length=1000", kStatusOk, true},
        {"68:result=6", CameraResult(6), true},
        {"3:result=999", CameraResult(999), true},
        {"3:result=1000", kStatusUnexpectedReply, true},
    };
    for (const FaultCase& expected : cases) {
        SCOPED_TRACE(expected.faults);
        Restart(expected.faults);
        CameraStatus status;
        // The filler shows whether a failed call wrote to the record: an untouched version field
        // reads 0xCDCDCDCD.
        std::memset(&status, 0xCD, sizeof status);
        EXPECT_EQ(expected.status, control.GetStatus(Address(&status)));
        EXPECT_EQ(expected.connectedAfter, Connected());
        if (expected.status != kStatusOk) {
            EXPECT_EQ(0xCDCDCDCDu, status.version) << "the record untouched";
        } else {
            EXPECT_EQ(0x02000000u, status.version);
        }
    }
}

// GetError lets the driver tell its reply's size, and reads the reply's length field.
TEST_P(SystemE2eTest, EachFaultGivesGetErrorItsDocumentedStatus) {
    // An announced size of 0 fails here, though GetStatus gets by with it, because this call
    // depends on the size the driver tells. A reply of just the 12 header bytes is enough, and a
    // length field of 1000 does no harm since the bytes that arrived end first.
    const FaultCase cases[] = {
        {"120:busy=2", kStatusOk, true},
        {"120:busy=4", CameraResult(12), true},
        {"120:drop", kStatusLinkFailed, false},
        {"120:failwrite", kStatusLinkFailed, false},
        {"120:neverready", kStatusLinkFailed, false},
        {"120:announce0", kStatusLinkFailed, false},
        {"120:deliver0", kStatusLinkFailed, false},
        {"120:truncate=11", kStatusLinkFailed, false},
        {"120:truncate=12", kStatusOk, true},
        {"120:length=1000", kStatusOk, true},
        {"120:result=7", CameraResult(7), true},
        {"112:result=3", CameraResult(3), true},
    };
    for (const FaultCase& expected : cases) {
        SCOPED_TRACE(expected.faults);
        Restart(expected.faults);
        CameraErrorReport report;
        std::memset(&report, 0xCD, sizeof report);
        EXPECT_EQ(expected.status, control.GetError(Address(&report)));
        EXPECT_EQ(expected.connectedAfter, Connected());
        // On success the error number must be 0, which also proves that the filler was
        // overwritten.
        EXPECT_EQ(expected.status == kStatusOk ? 0u : 0xCDCDCDCDu, report.errorNumber);
    }
}

// A download's piece reply cut short is no piece to store; the reply ends where its length
// field or the bytes that arrived end, whichever comes first.
TEST_P(SystemE2eTest, EachFaultGivesADownloadItsDocumentedStatus) {
    // A length field of 100 is below what arrived and cuts the piece short, just as truncate=100
    // does; 65000 lies beyond the arrived bytes, so they decide and the download succeeds.
    const FaultCase cases[] = {
        {"66#2:busy=4", CameraResult(12), true},
        {"66#2:drop", kStatusLinkFailed, false},
        {"66#2:announce0", kStatusLinkFailed, false},
        {"66#2:deliver0", kStatusLinkFailed, false},
        {"66#2:truncate=100", kStatusUnexpectedReply, true},
        {"66#2:length=100", kStatusUnexpectedReply, true},
        {"66#2:length=65000", kStatusOk, true},
        {"66#2:result=4", kCameraNoSuchFile, true},
    };
    for (const FaultCase& expected : cases) {
        SCOPED_TRACE(expected.faults);
        Restart(expected.faults);
        LONG status = 0;
        const std::vector<BYTE> bytes = Download("1:DCIM/100LUMNO/PANO0001.BKS", &status);
        EXPECT_EQ(expected.status, status);
        // The whole file is 16 + 3 * 200 * 75 = 45016 bytes. A failure must give no bytes at all,
        // not the part received before the fault.
        EXPECT_EQ(expected.status == kStatusOk ? 16u + 3 * 200 * 75 : 0u, bytes.size());
        EXPECT_EQ(expected.connectedAfter, Connected());
        // Checked in each case, so a block left behind is traced to the fault that caused it.
        EXPECT_EQ(0u, tesselo::platform::LiveGlobalBlocks());
    }
}

// Without an instantiation the TEST_P bodies above would never run.
LUMENO_BOTH_BINDINGS(SystemE2eTest);

}  // namespace
}  // namespace lumeno::testing
