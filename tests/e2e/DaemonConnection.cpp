/*
 * Speaks the daemon's framing over a Unix stream socket: static builders lay out the request
 * frames, Send and Receive move whole frames, and Exchange pairs the two. Open, Close, Control and
 * Command build on Exchange and reduce the reply to success or payload, so a test that needs the
 * status byte calls Exchange itself. Replies are not matched to requests by any number, so one
 * left unread is taken for the answer to the next request. The object owns its socket, and an fd_
 * of -1 means not connected.
 */
#include "DaemonConnection.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "camera/ByteOrder.h"

namespace lumeno::testing {
namespace {

// A daemon that stops answering fails the test instead of hanging it.
constexpr int kReceiveLimitSeconds = 10;

}  // namespace

// A failed connect shows only in Connected(), since fd_ then stays -1.
DaemonConnection::DaemonConnection(const std::string& socketPath) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and its last byte is left out of the copy, so the path stays
    // terminated; a longer path is cut.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return;
    }
    // Once the limit passes, recv fails, so Receive returns nullopt and EndedByDaemon returns
    // false.
    timeval limit{kReceiveLimitSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    fd_ = fd;
}

DaemonConnection::~DaemonConnection() {
    Disconnect();
}

void DaemonConnection::Disconnect() {
    if (fd_ >= 0) {
        ::close(fd_);
        // Keeps the destructor from closing the descriptor again after an explicit Disconnect.
        fd_ = -1;
    }
}

// Numbers are big-endian: magic at 0, code at 8, payload size at 12. Bytes 5 to 7 stay zero; tests
// set byte 6 or 7 in the finished frame when they need it.
Bytes DaemonConnection::Header(std::uint8_t type, std::uint32_t code, std::uint32_t payloadSize,
                               std::uint32_t magic) {
    Bytes header(16, 0);
    WriteBE32(header.data(), 0, magic);
    header[4] = type;
    WriteBE32(header.data(), 8, code);
    WriteBE32(header.data(), 12, payloadSize);
    return header;
}

Bytes DaemonConnection::OpenFrame(std::string_view name) {
    Bytes frame = Header(1, 0, static_cast<std::uint32_t>(name.size()));
    frame.insert(frame.end(), name.begin(), name.end());
    return frame;
}

// The output size leads the payload and counts towards its length: an input of 8 bytes gives a
// payload size of 12 and a frame of 28 bytes.
Bytes DaemonConnection::ControlFrame(std::uint32_t code, std::uint32_t outSize,
                                     const Bytes& input) {
    Bytes frame = Header(2, code, static_cast<std::uint32_t>(4 + input.size()));
    frame.resize(20);
    WriteBE32(frame.data(), 16, outSize);
    frame.insert(frame.end(), input.begin(), input.end());
    return frame;
}

Bytes DaemonConnection::CloseFrame() {
    return Header(3, 0, 0);
}

// The socket may accept only part of the bytes, hence the loop. MSG_NOSIGNAL makes writing to a
// closed peer an error here instead of a SIGPIPE that would end the test process.
bool DaemonConnection::Send(const Bytes& bytes) {
    std::size_t done = 0;
    while (fd_ >= 0 && done < bytes.size()) {
        const ssize_t sent = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(sent);
    }
    return fd_ >= 0;
}

// A stream can deliver a frame in pieces, so this reads on until `size` bytes are in; end of
// stream, an error or the time limit gives false.
bool DaemonConnection::ReceiveAll(std::uint8_t* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t got = ::recv(fd_, bytes, size, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

std::optional<DaemonReply> DaemonConnection::Receive() {
    std::uint8_t header[16];
    if (fd_ < 0 || !ReceiveAll(header, sizeof header) || ReadBE32(header, 0) != 0x4C4D4E44) {
        return std::nullopt;
    }
    DaemonReply reply;
    reply.type = header[4];
    reply.status = header[5];
    reply.success = header[5] == 1;
    reply.lookAhead = header[6] == 1 || header[6] == 3;
    reply.closedAhead = header[6] == 3;
    reply.processor = header[7];
    reply.payload.resize(ReadBE32(header, 12));
    if (!reply.payload.empty() && !ReceiveAll(reply.payload.data(), reply.payload.size())) {
        return std::nullopt;
    }
    return reply;
}

std::optional<DaemonReply> DaemonConnection::Exchange(const Bytes& frame) {
    if (!Send(frame)) {
        return std::nullopt;
    }
    return Receive();
}

bool DaemonConnection::Open(std::string_view name) {
    std::optional<DaemonReply> reply = Exchange(OpenFrame(name));
    return reply && reply->type == 0x81 && reply->success;
}

bool DaemonConnection::Close() {
    std::optional<DaemonReply> reply = Exchange(CloseFrame());
    return reply && reply->type == 0x83 && reply->success;
}

// True needs byte 6 in the reply as well, so a close that succeeds without a hold still gives
// false.
bool DaemonConnection::CloseHoldingAhead() {
    Bytes frame = CloseFrame();
    frame[6] = 1;
    std::optional<DaemonReply> reply = Exchange(frame);
    return reply && reply->type == 0x83 && reply->success && reply->lookAhead;
}

std::optional<Bytes> DaemonConnection::Control(std::uint32_t code, std::uint32_t outSize,
                                               const Bytes& input) {
    std::optional<DaemonReply> reply = Exchange(ControlFrame(code, outSize, input));
    if (!reply || reply->type != 0x82 || !reply->success) {
        return std::nullopt;
    }
    return reply->payload;
}

// Three requests in a row: write the command, ask for the state block, read the reply. The state
// must begin with 3, and its big-endian word at offset 4 becomes the read's output size, so a 24
// there asks for 24 bytes.
Bytes DaemonConnection::Command(const Bytes& command) {
    if (!Control(0x22200C, 0, command)) {
        return {};
    }
    std::optional<Bytes> state = Control(0x222008, 8, {1, 0, 0, 0, 0, 0});
    if (!state || state->size() != 8 || (*state)[0] != 3) {
        return {};
    }
    return Control(0x222010, ReadBE32(state->data(), 4), {}).value_or(Bytes{});
}

// Waits for the next event on the socket. A byte that arrives is consumed and gives false, so
// pending replies must be read first. A reset counts as an end too, since a peer that closes with
// unread data can cause one.
bool DaemonConnection::EndedByDaemon() {
    std::uint8_t byte = 0;
    for (;;) {
        const ssize_t got = ::recv(fd_, &byte, 1, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return got == 0 || (got < 0 && errno == ECONNRESET);
    }
}

}  // namespace lumeno::testing
