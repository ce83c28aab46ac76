// The device daemon's client: a device name with no in-process driver is served by lumenod
// over a Unix domain socket, one connection per handle (driver/README.md gives the frames).
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/DaemonClient.h"

namespace tesselo::platform {
namespace {

constexpr std::uint32_t kMagic = 0x4C4D4E44;  // "LMND"
constexpr BYTE kFrameOpen = 1;
constexpr BYTE kFrameControl = 2;
constexpr BYTE kFrameClose = 3;
constexpr BYTE kReplyFlag = 0x80;
constexpr size_t kHeaderSize = 16;
constexpr std::uint32_t kMaxReplyPayload = 65540;
// A daemon that stops answering must not hang the host's thread for ever.
constexpr int kSocketTimeoutSeconds = 10;

void PutBE32(BYTE* bytes, std::uint32_t value) {
    bytes[0] = static_cast<BYTE>(value >> 24);
    bytes[1] = static_cast<BYTE>(value >> 16);
    bytes[2] = static_cast<BYTE>(value >> 8);
    bytes[3] = static_cast<BYTE>(value);
}

std::uint32_t GetBE32(const BYTE* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | bytes[3];
}

std::mutex gFallbackMutex;
bool gFallbackEnabled = true;

class DaemonDevice : public DeviceDriver {
  public:
    DaemonDevice(std::string socketPath, std::string deviceName)
        : socketPath_(std::move(socketPath)), deviceName_(std::move(deviceName)) {}
    ~DaemonDevice() override { Disconnect(); }

    bool Open() override {
        if (fd_ >= 0 || !ConnectSocket()) {
            return false;
        }
        std::vector<BYTE> payload(deviceName_.begin(), deviceName_.end());
        std::vector<BYTE> reply;
        if (!Request(kFrameOpen, 0, payload, &reply)) {
            Disconnect();
            return false;
        }
        return true;
    }

    void Close() override {
        if (fd_ >= 0) {
            std::vector<BYTE> reply;
            Request(kFrameClose, 0, {}, &reply);
        }
        Disconnect();
    }

    bool Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                 DWORD* returned) override {
        *returned = 0;
        if (fd_ < 0) {
            return false;
        }
        std::vector<BYTE> payload(4 + static_cast<size_t>(inSize));
        PutBE32(payload.data(), outSize);
        if (inSize != 0) {
            std::memcpy(payload.data() + 4, in, inSize);
        }
        std::vector<BYTE> reply;
        if (!Request(kFrameControl, code, payload, &reply)) {
            return false;
        }
        if (reply.size() > outSize) {
            Disconnect();  // a daemon that breaks the frame rules is not to be trusted further
            return false;
        }
        if (!reply.empty()) {
            std::memcpy(out, reply.data(), reply.size());
        }
        *returned = static_cast<DWORD>(reply.size());
        return true;
    }

  private:
    bool ConnectSocket() {
        sockaddr_un address{};
        if (socketPath_.size() >= sizeof address.sun_path) {
            return false;
        }
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return false;
        }
        timeval timeout{kSocketTimeoutSeconds, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, socketPath_.data(), socketPath_.size());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return false;
        }
        fd_ = fd;
        return true;
    }

    void Disconnect() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

    bool SendAll(const BYTE* bytes, size_t size) {
        while (size > 0) {
            ssize_t sent = ::send(fd_, bytes, size, MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR) {
                continue;
            }
            if (sent <= 0) {
                return false;
            }
            bytes += sent;
            size -= static_cast<size_t>(sent);
        }
        return true;
    }

    bool ReceiveAll(BYTE* bytes, size_t size) {
        while (size > 0) {
            ssize_t got = ::recv(fd_, bytes, size, 0);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                return false;
            }
            bytes += got;
            size -= static_cast<size_t>(got);
        }
        return true;
    }

    // One request frame, one reply frame; false on a refusal or a broken connection.
    bool Request(BYTE type, DWORD code, const std::vector<BYTE>& payload,
                 std::vector<BYTE>* reply) {
        BYTE header[kHeaderSize] = {};
        PutBE32(header, kMagic);
        header[4] = type;
        PutBE32(header + 8, code);
        PutBE32(header + 12, static_cast<std::uint32_t>(payload.size()));
        if (!SendAll(header, sizeof header) ||
            (!payload.empty() && !SendAll(payload.data(), payload.size()))) {
            Disconnect();
            return false;
        }
        BYTE answer[kHeaderSize];
        if (!ReceiveAll(answer, sizeof answer) || GetBE32(answer) != kMagic ||
            answer[4] != (type | kReplyFlag) || GetBE32(answer + 12) > kMaxReplyPayload) {
            Disconnect();
            return false;
        }
        reply->resize(GetBE32(answer + 12));
        if (!reply->empty() && !ReceiveAll(reply->data(), reply->size())) {
            Disconnect();
            return false;
        }
        return answer[5] == 1;
    }

    std::string socketPath_;
    std::string deviceName_;
    int fd_ = -1;
};

}  // namespace

std::string DaemonSocketPath() {
    if (const char* path = std::getenv("LUMENO_DEVICE"); path != nullptr && *path != 0) {
        return path;
    }
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != 0) {
        return std::string(runtime) + "/lumenod.sock";
    }
    return "/tmp/lumenod-" + std::to_string(::getuid()) + ".sock";
}

void SetDaemonFallback(bool enabled) {
    std::lock_guard<std::mutex> lock(gFallbackMutex);
    gFallbackEnabled = enabled;
}

std::shared_ptr<DeviceDriver> DaemonDeviceFor(const std::string& name) {
    {
        std::lock_guard<std::mutex> lock(gFallbackMutex);
        if (!gFallbackEnabled) {
            return nullptr;
        }
    }
    return std::make_shared<DaemonDevice>(DaemonSocketPath(), name);
}

}  // namespace tesselo::platform
