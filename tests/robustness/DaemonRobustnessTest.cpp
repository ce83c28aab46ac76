// lumenod against clients that misbehave: each case ends with the daemon still running and a
// well-behaved client served as if nothing had happened, so no client can take it down or
// keep the camera from the others.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <vector>

#include "DaemonConnection.h"
#include "LumenodProcess.h"

namespace lumeno::testing {
namespace {

constexpr std::uint32_t kWrite = 0x22200C;
constexpr std::uint32_t kReplyState = 0x222008;
// The header-only status command, and the first bytes of its reply: length 20, version 1,
// command 3, result 0.
const Bytes kStatusCommand = {0, 0, 0, 8, 1, 0, 0, 0, 0, 3, 0, 0};
const Bytes kStatusReplyHeader = {0, 0, 0, 20, 1, 0, 0, 0, 0, 3, 0, 0};

class DaemonRobustnessTest : public ::testing::Test {
  protected:
    // Opens are refused at once, so that a burst of them is answered without waiting.
    LumenodProcess daemon{{"--open-wait", "0"}};

    void SetUp() override { ASSERT_TRUE(daemon.Ready()); }

    bool Running() const { return ::kill(daemon.Pid(), 0) == 0; }

    // A client that opens, sends the status command, reads its reply and closes.
    void ExpectServed() {
        ASSERT_TRUE(Running());
        DaemonConnection client(daemon.SocketPath());
        ASSERT_TRUE(client.Open());
        const Bytes reply = client.Command(kStatusCommand);
        ASSERT_GE(reply.size(), kStatusReplyHeader.size());
        EXPECT_EQ(kStatusReplyHeader, Bytes(reply.begin(), reply.begin() + 12));
        EXPECT_TRUE(client.Close());
    }

    // Runs `client` in a child process that is killed at the point the client reaches.
    void KilledClient(const std::function<void(DaemonConnection&)>& client) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            DaemonConnection connection(daemon.SocketPath());
            client(connection);
            ::raise(SIGKILL);
        }
        int status = 0;
        ASSERT_EQ(child, ::waitpid(child, &status, 0));
        EXPECT_TRUE(WIFSIGNALED(status));
    }

    void Stop() { EXPECT_EQ(0, daemon.Stop(SIGTERM)); }
};

TEST_F(DaemonRobustnessTest, ClientsKilledMidExchangeReleaseTheHandle) {
    // After the open; after a command whose reply nobody reads; halfway through a frame's
    // header; halfway through a command's payload.
    const std::vector<std::function<void(DaemonConnection&)>> clients = {
        [](DaemonConnection& c) { c.Open(); },
        [](DaemonConnection& c) {
            c.Open();
            c.Control(kWrite, 0, kStatusCommand);
        },
        [](DaemonConnection& c) {
            c.Open();
            const Bytes frame = DaemonConnection::ControlFrame(kWrite, 0, kStatusCommand);
            c.Send(Bytes(frame.begin(), frame.begin() + 7));
        },
        [](DaemonConnection& c) {
            c.Open();
            const Bytes frame = DaemonConnection::ControlFrame(kWrite, 0, kStatusCommand);
            c.Send(Bytes(frame.begin(), frame.end() - 5));
        },
    };
    for (const auto& client : clients) {
        KilledClient(client);
        ExpectServed();
    }
    Stop();
}

TEST_F(DaemonRobustnessTest, MalformedAndOversizedFramesEndOnlyTheirConnection) {
    using C = DaemonConnection;
    const Bytes frames[] = {
        C::Header(1, 0, 10, 0x4C4D4E45),                          // bad magic
        C::Header(9, 0, 0),                                       // unknown type
        C::Header(0x81, 0, 0),                                    // a reply sent as a request
        C::Header(1, 0, 256),                                     // device name beyond 255 bytes
        C::Header(2, kWrite, 3),                                  // control without its output size
        C::Header(2, kWrite, 4 + 65601),                          // control input beyond its bound
        C::Header(2, kWrite, 0xFFFFFFFF),                         // a size that wraps
        C::Header(3, 0, 1),                                       // close with a payload
        C::ControlFrame(kReplyState, 65541, {1, 0, 0, 0, 0, 0}),  // output beyond its bound
    };
    for (const Bytes& frame : frames) {
        DaemonConnection client(daemon.SocketPath());
        ASSERT_TRUE(client.Open());
        client.Send(frame);
        EXPECT_TRUE(client.EndedByDaemon());
        ExpectServed();
    }
    Stop();
}

TEST_F(DaemonRobustnessTest, ABurstOfConnectionsNeverSharesTheHandle) {
    std::vector<std::unique_ptr<DaemonConnection>> burst;
    for (int i = 0; i < 64; ++i) {
        burst.push_back(std::make_unique<DaemonConnection>(daemon.SocketPath()));
    }
    // Of every connection the daemon kept, exactly one gets the handle.
    int opened = 0;
    for (auto& connection : burst) {
        if (connection->Open()) {
            ++opened;
        }
    }
    EXPECT_EQ(1, opened);
    burst.clear();
    ExpectServed();

    // Two clients in turn: the second is refused while the first holds the handle, and
    // served once it has closed.
    DaemonConnection first(daemon.SocketPath());
    DaemonConnection second(daemon.SocketPath());
    ASSERT_TRUE(first.Open());
    EXPECT_FALSE(second.Open());
    EXPECT_FALSE(first.Command(kStatusCommand).empty());
    ASSERT_TRUE(first.Close());
    EXPECT_TRUE(second.Open());
    EXPECT_TRUE(second.Close());
    Stop();
}

}  // namespace
}  // namespace lumeno::testing
