/*
 * Runs a command in a forked child whose stdout and stderr go to one temporary file, so the parent
 * has no pipe to drain while it runs. The constructor starts the child, Wait reaps it and reads
 * the file back, and the destructor kills and reaps a child not yet waited for, then removes the
 * file.
 */
#include "HostProcess.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace lumeno::testing {

HostProcess::HostProcess(const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment) {
    char path[] = "/tmp/lumeno-host-output-XXXXXX";
    const int output = ::mkstemp(path);
    if (output < 0) {
        return;
    }
    outputPath_ = path;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(output, 1);
        ::dup2(output, 2);
        // putenv keeps the pointer itself, and these strings stay alive until the exec.
        for (const std::string& variable : environment) {
            ::putenv(const_cast<char*>(variable.c_str()));
        }
        std::vector<char*> arguments;
        for (const std::string& argument : argv) {
            arguments.push_back(const_cast<char*>(argument.c_str()));
        }
        arguments.push_back(nullptr);
        ::execvp(arguments[0], arguments.data());
        ::_exit(127);
    }
    ::close(output);
}

HostProcess::~HostProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        Wait();
    }
    if (!outputPath_.empty()) {
        ::unlink(outputPath_.c_str());
    }
}

Finished HostProcess::Wait() {
    Finished finished;
    if (pid_ <= 0) {
        return finished;
    }
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Keeps the destructor from signalling an id the system may have reused; a second Wait returns
    // the default exit code, -1.
    pid_ = -1;
    // A child ended by SIGKILL (9) gives 137.
    finished.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream output(outputPath_);
    std::stringstream text;
    text << output.rdbuf();
    finished.output = text.str();
    return finished;
}

Finished HostProcess::Run(const std::vector<std::string>& argv,
                          const std::vector<std::string>& environment) {
    HostProcess process(argv, environment);
    return process.Wait();
}

}  // namespace lumeno::testing
