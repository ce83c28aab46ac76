/*
 * Tests the client that carries device opens, control requests and closes to a daemon over a Unix
 * socket. A scripted daemon on its own thread records the frames it gets; a test points
 * LUMENO_DEVICE at its socket, turns the fallback on, uses the ordinary device calls and compares
 * the sequence of frame types. Where the daemon does not hang up by itself, the fallback has to be
 * turned off before Join, because only the client's hang-up ends the daemon's read. The header
 * checks are also tested alone, with no socket.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "OneProcessor.h"
#include "platform/platform.h"
#include "platform/posix/DaemonClient.h"
#include "protocol/ByteOrder.h"

using tesselo::protocol::ReadBE32;
using tesselo::protocol::WriteBE32;

namespace {

// What a daemon says of holds ahead: whether it grants the closes that ask, whether the first
// request on each hold ahead is told it was taken back, and whether the open that follows is
// refused (as when another host held the device past the wait).
struct AheadScript {
    // A close frame whose byte 6 is 1 gets a reply with byte 6 set to 1, after which the client
    // may answer its next open by itself.
    bool grant = false;
    bool takeBack = false;
    // Applies to opens that come after a hold was taken back on the same connection; the first
    // open is still granted.
    bool refuseReopen = false;
    // After the first close, each close's reply goes out only when the next frame has come.
    bool lateCloseReplies = false;
    // A write that asks for its look-ahead and the close after it gets both: the reply says
    // the handle was closed and is held ahead.
    bool closeAhead = false;
};

// A daemon that serves `connections` connections one after the other: it records the frames
// it gets, answers each with what the test says, and hangs up after a close frame when told.
// A write that asks for a look-ahead gets one: a waiting reply of the control reply's size.
class OneShotDaemon {
  public:
    // Listens before the thread starts, so a client that connects as soon as the constructor
    // returns is queued by the kernel even if accept has not been reached. The thread comes last
    // because it uses the members set before it.
    explicit OneShotDaemon(std::uint32_t controlReplySize, int connections = 1,
                           bool hangUpAfterClose = true, bool hangUpAfterLookAhead = false,
                           AheadScript ahead = {})
        : replySize_(controlReplySize),
          connections_(connections),
          hangUpAfterClose_(hangUpAfterClose),
          hangUpAfterLookAhead_(hangUpAfterLookAhead),
          ahead_(ahead) {
        // The process id keeps test programs that run side by side apart. Daemons within one
        // process share the path, so a leftover socket file is removed before bind, which would
        // otherwise fail.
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
    // Joins before closing the listener, which the thread may still be using. The wait ends only
    // when the last connection has ended, so the client must have let go of it by then.
    ~OneShotDaemon() {
        Join();
        ::close(listener_);
        ::unlink(path_.c_str());
    }
    // Waits until the connection it serves has ended.
    void Join() {
        // A test usually joins before it looks at the frames; the destructor's second call then
        // finds nothing to wait for.
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    const std::string& Path() const { return path_; }
    // Filled by the daemon's thread without a lock, as is the count below, so both may be read
    // only after Join.
    std::vector<std::vector<BYTE>> frames;
    int accepted = 0;

  private:
    // A stream socket may deliver a frame in pieces, so it loops until size bytes have come. A
    // hang-up or an error gives false; a size of 0 gives true at once, which serves frames without
    // a payload.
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
        for (int i = 0; i < connections_; ++i) {
            int fd = ::accept(listener_, nullptr, nullptr);
            ++accepted;
            ServeConnection(fd);
            ::close(fd);
        }
    }
    // The state of a hold lives in these locals, so it starts afresh with each connection. The
    // loop ends when the client hangs up or when the script says to.
    void ServeConnection(int fd) {
        BYTE header[16];
        bool heldAhead = false;
        bool takenBack = false;
        int closes = 0;
        std::vector<BYTE> lateReply;
        while (ReadAll(fd, header, sizeof header)) {
            // The reply held back from the previous close goes out first, so replies keep the
            // order of their requests.
            if (!lateReply.empty()) {
                ::send(fd, lateReply.data(), lateReply.size(), MSG_NOSIGNAL);
                lateReply.clear();
            }
            std::vector<BYTE> frame(header, header + 16);
            // Bytes 12 to 15 hold the payload's size. The frame is kept whole, header first, so a
            // test finds the payload from byte 16 on.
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
            if (header[4] == 2 && heldAhead && ahead_.takeBack) {
                // Status 2 tells the client that its hold is gone. The request is not served, so
                // the client has to open again and repeat it.
                reply[5] = 2;
                takenBack = true;
                heldAhead = false;
                Send(fd, reply, payload);
                continue;
            }
            if (header[4] == 1 && takenBack && ahead_.refuseReopen) {
                reply[5] = 0;
            }
            // Worked out anew for each frame: a close that asks sets the hold when the script
            // grants it, and other frames clear it. A look-ahead that also closes sets it again
            // below.
            heldAhead = header[4] == 3 && header[6] == 1 && ahead_.grant;
            reply[6] = heldAhead ? 1 : 0;
            const bool lookAhead = header[4] == 2 && (header[6] == 1 || header[6] == 3);
            if (lookAhead) {
                reply[6] = header[6] == 3 && ahead_.closeAhead ? 3 : 1;
                heldAhead = reply[6] == 3;
                // The look-ahead starts with the 8-byte state a state request would return: first
                // byte 3, last four the size of the waiting reply. With a reply size of 5 the
                // payload is 8 + 5 = 13 bytes, the reply's own bytes following the state.
                payload.assign(8, 0);
                payload[0] = 3;
                WriteBE32(payload.data(), 4, replySize_);
            }
            if (header[4] == 2) {
                // The size is the script's, whatever output size the client asked for; that is how
                // a test gets 9 bytes sent for a buffer of 8.
                payload.resize(payload.size() + replySize_, 0x42);
            }
            // The counter is 0 at the first close, so that one is answered at once and the client
            // learns that holds are granted. Later replies wait for the next frame, and the last
            // is dropped when the client hangs up instead.
            if (header[4] == 3 && ahead_.lateCloseReplies && closes++ > 0) {
                lateReply.assign(reply, reply + 16);  // a close's reply carries nothing
                continue;
            }
            Send(fd, reply, payload);
            if ((header[4] == 3 && hangUpAfterClose_) || (lookAhead && hangUpAfterLookAhead_)) {
                break;
            }
        }
    }

    // Stamps the payload's size into the header before sending both. MSG_NOSIGNAL keeps a client
    // that has already gone from ending the test program with SIGPIPE.
    static void Send(int fd, BYTE* reply, const std::vector<BYTE>& payload) {
        WriteBE32(reply, 12, static_cast<std::uint32_t>(payload.size()));
        ::send(fd, reply, 16, MSG_NOSIGNAL);
        ::send(fd, payload.data(), payload.size(), MSG_NOSIGNAL);
    }

    std::uint32_t replySize_;
    int connections_;
    bool hangUpAfterClose_;
    bool hangUpAfterLookAhead_;
    AheadScript ahead_;
    std::string path_;
    int listener_ = -1;
    std::thread thread_;
};

class DaemonClientTest : public ::testing::Test {
  protected:
    // The variable and the fallback belong to the whole process and would otherwise carry over
    // into the next test, pointing it at a socket that no longer exists.
    void TearDown() override {
        ::unsetenv("LUMENO_DEVICE");
        tesselo::platform::SetDaemonFallback(false);
    }
};

TEST_F(DaemonClientTest, FramesOpenControlAndCloseOnOneConnection) {
    // Byte 7 of a frame names the processor it was sent from, which can be predicted only while
    // the thread is held on one.
    tesselo::testing::OneProcessor pinned;
    ASSERT_TRUE(pinned.Pinned());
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
    for (const auto& frame : daemon.frames) {
        EXPECT_EQ(pinned.Mark(), frame[7]) << "the processor the frame was sent from, plus one";
    }
}

TEST_F(DaemonClientTest, ReplyLongerThanTheOutputFailsTheRequest) {
    OneShotDaemon daemon(9);
    ::setenv("LUMENO_DEVICE", daemon.Path().c_str(), 1);
    tesselo::platform::SetDaemonFallback(true);
    HANDLE handle = CreateFileA("\\\\.\\LUMENO", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, handle);
    BYTE out[8] = {};
    DWORD returned = 0;
    // The 9 bytes do not fit the buffer of 8. The request fails as a whole instead of handing over
    // a shortened reply.
    EXPECT_FALSE(
        DeviceIoControl(handle, 0x222010, nullptr, 0, out, sizeof out, &returned, nullptr));
    EXPECT_EQ(0u, returned);
    EXPECT_EQ(0, out[0]) << "nothing past the output is written, nothing at all is";
    CloseHandle(handle);
}

// One exchange as the component makes it: open, one control request, close.
bool OneExchange() {
    HANDLE handle = CreateFileA("\\\\.\\LUMENO", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    BYTE in[6] = {1, 0, 0, 0, 0, 0};
    BYTE out[8] = {};
    DWORD returned = 0;
    const bool done =
        DeviceIoControl(handle, 0x222008, in, sizeof in, out, sizeof out, &returned, nullptr);
    // CloseHandle stands first in the expression so that the handle is closed even when the
    // request failed.
    return CloseHandle(handle) && done && returned == 8;
}

// Byte 4 is the frame's type: 1 opens, 2 is a control request and 3 closes. The list shows at a
// glance which calls reached the daemon.
std::vector<int> FrameTypes(const std::vector<std::vector<BYTE>>& frames) {
    std::vector<int> types;
    for (const auto& frame : frames) {
        types.push_back(frame[4]);
    }
    return types;
}

TEST_F(DaemonClientTest, OneConnectionServesEveryOpenOfTheProcess) {
    OneShotDaemon daemon(8, 1, false);
    ::setenv("LUMENO_DEVICE", daemon.Path().c_str(), 1);
    tesselo::platform::SetDaemonFallback(true);
    EXPECT_TRUE(OneExchange());
    EXPECT_TRUE(OneExchange());
    EXPECT_TRUE(OneExchange());
    tesselo::platform::SetDaemonFallback(false);  // lets the idle connection go
    daemon.Join();
    EXPECT_EQ(1, daemon.accepted);
    EXPECT_EQ(std::vector<int>({1, 2, 3, 1, 2, 3, 1, 2, 3}), FrameTypes(daemon.frames));
}

// One exchange for a command: open, write, state, read, close (below).
bool CommandExchange(bool thenState = false);

TEST_F(DaemonClientTest, AConnectionTheDaemonClosedIsMadeAgainOnce) {
    // With a hold ahead granted, the open is answered without a frame and the broken
    // connection is found by the first request, which nothing can have served; so too when the
    // write's reply closed the handle and the daemon then ended the connection.
    struct Case {
        const char* what;
        std::uint32_t replySize;
        bool hangUpAfterClose;
        AheadScript script;
        // A plain function pointer carries no default argument, so CommandExchange is wrapped in a
        // lambda in the table below.
        bool (*exchange)();
        std::vector<int> frames;
    };
    const Case cases[] = {
        {"a close frame", 8, true, {}, OneExchange, {1, 2, 3, 1, 2, 3}},
        {"a close frame, held ahead", 8, true, {.grant = true}, OneExchange, {1, 2, 3, 1, 2, 3}},
        {"the write's reply closed it",
         5,
         false,
         {.closeAhead = true},
         [] { return CommandExchange(); },
         {1, 2, 1, 2}},
    };
    for (const Case& c : cases) {
        {
            // The two hang-up flags are opposites: the daemon ends the connection either after a
            // close or after a look-ahead. It serves two connections, so the second exchange can
            // succeed only by connecting again. A frame sent into the dead connection is never
            // recorded, which is why the lists show two complete exchanges.
            OneShotDaemon daemon(c.replySize, 2, c.hangUpAfterClose, !c.hangUpAfterClose, c.script);
            ::setenv("LUMENO_DEVICE", daemon.Path().c_str(), 1);
            tesselo::platform::SetDaemonFallback(true);
            EXPECT_TRUE(c.exchange()) << c.what;
            EXPECT_TRUE(c.exchange()) << c.what << ": the daemon hung up after the first";
            daemon.Join();
            EXPECT_EQ(2, daemon.accepted) << c.what;
            EXPECT_EQ(c.frames, FrameTypes(daemon.frames)) << c.what;
        }
        // The daemon is gone with its scope, so connecting again fails too, and the client has to
        // give up instead of trying on.
        EXPECT_FALSE(c.exchange()) << c.what << ": nobody listens any more: no loop, no device";
        tesselo::platform::SetDaemonFallback(false);
    }
}

TEST_F(DaemonClientTest, AHoldAheadAnswersTheNextOpenWithoutAFrame) {
    OneShotDaemon daemon(8, 1, false, false, {.grant = true});
    ::setenv("LUMENO_DEVICE", daemon.Path().c_str(), 1);
    tesselo::platform::SetDaemonFallback(true);
    EXPECT_TRUE(OneExchange());
    EXPECT_TRUE(OneExchange());
    HANDLE probe = CreateFileA("\\\\.\\LUMENO", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, probe);
    EXPECT_TRUE(CloseHandle(probe)) << "a probe sends nothing: the hold ahead stays";
    EXPECT_TRUE(OneExchange());
    tesselo::platform::SetDaemonFallback(false);
    daemon.Join();
    // The first exchange gives 1, 2, 3 and each of the other two only 2, 3, their opens being
    // answered by the hold. The probe between them adds nothing, and it leaves the hold for the
    // exchange that follows.
    EXPECT_EQ(std::vector<int>({1, 2, 3, 2, 3, 2, 3}), FrameTypes(daemon.frames));
    for (const auto& frame : daemon.frames) {
        EXPECT_EQ(frame[4] == 3 ? 1 : 0, frame[6]) << "every close asks for the hold ahead";
    }
}

// A daemon that has held ahead once does so at every close (or takes the hold back, which the
// next request is told): the open does not wait for the close's reply, read with the next.
TEST_F(DaemonClientTest, AnOpenHeldAheadDoesNotWaitForTheCloseReply) {
    for (bool takeBack : {false, true}) {
        // The daemon keeps a later close's reply until another frame arrives. A client that waited
        // for that reply before going on would wait forever, as would the daemon, so reaching the
        // end is itself part of the test.
        OneShotDaemon daemon(8, 1, false, false,
                             {.grant = true, .takeBack = takeBack, .lateCloseReplies = true});
        ::setenv("LUMENO_DEVICE", daemon.Path().c_str(), 1);
        tesselo::platform::SetDaemonFallback(true);
        EXPECT_TRUE(OneExchange());
        EXPECT_TRUE(OneExchange());
        EXPECT_TRUE(OneExchange());
        tesselo::platform::SetDaemonFallback(false);
        daemon.Join();
        // When the hold is taken back, an exchange after the first costs four frames: the request
        // that is told so, a new open, the request again and the close, so 3 + 4 + 4 = 11.
        // Otherwise it costs two, so 3 + 2 + 2 = 7.
        const std::vector<int> frames = takeBack ? std::vector<int>{1, 2, 3, 2, 1, 2, 3, 2, 1, 2, 3}
                                                 : std::vector<int>{1, 2, 3, 2, 3, 2, 3};
        EXPECT_EQ(frames, FrameTypes(daemon.frames)) << takeBack;
    }
}

TEST_F(DaemonClientTest, AHoldTakenBackIsOpenedAgainWaitingItsTurn) {
    struct Case {
        const char* what;
        bool refuseReopen;
        std::vector<int> frames;
    };
    const Case cases[] = {
        {"the open granted: the request again", false, {1, 2, 3, 2, 1, 2, 3}},
        {"the open refused: the request fails", true, {1, 2, 3, 2, 1}},
    };
    for (const Case& c : cases) {
        OneShotDaemon daemon(8, 1, false, false,
                             {.grant = true, .takeBack = true, .refuseReopen = c.refuseReopen});
        ::setenv("LUMENO_DEVICE", daemon.Path().c_str(), 1);
        tesselo::platform::SetDaemonFallback(true);
        EXPECT_TRUE(OneExchange()) << c.what;
        // With the new open refused, the sequence ends at that open: the request is not repeated,
        // and closing the handle sends no frame because the daemon holds nothing for it.
        EXPECT_EQ(!c.refuseReopen, OneExchange()) << c.what;
        tesselo::platform::SetDaemonFallback(false);
        daemon.Join();
        EXPECT_EQ(c.frames, FrameTypes(daemon.frames)) << c.what;
    }
}

constexpr DWORD kWrite = 0x22200C;
constexpr DWORD kReplyState = 0x222008;
constexpr DWORD kRead = 0x222010;
// The full six bytes are what lets the client answer a state request from a look-ahead; the same
// block cut to five goes to the daemon.
constexpr BYTE kStateRequest[6] = {1, 0, 0, 0, 0, 0};

bool Control(HANDLE handle, DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
             DWORD* returned) {
    return DeviceIoControl(handle, code, const_cast<void*>(in), inSize, out, outSize, returned,
                           nullptr);
}

// Opens the device on `daemon` and writes a status command to it: the handle, or
// INVALID_HANDLE_VALUE when either failed.
HANDLE OpenAndWrite(const OneShotDaemon& daemon) {
    ::setenv("LUMENO_DEVICE", daemon.Path().c_str(), 1);
    tesselo::platform::SetDaemonFallback(true);
    HANDLE handle = CreateFileA("\\\\.\\LUMENO", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    const BYTE command[12] = {0, 0, 0, 8, 1, 0, 0, 0, 0, 3, 0, 0};
    DWORD returned = 0;
    // A failed write closes the handle here, so the caller gets either a handle with the command
    // written, which it has to close, or nothing to clean up.
    if (handle != INVALID_HANDLE_VALUE &&
        !Control(handle, kWrite, command, sizeof command, nullptr, 0, &returned)) {
        CloseHandle(handle);
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

TEST_F(DaemonClientTest, TheStateAndTheReadAfterAWriteComeWithItsReply) {
    OneShotDaemon daemon(5);
    HANDLE handle = OpenAndWrite(daemon);
    ASSERT_NE(INVALID_HANDLE_VALUE, handle);
    BYTE state[8] = {};
    DWORD returned = 0;
    for (int poll = 0; poll < 2; ++poll) {  // as often as asked, until the read
        EXPECT_TRUE(Control(handle, kReplyState, kStateRequest, 6, state, 8, &returned));
        EXPECT_EQ(8u, returned);
        EXPECT_EQ((std::vector<BYTE>{3, 0, 0, 0, 0, 0, 0, 5}), std::vector<BYTE>(state, state + 8));
    }
    // The size tells who answered: a look-ahead returns the 8-byte state, while this daemon
    // answers a plain request with 5 bytes. The short request leaves the look-ahead in place for
    // the read below.
    EXPECT_TRUE(Control(handle, kReplyState, kStateRequest, 5, state, 8, &returned));
    EXPECT_EQ(5u, returned) << "a block the device refuses goes to the daemon, as before";
    BYTE reply[4] = {};
    // Takes 4 of the 5 waiting bytes and uses the look-ahead up, so the state request after it has
    // to go to the daemon.
    EXPECT_TRUE(Control(handle, kRead, nullptr, 0, reply, sizeof reply, &returned));
    EXPECT_EQ(4u, returned) << "no more than the read asks for";
    EXPECT_EQ(0x42, reply[3]);
    BYTE more[8] = {};
    EXPECT_TRUE(Control(handle, kReplyState, kStateRequest, 6, more, 8, &returned));
    EXPECT_EQ(5u, returned) << "after the read, the daemon answers again";
    CloseHandle(handle);
    daemon.Join();
    // One open, the write, the short state request, the state request after the read, and the
    // close. The two polls and the read left no frame.
    ASSERT_EQ(std::vector<int>({1, 2, 2, 2, 3}), FrameTypes(daemon.frames));
    EXPECT_EQ(3, daemon.frames[1][6]) << "the write asks for the look-ahead and the close";
    EXPECT_EQ(0, daemon.frames[2][6]);
}

// An exchange as the component makes it for a command: open, write, state, read, close; and,
// when `thenState`, one more state request after the read.
bool CommandExchange(bool thenState) {
    HANDLE handle = CreateFileA("\\\\.\\LUMENO", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    const BYTE command[12] = {0, 0, 0, 8, 1, 0, 0, 0, 0, 3, 0, 0};
    BYTE state[8] = {};
    BYTE reply[5] = {};
    DWORD returned = 0;
    // The chain stops at the first failure. state[0] has to be 3, as in a look-ahead's state,
    // before the read is tried.
    bool done = Control(handle, kWrite, command, sizeof command, nullptr, 0, &returned) &&
                Control(handle, kReplyState, kStateRequest, 6, state, 8, &returned) &&
                state[0] == 3 && Control(handle, kRead, nullptr, 0, reply, 5, &returned) &&
                returned == 5 && reply[4] == 0x42;
    if (done && thenState) {
        done = Control(handle, kReplyState, kStateRequest, 6, state, 8, &returned);
    }
    return CloseHandle(handle) && done;
}

// The daemon closes the handle after the write's look-ahead: the exchange is one frame each
// way, and the next open rides on the hold ahead; one the daemon took back is opened anew.
TEST_F(DaemonClientTest, AWriteWhoseReplyClosesTheHandleNeedsNoCloseAndNoOpen) {
    struct Case {
        const char* what;
        AheadScript script;
        bool thenState;
        std::vector<int> frames;
    };
    const Case cases[] = {
        {"held ahead", {.closeAhead = true}, false, {1, 2, 2, 2}},
        {"taken back each time",
         {.takeBack = true, .closeAhead = true},
         false,
         {1, 2, 2, 1, 2, 2, 1, 2}},
        {"a request after the read claims the hold",
         {.grant = true, .closeAhead = true},
         true,
         {1, 2, 2, 3, 2, 2, 3}},
    };
    // Held ahead, three exchanges need one open and three writes: 1, 2, 2, 2. Taken back, the
    // second and third each send a write in vain, open and write again: 2, 1, 2. In the last case
    // the state request after the read uses the hold the write left, so the handle is open at the
    // daemon again and needs a close, which in turn grants the next hold.
    for (const Case& c : cases) {
        OneShotDaemon daemon(5, 1, false, false, c.script);
        ::setenv("LUMENO_DEVICE", daemon.Path().c_str(), 1);
        tesselo::platform::SetDaemonFallback(true);
        EXPECT_TRUE(CommandExchange(c.thenState)) << c.what;
        EXPECT_TRUE(CommandExchange(c.thenState)) << c.what;
        // The last case lists the frames of two exchanges only, so a third is made just for the
        // others.
        if (!c.thenState) {
            EXPECT_TRUE(CommandExchange()) << c.what;
        }
        tesselo::platform::SetDaemonFallback(false);
        daemon.Join();
        EXPECT_EQ(c.frames, FrameTypes(daemon.frames)) << c.what;
    }
}

TEST_F(DaemonClientTest, ALookAheadIsNotUsedOnceTheDaemonHasEndedTheConnection) {
    // Both flags are set, so the daemon hangs up right after the write's reply. The state and the
    // waiting reply have already reached the client, yet neither may be handed out, since the
    // handle they belong to is gone.
    OneShotDaemon daemon(5, 1, true, true);
    HANDLE handle = OpenAndWrite(daemon);
    ASSERT_NE(INVALID_HANDLE_VALUE, handle);
    daemon.Join();  // as when the daemon takes back a handle held too long
    BYTE state[8] = {};
    DWORD returned = 0;
    EXPECT_FALSE(Control(handle, kReplyState, kStateRequest, 6, state, 8, &returned));
    EXPECT_FALSE(Control(handle, kRead, nullptr, 0, state, 8, &returned));
    CloseHandle(handle);
}

struct ReplyCase {
    const char* what;
    std::vector<BYTE> header;
    BYTE requestType;
    DWORD capacity;
    tesselo::platform::DaemonReplyCheck expected;
    // The size the check must report: the header's size when a payload is to be read, and 0 for a
    // refusal, a broken header or a hold taken back.
    DWORD payloadSize;
    // Whether the request asked for a look-ahead or a hold; a reply that grants one unasked is
    // broken. The next flag tells whether the request went out on a hold, the only case in which
    // status 2 is accepted.
    bool aheadAsked = false;
    bool onHoldAhead = false;
};

std::vector<BYTE> ReplyHeader(BYTE type, BYTE status, std::uint32_t payload, BYTE lookAhead = 0) {
    std::vector<BYTE> header(16, 0);
    WriteBE32(header.data(), 0, 0x4C4D4E44);
    header[4] = type;
    header[5] = status;
    header[6] = lookAhead;
    WriteBE32(header.data(), 12, payload);
    return header;
}

void ExpectChecked(const ReplyCase& c) {
    // A value that no case expects, so a check that forgot to write the size would fail even where
    // 0 is wanted.
    DWORD payloadSize = 12345;
    EXPECT_EQ(c.expected, tesselo::platform::CheckDaemonReply(
                              c.header.data(), c.header.size(), c.requestType, c.capacity,
                              &payloadSize, c.aheadAsked, c.onHoldAhead))
        << c.what;
    EXPECT_EQ(c.payloadSize, payloadSize) << c.what;
}

TEST(DaemonReplyTest, HeadersAreCheckedBeforeAByteOfPayloadIsRead) {
    using enum tesselo::platform::DaemonReplyCheck;
    std::vector<BYTE> badMagic = ReplyHeader(0x82, 1, 4);
    // Changes the last byte of the magic from 0x44 to 0x45, so a check of its first bytes alone
    // would not notice.
    badMagic[3] = 0x45;
    std::vector<BYTE> fromProcessor = ReplyHeader(0x82, 1, 8);
    fromProcessor[7] = 0xFF;  // where the daemon sent it from: a hint, never a fault
    std::vector<BYTE> cutShort = ReplyHeader(0x82, 1, 0);
    cutShort.pop_back();
    // The caller's capacity limits an ordinary reply, and a payload of 65541 is refused even with
    // room for 4 GiB. A look-ahead is kept by the client, so it passes with a capacity of 0 and
    // has bounds of its own: at least the 8 bytes of state, and at most 65548, which is 65540 plus
    // those 8. Being taken back applies to control requests alone, not to opens or closes, and
    // comes without payload or look-ahead.
    const ReplyCase cases[] = {
        {"served", ReplyHeader(0x82, 1, 8), 2, 8, kSuccess, 8},
        {"served, no payload", ReplyHeader(0x81, 1, 0), 1, 0, kSuccess, 0},
        {"refused", ReplyHeader(0x81, 0, 0), 1, 0, kRefused, 0},
        {"refused with a payload", ReplyHeader(0x82, 0, 4), 2, 8, kBroken, 0},
        {"longer than the caller's room", ReplyHeader(0x82, 1, 9), 2, 8, kBroken, 0},
        {"beyond any reply", ReplyHeader(0x82, 1, 65541), 2, 0xFFFFFFFF, kBroken, 0},
        {"4 GiB", ReplyHeader(0x82, 1, 0xFFFFFFFF), 2, 0xFFFFFFFF, kBroken, 0},
        {"another request's reply", ReplyHeader(0x83, 1, 0), 2, 8, kBroken, 0},
        {"a request, not a reply", ReplyHeader(0x02, 1, 0), 2, 8, kBroken, 0},
        {"a status other than 0 or 1", ReplyHeader(0x82, 2, 0), 2, 8, kBroken, 0},
        {"bad magic", badMagic, 2, 8, kBroken, 0},
        {"cut short", cutShort, 2, 8, kBroken, 0},
        {"a look-ahead", ReplyHeader(0x82, 1, 8 + 12, 1), 2, 0, kLookAhead, 20, true},
        {"a look-ahead at its bound", ReplyHeader(0x82, 1, 65548, 1), 2, 0, kLookAhead, 65548,
         true},
        {"no look-ahead when asked", ReplyHeader(0x82, 1, 0), 2, 0, kSuccess, 0, true},
        {"a look-ahead not asked for", ReplyHeader(0x82, 1, 20, 1), 2, 0, kBroken, 0},
        {"a look-ahead without its state", ReplyHeader(0x82, 1, 7, 1), 2, 0, kBroken, 0, true},
        {"a look-ahead beyond any reply", ReplyHeader(0x82, 1, 65549, 1), 2, 0, kBroken, 0, true},
        {"a refusal with a look-ahead", ReplyHeader(0x82, 0, 0, 1), 2, 0, kBroken, 0, true},
        {"a byte 6 other than 0, 1 or 3", ReplyHeader(0x82, 1, 20, 2), 2, 0, kBroken, 0, true},
        {"a look-ahead, then the close", ReplyHeader(0x82, 1, 20, 3), 2, 0, kLookAheadClosed, 20,
         true},
        {"the close not asked for", ReplyHeader(0x82, 1, 20, 3), 2, 0, kBroken, 0},
        {"the close without its state", ReplyHeader(0x82, 1, 7, 3), 2, 0, kBroken, 0, true},
        {"the close on a refusal", ReplyHeader(0x82, 0, 0, 3), 2, 0, kBroken, 0, true},
        {"a close reply's byte 6 of 3", ReplyHeader(0x83, 1, 0, 3), 3, 0, kBroken, 0, true},
        {"a hold ahead", ReplyHeader(0x83, 1, 0, 1), 3, 0, kHeldAhead, 0, true},
        {"no hold ahead when asked", ReplyHeader(0x83, 1, 0), 3, 0, kSuccess, 0, true},
        {"a hold ahead not asked for", ReplyHeader(0x83, 1, 0, 1), 3, 0, kBroken, 0},
        {"a hold ahead with a payload", ReplyHeader(0x83, 1, 1, 1), 3, 0xFFFFFFFF, kBroken, 0,
         true},
        {"a refused close held ahead", ReplyHeader(0x83, 0, 0, 1), 3, 0, kBroken, 0, true},
        {"an open's byte 6", ReplyHeader(0x81, 1, 0, 1), 1, 0, kBroken, 0, true},
        {"taken back", ReplyHeader(0x82, 2, 0), 2, 8, kTakenBack, 0, false, true},
        {"taken back, not on a hold ahead", ReplyHeader(0x82, 2, 0), 2, 8, kBroken, 0, true},
        {"an open taken back", ReplyHeader(0x81, 2, 0), 1, 0, kBroken, 0, false, true},
        {"a close taken back", ReplyHeader(0x83, 2, 0), 3, 0, kBroken, 0, true, true},
        {"taken back with a payload", ReplyHeader(0x82, 2, 4), 2, 8, kBroken, 0, false, true},
        {"taken back with a look-ahead", ReplyHeader(0x82, 2, 8, 1), 2, 0, kBroken, 0, true, true},
        {"a status of 3", ReplyHeader(0x82, 3, 0), 2, 8, kBroken, 0, true, true},
        {"the processor it was sent from", fromProcessor, 2, 8, kSuccess, 8},
    };
    for (const ReplyCase& c : cases) {
        ExpectChecked(c);
    }
}

TEST_F(DaemonClientTest, NoDaemonNoDevice) {
    ::setenv("LUMENO_DEVICE", "/tmp/tesselo-no-such-daemon.sock", 1);
    tesselo::platform::SetDaemonFallback(true);
    // First the fallback is on but nobody listens at the named socket; below, it is off and no
    // socket is named. Either way the open has to fail at once with the ordinary invalid handle.
    EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileA("\\\\.\\LUMENO", 0, 0, nullptr, 3, 0, nullptr));
    tesselo::platform::SetDaemonFallback(false);
    ::unsetenv("LUMENO_DEVICE");
    EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileA("\\\\.\\LUMENO", 0, 0, nullptr, 3, 0, nullptr));
}

}  // namespace
