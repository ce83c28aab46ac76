/*
 * Drives the component's methods against the virtual camera and checks both the status and what
 * reaches the host's buffers. Records are passed as LONG pointers through Address, and files go
 * through the fixture's Upload and Download, which allocate and free the global blocks. Tests that
 * need a misbehaving camera call Restart with a fault text before the method under test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "MethodsE2eTest.h"
#include "features/QueryRecords.h"
#include "files/HostFileInfo.h"
#include "protocol/StatusCodes.h"
#include "records/CameraDateTime.h"

namespace lumeno::testing {
namespace {

using namespace tesselo::protocol;
using tesselo::features::CameraSpecification;
using tesselo::features::CameraStatus;
using tesselo::files::HostFileInfo;
using tesselo::records::CameraDateTime;
using tesselo::records::HostFileRef;

TEST_P(MethodsE2eTest, SpecificationTellsTheCamerasProductInformation) {
    CameraSpecification specification{};
    ASSERT_EQ(kStatusOk, control.GetSpecification(Address(&specification)));
    EXPECT_STREQ("Lumeno", specification.vdid);
    EXPECT_STREQ("LC-1", specification.ptid);
    EXPECT_EQ(20040517u, specification.sern);
    EXPECT_EQ(256u, specification.hprs);
    BOOL connected = FALSE;
    control.IsConnected(&connected);
    EXPECT_EQ(TRUE, connected) << "connected on demand";
}

TEST_P(MethodsE2eTest, StatusAnswers) {
    CameraStatus status{};
    EXPECT_EQ(kStatusOk, control.GetStatus(Address(&status)));
}

TEST_P(MethodsE2eTest, ClockSetIsReadBack) {
    CameraDateTime set{2005, 6, 15, 8, 30, 0, 0};
    ASSERT_EQ(kStatusOk, control.SetClock(Address(&set)));
    CameraDateTime read{};
    ASSERT_EQ(kStatusOk, control.GetClock(Address(&read)));
    EXPECT_EQ(2005, read.year);
    EXPECT_EQ(6, read.month);
    EXPECT_EQ(15, read.day);
    EXPECT_EQ(8, read.hour);
    EXPECT_EQ(30, read.minute);
    // The clock was set to second 0, so a reading of up to 2 allows for the time between the two
    // calls.
    EXPECT_LE(read.second, 2) << "a daemon's clock ticks in real time";
}

TEST_P(MethodsE2eTest, ParameterMemoryWrittenIsReadBack) {
    BYTE written[6] = {'L', 'u', 'm', 'e', 'n', 'o'};
    LONG size = sizeof written;
    ASSERT_EQ(kStatusOk, control.WriteHostPRAM(100, &size, Address(written)));
    BYTE read[6] = {};
    // The size is passed by pointer and may have been written by the call before, so it is set
    // anew for each call.
    size = sizeof read;
    ASSERT_EQ(kStatusOk, control.ReadHostPRAM(100, &size, Address(read)));
    EXPECT_EQ(6, size);
    EXPECT_EQ(0, std::memcmp(written, read, sizeof read));
    // Four bytes from offset 254 would reach offset 257.
    size = 4;
    EXPECT_NE(kStatusOk, control.WriteHostPRAM(254, &size, Address(written)))
        << "the camera keeps its parameter memory's bounds";
}

TEST_P(MethodsE2eTest, UploadInPiecesDownloadsBackByteIdentical) {
    std::vector<BYTE> content(10000);
    for (size_t i = 0; i < content.size(); ++i) {
        // i * 7 alone repeats every 256 bytes; i / 251 shifts the pattern, so byte 0 is 0 but byte
        // 256 is 1. Pieces stored in the wrong order or twice therefore show up in the comparison.
        content[i] = static_cast<BYTE>(i * 7 + i / 251);
    }
    ASSERT_EQ(kStatusOk, Upload("1:MISC/DATA0001.BIN", content));
    HostFileInfo info{};
    HostFileRef file = Ref("1:MISC/DATA0001.BIN");
    ASSERT_EQ(kStatusOk, control.GetFileInfo(Address(&file), Address(&info)));
    EXPECT_EQ(10000, info.size);
    LONG status = 0;
    EXPECT_EQ(content, Download("1:MISC/DATA0001.BIN", &status));
    EXPECT_EQ(kStatusOk, status);
}

TEST_P(MethodsE2eTest, ADownloadAfterAnEraseFailsWithTheCamerasResult) {
    LONG status = 0;
    // The first download proves that the file was there, so the later failure comes from the
    // erase.
    EXPECT_FALSE(Download("1:MISC/README.TXT", &status).empty());
    HostFileRef file = Ref("1:MISC/README.TXT");
    ASSERT_EQ(kStatusOk, control.EraseFile(Address(&file)));
    EXPECT_TRUE(Download("1:MISC/README.TXT", &status).empty());
    EXPECT_EQ(kCameraNoSuchFile, status);
    // TakeGlobal freed the first download's block, so a block still alive here would have been
    // left by the failed one.
    EXPECT_EQ(0u, tesselo::platform::LiveGlobalBlocks());
}

TEST_P(MethodsE2eTest, ACameraThatStaysBusyFailsTheDownload) {
    Restart("66:busy=4");
    LONG status = 0;
    EXPECT_TRUE(Download("1:MISC/README.TXT", &status).empty());
    // The camera's result 12 as a status, the same value as CameraResult(12).
    EXPECT_EQ(kStatusCameraResultBase - 12, status);
}

TEST_P(MethodsE2eTest, ALostReplyDisconnectsTheMethod) {
    Restart("66:drop");
    LONG status = 0;
    EXPECT_TRUE(Download("1:MISC/README.TXT", &status).empty());
    EXPECT_EQ(kStatusLinkFailed, status);
    // Starts as TRUE so that the check fails if IsConnected writes nothing.
    BOOL connected = TRUE;
    control.IsConnected(&connected);
    EXPECT_EQ(FALSE, connected);
}

LUMENO_BOTH_BINDINGS(MethodsE2eTest);

}  // namespace
}  // namespace lumeno::testing
