#pragma once

#include <poll.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "driver/CameraDevice.h"
#include "driver/DaemonFrame.h"

namespace lumeno {

// Creates `folder` for the daemon's socket, or checks the one there: a directory (not a link)
// of this user that nobody else may enter, as a terminal multiplexer keeps its sockets. False,
// with the reason in error, when the folder is someone else's or open to others.
bool EnsurePrivateFolder(const std::string& folder, std::string* error);

struct DaemonServerOptions {
    using Milliseconds = std::chrono::milliseconds;
    static constexpr std::size_t kDefaultMaxConnections = 16;
    std::size_t maxConnections = kDefaultMaxConnections;
    // A handle held this long without a request is closed: the component polls without
    // pause while it holds the device, so only a stalled host is this quiet.
    Milliseconds handleTimeout{3000};
    // How long an open that finds the handle held waits its turn; 0 refuses it at once.
    Milliseconds openWait{8000};
    // Peers of this group are served too, and the socket is opened to it (0660).
    std::optional<gid_t> allowGroup;
    // The time the two limits above are measured in; empty: the monotonic clock.
    std::function<Milliseconds()> clock;
};

// lumenod's server: one camera device served over a Unix domain socket to the processes of
// its own user (and of root, and of one group if asked), one handle at a time, many
// connections (frames in driver/README.md). One thread, one poll loop, non-blocking sockets:
// a client that stalls or vanishes mid-frame costs the others nothing, a vanished client is a
// closed handle, and a held handle or an idle connection cannot keep another host out.
class DaemonServer {
  public:
    using Milliseconds = DaemonServerOptions::Milliseconds;
    using Options = DaemonServerOptions;

    // The device must outlive the server.
    DaemonServer(CameraDevice& device, std::string socketPath, Options options = Options());
    // Closes every connection and removes the socket it created.
    ~DaemonServer();
    DaemonServer(const DaemonServer&) = delete;
    DaemonServer& operator=(const DaemonServer&) = delete;

    // Creates the socket, readable and writable by its owner only (and its group when one is
    // allowed). A stale socket file (no daemon answering on it) is replaced; a live daemon or
    // a file that is not a socket is left alone and refused. False, with the reason in error,
    // when it cannot listen.
    bool Listen(std::string* error);
    // Serves until stopFd becomes readable (or fails); returns false on a failure of poll.
    bool Run(int stopFd);

    std::size_t Connections() const { return connections_.size(); }
    // The request frames served so far, of every connection (read by tests on any thread).
    std::size_t FramesServed() const { return framesServed_.load(); }

  private:
    struct Connection {
        int fd = -1;
        // What was read and not yet served: the frame being read, then what of the next one
        // came with it; never more than the largest frame, allocated once per connection.
        std::unique_ptr<std::uint8_t[]> buffer =
            std::make_unique_for_overwrite<std::uint8_t[]>(DaemonFrame::kMaxRequestFrame);
        std::size_t filled = 0;
        std::optional<DaemonFrame> header;
        std::vector<std::uint8_t> output;  // the reply not yet sent
        std::size_t sent = 0;
        bool holdsHandle = false;
        // The handle was opened ahead at its close and no request has claimed it yet: it is
        // anyone's who opens, and no limit applies to it.
        bool heldAhead = false;
        // Its hold ahead went to another connection's open: its next request is told so.
        bool takenBack = false;
        // An open waiting for the handle: its place in the queue, 0 when not waiting.
        std::uint64_t waitTicket = 0;
        Milliseconds lastRequest{0};
    };

    Milliseconds Now() const;
    // How long poll may sleep before a hold or a wait runs out; -1 for ever.
    int PollTimeout() const;
    // poll over `polled`, first without sleeping for a moment after the last round's work.
    int Wait(std::vector<pollfd>& polled);
    void Expire();
    void ServeConnections(const std::vector<pollfd>& polled);
    void Accept();
    void AcceptWithoutDescriptors();
    bool PeerAllowed(int fd) const;
    // Makes room at the connection limit by closing the connection idle longest that neither
    // holds the handle nor waits for it; false when there is none.
    bool EvictIdlest();
    // Whether a whole frame waits in the connection's buffer, to be served without a read.
    static bool FrameBuffered(const Connection& connection);
    // False when the connection is to end.
    bool ReadFrom(Connection& connection);
    bool WriteTo(Connection& connection);
    // Answers the complete frame; false when it breaks a bound.
    bool Serve(Connection& connection);
    void ServeOpen(Connection& connection, std::span<const std::uint8_t> name);
    void ServeClose(Connection& connection);
    // Closes the connection's handle and holds the device ahead for it.
    void CloseAhead(Connection& connection);
    // Whether an open waits for the handle: it goes first.
    bool OpensWait() const;
    // Closes a handle held ahead for a connection, so that an open can have it at once.
    void TakeBackHoldAhead();
    bool ServeControl(Connection& connection, std::span<const std::uint8_t> payload);
    // After a write that asked for it: the answers the host's state request and read would
    // get next, in lookAhead_; their size, or 0 (and the device unchanged) when no reply waits.
    std::size_t LookAhead();
    void Reply(Connection& connection, std::uint8_t status, std::size_t payloadSize = 0,
               bool ahead = false);
    // Gives a freed handle to the first open waiting for it.
    void HandOver();
    void Release(Connection& connection);
    void End(Connection& connection);

    CameraDevice& device_;
    std::string socketPath_;
    Options options_;
    int listener_ = -1;
    // Kept free so that a connection can still be accepted, and closed, when the process has
    // no descriptor left; otherwise the listener would stay readable and the loop spin.
    int reserveFd_ = -1;
    bool listenerPaused_ = false;
    std::uint64_t nextTicket_ = 1;
    std::vector<std::unique_ptr<Connection>> connections_;
    std::atomic<std::size_t> framesServed_{0};
    std::chrono::steady_clock::time_point busyUntil_;
    // The processor the last frame read was sent from.
    std::uint8_t lastSenderProcessor_ = 0;
    std::vector<std::uint8_t> lookAhead_ = std::vector<std::uint8_t>(DaemonFrame::kMaxLookAhead);
};

}  // namespace lumeno
