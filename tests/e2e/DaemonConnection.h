// A raw connection to lumenod that speaks its frames byte by byte, so that a test can send
// what no well-behaved client would.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumeno::testing {

using Bytes = std::vector<std::uint8_t>;

struct DaemonReply {
    std::uint8_t type = 0;
    std::uint8_t status = 0;  // 1 served, 0 refused, 2 a hold ahead taken back
    bool success = false;
    // Byte 6: on a control reply, the payload is the state block, then the read's bytes; on a
    // close reply, the device is held ahead for the connection.
    bool lookAhead = false;
    // Byte 6 of 3 on a control reply: the look-ahead, and the handle closed after it and held
    // ahead for the connection.
    bool closedAhead = false;
    // Byte 7: the processor the daemon sent the reply from, plus one (0: not known).
    std::uint8_t processor = 0;
    Bytes payload;
};

class DaemonConnection {
  public:
    explicit DaemonConnection(const std::string& socketPath);
    ~DaemonConnection();
    DaemonConnection(const DaemonConnection&) = delete;
    DaemonConnection& operator=(const DaemonConnection&) = delete;

    bool Connected() const { return fd_ >= 0; }

    // A request header as the frames lay it out.
    static Bytes Header(std::uint8_t type, std::uint32_t code, std::uint32_t payloadSize,
                        std::uint32_t magic = 0x4C4D4E44);
    static Bytes OpenFrame(std::string_view name = "\\\\.\\LUMENO");
    static Bytes ControlFrame(std::uint32_t code, std::uint32_t outSize, const Bytes& input);
    static Bytes CloseFrame();

    bool Send(const Bytes& bytes);
    // The next reply frame, or nullopt when the daemon ended the connection.
    std::optional<DaemonReply> Receive();
    std::optional<DaemonReply> Exchange(const Bytes& frame);

    // Open, control and close as a client makes them: the reply's success (false also when
    // the connection is gone).
    bool Open(std::string_view name = "\\\\.\\LUMENO");
    bool Close();
    // A close that asks for the device to be held ahead: whether the daemon holds it (false
    // also when the close failed).
    bool CloseHoldingAhead();
    // One control request: its output, or nullopt when it failed.
    std::optional<Bytes> Control(std::uint32_t code, std::uint32_t outSize, const Bytes& input);
    // A command written, its reply read: the reply's bytes (empty on any failure).
    Bytes Command(const Bytes& command);

    // True once the daemon has closed its end.
    bool EndedByDaemon();
    void Disconnect();

  private:
    bool ReceiveAll(std::uint8_t* bytes, std::size_t size);

    int fd_ = -1;
};

}  // namespace lumeno::testing
