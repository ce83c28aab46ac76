/*
 * Runs the lumenod binary as a child process for a test. The constructor makes a temporary folder,
 * spawns the child and polls until its socket accepts a connection, the child exits or the time
 * limit passes. A pid_ above zero stands for a child not yet reaped; whatever reaps it sets pid_
 * back to -1, which turns later calls of Stop and Wait into plain -1 answers. Run shares Spawn and
 * ExitCode but touches no object's state.
 */
#include "LumenodProcess.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace lumeno::testing {
namespace {

// Starting a process is the one wait no fake clock can stand in for; it is bounded.
constexpr auto kStartLimit = std::chrono::seconds(20);
constexpr auto kStartPoll = std::chrono::milliseconds(2);

}  // namespace

bool LumenodProcess::Accepts(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const bool accepted =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return accepted;
}

LumenodProcess::LumenodProcess(const std::vector<std::string>& arguments) {
    char folder[] = "/tmp/lumenod-test-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        return;
    }
    folder_ = folder;
    socketPath_ = folder_ + "/lumenod.sock";
    std::vector<std::string> all = arguments;
    // A trailing --socket without a value takes the else branch: it is still passed on, after the
    // default pair.
    auto named = std::find(all.begin(), all.end(), "--socket");
    if (named != all.end() && named + 1 != all.end()) {
        socketPath_ = *(named + 1);
    } else {
        all.insert(all.begin(), {"--socket", socketPath_});
    }
    pid_ = Spawn(all);
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // A match here has already reaped the child, so pid_ must be dropped: a later Stop could
        // otherwise signal a process that was given the same number.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        if (Accepts(socketPath_)) {
            ready_ = true;
            break;
        }
        std::this_thread::sleep_for(kStartPoll);
    }
}

LumenodProcess::~LumenodProcess() {
    Stop(SIGTERM);
    if (!folder_.empty()) {
        // With an error code remove_all reports a failed removal instead of throwing out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

int LumenodProcess::Stop(int signal) {
    if (pid_ <= 0) {
        return -1;
    }
    ::kill(pid_, signal);
    return Wait();
}

int LumenodProcess::Wait() {
    if (pid_ <= 0) {
        return -1;
    }
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    ready_ = false;
    return ExitCode(status);
}

int LumenodProcess::Run(const std::vector<std::string>& arguments) {
    const pid_t pid = Spawn(arguments);
    if (pid <= 0) {
        return -1;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return ExitCode(status);
}

pid_t LumenodProcess::Spawn(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    std::string program = LUMENOD_PATH;
    argv.push_back(program.data());
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    // The argument strings are built before the fork, so the child only has to exec. If that
    // fails, _exit ends it with 127 without running the test program's exit handlers.
    if (pid == 0) {
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    return pid;
}

int LumenodProcess::ExitCode(int waitStatus) {
    if (WIFEXITED(waitStatus)) {
        return WEXITSTATUS(waitStatus);
    }
    // A child ended by SIGKILL (9) gives 137, which keeps it apart from ordinary small exit codes.
    if (WIFSIGNALED(waitStatus)) {
        return 128 + WTERMSIG(waitStatus);
    }
    return -1;
}

}  // namespace lumeno::testing
