#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "protocol/ByteOrder.h"

using tesselo::protocol::ReadBE32;
using tesselo::protocol::WriteBE32;

namespace {

// A daemon that serves one connection: it records the frames it gets and answers each with
// what the test says.
class OneShotDaemon {
  public:
    explicit OneShotDaemon(std::uint32_t controlReplySize) : replySize_(controlReplySize) {
        path_ = "/tmp/tesselo-daemon-test-" + std::to_string(::getpid()) + ".sock";
        ::unlink(path_.c_str());
        listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path_.c_str());
        EXPECT_EQ(0, ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address));
        EXPECT_EQ(0, ::listen(listener_, 1));
        thread_ = std::thread([this] { Serve(); });
    }
    ~OneShotDaemon() {
        Join();
        ::close(listener_);
        ::unlink(path_.c_str());
    }
    // Waits until the connection it serves has ended.
    void Join() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    const std::string& Path() const { return path_; }
    std::vector<std::vector<BYTE>> frames;

  private:
    static bool ReadAll(int fd, BYTE* bytes, size_t size) {
        while (size > 0) {
            ssize_t got = ::recv(fd, bytes, size, 0);
            if (got <= 0) {
                return false;
            }
            bytes += got;
            size -= static_cast<size_t>(got);
        }
        return true;
    }
    void Serve() {
        int fd = ::accept(listener_, nullptr, nullptr);
        BYTE header[16];
        while (ReadAll(fd, header, sizeof header)) {
            std::vector<BYTE> frame(header, header + 16);
            frame.resize(16 + ReadBE32(header, 12));
            if (!ReadAll(fd, frame.data() + 16, frame.size() - 16)) {
                break;
            }
            frames.push_back(frame);
            BYTE reply[16] = {};
            WriteBE32(reply, 0, 0x4C4D4E44);
            reply[4] = static_cast<BYTE>(header[4] | 0x80);
            reply[5] = 1;
            std::vector<BYTE> payload;
            if (header[4] == 2) {
                payload.assign(replySize_, 0x42);
            }
            WriteBE32(reply, 12, static_cast<std::uint32_t>(payload.size()));
            ::send(fd, reply, sizeof reply, MSG_NOSIGNAL);
            ::send(fd, payload.data(), payload.size(), MSG_NOSIGNAL);
            if (header[4] == 3) {
                break;
            }
        }
        ::close(fd);
    }

    std::uint32_t replySize_;
    std::string path_;
    int listener_ = -1;
    std::thread thread_;
};

class DaemonClientTest : public ::testing::Test {
  protected:
    void TearDown() override {
        ::unsetenv("LUMENO_DEVICE");
        tesselo::platform::SetDaemonFallback(false);
    }
};

TEST_F(DaemonClientTest, FramesOpenControlAndCloseOnOneConnection) {
    OneShotDaemon daemon(8);
    ::setenv("LUMENO_DEVICE", daemon.Path().c_str(), 1);
    tesselo::platform::SetDaemonFallback(true);
    HANDLE handle = CreateFileA("\\\\.\\LUMENO", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, handle);
    BYTE in[6] = {1, 0, 0, 0, 0, 0};
    BYTE out[8] = {};
    DWORD returned = 0;
    EXPECT_TRUE(
        DeviceIoControl(handle, 0x222008, in, sizeof in, out, sizeof out, &returned, nullptr));
    EXPECT_EQ(8u, returned);
    EXPECT_EQ(0x42, out[7]);
    EXPECT_TRUE(CloseHandle(handle));
    daemon.Join();

    ASSERT_EQ(3u, daemon.frames.size());
    const auto& open = daemon.frames[0];
    EXPECT_EQ(0x4C4D4E44u, ReadBE32(open.data(), 0));
    EXPECT_EQ(1, open[4]);
    EXPECT_EQ("\\\\.\\LUMENO", std::string(open.begin() + 16, open.end()));
    const auto& control = daemon.frames[1];
    EXPECT_EQ(2, control[4]);
    EXPECT_EQ(0x222008u, ReadBE32(control.data(), 8));
    EXPECT_EQ(10u, ReadBE32(control.data(), 12)) << "output size, then the 6 input bytes";
    EXPECT_EQ(8u, ReadBE32(control.data(), 16));
    EXPECT_EQ(3, daemon.frames[2][4]);
}

TEST_F(DaemonClientTest, ReplyLongerThanTheOutputFailsTheRequest) {
    OneShotDaemon daemon(9);
    ::setenv("LUMENO_DEVICE", daemon.Path().c_str(), 1);
    tesselo::platform::SetDaemonFallback(true);
    HANDLE handle = CreateFileA("\\\\.\\LUMENO", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, handle);
    BYTE out[8] = {};
    DWORD returned = 0;
    EXPECT_FALSE(
        DeviceIoControl(handle, 0x222010, nullptr, 0, out, sizeof out, &returned, nullptr));
    EXPECT_EQ(0u, returned);
    EXPECT_EQ(0, out[0]) << "nothing past the output is written, nothing at all is";
    CloseHandle(handle);
}

TEST_F(DaemonClientTest, NoDaemonNoDevice) {
    ::setenv("LUMENO_DEVICE", "/tmp/tesselo-no-such-daemon.sock", 1);
    tesselo::platform::SetDaemonFallback(true);
    EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileA("\\\\.\\LUMENO", 0, 0, nullptr, 3, 0, nullptr));
    tesselo::platform::SetDaemonFallback(false);
    ::unsetenv("LUMENO_DEVICE");
    EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileA("\\\\.\\LUMENO", 0, 0, nullptr, 3, 0, nullptr));
}

}  // namespace
