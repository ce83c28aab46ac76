// A lumenod started by a test: the built binary, its socket in a temporary folder of its own.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace lumeno::testing {

class LumenodProcess {
  public:
    // Starts lumenod with `arguments`, and `--socket <temporary folder>/lumenod.sock` unless
    // they name a socket, and waits until it accepts connections (or has exited).
    explicit LumenodProcess(const std::vector<std::string>& arguments = {});
    // Stops it with SIGTERM if it still runs, and removes the folder.
    ~LumenodProcess();
    LumenodProcess(const LumenodProcess&) = delete;
    LumenodProcess& operator=(const LumenodProcess&) = delete;

    // Whether it is running and accepting connections.
    bool Ready() const { return ready_; }
    const std::string& SocketPath() const { return socketPath_; }
    const std::string& Folder() const { return folder_; }
    pid_t Pid() const { return pid_; }

    // Sends `signal` and waits for the exit: the exit code, or 128 + the signal that ended
    // it, or -1 when it was not running.
    int Stop(int signal);
    // Waits for an exit it makes on its own (a refused command line, for one).
    int Wait();

    // Whether something accepts connections on the socket at `path`.
    static bool Accepts(const std::string& path);

    // Runs lumenod with exactly `arguments` to its end: its exit code.
    static int Run(const std::vector<std::string>& arguments);

  private:
    static pid_t Spawn(const std::vector<std::string>& arguments);
    static int ExitCode(int waitStatus);

    std::string folder_;
    std::string socketPath_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

}  // namespace lumeno::testing
