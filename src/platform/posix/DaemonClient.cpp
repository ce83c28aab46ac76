// The device daemon's client: a device name with no in-process driver is served by lumenod
// over a Unix domain socket (driver/README.md gives the frames). A host process keeps one
// connection for all its opens, each handle still lasting one exchange, so that an exchange
// costs no connection set-up and no allocation; its close asks for the device to be held
// ahead, so that the next open costs no frame either.
#include <pthread.h>
#include <pwd.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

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
constexpr size_t kOutputSizeField = 4;
constexpr size_t kMaxDeviceName = 255;
constexpr std::uint32_t kMaxReplyPayload = 65540;
constexpr size_t kLookAheadField = 6;
// Byte 7 of every frame, both ways: the processor its sender ran on when it sent it.
constexpr size_t kProcessorField = 7;
constexpr BYTE kAheadAsked = 1;
// A write's look-ahead, and the close of its handle with the hold ahead once it is made.
constexpr BYTE kAheadAndCloseAsked = 3;
constexpr BYTE kStatusTakenBack = 2;
// How long a reply is looked for without sleeping, before the thread waits for it.
constexpr std::chrono::microseconds kBusyLook{500};
constexpr std::chrono::microseconds kNoLook{0};
// The device requests a look-ahead answers: a write asks for it, and the state request and
// the read that follow it are answered from it.
constexpr DWORD kRequestReplyState = 0x222008;
constexpr DWORD kRequestWrite = 0x22200C;
constexpr DWORD kRequestRead = 0x222010;
constexpr BYTE kReplyStateRequest[6] = {1, 0, 0, 0, 0, 0};
constexpr size_t kReplyStateSize = 8;
constexpr size_t kMaxLookAhead = kReplyStateSize + kMaxReplyPayload;
// A daemon that stops answering must not hang the host's thread for ever. Longer than the
// daemon's own limits (a held handle, a wait for it), so that the daemon always answers first.
constexpr int kSocketTimeoutSeconds = 10;

using SocketPath = char[sizeof(sockaddr_un::sun_path)];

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

// The processor the calling thread runs on, as byte 7 carries it: its number plus one, or 0
// where it is not known.
BYTE ProcessorMark() {
    const int processor = ::sched_getcpu();
    return processor >= 0 && processor < 255 ? static_cast<BYTE>(processor + 1) : 0;
}

// The daemon's socket, written into `path` without allocating; false when it does not fit.
bool CurrentSocketPath(SocketPath& path) {
    int length = 0;
    if (const char* named = std::getenv("LUMENO_DEVICE"); named != nullptr && *named != 0) {
        length = std::snprintf(path, sizeof path, "%s", named);
    } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
               runtime != nullptr && *runtime != 0) {
        length = std::snprintf(path, sizeof path, "%s/lumenod/lumenod.sock", runtime);
    } else {
        length = std::snprintf(path, sizeof path, "/tmp/lumenod-%u/lumenod.sock",
                               static_cast<unsigned>(::getuid()));
    }
    return length > 0 && static_cast<size_t>(length) < sizeof path;
}

// Says once per owner why a daemon is not used: the user would otherwise see only "no camera".
void ReportForeignDaemon(const char* path, uid_t owner) {
    static std::mutex reportedMutex;
    static uid_t reported = static_cast<uid_t>(-1);
    std::lock_guard<std::mutex> lock(reportedMutex);
    if (reported == owner) {
        return;
    }
    reported = owner;
    passwd entry{};
    passwd* found = nullptr;
    char names[1024];
    const bool named = ::getpwuid_r(owner, &entry, names, sizeof names, &found) == 0 && found;
    std::fprintf(stderr,
                 "lumeno: not using the device daemon at %s: it runs as %s (uid %u), not as "
                 "this user or root\n",
                 path, named ? entry.pw_name : "another user", static_cast<unsigned>(owner));
}

// Set in a child process: the link's socket is the parent's, and the child must never speak
// on it. Kept apart from the link, so that no exchange pays a system call to ask.
std::atomic<bool> gForked{false};

void MarkForked() {
    gForked.store(true, std::memory_order_relaxed);
}

// The device name the next Open asks for: CreateFileA hands it to DaemonDeviceFor and then
// calls Open on the same thread.
thread_local char tOpenName[kMaxDeviceName + 1];
thread_local size_t tOpenNameSize = 0;

class DaemonLink : public DeviceDriver {
  public:
    ~DaemonLink() override { Disconnect(); }

    bool Open() override {
        std::lock_guard<std::mutex> lock(mutex_);
        DropInherited();
        SocketPath path;
        if (holding_ || !CurrentSocketPath(path)) {
            return false;  // one handle at a time, as the device itself allows
        }
        if (fd_ >= 0 && std::strcmp(path, path_) != 0) {
            Disconnect();
        }
        std::memcpy(openName_, tOpenName, tOpenNameSize);
        openNameSize_ = tOpenNameSize;
        // A hold ahead is the device the last open granted by the daemon named: an open of
        // another name is the daemon's to answer.
        const bool heldName = openNameSize_ == grantedNameSize_ &&
                              std::memcmp(openName_, grantedName_, openNameSize_) == 0;
        if (heldName && aheadKept_) {
            // The last handle ended on a hold ahead that nothing has claimed: it is this one's.
            // A daemon gone since shows at the first request, which then opens anew.
            aheadKept_ = false;
            return OpenOnHoldAhead();
        }
        aheadKept_ = false;  // an open frame gives it back
        if (heldName && closeReplyDue_ && holdsAheadAlways_ && DaemonHoldsOn()) {
            // This daemon holds the device ahead at every close that asks, or takes the hold
            // back at once for an open that waits, which the next request learns: while nothing
            // has come (neither the close's reply nor the connection's end), the open is answered
            // before that reply, which is read with the next.
            return OpenOnHoldAhead();
        }
        if (closeReplyDue_ && TakeCloseReply() && heldName) {
            // The daemon opened the device again for this connection at the last close: the
            // open is answered here, and the first request claims the handle. A daemon that
            // has closed the connection since (it needed room, or it stopped) holds nothing:
            // the open is made again, as for any connection it closed, so that a daemon gone
            // is no device.
            if (DaemonHoldsOn()) {
                return OpenOnHoldAhead();
            }
            Disconnect();
        }
        bool fresh = fd_ < 0;
        if (fresh && !Connect(path)) {
            return false;
        }
        for (;;) {
            const DaemonReplyCheck opened = SendOpen();
            if (opened != DaemonReplyCheck::kBroken) {
                holding_ = opened == DaemonReplyCheck::kSuccess;
                return holding_;
            }
            // A kept connection the daemon has closed (it was idle while the daemon needed
            // room, or the daemon restarted): once more on a new one.
            if (fresh || !Connect(path)) {
                return false;
            }
            fresh = true;
        }
    }

    // The close frame's reply is read at the next open, so that closing costs no wait. It
    // asks for the device to be held ahead for the next open. A handle on a hold ahead that no
    // request claimed (a probe, or the end of an exchange whose write's reply closed it) needs
    // no frame: the daemon holds the device ahead still.
    void Close() override {
        std::lock_guard<std::mutex> lock(mutex_);
        DropInherited();
        if (holding_ && heldAhead_ && fd_ >= 0) {
            holding_ = false;
            heldAhead_ = false;
            aheadHeld_ = false;
            aheadKept_ = true;
            return;
        }
        // A claimed handle owes no close reply: its first request read the one that was due.
        if (holding_ && fd_ >= 0) {
            if (SendFrame(kFrameClose, 0, nullptr, nullptr, 0, kAheadAsked)) {
                closeReplyDue_ = true;
            } else {
                Disconnect();
            }
        }
        holding_ = false;
        heldAhead_ = false;
        aheadHeld_ = false;  // a look-ahead belongs to the handle it came on
    }

    bool Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                 DWORD* returned) override {
        std::lock_guard<std::mutex> lock(mutex_);
        DropInherited();
        *returned = 0;
        if (!holding_ || fd_ < 0) {
            return false;
        }
        if (aheadHeld_) {
            if (const int answered = AnswerAhead(code, in, inSize, out, outSize, returned);
                answered >= 0) {
                return answered != 0;
            }
        }
        const bool claiming = heldAhead_;
        heldAhead_ = false;
        DaemonReplyCheck done = Request(code, in, inSize, out, outSize, returned, claiming);
        if (claiming && (done == DaemonReplyCheck::kTakenBack || PeerGone(done))) {
            // Another host's open took the held handle back before this first request (nothing
            // was done), or the daemon closed the idle connection meanwhile: the open is made
            // now, waiting its turn as any open, and the request sent again.
            const DaemonReplyCheck reopened = Reopen(done != DaemonReplyCheck::kTakenBack);
            if (reopened != DaemonReplyCheck::kSuccess) {
                if (reopened == DaemonReplyCheck::kBroken) {
                    Disconnect();
                }
                return false;  // as the refused open it now is
            }
            done = Request(code, in, inSize, out, outSize, returned, false);
        }
        if (done == DaemonReplyCheck::kBroken) {
            Disconnect();
        }
        return done == DaemonReplyCheck::kSuccess || done == DaemonReplyCheck::kLookAhead ||
               done == DaemonReplyCheck::kLookAheadClosed;
    }

    // A connection that nobody holds a handle on is let go.
    void DisconnectIdle() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!holding_) {
            Disconnect();
        }
    }

  private:
    // The open is answered without a frame: the first request claims the daemon's hold ahead.
    bool OpenOnHoldAhead() {
        holding_ = true;
        heldAhead_ = true;
        return true;
    }

    DaemonReplyCheck SendOpen() {
        iovec name{openName_, openNameSize_};
        const DaemonReplyCheck opened = Exchange(kFrameOpen, 0, nullptr, &name, nullptr, 0);
        if (opened == DaemonReplyCheck::kSuccess) {
            std::memcpy(grantedName_, openName_, openNameSize_);
            grantedNameSize_ = openNameSize_;
        }
        return opened;
    }

    // The open frame a hold ahead saved, after all: on this connection, or on a new one.
    DaemonReplyCheck Reopen(bool reconnect) {
        if (reconnect) {
            SocketPath path;
            std::memcpy(path, path_, sizeof path);
            if (!Connect(path)) {
                return DaemonReplyCheck::kRefused;
            }
        }
        const DaemonReplyCheck opened = SendOpen();
        holding_ = opened == DaemonReplyCheck::kSuccess;
        return opened;
    }

    // The reply to the last close: whether the daemon holds the device ahead for this
    // connection. A connection that broke is let go, for the open frame to make it again.
    bool TakeCloseReply() {
        closeReplyDue_ = false;
        const DaemonReplyCheck closed = ReceiveReply(kFrameClose, nullptr, 0, nullptr, true);
        if (closed == DaemonReplyCheck::kHeldAhead) {
            holdsAheadAlways_ = true;
            return true;
        }
        if (closed != DaemonReplyCheck::kSuccess) {
            Disconnect();
        }
        return false;
    }

    // The reply to a close whose hold ahead answered the open before it came: a daemon that
    // holds ahead always says so. Only its 16 bytes are read, as the next reply may follow.
    bool TakeDueClose() {
        closeReplyDue_ = false;
        BYTE header[kHeaderSize];
        DWORD payloadSize = 0;
        return ReceiveAll(header, kHeaderSize) &&
               CheckDaemonReply(header, kHeaderSize, kFrameClose, 0, &payloadSize, true) ==
                   DaemonReplyCheck::kHeldAhead;
    }

    DaemonReplyCheck Request(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                             DWORD* returned, bool onHoldAhead) {
        BYTE outputSize[kOutputSizeField];
        PutBE32(outputSize, outSize);
        iovec input{const_cast<void*>(in), in == nullptr ? 0 : inSize};
        // A write asks for the look-ahead: the state request and the read that the component
        // makes next then come with the write's reply, a round trip each saved, and the
        // handle's close after them, a frame each way saved.
        const bool lookAhead = code == kRequestWrite && outSize == 0;
        return Exchange(kFrameControl, code, outputSize, &input, out, outSize, returned,
                        lookAhead ? kAheadAndCloseAsked : 0, onHoldAhead);
    }

    // Whether the request failed on a connection the daemon had closed, before it was read.
    bool PeerGone(DaemonReplyCheck done) const {
        return done == DaemonReplyCheck::kBroken && peerGone_;
    }

    // A request on a handle whose write came with a look-ahead: the device has already
    // answered the state request and the read that the component makes next, so they are
    // answered here, exactly as the device would (the state repeated until the read; the
    // read once). 1 or 0: answered, as success or failure; -1: the daemon answers it, the
    // look-ahead kept for a request that cannot change the device.
    int AnswerAhead(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                    DWORD* returned) {
        const bool state = code == kRequestReplyState && in != nullptr &&
                           inSize == sizeof kReplyStateRequest &&
                           std::memcmp(in, kReplyStateRequest, inSize) == 0 && out != nullptr &&
                           outSize >= kReplyStateSize;
        const bool read = code == kRequestRead && outSize <= kMaxReplyPayload;
        // After the close the write's reply came with, the device has carried out the whole
        // exchange: nothing the daemon does since can change these answers.
        if (code == kRequestWrite || ((state || read) && !heldAhead_ && !DaemonHoldsOn())) {
            aheadHeld_ = false;  // a new command, or a handle the daemon has taken back
            return -1;
        }
        if (state) {
            std::memcpy(out, ahead_, kReplyStateSize);
            *returned = kReplyStateSize;
            return 1;
        }
        if (!read) {
            return -1;
        }
        aheadHeld_ = false;
        const DWORD count = std::min<DWORD>(aheadSize_ - kReplyStateSize, outSize);
        if (count != 0 && out == nullptr) {
            Disconnect();  // as a reply with no room for it
            return 0;
        }
        if (count != 0) {
            std::memcpy(out, ahead_ + kReplyStateSize, count);
        }
        *returned = count;
        return 1;
    }

    // Whether the daemon still holds the handle: it ends the connection of a handle it takes
    // back for a stall (a hold ahead it takes back is told at the next request instead), and
    // sends nothing unasked, so a live connection with nothing to read holds it.
    bool DaemonHoldsOn() {
        BYTE next = 0;
        return ::recv(fd_, &next, 1, MSG_PEEK | MSG_DONTWAIT) < 0 &&
               (errno == EAGAIN || errno == EWOULDBLOCK);
    }

    // A child process shares the parent's socket: it must never speak on it.
    void DropInherited() {
        if (fd_ >= 0 && gForked.load(std::memory_order_relaxed)) {
            Disconnect();  // closes the child's copy only: the parent's connection stays
        }
    }

    bool Connect(const SocketPath& path) {
        Disconnect();
        sockaddr_un address{};
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return false;
        }
        timeval timeout{kSocketTimeoutSeconds, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path, sizeof address.sun_path);
        ucred peer{};
        socklen_t peerSize = sizeof peer;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) != 0 ||
            peerSize != sizeof peer) {
            ::close(fd);
            return false;
        }
        // Whoever listens at the path gets every upload and decides every download: only this
        // user's own daemon, or root's, is trusted with them. Checked before a byte is sent.
        if (peer.uid != ::getuid() && peer.uid != 0) {
            ReportForeignDaemon(path, peer.uid);
            ::close(fd);
            return false;
        }
        static std::once_flag watchForks;
        std::call_once(watchForks, [] { ::pthread_atfork(nullptr, nullptr, MarkForked); });
        gForked.store(false, std::memory_order_relaxed);
        fd_ = fd;
        std::memcpy(path_, path, sizeof path_);
        return true;
    }

    void Disconnect() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
        holding_ = false;
        heldAhead_ = false;
        closeReplyDue_ = false;
        holdsAheadAlways_ = false;
        aheadHeld_ = false;
        aheadKept_ = false;
        daemonProcessor_ = 0;
    }

    // One request frame (header, an optional output size, then `part`) in one sendmsg, and its
    // reply. The reply to a close comes first when the open after it was answered from the hold
    // ahead before that reply came; nothing else is ever due.
    DaemonReplyCheck Exchange(BYTE type, DWORD code, const BYTE* outputSize, iovec* part, void* out,
                              DWORD outSize, DWORD* returned = nullptr, BYTE ahead = 0,
                              bool onHoldAhead = false) {
        peerGone_ = false;
        if (!SendFrame(type, code, outputSize, part, part != nullptr ? 1 : 0, ahead)) {
            return DaemonReplyCheck::kBroken;
        }
        if (closeReplyDue_ && !TakeDueClose()) {
            return DaemonReplyCheck::kBroken;  // a connection that ended shows as gone
        }
        return ReceiveReply(type, static_cast<BYTE*>(out), outSize, returned, ahead != 0,
                            onHoldAhead);
    }

    bool SendFrame(BYTE type, DWORD code, const BYTE* outputSize, iovec* part, int partCount,
                   BYTE ahead = 0) {
        BYTE header[kHeaderSize + kOutputSizeField] = {};
        const size_t fieldSize = outputSize != nullptr ? kOutputSizeField : 0;
        const size_t payload = fieldSize + (partCount == 1 ? part->iov_len : 0);
        PutBE32(header, kMagic);
        header[4] = type;
        header[kLookAheadField] = ahead;
        header[kProcessorField] = ProcessorMark();
        PutBE32(header + 8, code);
        PutBE32(header + 12, static_cast<std::uint32_t>(payload));
        if (outputSize != nullptr) {
            std::memcpy(header + kHeaderSize, outputSize, kOutputSizeField);
        }
        iovec frame[2] = {{header, kHeaderSize + fieldSize}, {nullptr, 0}};
        if (partCount == 1) {
            frame[1] = *part;
        }
        return SendAll(frame, partCount + 1);
    }

    bool SendAll(iovec* parts, int count) {
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = static_cast<size_t>(count);
        while (message.msg_iovlen > 0) {
            const ssize_t sent = ::sendmsg(fd_, &message, MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR) {
                continue;
            }
            if (sent <= 0) {
                peerGone_ = sent < 0 && (errno == EPIPE || errno == ECONNRESET);
                return false;
            }
            SkipDone(message, static_cast<size_t>(sent));
        }
        return true;
    }

    // Moves the message's parts past `done` bytes, a part done only in part included.
    static void SkipDone(msghdr& message, size_t done) {
        while (message.msg_iovlen > 0 && done >= message.msg_iov->iov_len) {
            done -= message.msg_iov->iov_len;
            ++message.msg_iov;
            --message.msg_iovlen;
        }
        if (message.msg_iovlen > 0) {
            message.msg_iov->iov_base = static_cast<BYTE*>(message.msg_iov->iov_base) + done;
            message.msg_iov->iov_len -= done;
        }
    }

    // The reply's header and payload in one read where they come together, into the
    // look-ahead's buffer while it is free: the caller's buffer gets only a payload the header
    // allows, and nothing at all from a reply that breaks the rules.
    DaemonReplyCheck ReceiveReply(BYTE type, BYTE* out, DWORD outSize, DWORD* returned,
                                  bool ahead = false, bool onHoldAhead = false) {
        BYTE header[kHeaderSize];
        const bool intoAhead = !aheadHeld_;
        iovec parts[2] = {{header, kHeaderSize}, {ahead_, kMaxLookAhead}};
        size_t got = 0;
        if (!ReceiveAtLeast(parts, intoAhead ? 2 : 1, kHeaderSize, &got)) {
            return DaemonReplyCheck::kBroken;
        }
        daemonProcessor_ = header[kProcessorField];
        DWORD payloadSize = 0;
        const DaemonReplyCheck check =
            CheckDaemonReply(header, kHeaderSize, type, out != nullptr ? outSize : 0, &payloadSize,
                             ahead, onHoldAhead);
        const size_t early = got - kHeaderSize;
        const bool lookAhead =
            check == DaemonReplyCheck::kLookAhead || check == DaemonReplyCheck::kLookAheadClosed;
        BYTE* landing = intoAhead || lookAhead ? ahead_ : out;
        if (check == DaemonReplyCheck::kBroken || early > payloadSize ||
            (payloadSize > early && !ReceiveAll(landing + early, payloadSize - early))) {
            return DaemonReplyCheck::kBroken;
        }
        if (lookAhead) {
            aheadHeld_ = true;
            aheadSize_ = payloadSize;
            // Closed with it: the handle goes on as a hold ahead no request has claimed.
            heldAhead_ = check == DaemonReplyCheck::kLookAheadClosed;
            return check;
        }
        if (payloadSize != 0 && out != nullptr && landing != out) {
            std::memcpy(out, landing, payloadSize);
        }
        if (returned != nullptr) {
            *returned = payloadSize;
        }
        return check;
    }

    bool ReceiveAll(BYTE* bytes, size_t size) {
        iovec part{bytes, size};
        size_t got = 0;
        return ReceiveAtLeast(&part, 1, size, &got);
    }

    // Reads into `parts` until at least `atLeast` bytes came; *got says how many did.
    bool ReceiveAtLeast(iovec* parts, int count, size_t atLeast, size_t* got) {
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = static_cast<size_t>(count);
        *got = 0;
        // A reply usually comes sooner than a sleeping thread is woken on a busy machine: the
        // socket is asked without sleeping for a moment first. Not when the daemon sent its last
        // reply from the processor this thread runs on: there the look would keep from the
        // daemon, for a time slice, the processor it answers on.
        const bool sharedProcessor = daemonProcessor_ != 0 && daemonProcessor_ == ProcessorMark();
        const auto lookUntil =
            std::chrono::steady_clock::now() + (sharedProcessor ? kNoLook : kBusyLook);
        while (*got < atLeast) {
            ssize_t read = ::recvmsg(fd_, &message, MSG_DONTWAIT);
            if (read < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (std::chrono::steady_clock::now() < lookUntil) {
                    continue;
                }
                read = ::recvmsg(fd_, &message, 0);
            }
            if (read < 0 && errno == EINTR) {
                continue;
            }
            if (read <= 0) {
                peerGone_ = read == 0 || errno == ECONNRESET;
                return false;
            }
            *got += static_cast<size_t>(read);
            SkipDone(message, static_cast<size_t>(read));
        }
        return true;
    }

    std::mutex mutex_;
    int fd_ = -1;
    bool holding_ = false;
    // The handle was answered from a hold ahead, and no request has claimed it yet.
    bool heldAhead_ = false;
    bool closeReplyDue_ = false;
    // The daemon has held the device ahead at a close on this connection: it does so at every one.
    bool holdsAheadAlways_ = false;
    // The last exchange failed on a connection the daemon had closed.
    bool peerGone_ = false;
    char openName_[kMaxDeviceName + 1] = {};
    size_t openNameSize_ = 0;
    // The name of the last open the daemon granted, which its holds ahead are for.
    char grantedName_[kMaxDeviceName + 1] = {};
    size_t grantedNameSize_ = 0;
    // The last handle was closed on a hold ahead that no request claimed, without a frame.
    bool aheadKept_ = false;
    // The state block and the reply's bytes a write's reply came with, until the read.
    bool aheadHeld_ = false;
    DWORD aheadSize_ = 0;
    BYTE ahead_[kMaxLookAhead] = {};
    // The processor the daemon sent its last reply from.
    BYTE daemonProcessor_ = 0;
    SocketPath path_ = {};
};

std::mutex gFallbackMutex;
bool gFallbackEnabled = true;

DaemonLink& Link() {
    static DaemonLink link;
    return link;
}

// A reply whose byte 6 is set: a close's hold ahead (nothing follows) or a write's look-ahead
// (the state block, then at most a whole reply), each only on a success that was asked for.
DaemonReplyCheck CheckAhead(BYTE requestType, BYTE ahead, bool askedAndServed,
                            std::uint32_t announced, DWORD* payloadSize) {
    if (!askedAndServed) {
        return DaemonReplyCheck::kBroken;
    }
    if (requestType == kFrameClose) {
        return announced == 0 && ahead == kAheadAsked ? DaemonReplyCheck::kHeldAhead
                                                      : DaemonReplyCheck::kBroken;
    }
    if (requestType != kFrameControl || announced < kReplyStateSize || announced > kMaxLookAhead) {
        return DaemonReplyCheck::kBroken;
    }
    *payloadSize = announced;
    return ahead == kAheadAndCloseAsked ? DaemonReplyCheck::kLookAheadClosed
                                        : DaemonReplyCheck::kLookAhead;
}

}  // namespace

DaemonReplyCheck CheckDaemonReply(const BYTE* header, size_t size, BYTE requestType, DWORD capacity,
                                  DWORD* payloadSize, bool aheadAsked, bool onHoldAhead) {
    *payloadSize = 0;
    if (size < kHeaderSize || GetBE32(header) != kMagic ||
        header[4] != (requestType | kReplyFlag) || header[5] > kStatusTakenBack ||
        (header[kLookAheadField] > kAheadAsked && header[kLookAheadField] != kAheadAndCloseAsked)) {
        return DaemonReplyCheck::kBroken;
    }
    const std::uint32_t announced = GetBE32(header + 12);
    if (header[5] == kStatusTakenBack) {
        const bool told = requestType == kFrameControl && onHoldAhead &&
                          header[kLookAheadField] == 0 && announced == 0;
        return told ? DaemonReplyCheck::kTakenBack : DaemonReplyCheck::kBroken;
    }
    const bool success = header[5] == 1;
    if (header[kLookAheadField] != 0) {
        return CheckAhead(requestType, header[kLookAheadField], success && aheadAsked, announced,
                          payloadSize);
    }
    if (announced > kMaxReplyPayload || announced > capacity || (!success && announced != 0)) {
        return DaemonReplyCheck::kBroken;
    }
    *payloadSize = announced;
    return success ? DaemonReplyCheck::kSuccess : DaemonReplyCheck::kRefused;
}

std::string DaemonSocketPath() {
    SocketPath path;
    return CurrentSocketPath(path) ? std::string(path) : std::string();
}

void SetDaemonFallback(bool enabled) {
    {
        std::lock_guard<std::mutex> lock(gFallbackMutex);
        gFallbackEnabled = enabled;
    }
    if (!enabled) {
        Link().DisconnectIdle();
    }
}

std::shared_ptr<DeviceDriver> DaemonDeviceFor(const std::string& name) {
    {
        std::lock_guard<std::mutex> lock(gFallbackMutex);
        if (!gFallbackEnabled || name.size() > kMaxDeviceName) {
            return nullptr;
        }
    }
    std::memcpy(tOpenName, name.data(), name.size());
    tOpenNameSize = name.size();
    // One link for the process, never freed: a handle may still point at it during exit.
    static const std::shared_ptr<DeviceDriver> shared(&Link(), [](DeviceDriver*) {});
    return shared;
}

}  // namespace tesselo::platform
