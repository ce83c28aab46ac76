#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "driver/CameraDevice.h"
#include "driver/DaemonFrame.h"

namespace lumeno {

// lumenod's server: one camera device served over a Unix domain socket to any number of
// clients in turn, one connection per handle (frames in driver/README.md). One thread, one
// poll loop, non-blocking sockets: a client that stalls or vanishes mid-frame costs the
// others nothing, and a vanished client is a closed handle.
class DaemonServer {
  public:
    static constexpr std::size_t kDefaultMaxConnections = 16;

    // The device must outlive the server.
    DaemonServer(CameraDevice& device, std::string socketPath,
                 std::size_t maxConnections = kDefaultMaxConnections);
    // Closes every connection and removes the socket it created.
    ~DaemonServer();
    DaemonServer(const DaemonServer&) = delete;
    DaemonServer& operator=(const DaemonServer&) = delete;

    // Creates the socket, readable and writable by its owner only. A stale socket file (no
    // daemon answering on it) is replaced; a live daemon or a file that is not a socket is
    // left alone and refused. False, with the reason in error, when it cannot listen.
    bool Listen(std::string* error);
    // Serves until stopFd becomes readable (or fails); returns false on a failure of poll.
    bool Run(int stopFd);

    std::size_t Connections() const { return connections_.size(); }

  private:
    struct Connection {
        int fd = -1;
        // The frame being read: its header, then as much payload as the header announces.
        std::vector<std::uint8_t> frame = std::vector<std::uint8_t>(DaemonFrame::kHeaderSize);
        std::size_t filled = 0;
        std::optional<DaemonFrame> header;
        std::vector<std::uint8_t> output;  // the reply not yet sent
        std::size_t sent = 0;
        bool holdsHandle = false;
    };

    void Accept();
    // One connection after poll: what its events ask for; false when it is to end.
    bool ServeEvents(Connection& connection, short events);
    // False when the connection is to end.
    bool ReadFrom(Connection& connection);
    bool WriteTo(Connection& connection);
    // Answers the complete frame; false when it breaks a bound.
    bool Serve(Connection& connection);
    void End(Connection& connection);

    CameraDevice& device_;
    std::string socketPath_;
    std::size_t maxConnections_;
    int listener_ = -1;
    std::vector<std::unique_ptr<Connection>> connections_;
};

}  // namespace lumeno
