// `tesselo serve` runs tesselo-serve, the same commands with the web server, from the folder
// this program is in: only the web server loads what the web server library brings along
// (TLS and compression, more than half of every start), so no other command pays for it.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "Cli.h"
#include "Status.h"

namespace tesselo::cli {
namespace {

namespace fs = std::filesystem;

int RunServeProgram(const std::vector<std::string>& arguments) {
    std::error_code error;
    fs::path program = fs::read_symlink("/proc/self/exe", error).parent_path() / "tesselo-serve";
    std::string name = program.string();
    std::vector<char*> argv = {name.data()};
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    std::fflush(nullptr);
    execv(name.c_str(), argv.data());
    std::fprintf(stderr, "tesselo: serve: cannot run %s: %s\n", name.c_str(), std::strerror(errno));
    return kExitFailure;
}

}  // namespace

void AddServeCommand(CLI::App& app, Context& /*context*/, std::function<int()>* action,
                     const std::vector<std::string>& arguments) {
    CLI::App* command =
        app.add_subcommand("serve", "The camera in a browser, on this computer (--port, --open)");
    // Everything after `serve`, its help included, is for tesselo-serve.
    command->set_help_flag();
    command->prefix_command();
    command->allow_extras();
    command->fallthrough(false);
    command->callback(
        [action, arguments] { *action = [arguments] { return RunServeProgram(arguments); }; });
}

}  // namespace tesselo::cli
