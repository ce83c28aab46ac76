#include "driver/DaemonServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "camera/ByteOrder.h"
#include "driver/DaemonFrame.h"

namespace lumeno {
namespace {

constexpr int kListenBacklog = 16;

bool SameDeviceName(std::span<const std::uint8_t> name) {
    return std::ranges::equal(name, kDeviceName, [](std::uint8_t a, char b) {
        return std::tolower(a) == std::tolower(static_cast<unsigned char>(b));
    });
}

bool FillAddress(const std::string& path, sockaddr_un* address) {
    *address = {};
    if (path.empty() || path.size() >= sizeof address->sun_path) {
        return false;
    }
    address->sun_family = AF_UNIX;
    std::memcpy(address->sun_path, path.data(), path.size());
    return true;
}

// Whether a daemon answers on the socket file at `address`.
bool SomeoneListens(const sockaddr_un& address) {
    int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        return false;
    }
    const bool live =
        ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
        errno == EAGAIN;
    ::close(probe);
    return live;
}

}  // namespace

DaemonServer::DaemonServer(CameraDevice& device, std::string socketPath, std::size_t maxConnections)
    : device_(device), socketPath_(std::move(socketPath)), maxConnections_(maxConnections) {}

DaemonServer::~DaemonServer() {
    for (auto& connection : connections_) {
        End(*connection);
    }
    if (listener_ >= 0) {
        ::close(listener_);
        ::unlink(socketPath_.c_str());
    }
}

bool DaemonServer::Listen(std::string* error) {
    sockaddr_un address;
    if (!FillAddress(socketPath_, &address)) {
        *error = "socket path empty or too long: " + socketPath_;
        return false;
    }
    struct stat existing;
    if (::lstat(socketPath_.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) {
            *error = socketPath_ + " exists and is not a socket";
            return false;
        }
        if (SomeoneListens(address)) {
            *error = "a daemon already listens on " + socketPath_;
            return false;
        }
        ::unlink(socketPath_.c_str());
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    // The mask applies at bind, so no other user can connect in the moment before a chmod.
    const mode_t previousMask = ::umask(0177);
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int bindError = errno;
    ::umask(previousMask);
    if (bound != 0) {
        *error = "bind " + socketPath_ + ": " + std::strerror(bindError);
        ::close(fd);
        return false;
    }
    if (::listen(fd, kListenBacklog) != 0) {
        *error = std::string("listen: ") + std::strerror(errno);
        ::close(fd);
        ::unlink(socketPath_.c_str());
        return false;
    }
    listener_ = fd;
    return true;
}

bool DaemonServer::Run(int stopFd) {
    std::vector<pollfd> polled;
    for (;;) {
        polled.clear();
        polled.push_back({stopFd, POLLIN, 0});
        polled.push_back({listener_, POLLIN, 0});
        for (const auto& connection : connections_) {
            // One frame at a time: a client reads its reply before its next request is
            // looked at, so what is held for a client stays bounded.
            const short events = connection->output.empty() ? POLLIN : POLLOUT;
            polled.push_back({connection->fd, events, 0});
        }
        if (::poll(polled.data(), polled.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (polled[0].revents != 0) {
            return true;
        }
        // Connections before the listener: a client that vanished gives its handle back
        // before a new client can ask for it.
        for (std::size_t i = 0; i < connections_.size(); ++i) {
            Connection& connection = *connections_[i];
            if (!ServeEvents(connection, polled[i + 2].revents)) {
                End(connection);
            }
        }
        std::erase_if(connections_, [](const auto& connection) { return connection->fd < 0; });
        if ((polled[1].revents & POLLIN) != 0) {
            Accept();
        }
    }
}

bool DaemonServer::ServeEvents(Connection& connection, short events) {
    if ((events & (POLLERR | POLLNVAL)) != 0) {
        return false;
    }
    if ((events & POLLOUT) != 0) {
        return WriteTo(connection) && ReadFrom(connection);
    }
    if ((events & (POLLIN | POLLHUP)) != 0) {
        // A hang-up while a reply waits to go out leaves nobody to read it.
        return connection.output.empty() && ReadFrom(connection);
    }
    return true;
}

void DaemonServer::Accept() {
    for (;;) {
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        if (connections_.size() >= maxConnections_) {
            ::close(fd);  // the client sees its open fail
            continue;
        }
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        connections_.push_back(std::move(connection));
    }
}

bool DaemonServer::ReadFrom(Connection& connection) {
    while (connection.output.empty()) {
        const ssize_t got = ::recv(connection.fd, connection.frame.data() + connection.filled,
                                   connection.frame.size() - connection.filled, 0);
        if (got == 0) {
            return false;  // the client is gone, mid-frame or not
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        connection.filled += static_cast<std::size_t>(got);
        if (connection.filled < connection.frame.size()) {
            continue;
        }
        if (!connection.header) {
            connection.header = DaemonFrame::ParseRequestHeader(connection.frame);
            if (!connection.header) {
                return false;
            }
            connection.frame.resize(DaemonFrame::kHeaderSize + connection.header->payloadSize);
            if (connection.filled < connection.frame.size()) {
                continue;
            }
        }
        if (!Serve(connection) || !WriteTo(connection)) {
            return false;
        }
    }
    return true;
}

bool DaemonServer::WriteTo(Connection& connection) {
    while (connection.sent < connection.output.size()) {
        const ssize_t sent = ::send(connection.fd, connection.output.data() + connection.sent,
                                    connection.output.size() - connection.sent, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        connection.sent += static_cast<std::size_t>(sent);
    }
    connection.output.clear();
    connection.sent = 0;
    return true;
}

bool DaemonServer::Serve(Connection& connection) {
    const DaemonFrame header = *connection.header;
    const std::span<const std::uint8_t> payload =
        std::span<const std::uint8_t>(connection.frame).subspan(DaemonFrame::kHeaderSize);
    std::vector<std::uint8_t> reply;
    switch (header.type) {
        case DaemonFrame::kOpen: {
            const bool opened =
                !connection.holdsHandle && SameDeviceName(payload) && device_.Open();
            connection.holdsHandle = connection.holdsHandle || opened;
            reply = DaemonFrame::BuildReply(header.type, opened);
            break;
        }
        case DaemonFrame::kControl: {
            const std::uint32_t outSize = ReadBE32(payload.data(), 0);
            if (outSize > DaemonFrame::kMaxControlOutput) {
                return false;
            }
            std::vector<std::uint8_t> out(outSize);
            std::uint32_t returned = 0;
            // Only the connection that holds the handle reaches the device.
            const bool done =
                connection.holdsHandle &&
                device_.Control(header.code, payload.subspan(DaemonFrame::kOutputSizeField), out,
                                &returned);
            reply = DaemonFrame::BuildReply(
                header.type, done, std::span<const std::uint8_t>(out).first(done ? returned : 0));
            break;
        }
        case DaemonFrame::kClose:
            if (connection.holdsHandle) {
                device_.Close();
                connection.holdsHandle = false;
            }
            reply = DaemonFrame::BuildReply(header.type, true);
            break;
    }
    connection.output = std::move(reply);
    connection.sent = 0;
    connection.frame.assign(DaemonFrame::kHeaderSize, 0);
    connection.filled = 0;
    connection.header.reset();
    return true;
}

void DaemonServer::End(Connection& connection) {
    if (connection.holdsHandle) {
        device_.Close();
        connection.holdsHandle = false;
    }
    if (connection.fd >= 0) {
        ::close(connection.fd);
        connection.fd = -1;
    }
}

}  // namespace lumeno
