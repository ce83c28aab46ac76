#include "driver/DaemonServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <limits>

#include "camera/ByteOrder.h"
#include "driver/DaemonFrame.h"

namespace lumeno {
namespace {

constexpr int kListenBacklog = 16;
// With no descriptor left even for the reserve, the listener sleeps this long at most before
// it is tried again.
constexpr int kPausedRetryMs = 250;
constexpr std::size_t kMaxPeerGroups = 256;
// How long the loop keeps looking without sleeping after it served something.
constexpr std::chrono::microseconds kBusyLook{2000};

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

// Whether the peer's supplementary groups include `group` (its primary one is in its
// credentials).
bool PeerInGroup(int fd, gid_t group) {
    gid_t groups[kMaxPeerGroups];
    socklen_t size = sizeof groups;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups, &size) != 0) {
        return false;
    }
    const std::size_t count = size / sizeof(gid_t);
    return std::find(groups, groups + count, group) != groups + count;
}

int OpenReserve() {
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

}  // namespace

bool EnsurePrivateFolder(const std::string& folder, std::string* error) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        *error = "cannot create " + folder + ": " + std::strerror(errno);
        return false;
    }
    struct stat status;
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        *error = folder + " is not a folder";
        return false;
    }
    if (status.st_uid != ::geteuid()) {
        *error = folder + " belongs to uid " + std::to_string(status.st_uid) + ", not to this user";
        return false;
    }
    if ((status.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        *error = folder + " is open to other users (mode " + mode + "); it must be 0700";
        return false;
    }
    return true;
}

DaemonServer::DaemonServer(CameraDevice& device, std::string socketPath, Options options)
    : device_(device), socketPath_(std::move(socketPath)), options_(std::move(options)) {}

DaemonServer::~DaemonServer() {
    for (auto& connection : connections_) {
        End(*connection);
    }
    if (listener_ >= 0) {
        ::close(listener_);
        ::unlink(socketPath_.c_str());
    }
    if (reserveFd_ >= 0) {
        ::close(reserveFd_);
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
    // The group is given the socket only after it is the group's, never before.
    const bool shared =
        !options_.allowGroup ||
        (::chown(socketPath_.c_str(), static_cast<uid_t>(-1), *options_.allowGroup) == 0 &&
         ::chmod(socketPath_.c_str(), 0660) == 0);
    if (!shared || ::listen(fd, kListenBacklog) != 0) {
        *error = socketPath_ + ": " + std::strerror(errno);
        ::close(fd);
        ::unlink(socketPath_.c_str());
        return false;
    }
    listener_ = fd;
    reserveFd_ = OpenReserve();
    return true;
}

DaemonServer::Milliseconds DaemonServer::Now() const {
    if (options_.clock) {
        return options_.clock();
    }
    return std::chrono::duration_cast<Milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

int DaemonServer::PollTimeout() const {
    const Milliseconds now = Now();
    Milliseconds next = Milliseconds::max();
    for (const auto& connection : connections_) {
        if (connection->output.empty() && FrameBuffered(*connection)) {
            return 0;  // served without a read, as soon as the round comes
        }
        if (connection->holdsHandle && !connection->heldAhead) {
            next = std::min(next, connection->lastRequest + options_.handleTimeout);
        } else if (connection->waitTicket != 0) {
            next = std::min(next, connection->lastRequest + options_.openWait);
        }
    }
    int timeout = -1;
    if (next != Milliseconds::max()) {
        const auto left = std::max<Milliseconds::rep>(0, (next - now).count() + 1);
        timeout = static_cast<int>(std::min<Milliseconds::rep>(left, 60'000));
    }
    if (listenerPaused_ && (timeout < 0 || timeout > kPausedRetryMs)) {
        timeout = kPausedRetryMs;
    }
    return timeout;
}

bool DaemonServer::Run(int stopFd) {
    std::vector<pollfd> polled;
    for (;;) {
        polled.clear();
        polled.push_back({stopFd, POLLIN, 0});
        polled.push_back({listenerPaused_ ? -1 : listener_, POLLIN, 0});
        for (const auto& connection : connections_) {
            // One frame at a time: a client reads its reply before its next request is
            // looked at, so what is held for a client stays bounded. A waiting open is
            // watched only for a hang-up.
            short events = connection->output.empty() ? POLLIN : POLLOUT;
            if (connection->waitTicket != 0) {
                events = 0;
            }
            polled.push_back({connection->fd, events, 0});
        }
        if (Wait(polled) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (polled[0].revents != 0) {
            return true;
        }
        Expire();
        ServeConnections(polled);
        if (listenerPaused_ || (polled[1].revents & POLLIN) != 0) {
            listenerPaused_ = false;
            Accept();
        }
    }
}

int DaemonServer::Wait(std::vector<pollfd>& polled) {
    // Waking a sleeping daemon costs more than serving a frame on a busy machine, and a host
    // in the middle of its exchanges sends the next frame soon after a reply: for a moment
    // after it served something, the loop looks again without sleeping. A frame already in a
    // connection's buffer (it came with the one before) is served at once, without looking.
    // Nor does it look when the host sent its last frame from the processor the loop runs on:
    // there the look would keep from the host, for a time slice, the processor it sends on.
    const bool frameBuffered = PollTimeout() == 0;
    const bool sharedProcessor =
        lastSenderProcessor_ != 0 && lastSenderProcessor_ == DaemonFrame::ProcessorMark();
    int ready = 0;
    while (!frameBuffered && !sharedProcessor && ready == 0 &&
           std::chrono::steady_clock::now() < busyUntil_) {
        ready = ::poll(polled.data(), polled.size(), 0);
    }
    if (ready == 0) {
        ready = ::poll(polled.data(), polled.size(), frameBuffered ? 0 : PollTimeout());
    }
    if (ready > 0 || frameBuffered) {
        busyUntil_ = std::chrono::steady_clock::now() + kBusyLook;
    }
    return ready;
}

void DaemonServer::Expire() {
    const Milliseconds now = Now();
    for (auto& connection : connections_) {
        if (connection->holdsHandle && !connection->heldAhead &&
            now - connection->lastRequest > options_.handleTimeout) {
            End(*connection);  // a stalled host: the others may have the camera
        } else if (connection->waitTicket != 0 &&
                   now - connection->lastRequest >= options_.openWait) {
            connection->waitTicket = 0;
            Reply(*connection, false);
        }
    }
    HandOver();
}

void DaemonServer::ServeConnections(const std::vector<pollfd>& polled) {
    // Connections before the listener: a client that vanished gives its handle back before a
    // new client can ask for it.
    for (std::size_t i = 0; i < connections_.size(); ++i) {
        Connection& connection = *connections_[i];
        const short events = polled[i + 2].revents;
        if (connection.fd < 0 || polled[i + 2].fd != connection.fd) {
            continue;  // ended this round, or accepted after the poll
        }
        bool keep = true;
        if ((events & (POLLERR | POLLNVAL)) != 0) {
            keep = false;
        } else if (connection.waitTicket != 0) {
            keep = (events & POLLHUP) == 0;
        } else if ((events & POLLOUT) != 0) {
            keep = WriteTo(connection) && ReadFrom(connection);
        } else if ((events & (POLLIN | POLLHUP)) != 0 ||
                   (connection.output.empty() && FrameBuffered(connection))) {
            // A hang-up while a reply waits to go out leaves nobody to read it.
            keep = connection.output.empty() && ReadFrom(connection);
        }
        if (!keep) {
            End(connection);
        }
        HandOver();
    }
    std::erase_if(connections_, [](const auto& connection) { return connection->fd < 0; });
}

void DaemonServer::Accept() {
    for (;;) {
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE) {
                AcceptWithoutDescriptors();
            }
            return;
        }
        if (!PeerAllowed(fd) ||
            (connections_.size() >= options_.maxConnections && !EvictIdlest())) {
            ::close(fd);  // the client sees its open fail
            continue;
        }
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        connection->lastRequest = Now();
        connections_.push_back(std::move(connection));
    }
}

void DaemonServer::AcceptWithoutDescriptors() {
    if (reserveFd_ >= 0) {
        // The waiting clients are told at once that there is no room, instead of the
        // listener staying readable: close the reserve, take one, close it, take the reserve
        // back.
        ::close(reserveFd_);
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
        }
        reserveFd_ = OpenReserve();
        if (reserveFd_ >= 0) {
            return;
        }
    }
    // Not even the reserve: leave the listener out of poll for a while.
    listenerPaused_ = true;
    reserveFd_ = OpenReserve();
}

bool DaemonServer::PeerAllowed(int fd) const {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer) {
        return false;
    }
    if (peer.uid == ::geteuid() || peer.uid == 0) {
        return true;
    }
    return options_.allowGroup &&
           (peer.gid == *options_.allowGroup || PeerInGroup(fd, *options_.allowGroup));
}

bool DaemonServer::EvictIdlest() {
    Connection* idlest = nullptr;
    for (auto& connection : connections_) {
        if ((connection->holdsHandle && !connection->heldAhead) || connection->waitTicket != 0) {
            continue;  // a hold ahead blocks nobody, so it is no reason to be kept
        }
        if (idlest == nullptr || connection->lastRequest < idlest->lastRequest) {
            idlest = connection.get();
        }
    }
    if (idlest == nullptr) {
        return false;
    }
    End(*idlest);
    std::erase_if(connections_, [](const auto& connection) { return connection->fd < 0; });
    return true;
}

bool DaemonServer::FrameBuffered(const Connection& connection) {
    return connection.filled >= DaemonFrame::kHeaderSize &&
           connection.filled - DaemonFrame::kHeaderSize >= ReadBE32(connection.buffer.get(), 12);
}

bool DaemonServer::ReadFrom(Connection& connection) {
    while (connection.output.empty() && connection.waitTicket == 0) {
        if (!connection.header && connection.filled >= DaemonFrame::kHeaderSize) {
            connection.header = DaemonFrame::ParseRequestHeader(
                std::span<const std::uint8_t>(connection.buffer.get(), DaemonFrame::kHeaderSize));
            if (!connection.header) {
                return false;
            }
            lastSenderProcessor_ = connection.header->senderProcessor;
        }
        // One frame per connection per round of the loop: a busy holder cannot keep the
        // others' frames unread, and every open is queued in the order it arrived. What came
        // of the next frame waits in the buffer for the next round.
        if (connection.header && FrameBuffered(connection)) {
            return Serve(connection) && WriteTo(connection);
        }
        // As much as the buffer holds: a frame's header and payload usually come in one read,
        // and the buffer never holds more than the largest frame.
        const ssize_t got = ::recv(connection.fd, connection.buffer.get() + connection.filled,
                                   DaemonFrame::kMaxRequestFrame - connection.filled, 0);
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
    const std::size_t frameSize = DaemonFrame::kHeaderSize + header.payloadSize;
    const std::span<const std::uint8_t> payload(connection.buffer.get() + DaemonFrame::kHeaderSize,
                                                header.payloadSize);
    connection.lastRequest = Now();
    ++framesServed_;
    switch (header.type) {
        case DaemonFrame::kOpen:
            ServeOpen(connection, payload);
            break;
        case DaemonFrame::kControl:
            if (!ServeControl(connection, payload)) {
                return false;
            }
            break;
        case DaemonFrame::kClose:
            ServeClose(connection);
            break;
    }
    // What followed the frame moves to the front; it is at most a header's worth or so, as a
    // client sends a frame only after its last reply (a close's reply excepted).
    std::memmove(connection.buffer.get(), connection.buffer.get() + frameSize,
                 connection.filled - frameSize);
    connection.filled -= frameSize;
    connection.header.reset();
    return true;
}

void DaemonServer::ServeOpen(Connection& connection, std::span<const std::uint8_t> name) {
    if (connection.heldAhead) {
        Release(connection);  // an open frame does not use the hold ahead: it is given back
    }
    if (connection.holdsHandle || !SameDeviceName(name)) {
        Reply(connection, DaemonFrame::kRefused);
        return;
    }
    connection.takenBack = false;  // it asks again, as an open of its own
    TakeBackHoldAhead();
    if (!OpensWait() && device_.Open()) {
        connection.holdsHandle = true;
        Reply(connection, DaemonFrame::kServed);
    } else if (options_.openWait.count() > 0) {
        connection.waitTicket = nextTicket_++;  // first come, first served
    } else {
        Reply(connection, DaemonFrame::kRefused);
    }
}

void DaemonServer::ServeClose(Connection& connection) {
    // Either way the reply says it is held ahead, so that the host can answer its next open
    // before this reply has come.
    const bool ahead = connection.header->ahead;
    if (ahead) {
        CloseAhead(connection);
    } else {
        Release(connection);
    }
    Reply(connection, DaemonFrame::kServed, 0, ahead);
}

void DaemonServer::CloseAhead(Connection& connection) {
    Release(connection);
    // The device is held ahead for this connection: opened again at once, or, when an open
    // waits for it, taken back at once, which the connection's next request is told.
    if (!OpensWait() && device_.Open()) {
        connection.holdsHandle = true;
        connection.heldAhead = true;
    } else {
        connection.takenBack = true;
    }
}

bool DaemonServer::OpensWait() const {
    return std::ranges::any_of(connections_,
                               [](const auto& other) { return other->waitTicket != 0; });
}

void DaemonServer::TakeBackHoldAhead() {
    for (auto& other : connections_) {
        if (other->heldAhead) {
            Release(*other);
            other->takenBack = true;
        }
    }
}

bool DaemonServer::ServeControl(Connection& connection, std::span<const std::uint8_t> payload) {
    const std::uint32_t outSize = ReadBE32(payload.data(), 0);
    if (outSize > DaemonFrame::kMaxControlOutput) {
        return false;
    }
    if (connection.takenBack) {
        connection.takenBack = false;  // the host opens anew, waiting its turn
        Reply(connection, DaemonFrame::kTakenBack);
        return true;
    }
    connection.heldAhead = false;  // a request claims a hold ahead: an ordinary hold from now on
    // The device writes its output straight into the reply, after the header.
    connection.output.resize(DaemonFrame::kHeaderSize + outSize);
    std::uint32_t returned = 0;
    // Only the connection that holds the handle reaches the device.
    const bool done =
        connection.holdsHandle &&
        device_.Control(
            connection.header->code, payload.subspan(DaemonFrame::kOutputSizeField),
            std::span<std::uint8_t>(connection.output).subspan(DaemonFrame::kHeaderSize),
            &returned);
    if (done && outSize == 0 && connection.header->ahead) {
        if (const std::size_t ahead = LookAhead(); ahead != 0) {
            connection.output.resize(DaemonFrame::kHeaderSize);
            connection.output.insert(connection.output.end(), lookAhead_.begin(),
                                     lookAhead_.begin() + static_cast<std::ptrdiff_t>(ahead));
            // The exchange is over on the device once its reply is read: closed here when the
            // host asks, which then sends no close frame.
            const bool closeAhead = connection.header->closeAhead;
            if (closeAhead) {
                CloseAhead(connection);
            }
            DaemonFrame::WriteReplyHeader(connection.output.data(), DaemonFrame::kControl,
                                          DaemonFrame::kServed, static_cast<std::uint32_t>(ahead),
                                          true, closeAhead);
            connection.sent = 0;
            return true;
        }
    }
    Reply(connection, done, done ? returned : 0);
    return true;
}

std::size_t DaemonServer::LookAhead() {
    static constexpr std::array<std::uint8_t, 6> kStateRequest = {1, 0, 0, 0, 0, 0};
    const std::span<std::uint8_t> state =
        std::span<std::uint8_t>(lookAhead_).first(DaemonFrame::kLookAheadStateSize);
    std::uint32_t returned = 0;
    // The state request changes nothing, so asking it when no reply waits is unseen; the read
    // is made only for a waiting reply, which the host reads next.
    if (!device_.Control(CameraDevice::kRequestReplyState, kStateRequest, state, &returned) ||
        returned != state.size() || state[0] != CameraDevice::kReplyWaiting) {
        return 0;
    }
    std::uint32_t delivered = 0;
    if (!device_.Control(CameraDevice::kRequestRead, {},
                         std::span<std::uint8_t>(lookAhead_).subspan(state.size()), &delivered)) {
        return 0;
    }
    return state.size() + delivered;
}

void DaemonServer::Reply(Connection& connection, std::uint8_t status, std::size_t payloadSize,
                         bool ahead) {
    connection.output.resize(DaemonFrame::kHeaderSize + payloadSize);
    DaemonFrame::WriteReplyHeader(connection.output.data(),
                                  connection.header ? connection.header->type : DaemonFrame::kOpen,
                                  status, static_cast<std::uint32_t>(payloadSize), ahead);
    connection.sent = 0;
}

void DaemonServer::HandOver() {
    while (!device_.IsOpen()) {
        Connection* first = nullptr;
        for (auto& connection : connections_) {
            if (connection->waitTicket != 0 && connection->fd >= 0 &&
                (first == nullptr || connection->waitTicket < first->waitTicket)) {
                first = connection.get();
            }
        }
        if (first == nullptr) {
            return;
        }
        first->waitTicket = 0;
        first->holdsHandle = device_.Open();
        first->lastRequest = Now();
        Reply(*first, first->holdsHandle);
        if (!first->holdsHandle) {
            return;
        }
    }
}

void DaemonServer::Release(Connection& connection) {
    if (connection.holdsHandle) {
        device_.Close();
        connection.holdsHandle = false;
    }
    connection.heldAhead = false;
    connection.takenBack = false;
}

void DaemonServer::End(Connection& connection) {
    Release(connection);
    connection.waitTicket = 0;
    if (connection.fd >= 0) {
        ::close(connection.fd);
        connection.fd = -1;
    }
}

}  // namespace lumeno
