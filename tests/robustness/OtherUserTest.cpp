// lumenod and its hosts across users: a daemon trusts only its own user, root and a group it
// is given; a host trusts only its own user's daemon or root's; the default socket's folder
// is private. Another user is made with setpriv, so these run as root (as CI does) and are
// skipped otherwise; the folder's own checks run for anyone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "CommandBytes.h"
#include "DaemonConnection.h"
#include "HostProcess.h"
#include "LumenodProcess.h"

namespace lumeno::testing {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kOtherUser = 65534;  // nobody, with the group nogroup

// Starting a process is the one wait no fake clock can stand in for; it is bounded.
bool WaitUntilAccepts(const std::string& path, pid_t daemon) {
    // The steady clock keeps the 20 s limit independent of changes to the system's time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline && ::kill(daemon, 0) == 0) {
        if (LumenodProcess::Accepts(path)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

class OtherUserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char folder[] = "/tmp/lumeno-users-XXXXXX";
        // A fatal failure here keeps the test body from running. mkdtemp makes the folder with
        // mode 0700, so it is opened to 0755 below; otherwise the other user could not reach the
        // binaries or sockets inside it.
        ASSERT_NE(nullptr, ::mkdtemp(folder));
        root_ = folder;
        ::chmod(root_.c_str(), 0755);
    }
    // The daemons are locals of the test bodies, so they have been killed and reaped by now.
    // remove_all deletes a symbolic link without following it, which matters for the test that
    // links back to root_.
    void TearDown() override { fs::remove_all(root_); }

    // The binaries copied where the other user can read them (the build tree may be private).
    void CopyBinaries() {
        bin_ = root_ + "/bin";
        fs::create_directory(bin_);
        for (const std::string& file :
             {std::string(TESSELO_PATH), std::string(LUMENOD_PATH), std::string(PLATFORM_PATH)}) {
            fs::copy_file(file, fs::path(bin_) / fs::path(file).filename());
        }
        // Sets the mode explicitly, whatever umask the test runs under.
        fs::permissions(bin_, fs::perms(0755));
    }
    // A folder the other user owns.
    std::string OthersFolder(const std::string& name) {
        const std::string folder = root_ + "/" + name;
        fs::create_directory(folder);
        // Giving a folder away needs root, so a test checks for root before it calls this.
        EXPECT_EQ(0, ::chown(folder.c_str(), kOtherUser, kOtherUser));
        return folder;
    }
    // Needs CopyBinaries first, because the program is replaced by its copy in bin_:
    // {TESSELO_PATH, "--device", "ls"} becomes setpriv with its options, then the copy's path,
    // "--device" and "ls". Clearing the groups drops root's supplementary ones, so access rests on
    // the new uid and gid alone. setpriv executes the command in its own process, so
    // HostProcess::Pid() is still the daemon's.
    std::vector<std::string> AsOtherUser(std::vector<std::string> argv) const {
        argv[0] = bin_ + "/" + fs::path(argv[0]).filename().string();
        argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
        return argv;
    }
    // The loader is pointed at bin_ for what was copied there. The registry path lies under
    // "others", so tests using this create that folder with OthersFolder, which makes it writable
    // for the other user.
    std::vector<std::string> Environment(const std::string& socket) const {
        return {"LUMENO_DEVICE=" + socket, "TESSELO_FAST_CLOCK=1", "LD_LIBRARY_PATH=" + bin_,
                "TESSELO_REGISTRY=" + root_ + "/others/registry"};
    }

    std::string root_;
    std::string bin_;
};

// A macro because GTEST_SKIP returns from the function it is expanded in: inside a helper it would
// end only the helper and the test would go on. It comes before any step that changes owners.
#define LUMENO_REQUIRE_ROOT()                                                      \
    if (::geteuid() != 0) {                                                        \
        GTEST_SKIP() << "needs root to act as a second user (CI runs it as root)"; \
    }

// The roles are the daemon as uid 65534 and the host as root. File modes do not hold root back, so
// the refusal has to come from the host looking at whose daemon it is.
TEST_F(OtherUserTest, AHostRefusesAnotherUsersDaemon) {
    LUMENO_REQUIRE_ROOT();
    CopyBinaries();
    const std::string socket = OthersFolder("others") + "/lumenod.sock";
    HostProcess daemon(AsOtherUser({LUMENOD_PATH, "--socket", socket}), Environment(socket));
    ASSERT_TRUE(WaitUntilAccepts(socket, daemon.Pid()));
    ASSERT_EQ(0, ::chmod(socket.c_str(), 0777)) << "opened up to everyone, as a plant would be";
    const Finished listed = HostProcess::Run({TESSELO_PATH, "--device", "ls"}, Environment(socket));
    EXPECT_EQ(3, listed.exitCode) << "no camera: " << listed.output;
    EXPECT_NE(std::string::npos, listed.output.find("not using the device daemon at " + socket))
        << listed.output;
    EXPECT_NE(std::string::npos, listed.output.find("uid 65534")) << listed.output;
}

TEST_F(OtherUserTest, ADaemonClosesAnotherUsersHost) {
    LUMENO_REQUIRE_ROOT();
    CopyBinaries();
    OthersFolder("others");
    // Lies directly in root_, which the other user can enter, and not in the folder that user
    // owns.
    const std::string socket = root_ + "/lumenod.sock";
    HostProcess daemon({LUMENOD_PATH, "--socket", socket}, {});
    ASSERT_TRUE(WaitUntilAccepts(socket, daemon.Pid()));
    // With the file mode out of the way, the refusal below cannot come from the file system; it
    // has to come from the daemon.
    ASSERT_EQ(0, ::chmod(socket.c_str(), 0777)) << "opened up to everyone by hand";
    const Finished refused =
        HostProcess::Run(AsOtherUser({TESSELO_PATH, "--device", "ls"}), Environment(socket));
    EXPECT_EQ(3, refused.exitCode) << refused.output;
    // The same daemon must still serve its own user after turning the other away, which also shows
    // that the first failure was not a dead daemon.
    const Finished own = HostProcess::Run({TESSELO_PATH, "--device", "-q", "ls"},
                                          {"LUMENO_DEVICE=" + socket, "TESSELO_FAST_CLOCK=1"});
    EXPECT_EQ(0, own.exitCode) << own.output;
}

TEST_F(OtherUserTest, ADaemonServesTheGroupItIsGiven) {
    LUMENO_REQUIRE_ROOT();
    CopyBinaries();
    OthersFolder("others");
    const std::string socket = root_ + "/lumenod.sock";
    HostProcess daemon({LUMENOD_PATH, "--socket", socket, "--allow-group", "65534"}, {});
    ASSERT_TRUE(WaitUntilAccepts(socket, daemon.Pid()));
    struct stat status;
    ASSERT_EQ(0, ::stat(socket.c_str(), &status));
    // No chmod by hand in this test: the daemon itself must give the socket its group and mode.
    // The other user is not the owner, so it gets in through the group bits, with the gid 65534
    // that setpriv gave it.
    EXPECT_EQ(0660u, status.st_mode & 0777);
    EXPECT_EQ(65534u, status.st_gid);
    const Finished member =
        HostProcess::Run(AsOtherUser({TESSELO_PATH, "--device", "-q", "ls"}), Environment(socket));
    EXPECT_EQ(0, member.exitCode) << member.output;
}

// Moves the default socket folder under the test's own root_ through XDG_RUNTIME_DIR. Only the
// parent folder is made here; "lumenod" inside it is left for the daemon to create or for a test
// to prepare badly.
class DefaultFolderTest : public OtherUserTest {
  protected:
    void SetUp() override {
        // Must come first, since Runtime() is built from root_.
        OtherUserTest::SetUp();
        fs::create_directory(Runtime());
    }
    std::string Runtime() const { return root_ + "/runtime"; }
    std::string Folder() const { return Runtime() + "/lumenod"; }
    std::vector<std::string> DaemonEnvironment() const {
        return {"XDG_RUNTIME_DIR=" + Runtime(), "LUMENO_DEVICE="};
    }
    // lumenod started without --socket exits at once, saying `why`.
    void ExpectRefused(const std::string& why) const {
        // Run waits for the process to end, so the unacceptable folder has to be in place before
        // this call.
        const Finished refused = HostProcess::Run({LUMENOD_PATH}, DaemonEnvironment());
        EXPECT_EQ(1, refused.exitCode);
        EXPECT_NE(std::string::npos, refused.output.find(why)) << refused.output;
    }
};

TEST_F(DefaultFolderTest, IsCreatedForItsOwnerOnlyAndFoundByTheHost) {
    HostProcess daemon({LUMENOD_PATH}, DaemonEnvironment());
    ASSERT_TRUE(WaitUntilAccepts(Folder() + "/lumenod.sock", daemon.Pid()));
    struct stat status;
    // lstat looks at the entry itself, so a link to a private folder would not pass as one.
    ASSERT_EQ(0, ::lstat(Folder().c_str(), &status));
    // The mask 07777 takes in the setuid, setgid and sticky bits too, so the mode must be exactly
    // 0700.
    EXPECT_EQ(0700u, status.st_mode & 07777);
    const Finished listed = HostProcess::Run(
        {TESSELO_PATH, "--device", "-q", "ls"},
        {"XDG_RUNTIME_DIR=" + Runtime(), "LUMENO_DEVICE=", "TESSELO_FAST_CLOCK=1"});
    EXPECT_EQ(0, listed.exitCode) << listed.output;
}

TEST_F(DefaultFolderTest, IsRefusedWhenOpenToOthersOrALink) {
    fs::create_directory(Folder());
    ASSERT_EQ(0, ::chmod(Folder().c_str(), 0755));
    ExpectRefused(Folder() + " is open to other users (mode 0755)");
    // The link below takes the same path, so the folder has to go first.
    fs::remove(Folder());
    // The target is a real folder, so a check that followed the link would find one; the expected
    // message needs the link itself to be examined.
    fs::create_directory_symlink(root_, Folder());
    ExpectRefused(Folder() + " is not a folder");
}

TEST_F(DefaultFolderTest, IsRefusedWhenAnotherUsersOwnsIt) {
    LUMENO_REQUIRE_ROOT();
    fs::create_directory(Folder());
    // A private mode leaves the owner as the only thing wrong, so the message can only be about
    // the uid.
    ASSERT_EQ(0, ::chmod(Folder().c_str(), 0700));
    ASSERT_EQ(0, ::chown(Folder().c_str(), kOtherUser, kOtherUser));
    ExpectRefused(Folder() + " belongs to uid 65534");
}

}  // namespace
}  // namespace lumeno::testing
