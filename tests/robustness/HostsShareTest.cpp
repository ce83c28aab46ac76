// Several hosts on one lumenod, as several terminals use it: they take turns with the camera,
// and no host that stalls, idles or runs the daemon out of descriptors keeps the others out.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "CommandBytes.h"
#include "DaemonConnection.h"
#include "HostProcess.h"
#include "LumenodProcess.h"

namespace lumeno::testing {
namespace {

std::vector<std::string> HostEnvironment(const LumenodProcess& daemon) {
    return {"LUMENO_DEVICE=" + daemon.SocketPath(), "TESSELO_FAST_CLOCK=1"};
}

Finished Tesselo(const LumenodProcess& daemon, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {TESSELO_PATH, "--device", "-q"});
    return HostProcess::Run(arguments, HostEnvironment(daemon));
}

TEST(HostsShareTest, DownloadsBesideAListingLoopAllSucceed) {
    LumenodProcess daemon;
    ASSERT_TRUE(daemon.Ready());
    HostProcess listing({"sh", "-c",
                         "i=0; while [ $i -lt 40 ]; do \"$0\" --device -q ls >/dev/null || exit "
                         "1; i=$((i+1)); done",
                         TESSELO_PATH},
                        HostEnvironment(daemon));
    for (int round = 0; round < 3; ++round) {
        const std::string folder = daemon.Folder() + "/got" + std::to_string(round);
        std::filesystem::create_directory(folder);
        const Finished got = Tesselo(daemon, {"get", "--all", "-o", folder});
        EXPECT_EQ(0, got.exitCode) << got.output;
    }
    const Finished listed = listing.Wait();
    EXPECT_EQ(0, listed.exitCode) << listed.output;
}

// Command 71: one piece of an upload of `name` into the folder MISC/.
Bytes UploadPiece(std::string_view name, std::uint32_t offset, std::uint32_t piece,
                  std::uint32_t total) {
    const Bytes header = CommandBytes(71);
    Bytes command(80 + piece, 0x5A);
    std::fill(command.begin(), command.begin() + 80, std::uint8_t{0});
    std::copy(header.begin(), header.end(), command.begin());
    WriteBE32(command.data(), 0, static_cast<std::uint32_t>(command.size() - 4));
    WriteBE32(command.data(), 12, 1);
    const std::string_view folder = "MISC/";
    std::copy(folder.begin(), folder.end(), command.begin() + 16);
    std::copy(name.begin(), name.end(), command.begin() + 48);
    WriteBE32(command.data(), 64, 0);
    WriteBE32(command.data(), 68, offset);
    WriteBE32(command.data(), 72, piece);
    WriteBE32(command.data(), 76, total);
    return command;
}

// One exchange with the handle, as a host makes it: the reply's result word.
std::uint16_t Exchange(const LumenodProcess& daemon, const Bytes& command) {
    DaemonConnection host(daemon.SocketPath());
    EXPECT_TRUE(host.Open());
    const std::uint16_t result = ResultWordOf(host.Command(command));
    EXPECT_TRUE(host.Close());
    return result;
}

TEST(HostsShareTest, ASecondUploadBetweenThePiecesOfAFirstFailsTheFirstCleanly) {
    // The camera has one upload in progress: a second one started between the pieces of the
    // first takes its place, and the first's next piece is refused (13), not mixed in.
    LumenodProcess daemon;
    ASSERT_TRUE(daemon.Ready());
    EXPECT_EQ(0, Exchange(daemon, UploadPiece("FIRST.DAT", 0, 100, 200)));
    EXPECT_EQ(0, Exchange(daemon, UploadPiece("SECOND.DAT", 0, 100, 200)));
    EXPECT_EQ(13, Exchange(daemon, UploadPiece("FIRST.DAT", 100, 100, 200)));
    EXPECT_EQ(0, Exchange(daemon, UploadPiece("SECOND.DAT", 100, 100, 200)));
    const Finished listed = Tesselo(daemon, {"ls"});
    EXPECT_NE(std::string::npos, listed.output.find("SECOND.DAT")) << listed.output;
    EXPECT_EQ(std::string::npos, listed.output.find("FIRST.DAT")) << listed.output;
}

// Whether an upload that reported success stored all it sent.
void ExpectStoredWhole(const LumenodProcess& daemon, const std::vector<std::string>& names,
                       std::uintmax_t size) {
    const std::string back = daemon.Folder() + "/back";
    std::filesystem::create_directory(back);
    ASSERT_EQ(0, Tesselo(daemon, {"get", "--all", "-o", back}).exitCode);
    for (const std::string& name : names) {
        EXPECT_EQ(size, std::filesystem::file_size(std::filesystem::path(back) / name)) << name;
    }
}

TEST(HostsShareTest, TwoUploadsAtOnceNeverBothFailAndStoreWhatTheySay) {
    // Side by side, each succeeds or is refused by the camera (exit 5), never both refused,
    // and what was stored is what was sent.
    LumenodProcess daemon;
    ASSERT_TRUE(daemon.Ready());
    const std::string local = daemon.Folder() + "/upload.dat";
    std::ofstream(local) << std::string(300000, 'u');
    const std::vector<std::string> names = {"ONE.DAT", "TWO.DAT"};
    std::vector<std::unique_ptr<HostProcess>> uploads;
    for (const std::string& name : names) {
        uploads.push_back(std::make_unique<HostProcess>(
            std::vector<std::string>{TESSELO_PATH, "--device", "-q", "put", local, "1:" + name},
            HostEnvironment(daemon)));
    }
    std::vector<std::string> stored;
    for (std::size_t i = 0; i < uploads.size(); ++i) {
        const Finished outcome = uploads[i]->Wait();
        EXPECT_TRUE(outcome.exitCode == 0 || outcome.exitCode == 5) << outcome.output;
        if (outcome.exitCode == 0) {
            stored.push_back(names[i]);
        }
    }
    EXPECT_FALSE(stored.empty());
    ExpectStoredWhole(daemon, stored, 300000);
}

TEST(HostsShareTest, IdleConnectionsAndAStalledHolderDoNotKeepAHostOut) {
    // The hold runs out in 0.2 s of real time; nothing here measures it.
    LumenodProcess daemon({"--handle-timeout", "0.2"});
    ASSERT_TRUE(daemon.Ready());
    std::vector<std::unique_ptr<DaemonConnection>> idle;
    for (int i = 0; i < 15; ++i) {
        idle.push_back(std::make_unique<DaemonConnection>(daemon.SocketPath()));
    }
    DaemonConnection stalled(daemon.SocketPath());
    ASSERT_TRUE(stalled.Open());
    const Finished listed = Tesselo(daemon, {"ls"});
    EXPECT_EQ(0, listed.exitCode) << listed.output;
    EXPECT_NE(std::string::npos, listed.output.find("LUMN0001.JPG"));
    EXPECT_TRUE(stalled.EndedByDaemon());
}

// The processor time a process has used, in clock ticks.
long CpuTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string field;
    long ticks = 0;
    for (int i = 1; i <= 15 && stat >> field; ++i) {
        if (i == 14 || i == 15) {
            ticks += std::stol(field);
        }
    }
    return ticks;
}

TEST(HostsShareTest, OutOfDescriptorsTheDaemonWaitsInsteadOfSpinning) {
    LumenodProcess daemon;
    ASSERT_TRUE(daemon.Ready());
    const rlimit few{10, 10};
    ASSERT_EQ(0, ::prlimit(daemon.Pid(), RLIMIT_NOFILE, &few, nullptr));
    std::vector<std::unique_ptr<DaemonConnection>> crowd;
    for (int i = 0; i < 12; ++i) {
        crowd.push_back(std::make_unique<DaemonConnection>(daemon.SocketPath()));
    }
    EXPECT_TRUE(crowd.back()->EndedByDaemon()) << "no descriptor for it: closed at once";
    const long before = CpuTicks(daemon.Pid());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // A spinning loop would use the whole 0.3 s (30 ticks at 100 Hz).
    EXPECT_LE(CpuTicks(daemon.Pid()) - before, 5);
    crowd.clear();
    EXPECT_EQ(0, Exchange(daemon, CommandBytes(3))) << "served once descriptors are free";
}

}  // namespace
}  // namespace lumeno::testing
