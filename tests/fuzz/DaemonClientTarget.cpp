// The host's side of the device daemon's frames, against a daemon that answers with
// arbitrary bytes: the host opens the device through the daemon's socket, makes a few
// requests into exact-size buffers and closes it, twice, so that the second open meets
// whatever the first close's reply said (a hold ahead, or not). Whatever the replies say, the
// host writes nothing past a buffer, reports no more bytes than it asked for, and never waits
// for bytes that will not come.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FuzzInput.h"
#include "FuzzTargets.h"
#include "platform/platform.h"

namespace tesselo::fuzz {

namespace {

constexpr size_t kMaxRequests = 4;
constexpr int kExchanges = 2;
constexpr const char* kDeviceName = "\\\\.\\LUMENOFUZZ";

void Require(bool condition, const char* what) {
    fuzz::Require(condition, "daemon client", what);
}

// A daemon of the fuzzer's making: it accepts connections one after the other, reads whatever
// the host sends and answers with the input's bytes, and ends its side of the stream once they
// are spent; a connection made after that is ended at once.
class ScriptedDaemon {
  public:
    ScriptedDaemon() {
        path_ = "/tmp/tesselo-fuzz-daemon-" + std::to_string(::getpid()) + ".sock";
        ::unlink(path_.c_str());
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        Require(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                    ::listen(listener_, 4) == 0,
                "the scripted daemon listens");
    }

    ~ScriptedDaemon() {
        ::close(listener_);
        ::unlink(path_.c_str());
    }
    ScriptedDaemon(const ScriptedDaemon&) = delete;
    ScriptedDaemon& operator=(const ScriptedDaemon&) = delete;

    const std::string& Path() const { return path_; }

    void Start(std::vector<std::uint8_t> replies) {
        Require(::pipe2(stop_, O_CLOEXEC) == 0, "a stop pipe");
        thread_ = std::thread([this, replies = std::move(replies)] { Serve(replies); });
    }

    // Called once the host is done: a connection the host left open is ended here.
    void Stop() {
        (void)!::write(stop_[1], "x", 1);
        thread_.join();
        ::close(stop_[0]);
        ::close(stop_[1]);
    }

  private:
    bool Wait(int fd, short events, short* got) {
        pollfd fds[2] = {{fd, events, 0}, {stop_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) <= 0 || fds[1].revents != 0) {
            return false;
        }
        *got = fds[0].revents;
        return true;
    }

    void Serve(const std::vector<std::uint8_t>& replies) {
        size_t sent = 0;
        short got = 0;
        while (Wait(listener_, POLLIN, &got)) {
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0) {
                ServeConnection(connection, replies, &sent);
            }
        }
    }

    // Until the host or the stop ends it, the replies going on from *sent.
    void ServeConnection(int connection, const std::vector<std::uint8_t>& replies, size_t* sent) {
        short got = 0;
        if (*sent == replies.size()) {
            ::shutdown(connection, SHUT_WR);
        }
        bool open = true;
        while (open && Wait(connection, *sent < replies.size() ? POLLIN | POLLOUT : POLLIN, &got)) {
            if ((got & POLLOUT) != 0) {
                const ssize_t n = ::send(connection, replies.data() + *sent, replies.size() - *sent,
                                         MSG_NOSIGNAL | MSG_DONTWAIT);
                *sent += n > 0 ? static_cast<size_t>(n) : 0;
                if (*sent == replies.size()) {
                    ::shutdown(connection, SHUT_WR);
                }
            }
            if ((got & (POLLIN | POLLHUP | POLLERR)) != 0) {
                char drain[4096];
                open = ::recv(connection, drain, sizeof drain, MSG_DONTWAIT) > 0;
            }
        }
        ::close(connection);
    }

    std::string path_;
    int listener_ = -1;
    int stop_[2] = {-1, -1};
    std::thread thread_;
};

ScriptedDaemon& Daemon() {
    static ScriptedDaemon daemon;
    return daemon;
}

struct Request {
    DWORD code;
    std::vector<std::uint8_t> in;
    DWORD outSize;
};

void Exchange(HANDLE device, const Request& request) {
    // Exact-size heap blocks, so a write past the host's buffer is caught.
    auto in = std::make_unique<std::uint8_t[]>(request.in.size() + 1);
    std::copy(request.in.begin(), request.in.end(), in.get());
    auto out = std::make_unique<std::uint8_t[]>(request.outSize);
    DWORD returned = 0xFFFFFFFF;
    const BOOL done =
        DeviceIoControl(device, request.code, in.get(), static_cast<DWORD>(request.in.size()),
                        out.get(), request.outSize, &returned, nullptr);
    Require(!done || returned <= request.outSize, "the bytes returned fit");
}

}  // namespace

int DaemonClientTarget(const std::uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    std::vector<Request> requests(input.Byte() % (kMaxRequests + 1));
    for (Request& request : requests) {
        request.code = input.Word32();
        request.in = input.Bytes(input.Byte());
        request.outSize = input.Word16() % 65541;
    }
    ScriptedDaemon& daemon = Daemon();
    ::setenv("LUMENO_DEVICE", daemon.Path().c_str(), 1);
    platform::SetDaemonFallback(true);
    daemon.Start(input.Bytes(size));
    for (int exchange = 0; exchange < kExchanges; ++exchange) {
        HANDLE device = CreateFileA(kDeviceName, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
        if (device != INVALID_HANDLE_VALUE) {
            for (const Request& request : requests) {
                Exchange(device, request);
            }
            CloseHandle(device);
        }
    }
    daemon.Stop();
    platform::SetDaemonFallback(false);
    ::unsetenv("LUMENO_DEVICE");
    return 0;
}

}  // namespace tesselo::fuzz

TESSELO_FUZZ_TARGET(DaemonClientTarget)
