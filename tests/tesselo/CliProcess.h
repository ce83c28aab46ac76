// Runs the built tesselo binary as a user would: in a scratch folder of its own, with the fast
// test clock, its state under that folder, and stdout and stderr kept for the test.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace tesselo::testing {

namespace fs = std::filesystem;
using Environment = std::map<std::string, std::string>;

struct Outcome {
    int exit = -1;
    std::string out;
    std::string err;
};

inline std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class Scratch {
  public:
    Scratch() {
        char pattern[] = "/tmp/tesselo-cli-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~Scratch() {
        std::error_code error;
        fs::remove_all(path_, error);
    }
    const fs::path& Path() const { return path_; }

  private:
    fs::path path_;
};

// What the program may use: a file size (a full disk, as the program meets it: writes fail
// with EFBIG) and a number of descriptors.
struct Limits {
    rlim_t fileSize = RLIM_INFINITY;
    rlim_t descriptors = RLIM_INFINITY;
    std::vector<int> processors = {};  // the only ones it may run on; empty: any
};

// A running tesselo: stdout and stderr go to files in `scratch`, stdin comes from `input`.
class Process {
  public:
    Process(const std::vector<std::string>& args, const Environment& environment,
            const Scratch& scratch, const std::string& input = "", Limits limits = {})
        : outPath_(scratch.Path() / ".stdout"), errPath_(scratch.Path() / ".stderr") {
        fs::path inPath = scratch.Path() / ".stdin";
        std::ofstream(inPath) << input;
        pid_ = fork();
        if (pid_ == 0) {
            setenv("TESSELO_FAST_CLOCK", "1", 1);
            setenv("TESSELO_REGISTRY", (scratch.Path() / ".registry").c_str(), 1);
            setenv("XDG_STATE_HOME", (scratch.Path() / ".state").c_str(), 1);
            for (const auto& [name, value] : environment) {
                setenv(name.c_str(), value.c_str(), 1);
            }
            int in = open(inPath.c_str(), O_RDONLY);
            int out = open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            if (chdir(scratch.Path().c_str()) != 0) {
                _exit(126);
            }
            if (limits.fileSize != RLIM_INFINITY) {
                rlimit limit{limits.fileSize, limits.fileSize};
                setrlimit(RLIMIT_FSIZE, &limit);
                signal(SIGXFSZ, SIG_IGN);
            }
            if (limits.descriptors != RLIM_INFINITY) {
                rlimit limit{limits.descriptors, limits.descriptors};
                setrlimit(RLIMIT_NOFILE, &limit);
            }
            if (!limits.processors.empty()) {
                cpu_set_t processors;
                CPU_ZERO(&processors);
                for (int processor : limits.processors) {
                    CPU_SET(processor, &processors);
                }
                if (sched_setaffinity(0, sizeof processors, &processors) != 0) {
                    _exit(125);
                }
            }
            std::vector<char*> argv = {const_cast<char*>(TESSELO_PATH)};
            for (const std::string& arg : args) {
                argv.push_back(const_cast<char*>(arg.c_str()));
            }
            argv.push_back(nullptr);
            execv(TESSELO_PATH, argv.data());
            _exit(127);
        }
    }

    void Interrupt() { kill(pid_, SIGINT); }

    Outcome Wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        Outcome outcome;
        outcome.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        outcome.out = ReadAll(outPath_);
        outcome.err = ReadAll(errPath_);
        return outcome;
    }

  private:
    pid_t pid_ = -1;
    fs::path outPath_;
    fs::path errPath_;
};

inline Outcome RunTesselo(const std::vector<std::string>& args, const Scratch& scratch,
                          const Environment& environment = {}, const std::string& input = "",
                          Limits limits = {}) {
    return Process(args, environment, scratch, input, limits).Wait();
}

inline std::vector<std::string> With(std::vector<std::string> base,
                                     const std::vector<std::string>& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

}  // namespace tesselo::testing
