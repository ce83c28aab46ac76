/*
 * Runs the daemon as a separate process and talks to it over its Unix socket, as a client on the
 * host would. A client opens the camera's handle, sends a command with a control request and reads
 * the reply that waits for it. DaemonTest and the bad-frame cases built on it share one daemon per
 * suite, so each test must leave the camera's state and the handle as it found them. The
 * LumenodTest cases start daemons of their own to look at signals, the socket file and the
 * connection bound. The command-line cases only compare exit codes.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <ostream>

#include "CommandBytes.h"
#include "DaemonConnection.h"
#include "LumenodProcess.h"

namespace lumeno::testing {
namespace {

// Control code that carries a command's bytes to the camera. The reply does not come back with it
// but waits until a 0x222010 request reads it.
constexpr std::uint32_t kWrite = 0x22200C;

// One daemon for the whole suite, as a host machine has it: every test leaves the handle
// free, so they also show that the daemon outlives whatever its clients did. Its opens do not
// wait, so that a refusal is seen at once.
class DaemonTest : public ::testing::Test {
  protected:
    // GoogleTest calls this once per suite. DaemonBadFrameTest inherits it, so that suite starts a
    // second daemon in the same static pointer after this suite has deleted its own.
    static void SetUpTestSuite() { daemon = new LumenodProcess({"--open-wait", "0"}); }
    static void TearDownTestSuite() {
        delete daemon;
        daemon = nullptr;
    }
    // A fatal failure here skips the test body, so no test talks to a daemon that did not come up.
    void SetUp() override { ASSERT_TRUE(daemon->Ready()); }
    void TearDown() override {
        // The body's connections are already destroyed at this point. With no open wait, a handle
        // that is still held makes this open fail at once and blames the test that kept it.
        DaemonConnection after(daemon->SocketPath());
        EXPECT_TRUE(after.Open()) << "every test gives the handle back";
    }

    static LumenodProcess* daemon;
};

LumenodProcess* DaemonTest::daemon = nullptr;

TEST_F(DaemonTest, ServesTheCameraOverOneConnection) {
    DaemonConnection client(daemon->SocketPath());
    ASSERT_TRUE(client.Open());
    Bytes reply = client.Command(CommandBytes(3));
    ASSERT_EQ(24u, reply.size());
    // The first word is big-endian and counts what follows it: 24 bytes less its own 4 is 20.
    // Bytes 8 and 9 match the command number 3.
    EXPECT_EQ(Bytes({0, 0, 0, 20, 1, 0, 0, 0, 0, 3, 0, 0}),
              Bytes(reply.begin(), reply.begin() + 12));
    EXPECT_TRUE(client.Close());
}

TEST_F(DaemonTest, RefusesASecondOpenWhileTheHandleIsHeld) {
    DaemonConnection first(daemon->SocketPath());
    DaemonConnection second(daemon->SocketPath());
    ASSERT_TRUE(first.Open());
    EXPECT_FALSE(second.Open());
    EXPECT_FALSE(second.Control(kWrite, 0, CommandBytes(3))) << "no handle, no device";
    // The refused second open must not disturb the handle that this connection already has, which
    // the next command shows.
    EXPECT_FALSE(first.Open()) << "not twice on one connection either";
    EXPECT_EQ(24u, first.Command(CommandBytes(3)).size());
    ASSERT_TRUE(first.Close());
    // The same connection was refused twice before, so a refusal leaves it usable.
    EXPECT_TRUE(second.Open());
    EXPECT_EQ(24u, second.Command(CommandBytes(3)).size());
    EXPECT_TRUE(second.Close());
}

TEST_F(DaemonTest, OpensOnlyTheCamerasName) {
    DaemonConnection client(daemon->SocketPath());
    EXPECT_FALSE(client.Open("\\\\.\\OTHER"));
    // A trailing backslash makes another name, while the letters' case, tried below, does not
    // matter.
    EXPECT_FALSE(client.Open("\\\\.\\LUMENO\\"));
    EXPECT_FALSE(client.Open(""));
    EXPECT_TRUE(client.Open("\\\\.\\lUmEnO"));
    EXPECT_TRUE(client.Close());
}

TEST_F(DaemonTest, ControlRepliesCarryNoMoreThanTheOutputSize) {
    DaemonConnection client(daemon->SocketPath());
    ASSERT_TRUE(client.Open());
    ASSERT_TRUE(client.Control(kWrite, 0, CommandBytes(3)));
    // The waiting reply has 24 bytes, as the first test shows. Asking for 10 yields 10 of them and
    // no error.
    std::optional<Bytes> part = client.Control(0x222010, 10, {});
    ASSERT_TRUE(part);
    EXPECT_EQ(10u, part->size());
    EXPECT_FALSE(client.Control(0x222099, 8, {})) << "a request the device does not know";
    EXPECT_TRUE(client.Close());
}

TEST_F(DaemonTest, KeepsTheCamerasStateAcrossClients) {
    {
        DaemonConnection client(daemon->SocketPath());
        ASSERT_TRUE(client.Open());
        // Command 30 sets the mode and 29 reads it. This client leaves without a close, so the
        // open below also needs the daemon to have taken the handle back.
        EXPECT_EQ(0, ResultWordOf(client.Command(CommandBytes(30, {1}))));
    }
    DaemonConnection client(daemon->SocketPath());
    ASSERT_TRUE(client.Open());
    Bytes mode = client.Command(CommandBytes(29));
    ASSERT_EQ(16u, mode.size());
    EXPECT_EQ(1u, ReadBE32(mode.data(), 12));
    // The daemon is shared, so the mode goes back to 0 or the following tests would start with it
    // set.
    EXPECT_EQ(0, ResultWordOf(client.Command(CommandBytes(30, {0}))));
}

// The body makes no check after the disconnect. The open in TearDown is what proves that the
// handle came free.
TEST_F(DaemonTest, AClientThatVanishesGivesTheHandleBack) {
    DaemonConnection client(daemon->SocketPath());
    ASSERT_TRUE(client.Open());
    ASSERT_TRUE(client.Control(kWrite, 0, CommandBytes(3)));
    client.Disconnect();  // its reply unread, no close sent
}

TEST_F(DaemonTest, AClientKilledMidFrameGivesTheHandleBack) {
    int ready[2];
    ASSERT_EQ(0, ::pipe(ready));
    // A real process is needed because SIGKILL lets it run no cleanup: only the system closes its
    // socket. The child must not return into GoogleTest, so it pauses until killed.
    const pid_t child = ::fork();
    if (child == 0) {
        DaemonConnection client(daemon->SocketPath());
        Bytes frame = DaemonConnection::ControlFrame(kWrite, 0, CommandBytes(3));
        // Cutting 5 bytes leaves the daemon waiting for the rest of a frame whose header promised
        // more.
        frame.resize(frame.size() - 5);
        const char done = client.Open() && client.Send(frame) ? 1 : 0;
        [[maybe_unused]] ssize_t written = ::write(ready[1], &done, 1);
        ::pause();
        ::_exit(0);
    }
    char done = 0;
    // Blocks until the child has opened the handle and sent its part, so the refused open below
    // cannot come too early. The waitpid at the end likewise makes sure the child is gone before
    // TearDown tries the handle.
    ASSERT_EQ(1, ::read(ready[0], &done, 1));
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_EQ(1, done) << "the child held the handle with half a frame sent";
    DaemonConnection meanwhile(daemon->SocketPath());
    EXPECT_FALSE(meanwhile.Open());
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

TEST_F(DaemonTest, AStalledClientDoesNotHoldUpTheOthers) {
    DaemonConnection stalled(daemon->SocketPath());
    // Three bytes do not make up a header, so the daemon has to wait for more here while it serves
    // the next client in full.
    ASSERT_TRUE(stalled.Send(Bytes{0x4C, 0x4D, 0x4E}));
    DaemonConnection client(daemon->SocketPath());
    ASSERT_TRUE(client.Open());
    EXPECT_EQ(24u, client.Command(CommandBytes(3)).size());
    EXPECT_TRUE(client.Close());
}

// One malformed frame; the text only names the case when it fails.
struct BadFrame {
    const char* what;
    Bytes frame;
};

// Appends zero bytes. The size must equal the length given in the header, so that the frame is
// wrong only in the way its case names.
Bytes WithPayload(Bytes header, std::size_t size) {
    header.resize(header.size() + size, 0);
    return header;
}

class DaemonBadFrameTest : public DaemonTest, public ::testing::WithParamInterface<BadFrame> {};

TEST_P(DaemonBadFrameTest, EndsTheConnectionAndFreesItsHandle) {
    DaemonConnection client(daemon->SocketPath());
    // The handle is opened first so that there is one to free. TearDown then checks that ending
    // the connection freed it.
    ASSERT_TRUE(client.Open());
    ASSERT_TRUE(client.Send(GetParam().frame));
    EXPECT_TRUE(client.EndedByDaemon()) << GetParam().what;
}

// The header takes type, control code, payload length and, in the first case, a magic. A control
// payload starts with a 4-byte output size, so 3 bytes are too few and 4 + 65,601 is one over the
// input bound. The oversized controls send a header alone: the daemon must end the connection on
// the stated length without waiting for the payload.
INSTANTIATE_TEST_SUITE_P(
    Frames, DaemonBadFrameTest,
    ::testing::Values(
        BadFrame{"bad magic", DaemonConnection::Header(3, 0, 0, 0x4C4D4E45)},
        BadFrame{"type 0", DaemonConnection::Header(0, 0, 0)},
        BadFrame{"type 4", DaemonConnection::Header(4, 0, 0)},
        BadFrame{"a reply's type", DaemonConnection::Header(0x83, 0, 0)},
        BadFrame{"a name of 256 bytes", WithPayload(DaemonConnection::Header(1, 0, 256), 256)},
        BadFrame{"control without its output size",
                 WithPayload(DaemonConnection::Header(2, kWrite, 3), 3)},
        BadFrame{"control input over 65,600", DaemonConnection::Header(2, kWrite, 4 + 65601)},
        BadFrame{"a payload of 4 GiB", DaemonConnection::Header(2, kWrite, 0xFFFFFFFF)},
        BadFrame{"output size over 65,540", DaemonConnection::ControlFrame(0x222010, 65541, {})},
        BadFrame{"close with a payload", WithPayload(DaemonConnection::Header(3, 0, 1), 1)}));

// The accepting side of the limits in the table above: 65,540 bytes of output and 65,600 of input
// pass, where one more ends the connection.
TEST_F(DaemonTest, TakesFramesAtTheirBounds) {
    DaemonConnection client(daemon->SocketPath());
    ASSERT_TRUE(client.Open());
    std::optional<DaemonReply> reply =
        client.Exchange(DaemonConnection::ControlFrame(kWrite, 65540, Bytes(65600, 0)));
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->success) << "the camera answers any bytes";
    // A write returns no data, however large an output the request allows. The reply has to be
    // read separately.
    EXPECT_TRUE(reply->payload.empty());
    std::optional<Bytes> read = client.Control(0x222010, 65540, {});
    ASSERT_TRUE(read);
    // Zero bytes are no valid command, yet they get a short reply, with a result word other than
    // 0.
    EXPECT_EQ(12u, read->size());
    EXPECT_NE(0, ResultWordOf(*read));
    EXPECT_TRUE(client.Close());
    DaemonConnection named(daemon->SocketPath());
    EXPECT_FALSE(named.Open(std::string(255, 'L')));
}

// Sets the byte of the frame's header that asks for the reply along with the write. It works on
// its own copy, and the frame must hold at least 7 bytes.
Bytes AskingLookAhead(Bytes frame) {
    frame[6] = 1;
    return frame;
}

TEST_F(DaemonTest, AWriteThatAsksForItCarriesTheStateAndTheReply) {
    DaemonConnection client(daemon->SocketPath());
    ASSERT_TRUE(client.Open());
    const Bytes usual = client.Command(CommandBytes(3));
    ASSERT_EQ(24u, usual.size());
    std::optional<DaemonReply> reply = client.Exchange(
        AskingLookAhead(DaemonConnection::ControlFrame(kWrite, 0, CommandBytes(3))));
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->success);
    EXPECT_TRUE(reply->lookAhead);
    // The 8 bytes of state come first, the last of them giving the length of the waiting reply,
    // then the 24 bytes themselves: 32 in all.
    Bytes expected = {3, 0, 0, 0, 0, 0, 0, 24};
    expected.insert(expected.end(), usual.begin(), usual.end());
    EXPECT_EQ(expected, reply->payload);
    // Against the state carried above, the first byte has gone from 3 to 1 and the length from 24
    // to 0. A failed request gives no value and fails the comparison too.
    EXPECT_EQ(Bytes({1, 0, 0, 0, 0, 0, 0, 0}), client.Control(0x222008, 8, {1, 0, 0, 0, 0, 0}))
        << "the reply is delivered: none waits any more";
    // Not for a request with an output, nor for one that fails.
    reply = client.Exchange(
        AskingLookAhead(DaemonConnection::ControlFrame(kWrite, 8, CommandBytes(3))));
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->lookAhead);
    EXPECT_TRUE(reply->payload.empty());
    // The reply was not carried along, so it must still be waiting. This read also empties the
    // queue for the failing request below.
    EXPECT_EQ(24u, client.Control(0x222010, 24, {}).value_or(Bytes{}).size());
    reply = client.Exchange(AskingLookAhead(DaemonConnection::ControlFrame(0x222010, 0, {})));
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->success) << "nothing waits to be read";
    EXPECT_FALSE(reply->lookAhead);
    EXPECT_TRUE(client.Close());
}

// Daemons of their own: what happens at start and at the end.
TEST(LumenodTest, SocketIsTheOwnersOnlyAndGoesAtSigterm) {
    LumenodProcess daemon;
    ASSERT_TRUE(daemon.Ready());
    struct stat socket;
    ASSERT_EQ(0, ::stat(daemon.SocketPath().c_str(), &socket));
    EXPECT_TRUE(S_ISSOCK(socket.st_mode));
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(0600u, socket.st_mode & 0777);
    DaemonConnection holder(daemon.SocketPath());
    ASSERT_TRUE(holder.Open());
    // The daemon must end with exit code 0 even while a client holds the handle.
    EXPECT_EQ(0, daemon.Stop(SIGTERM));
    EXPECT_NE(0, ::access(daemon.SocketPath().c_str(), F_OK));
    EXPECT_TRUE(holder.EndedByDaemon());
}

TEST(LumenodTest, SigintStopsItCleanly) {
    LumenodProcess daemon;
    ASSERT_TRUE(daemon.Ready());
    EXPECT_EQ(0, daemon.Stop(SIGINT));
    EXPECT_NE(0, ::access(daemon.SocketPath().c_str(), F_OK));
}

TEST(LumenodTest, ReplacesAStaleSocketAndRefusesAnotherFile) {
    LumenodProcess first;
    ASSERT_TRUE(first.Ready());
    const std::string path = first.Folder() + "/stale.sock";
    {
        // Binding creates the socket's file and closing the descriptor does not remove it, which
        // is what a daemon that died leaves behind.
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
        ::close(fd);  // the file stays, nobody listens
    }
    LumenodProcess stale({"--socket", path});
    EXPECT_TRUE(stale.Ready());
    EXPECT_EQ(0, stale.Stop(SIGTERM));

    EXPECT_EQ(1, LumenodProcess::Run({"--socket", first.SocketPath()})) << "a live daemon";
    // The refused start must not have removed or replaced the live daemon's socket, so a new
    // client still gets through.
    DaemonConnection still(first.SocketPath());
    EXPECT_TRUE(still.Open());

    const std::string plain = first.Folder() + "/plain";
    std::ofstream(plain) << "not a socket";
    EXPECT_EQ(1, LumenodProcess::Run({"--socket", plain}));
    std::ifstream kept(plain);
    // Only the first word is read. A file removed or emptied by the daemon would give an empty
    // string here.
    EXPECT_EQ("not", [&] {
        std::string word;
        kept >> word;
        return word;
    }());
}

TEST(LumenodTest, AtItsBoundTheIdlestConnectionMakesRoom) {
    LumenodProcess daemon({"--max-connections", "3", "--open-wait", "0"});
    ASSERT_TRUE(daemon.Ready());
    DaemonConnection holder(daemon.SocketPath());
    ASSERT_TRUE(holder.Open());
    DaemonConnection idle(daemon.SocketPath());
    // Even a refused open counts as a request. It dates this connection before the active one, so
    // it is the idlest when the fourth connection exceeds the bound of 3.
    EXPECT_FALSE(idle.Open()) << "served, and refused the held handle";
    DaemonConnection active(daemon.SocketPath());
    EXPECT_FALSE(active.Open());
    // A new host pushes out the connection whose last request is the oldest, never the
    // holder's, however long ago the holder spoke.
    DaemonConnection newcomer(daemon.SocketPath());
    EXPECT_FALSE(newcomer.Open()) << "served";
    EXPECT_TRUE(idle.EndedByDaemon());
    EXPECT_FALSE(active.Open()) << "still served";
    EXPECT_EQ(24u, holder.Command(CommandBytes(3)).size());
    EXPECT_TRUE(holder.Close());
    // The newcomer got its place for good: the same connection takes the handle once the holder
    // has closed it.
    EXPECT_TRUE(newcomer.Open());
}

struct CommandLine {
    std::vector<std::string> arguments;
    int exitCode;
};

// Without it GoogleTest prints the case as raw bytes, its padding included.
void PrintTo(const CommandLine& line, std::ostream* out) {
    // Cuts the 200-character path to 24 so that the case's name stays readable. GoogleTest finds
    // this function because it stands in the namespace of its type.
    for (const std::string& argument : line.arguments) {
        *out << argument.substr(0, 24) << ' ';
    }
    *out << "-> " << line.exitCode;
}

class LumenodCommandLineTest : public ::testing::TestWithParam<CommandLine> {};

TEST_P(LumenodCommandLineTest, RefusesWhatItCannotUse) {
    EXPECT_EQ(GetParam().exitCode, LumenodProcess::Run(GetParam().arguments));
}

// Exit code 2 goes with options that are unknown, lack a value or have one that is refused, such
// as 3601 for the handle timeout. Code 1 goes with well-formed options whose target fails at
// start: a 200-character path does not fit a Unix socket address, /dev/zero never ends and
// /dev/null is empty.
INSTANTIATE_TEST_SUITE_P(
    Arguments, LumenodCommandLineTest,
    ::testing::Values(CommandLine{{"--help"}, 0}, CommandLine{{"--frobnicate"}, 2},
                      CommandLine{{"--socket"}, 2}, CommandLine{{"--max-connections", "0"}, 2},
                      CommandLine{{"--socket", "/tmp/x.sock", "--faults", "66:nonsense"}, 1},
                      CommandLine{{"--socket", "/tmp/x.sock", "--profile", "/nonexistent/p"}, 1},
                      CommandLine{{"--socket", "/tmp/x.sock", "--store", "/nonexistent/dir"}, 1},
                      CommandLine{{"--socket", std::string(200, 'x')}, 1},
                      CommandLine{{"--handle-timeout", "0"}, 2},
                      CommandLine{{"--handle-timeout", "3601"}, 2},
                      CommandLine{{"--open-wait", "-1"}, 2},
                      CommandLine{{"--open-wait", "soon"}, 2},
                      CommandLine{{"--allow-group", "no-such-group-here"}, 2},
                      CommandLine{{"--socket", "/tmp/x.sock", "--profile", "/tmp"}, 1},
                      CommandLine{{"--socket", "/tmp/x.sock", "--profile", "/dev/zero"}, 1},
                      CommandLine{{"--socket", "/tmp/x.sock", "--profile", "/dev/null"}, 1}));

}  // namespace
}  // namespace lumeno::testing
