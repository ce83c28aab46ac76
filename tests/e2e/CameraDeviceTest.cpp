/*
 * Drives a virtual camera through its device contract: a write hands over a command, a state
 * request tells whether a reply waits and how long it is, and a read takes the reply away. The
 * first fixture calls the device object directly; the last one installs it as a platform device
 * and goes through CreateFileA and DeviceIoControl. Between them, a table of faults checks how a
 * disturbed delivery looks to the host. The device must be open before a request, and closing it
 * drops a reply not yet read.
 */
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <ostream>
#include <string>

#include "CommandBytes.h"
#include "camera/VirtualCamera.h"
#include "driver/CameraDevice.h"
#include "driver/CameraDeviceDriver.h"

namespace lumeno::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kWrite = CameraDevice::kRequestWrite;
constexpr std::uint32_t kState = CameraDevice::kRequestReplyState;
constexpr std::uint32_t kRead = CameraDevice::kRequestRead;
// The exact input a state request must carry; other bytes or a shorter block are refused.
const Bytes kStateBlock = {1, 0, 0, 0, 0, 0};

class CameraDeviceTest : public ::testing::Test {
  protected:
    // The fixed clock keeps the camera independent of the real time. The camera is declared before
    // the device that is built on it, so it is also destroyed after it.
    VirtualCamera camera{CameraProfile::Default(), VirtualCamera::DefaultStore(),
                         [] { return std::int64_t{1084797296}; }};
    CameraDevice device{camera};

    // The output is filled with 0xEE and the count starts at 0xFFFFFFFF, so bytes or a count that
    // Control leaves unset don't pass for real ones. The count is checked on failure too, then
    // limited to the buffer's size before the output is cut to it.
    bool Request(std::uint32_t code, const Bytes& in, Bytes* out, std::size_t outSize = 0) {
        out->assign(outSize, 0xEE);
        std::uint32_t returned = 0xFFFFFFFF;
        const bool done = device.Control(code, in, *out, &returned);
        EXPECT_LE(returned, outSize);
        out->resize(std::min<std::size_t>(returned, outSize));
        return done;
    }
    bool Write(const Bytes& command) {
        Bytes none;
        return Request(kWrite, command, &none);
    }
    // An empty optional means the request itself failed; a state that says nothing waits is still
    // a success with eight bytes.
    std::optional<Bytes> State() {
        Bytes status;
        if (!Request(kState, kStateBlock, &status, 8)) {
            return std::nullopt;
        }
        return status;
    }
    std::optional<Bytes> Read(std::size_t outSize) {
        Bytes reply;
        if (!Request(kRead, {}, &reply, outSize)) {
            return std::nullopt;
        }
        return reply;
    }
};

TEST_F(CameraDeviceTest, OpensOnceAtATime) {
    EXPECT_TRUE(device.Open());
    EXPECT_FALSE(device.Open());
    device.Close();
    EXPECT_TRUE(device.Open());
}

TEST_F(CameraDeviceTest, NoRequestWithoutAHandle) {
    EXPECT_FALSE(Write(CommandBytes(3)));
    // The refused write must not have reached the camera either.
    EXPECT_EQ(0u, camera.CallCount(3));
    EXPECT_FALSE(State());
    EXPECT_FALSE(Read(24));
}

TEST_F(CameraDeviceTest, WriteStateReadDeliversTheCamerasReply) {
    ASSERT_TRUE(device.Open());
    EXPECT_EQ(Bytes({1, 0, 0, 0, 0, 0, 0, 0}), State()) << "nothing written yet: nothing waits";
    ASSERT_TRUE(Write(CommandBytes(3)));
    // The first byte is 3 while a reply waits and 1 when none does; the last byte here is the
    // reply's size, 24.
    EXPECT_EQ(Bytes({3, 0, 0, 0, 0, 0, 0, 24}), State());
    EXPECT_EQ(Bytes({3, 0, 0, 0, 0, 0, 0, 24}), State()) << "asking again changes nothing";
    std::optional<Bytes> reply = Read(65540);
    ASSERT_TRUE(reply);
    ASSERT_EQ(24u, reply->size());
    // The length 20 leaves out its own four bytes of the 24. The tenth byte repeats the command,
    // 3, and the final two are the result, 0.
    EXPECT_EQ(Bytes({0, 0, 0, 20, 1, 0, 0, 0, 0, 3, 0, 0}),
              Bytes(reply->begin(), reply->begin() + 12));
    EXPECT_FALSE(Read(24)) << "a reply is read once";
    EXPECT_EQ(Bytes({1, 0, 0, 0, 0, 0, 0, 0}), State());
}

TEST_F(CameraDeviceTest, ReadDeliversAtMostItsOutputSize) {
    ASSERT_TRUE(device.Open());
    ASSERT_TRUE(Write(CommandBytes(3)));
    // The reply has 24 bytes, so this read has to cut it.
    std::optional<Bytes> reply = Read(10);
    ASSERT_TRUE(reply);
    EXPECT_EQ(10u, reply->size());
}

TEST_F(CameraDeviceTest, RefusesWhatTheContractDoesNotKnow) {
    ASSERT_TRUE(device.Open());
    // A reply waits before the refusals start, so they can't be blamed on an idle device, and the
    // last read can show that none of them used it up.
    ASSERT_TRUE(Write(CommandBytes(3)));
    Bytes out;
    EXPECT_FALSE(Request(kState, {0, 0, 0, 0, 0, 0}, &out, 8)) << "another block";
    EXPECT_FALSE(Request(kState, {1, 0, 0, 0, 0}, &out, 8)) << "a short block";
    EXPECT_FALSE(Request(kState, kStateBlock, &out, 7)) << "no room for the status";
    EXPECT_FALSE(Request(0x222014, {}, &out, 8)) << "an unknown request";
    EXPECT_TRUE(Read(24)) << "the waiting reply is untouched";
}

TEST_F(CameraDeviceTest, ClosingAbandonsTheWaitingReply) {
    ASSERT_TRUE(device.Open());
    ASSERT_TRUE(Write(CommandBytes(3)));
    device.Close();
    ASSERT_TRUE(device.Open());
    EXPECT_FALSE(Read(24));
}

TEST_F(CameraDeviceTest, AnyBytesAreOneCommand) {
    ASSERT_TRUE(device.Open());
    // Even an empty command is answered: the reply is a bare 12-byte header with a result other
    // than 0.
    ASSERT_TRUE(Write({}));
    std::optional<Bytes> reply = Read(64);
    ASSERT_TRUE(reply);
    EXPECT_EQ(12u, reply->size());
    EXPECT_NE(0, ResultWordOf(*reply));
}

// What the host should see for one fault setting. State and read are separate because a fault can
// make the announced size differ from the delivered one.
struct DeliveryCase {
    std::string faults;
    bool written;
    std::optional<Bytes> state;       // nullopt: the state request itself fails
    std::optional<std::size_t> read;  // bytes a 64-byte read delivers; nullopt: it fails
};

// Without it GoogleTest prints the case as raw bytes, its padding included.
void PrintTo(const DeliveryCase& delivery, std::ostream* out) {
    *out << "faults \"" << delivery.faults << "\"";
}

class CameraDeviceDeliveryTest : public CameraDeviceTest,
                                 public ::testing::WithParamInterface<DeliveryCase> {};

TEST_P(CameraDeviceDeliveryTest, CarriesOutTheCamerasDelivery) {
    const DeliveryCase& expected = GetParam();
    std::string error;
    // Faults are set before the write, as the command's reply is what they act on.
    ASSERT_TRUE(camera.SetFaults(expected.faults, &error)) << error;
    ASSERT_TRUE(device.Open());
    EXPECT_EQ(expected.written, Write(CommandBytes(30, {1})));
    EXPECT_EQ(expected.state, State());
    std::optional<Bytes> reply = Read(64);
    EXPECT_EQ(expected.read, reply ? std::optional<std::size_t>(reply->size()) : std::nullopt);
}

const Bytes kNotWaiting = {1, 0, 0, 0, 0, 0, 0, 0};
const Bytes kWaiting12 = {3, 0, 0, 0, 0, 0, 0, 12};

// Without a fault, command 30 gives a 12-byte reply. announce0 reports size 0 but still delivers
// 12 bytes, deliver0 reports 12 and delivers a successful read of none, and truncate=5 shortens
// both to 5. A reply that never gets ready or is dropped looks the same from here: the write
// succeeds, nothing waits and the read fails.
INSTANTIATE_TEST_SUITE_P(
    Faults, CameraDeviceDeliveryTest,
    ::testing::Values(DeliveryCase{"", true, kWaiting12, 12},
                      DeliveryCase{"failwrite", false, kNotWaiting, std::nullopt},
                      DeliveryCase{"neverready", true, kNotWaiting, std::nullopt},
                      DeliveryCase{"drop", true, kNotWaiting, std::nullopt},
                      DeliveryCase{"announce0", true, Bytes{3, 0, 0, 0, 0, 0, 0, 0}, 12},
                      DeliveryCase{"deliver0", true, kWaiting12, 0},
                      DeliveryCase{"truncate=5", true, Bytes{3, 0, 0, 0, 0, 0, 0, 5}, 5},
                      DeliveryCase{"busy", true, kWaiting12, 12}),
    [](const ::testing::TestParamInfo<DeliveryCase>& caseInfo) {
        // GoogleTest wants non-empty, unique names without punctuation: "truncate=5" becomes
        // truncate5, and the case without faults becomes none.
        std::string name;
        for (char c : caseInfo.param.faults) {
            if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
                name += c;
            }
        }
        return name.empty() ? std::string("none") : name;
    });

TEST_F(CameraDeviceTest, ADroppedReplyStillActs) {
    std::string error;
    ASSERT_TRUE(camera.SetFaults("drop", &error)) << error;
    ASSERT_TRUE(device.Open());
    ASSERT_TRUE(Write(CommandBytes(30, {1})));
    // The drop loses just the reply; the command has already set the mode to 1.
    EXPECT_EQ(1u, camera.S1Mode());
}

TEST_F(CameraDeviceTest, ContentFaultsArriveAsTheCameraComposedThem) {
    std::string error;
    // The number after # picks the occurrence: the first command 3 gets a wrong length, the second
    // a wrong result.
    ASSERT_TRUE(camera.SetFaults("3#1:length=99;3#2:result=7", &error)) << error;
    ASSERT_TRUE(device.Open());
    ASSERT_TRUE(Write(CommandBytes(3)));
    std::optional<Bytes> reply = Read(64);
    ASSERT_TRUE(reply && reply->size() == 24);
    // The read still gave 24 bytes: the device goes by the real size and passes the false length
    // field on unchanged.
    EXPECT_EQ(99u, ReadBE32(reply->data(), 0));
    ASSERT_TRUE(Write(CommandBytes(3)));
    reply = Read(64);
    ASSERT_TRUE(reply);
    EXPECT_EQ(7, ResultWordOf(*reply));
}

// The in-process binding, reached as any host reaches a device.
class CameraDeviceDriverTest : public ::testing::Test {
  protected:
    // With the fallback off, opening the name can't reach a daemon in place of the installed
    // driver.
    void SetUp() override { tesselo::platform::SetDaemonFallback(false); }
    // The installation outlives the fixture's own pointers, so it is taken back for the tests that
    // follow.
    void TearDown() override { tesselo::platform::RemoveDevice(std::string(kDeviceName)); }

    // The order matters: the driver's initializer installs this camera, so the camera must be
    // built first. Both exist before SetUp runs.
    std::shared_ptr<VirtualCamera> camera = std::make_shared<VirtualCamera>();
    std::shared_ptr<CameraDeviceDriver> driver = InstallCameraDevice(camera);

    static HANDLE OpenLumeno(const char* name = "\\\\.\\LUMENO") {
        return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }
};

TEST_F(CameraDeviceDriverTest, ServesOneHandleAtATime) {
    HANDLE first = OpenLumeno();
    ASSERT_NE(INVALID_HANDLE_VALUE, first);
    EXPECT_TRUE(driver->IsOpen());
    // The lower-case name finds the same device, so the open fails with access denied and not
    // because the name is unknown.
    EXPECT_EQ(INVALID_HANDLE_VALUE, OpenLumeno("\\\\.\\lumeno"));
    EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
    EXPECT_TRUE(CloseHandle(first));
    EXPECT_FALSE(driver->IsOpen());
    HANDLE second = OpenLumeno();
    ASSERT_NE(INVALID_HANDLE_VALUE, second);
    CloseHandle(second);
}

TEST_F(CameraDeviceDriverTest, ExchangesThroughDeviceIoControl) {
    HANDLE handle = OpenLumeno();
    ASSERT_NE(INVALID_HANDLE_VALUE, handle);
    Bytes command = CommandBytes(29);
    // Starts at 7 to show that a successful write sets the count to 0.
    DWORD returned = 7;
    EXPECT_TRUE(DeviceIoControl(handle, kWrite, command.data(), static_cast<DWORD>(command.size()),
                                nullptr, 0, &returned, nullptr));
    EXPECT_EQ(0u, returned);
    BYTE block[6] = {1, 0, 0, 0, 0, 0};
    BYTE status[8] = {};
    EXPECT_TRUE(DeviceIoControl(handle, kState, block, 6, status, 8, &returned, nullptr));
    EXPECT_EQ(8u, returned);
    EXPECT_EQ(3, status[0]);
    // The status announces 16 bytes, which is the room the read below provides.
    EXPECT_EQ(16, status[7]);
    std::array<BYTE, 16> reply{};
    EXPECT_TRUE(DeviceIoControl(handle, kRead, nullptr, 0, reply.data(), 16, &returned, nullptr));
    EXPECT_EQ(16u, returned);
    EXPECT_EQ(29, reply[9]);
    EXPECT_EQ(1u, camera->CallCount(29));
    CloseHandle(handle);
}

TEST_F(CameraDeviceDriverTest, RefusesASizeWithoutItsBuffer) {
    HANDLE handle = OpenLumeno();
    ASSERT_NE(INVALID_HANDLE_VALUE, handle);
    DWORD returned = 0;
    // A null buffer with a nonzero size must fail both as input, here, and as output, in the read
    // below.
    EXPECT_FALSE(DeviceIoControl(handle, kWrite, nullptr, 12, nullptr, 0, &returned, nullptr));
    EXPECT_FALSE(DeviceIoControl(handle, kRead, nullptr, 0, nullptr, 24, &returned, nullptr));
    EXPECT_EQ(0u, camera->CallCount(3));
    CloseHandle(handle);
}

}  // namespace
}  // namespace lumeno::testing
