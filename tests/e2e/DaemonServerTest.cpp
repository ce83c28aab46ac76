// The daemon's server on a thread of the test, its limits measured on a clock the test moves:
// a stalled holder loses the handle, opens wait their turn in order, and a wait runs out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "CommandBytes.h"
#include "DaemonConnection.h"
#include "OneProcessor.h"
#include "driver/DaemonServer.h"

namespace lumeno::testing {
namespace {

using Milliseconds = DaemonServer::Milliseconds;

// Runs a DaemonServer over its own camera on a second thread, listening in a temporary folder of
// its own, so that a test can connect as any number of clients and move the time limits by hand.
class ServedCamera {
  public:
    explicit ServedCamera(DaemonServer::Options options) {
        // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to
        // a literal.
        char folder[] = "/tmp/lumenod-server-test-XXXXXX";
        EXPECT_NE(nullptr, ::mkdtemp(folder));
        folder_ = folder;
        options.clock = [this] { return Milliseconds(now_.load()); };
        server_.emplace(device_, folder_ + "/lumenod.sock", std::move(options));
        std::string error;
        // Listening starts before the thread does, so a test can connect as soon as the
        // constructor returns.
        EXPECT_TRUE(server_->Listen(&error)) << error;
        EXPECT_EQ(0, ::pipe(stop_));
        thread_ = std::thread([this] { server_->Run(stop_[0]); });
    }
    // The order matters: the byte makes Run return, join waits for that, and only then do the
    // server, the pipe and the folder go. Released earlier, they would vanish under the running
    // thread.
    ~ServedCamera() {
        const char stop = 1;
        EXPECT_EQ(1, ::write(stop_[1], &stop, 1));
        thread_.join();
        server_.reset();
        ::close(stop_[0]);
        ::close(stop_[1]);
        std::filesystem::remove_all(folder_);
    }

    std::string SocketPath() const { return folder_ + "/lumenod.sock"; }
    std::size_t FramesServed() const { return server_->FramesServed(); }
    // Moves the server's clock; the server looks at it when a client next wakes it.
    void Advance(std::int64_t milliseconds) { now_ += milliseconds; }

  private:
    // The declaration order must stay: device_ is built from camera_, and server_ is given
    // device_.
    VirtualCamera camera_{CameraProfile::Default(), VirtualCamera::DefaultStore(),
                          [] { return std::int64_t{1084797296}; }};
    CameraDevice device_{camera_};
    // Moved by the test's thread and read through options.clock by the server, hence atomic.
    std::atomic<std::int64_t> now_{1000};
    std::string folder_;
    std::optional<DaemonServer> server_;
    int stop_[2] = {-1, -1};
    std::thread thread_;
};

// Both in milliseconds: how long a holder may go without a request, and how long an open may
// queue. With an open wait of 0, an open is refused at once while another connection holds the
// handle.
DaemonServer::Options Limits(std::int64_t handleTimeout, std::int64_t openWait) {
    DaemonServer::Options options;
    options.handleTimeout = Milliseconds(handleTimeout);
    options.openWait = Milliseconds(openWait);
    return options;
}

// Whether the open a connection sent earlier has now been answered with the handle.
bool Granted(DaemonConnection& connection) {
    const std::optional<DaemonReply> reply = connection.Receive();
    return reply && reply->type == 0x81 && reply->success;
}

// The handle limit must be exceeded, not just reached: at 3000 ms the holder keeps the handle. Its
// command then restarts the count, so the second advance makes 3001 ms since the last request,
// though 6001 since the open.
TEST(DaemonServerTest, AHandleHeldWithoutRequestsIsTakenBack) {
    ServedCamera served(Limits(3000, 0));
    DaemonConnection stalled(served.SocketPath());
    ASSERT_TRUE(stalled.Open());
    served.Advance(3000);
    DaemonConnection other(served.SocketPath());
    EXPECT_FALSE(other.Open()) << "3000 ms is not yet too long";
    // Command returns nothing when any of its three requests fails, so the 24 bytes show that the
    // write, the state and the read were all served.
    EXPECT_EQ(24u, stalled.Command(CommandBytes(3)).size()) << "a request renews the hold";
    served.Advance(3001);
    // This request also wakes the server to look at its clock. With no open wait, the expired
    // handle has to be taken back before the open is decided, or the open would be refused.
    EXPECT_TRUE(other.Open());
    EXPECT_TRUE(stalled.EndedByDaemon());
    EXPECT_EQ(24u, other.Command(CommandBytes(3)).size());
    EXPECT_TRUE(other.Close());
}

// Byte 7 tells each side where the other sent from, so that neither looks for a frame while
// it holds the processor the other needs to send it; whatever a host puts there is only a hint.
TEST(DaemonServerTest, RepliesNameTheProcessorTheyAreSentFrom) {
    // Pinning comes before the server is built because a new thread inherits its creator's
    // processor affinity; only then is the processor expected in byte 7 known.
    tesselo::testing::OneProcessor pinned;
    ASSERT_TRUE(pinned.Pinned());
    ServedCamera served(Limits(3000, 0));  // its loop's thread on this processor too
    DaemonConnection connection(served.SocketPath());
    for (std::uint8_t hint : {0, 1, 0xFF}) {
        Bytes open = DaemonConnection::OpenFrame();
        open[7] = hint;
        const std::optional<DaemonReply> opened = connection.Exchange(open);
        ASSERT_TRUE(opened && opened->success) << "with a hint of " << int{hint};
        EXPECT_EQ(pinned.Mark(), opened->processor);
        // Each round must give the handle back, since a second open on the connection that holds
        // it is refused.
        const std::optional<DaemonReply> closed =
            connection.Exchange(DaemonConnection::CloseFrame());
        ASSERT_TRUE(closed && closed->success);
        EXPECT_EQ(pinned.Mark(), closed->processor);
    }
}

// The clock stands still throughout, so neither a hold nor a wait can run out and only the order
// of arrival decides.
TEST(DaemonServerTest, OpensWaitTheirTurnFirstComeFirstServed) {
    ServedCamera served(Limits(60000, 8000));
    DaemonConnection holder(served.SocketPath());
    DaemonConnection second(served.SocketPath());
    DaemonConnection third(served.SocketPath());
    ASSERT_TRUE(holder.Open());
    // Sent without reading the answer, which comes only when the handle is free; an Exchange here
    // would block until the receive limit.
    ASSERT_TRUE(second.Send(DaemonConnection::OpenFrame()));
    ASSERT_TRUE(third.Send(DaemonConnection::OpenFrame()));
    // The holder's exchange is served after both opens were seen, so both wait in order.
    EXPECT_EQ(24u, holder.Command(CommandBytes(3)).size());
    EXPECT_FALSE(holder.Open()) << "a second open on one connection is refused at once";
    ASSERT_TRUE(holder.Close());
    EXPECT_TRUE(Granted(second));
    EXPECT_EQ(24u, second.Command(CommandBytes(3)).size());
    // The former holder asks again while the second connection has the handle and the third still
    // waits, so it must be granted last.
    EXPECT_TRUE(holder.Send(DaemonConnection::OpenFrame())) << "behind the third";
    EXPECT_TRUE(second.Close());
    EXPECT_TRUE(Granted(third));
    EXPECT_TRUE(third.Close());
    EXPECT_TRUE(Granted(holder));
    EXPECT_TRUE(holder.Close());
}

TEST(DaemonServerTest, AWaitThatRunsOutIsRefused) {
    ServedCamera served(Limits(60000, 8000));
    DaemonConnection holder(served.SocketPath());
    DaemonConnection waiter(served.SocketPath());
    ASSERT_TRUE(holder.Open());
    ASSERT_TRUE(waiter.Send(DaemonConnection::OpenFrame()));
    EXPECT_EQ(24u, holder.Command(CommandBytes(3)).size());
    served.Advance(8000);
    // Moving the clock does not wake the server; a new connection does. Unlike the handle limit,
    // the wait is over as soon as its 8000 ms are reached.
    DaemonConnection wake(served.SocketPath());
    std::optional<DaemonReply> refused = waiter.Receive();
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->success);
    EXPECT_EQ(24u, holder.Command(CommandBytes(3)).size()) << "the holder keeps the handle";
    EXPECT_TRUE(holder.Close());
    EXPECT_TRUE(waiter.Open()) << "the connection is still served";
    EXPECT_TRUE(waiter.Close());
}

// If the entry of the vanished client stayed at the head of the queue, the handle would go to it
// and the grant for `next` would not arrive.
TEST(DaemonServerTest, AWaiterThatHangsUpLeavesTheQueue) {
    ServedCamera served(Limits(60000, 8000));
    DaemonConnection holder(served.SocketPath());
    DaemonConnection next(served.SocketPath());
    ASSERT_TRUE(holder.Open());
    {
        DaemonConnection gone(served.SocketPath());
        ASSERT_TRUE(gone.Send(DaemonConnection::OpenFrame()));
        // An answered exchange shows that the server has been through its loop, so the open is
        // queued before the connection hangs up at the end of this block.
        EXPECT_EQ(24u, holder.Command(CommandBytes(3)).size());
    }
    ASSERT_TRUE(next.Send(DaemonConnection::OpenFrame()));
    EXPECT_EQ(24u, holder.Command(CommandBytes(3)).size());
    ASSERT_TRUE(holder.Close());
    EXPECT_TRUE(Granted(next));
}

constexpr std::uint32_t kWrite = 0x22200C;
const Bytes kStateRequest = {1, 0, 0, 0, 0, 0};
// The state block when there is nothing to read: it begins with 1, not the 3 that Command looks
// for, and its length word is zero.
const Bytes kNoReplyWaits = {1, 0, 0, 0, 0, 0, 0, 0};

// `other` opens while `first` holds the device ahead; `first`'s next request is told that
// the hold was taken back, and nothing of it is done.
void TakeBack(DaemonConnection& first, DaemonConnection& other) {
    // Needs `first` to have the handle; leaves `other` with it and `first` with none, its one
    // notice used up. A failed ASSERT here ends only this helper, not the test that called it.
    ASSERT_TRUE(first.CloseHoldingAhead());
    EXPECT_TRUE(other.Open()) << "at once, though opens may wait";
    std::optional<DaemonReply> told =
        first.Exchange(DaemonConnection::ControlFrame(kWrite, 0, CommandBytes(3)));
    ASSERT_TRUE(told);
    EXPECT_EQ(2, told->status) << "taken back";
    EXPECT_TRUE(told->payload.empty());
    // Had the write reached the camera, its reply would be waiting and the state would differ from
    // kNoReplyWaits.
    EXPECT_EQ(kNoReplyWaits, other.Control(0x222008, 8, kStateRequest)) << "nothing was done";
}

// The two connections swap roles halfway: first the open from `other` takes back an existing hold,
// then an open from `first` is already waiting when `other` closes, so that hold is lost at the
// close itself.
TEST(DaemonServerTest, AHoldAheadIsUsedWithoutAnOpenAndGivesWayToAnyOpen) {
    ServedCamera served(Limits(3000, 8000));
    DaemonConnection first(served.SocketPath());
    ASSERT_TRUE(first.Open());
    ASSERT_TRUE(first.CloseHoldingAhead());
    const std::size_t framesBefore = served.FramesServed();
    EXPECT_EQ(24u, first.Command(CommandBytes(3)).size()) << "the hold ahead is the handle";
    EXPECT_EQ(framesBefore + 3, served.FramesServed()) << "a write, a state, a read: no open";
    DaemonConnection other(served.SocketPath());
    // The command above claimed the hold, so `first` has the handle again, as TakeBack requires
    // for its close.
    TakeBack(first, other);
    EXPECT_FALSE(first.Control(0x222008, 8, kStateRequest)) << "told once, then refused";
    ASSERT_TRUE(first.Send(DaemonConnection::OpenFrame())) << "an ordinary open: it waits";
    // A close that asks is always answered as held ahead, so that the host need not wait for
    // the answer; while an open waits, the hold is taken back at once, and the next request
    // says so.
    EXPECT_TRUE(other.CloseHoldingAhead());
    EXPECT_TRUE(Granted(first)) << "the waiting open first";
    EXPECT_EQ(24u, first.Command(CommandBytes(3)).size());
    std::optional<DaemonReply> told =
        other.Exchange(DaemonConnection::ControlFrame(kWrite, 0, CommandBytes(3)));
    ASSERT_TRUE(told);
    EXPECT_EQ(2, told->status) << "taken back at the close";
    EXPECT_TRUE(first.Close());
}

// A write whose byte 6 is 3: its reply carries the look-ahead, and its handle is closed and held
// ahead as a close frame's would be.
std::optional<DaemonReply> WriteAndClose(DaemonConnection& connection) {
    Bytes frame = DaemonConnection::ControlFrame(kWrite, 0, CommandBytes(3));
    frame[6] = 3;
    return connection.Exchange(frame);
}

TEST(DaemonServerTest, AWriteThatAsksIsClosedAfterItsLookAheadAndHeldAhead) {
    ServedCamera served(Limits(3000, 8000));
    DaemonConnection first(served.SocketPath());
    ASSERT_TRUE(first.Open());
    std::optional<DaemonReply> reply = WriteAndClose(first);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->success);
    EXPECT_TRUE(reply->closedAhead);
    EXPECT_EQ(8u + 24u, reply->payload.size()) << "the state block, then the reply";
    // Twenty times the handle limit of 3000 ms; the connection made next gets the server to look
    // at the clock.
    served.Advance(60000);
    DaemonConnection wake(served.SocketPath());
    const std::size_t framesBefore = served.FramesServed();
    reply = WriteAndClose(first);
    ASSERT_TRUE(reply) << "a hold ahead has no time limit";
    EXPECT_TRUE(reply->closedAhead) << "the hold ahead is the handle: no open, no close";
    // A single frame covers the whole round: the hold stands in for the open, the look-ahead for
    // the state and read requests, and byte 6 for the close.
    EXPECT_EQ(framesBefore + 1, served.FramesServed());

    // While an open waits, the close takes the hold back at once, as a close frame's does.
    DaemonConnection other(served.SocketPath());
    EXPECT_TRUE(other.Open()) << "the hold ahead gives way at once";
    // Must be sent before the write from `other`: with no open waiting, the close would leave the
    // hold in place and there would be no grant to receive.
    ASSERT_TRUE(first.Send(DaemonConnection::OpenFrame()));
    reply = WriteAndClose(other);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->closedAhead);
    EXPECT_TRUE(Granted(first)) << "the waiting open first";
    std::optional<DaemonReply> told = WriteAndClose(other);
    ASSERT_TRUE(told);
    EXPECT_EQ(2, told->status) << "taken back at the close";
    EXPECT_TRUE(first.Close());
}

// The handle limit of 60000 ms keeps `other` from losing the handle, so the 8000 ms advance can
// end only the wait.
TEST(DaemonServerTest, AnOpenAfterATakeBackWaitsNoLongerThanAnyOpen) {
    ServedCamera served(Limits(60000, 8000));
    DaemonConnection first(served.SocketPath());
    DaemonConnection other(served.SocketPath());
    ASSERT_TRUE(first.Open());
    TakeBack(first, other);
    ASSERT_TRUE(first.Send(DaemonConnection::OpenFrame()));
    // Makes sure the open from `first` is queued before the clock moves; seen later, its wait
    // would start at the advanced time and not run out.
    EXPECT_EQ(24u, other.Command(CommandBytes(3)).size());
    served.Advance(8000);
    DaemonConnection wake(served.SocketPath());
    std::optional<DaemonReply> refused = first.Receive();
    ASSERT_TRUE(refused);
    // Status 0 is a plain refusal. The notice of status 2 was already given in TakeBack and must
    // not come again.
    EXPECT_EQ(0, refused->status);
    EXPECT_TRUE(other.Close());
}

TEST(DaemonServerTest, AHoldAheadHasNoTimeLimitUntilARequestClaimsIt) {
    ServedCamera served(Limits(3000, 0));
    DaemonConnection holder(served.SocketPath());
    ASSERT_TRUE(holder.Open());
    ASSERT_TRUE(holder.CloseHoldingAhead());
    served.Advance(60000);
    // The claim starts the count afresh: the 60000 ms spent held ahead do not matter, but 3001 ms
    // after this command the limit is exceeded.
    EXPECT_EQ(24u, holder.Command(CommandBytes(3)).size()) << "still held, now claimed";
    served.Advance(3001);
    DaemonConnection other(served.SocketPath());
    EXPECT_TRUE(other.Open()) << "a claimed hold is timed as any";
    EXPECT_TRUE(holder.EndedByDaemon());
    EXPECT_TRUE(other.Close());
}

// With room for two connections, the third forces one out, and it must be the idle one although it
// holds the device ahead.
TEST(DaemonServerTest, AHoldAheadIsNoReasonToKeepAnIdleConnection) {
    DaemonServer::Options options = Limits(3000, 8000);
    options.maxConnections = 2;
    ServedCamera served(options);
    DaemonConnection idle(served.SocketPath());
    ASSERT_TRUE(idle.Open());
    ASSERT_TRUE(idle.CloseHoldingAhead());
    // Makes the last request from `idle` older than the one `second` is about to send.
    served.Advance(10);
    DaemonConnection second(served.SocketPath());
    // A name the server refuses still counts as a request, so `second` is the more recently used
    // connection without taking the handle.
    EXPECT_FALSE(second.Open("\\\\.\\OTHER")) << "served";
    DaemonConnection newcomer(served.SocketPath());
    EXPECT_TRUE(newcomer.Open());
    EXPECT_TRUE(idle.EndedByDaemon());
    EXPECT_TRUE(newcomer.Close());
}

TEST(DaemonServerTest, AProbesCloseReleasesTheHoldAheadAndAPlainCloseAsksNone) {
    ServedCamera served(Limits(3000, 0));
    DaemonConnection prober(served.SocketPath());
    ASSERT_TRUE(prober.Open());
    ASSERT_TRUE(prober.CloseHoldingAhead());
    // Exchanged by hand because Close() would hide byte 6, which has to show that nothing is held.
    std::optional<DaemonReply> closed = prober.Exchange(DaemonConnection::CloseFrame());
    ASSERT_TRUE(closed);
    EXPECT_TRUE(closed->success);
    EXPECT_FALSE(closed->lookAhead) << "not asked, not held";
    EXPECT_FALSE(prober.Control(0x222008, 8, kStateRequest)) << "no handle: refused, not told";
    DaemonConnection other(served.SocketPath());
    EXPECT_TRUE(other.Open());
    EXPECT_TRUE(other.Close());
}

}  // namespace
}  // namespace lumeno::testing
