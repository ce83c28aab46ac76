// Host commands run as separate processes, as users run them: the built tesselo and lumenod,
// with the environment a test gives them, optionally as another user.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace lumeno::testing {

struct Finished {
    int exitCode = -1;   // 128 + the signal that ended it
    std::string output;  // stdout and stderr together
};

class HostProcess {
  public:
    // Starts `argv` with `environment` ("NAME=value") added to this process's own.
    HostProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment);
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    pid_t Pid() const { return pid_; }
    // Waits for its end.
    Finished Wait();

    // Starts and waits.
    static Finished Run(const std::vector<std::string>& argv,
                        const std::vector<std::string>& environment = {});

  private:
    pid_t pid_ = -1;
    std::string outputPath_;
};

}  // namespace lumeno::testing
