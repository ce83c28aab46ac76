// lumenod: the device daemon. It owns one virtual camera for its lifetime and serves it as the
// device "\\.\LUMENO" over a Unix domain socket to the host processes of its user, one handle
// at a time.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "camera/CameraProfile.h"
#include "camera/StoreLoader.h"
#include "camera/VirtualCamera.h"
#include "driver/CameraDevice.h"
#include "driver/DaemonServer.h"
#include "platform/platform.h"

namespace {

// Goes to standard output for --help and to standard error after an unknown option. The defaults
// quoted in it are plain text: 16 connections, 3 and 8 seconds repeat the values in
// DaemonServerOptions and have to be changed along with them.
constexpr std::string_view kUsage =
    "usage: lumenod [--socket PATH] [--store DIR] [--profile FILE] [--faults SPEC]\n"
    "               [--max-connections N] [--handle-timeout SECONDS] [--open-wait SECONDS]\n"
    "               [--allow-group GROUP]\n"
    "Serves a virtual Lumeno camera as the device \\\\.\\LUMENO over a Unix domain socket\n"
    "to the processes of this user and of root.\n"
    "  --socket PATH        default $LUMENO_DEVICE, else $XDG_RUNTIME_DIR/lumenod/lumenod.sock,\n"
    "                       else /tmp/lumenod-<uid>/lumenod.sock (the folder is created 0700\n"
    "                       and refused when it is another user's or open to others)\n"
    "  --store DIR          a host folder whose JPEGs become the camera's pictures\n"
    "                       (default: a small generated sample store)\n"
    "  --profile FILE       the camera model (default: the built-in LC-1)\n"
    "  --faults SPEC        faults to inject, e.g. \"66:busy=4;72#2:truncate=20\"\n"
    "  --max-connections N  connections served at once (default 16); at the limit the\n"
    "                       connection idle longest makes room\n"
    "  --handle-timeout S   a handle held this long without a request is closed (default 3)\n"
    "  --open-wait S        how long an open waits while another host holds the camera\n"
    "                       (default 8; 0 refuses it at once)\n"
    "  --allow-group GROUP  also serve the members of GROUP (the socket becomes 0660 with\n"
    "                       that group; give a --socket path the group can reach)\n";

// What the command line asks for. An empty optional means the built-in choice: the default
// profile, the generated store, no faults. The limits in server keep their own defaults until an
// option replaces them.
struct Options {
    std::string socketPath;
    // Stays true only when neither --socket nor LUMENO_DEVICE names the path; main then creates or
    // checks the parent folder, which it leaves alone for a path the user chose.
    bool defaultSocket = true;
    std::optional<std::string> store;
    std::optional<std::string> profile;
    std::optional<std::string> faults;
    lumeno::DaemonServer::Options server;
};

// A number of seconds, fractions allowed, up to an hour: in milliseconds.
std::optional<lumeno::DaemonServer::Milliseconds> ParseSeconds(const std::string& value) {
    char* end = nullptr;
    const double seconds = std::strtod(value.c_str(), &end);
    // Refuses text without a number, text after the number (\"3s\") and values out of range. The
    // negated comparison also catches NaN, which strtod accepts and which would pass a plain test
    // for less than 0.
    if (end == value.c_str() || *end != 0 || !(seconds >= 0) || seconds > 3600) {
        return std::nullopt;
    }
    // Adding 0.5 before the cut rounds to the nearest millisecond: 0.0006 becomes 1, while 0.0004
    // becomes 0, which ParseOptions then refuses for the handle timeout.
    return lumeno::DaemonServer::Milliseconds(static_cast<std::int64_t>(seconds * 1000 + 0.5));
}

// Tries the value as a group name first, so a group whose name is made of digits wins over the
// group with that id. A number is accepted only when the system knows a group by it.
std::optional<gid_t> ParseGroup(const std::string& value) {
    if (const group* named = ::getgrnam(value.c_str()); named != nullptr) {
        return named->gr_gid;
    }
    char* end = nullptr;
    const unsigned long number = std::strtoul(value.c_str(), &end, 10);
    if (end == value.c_str() || *end != 0 || ::getgrgid(static_cast<gid_t>(number)) == nullptr) {
        return std::nullopt;
    }
    return static_cast<gid_t>(number);
}

// False after printing why the value cannot be used.
bool TakeValue(Options& options, std::string_view option, const std::string& value) {
    if (option == "--socket") {
        options.socketPath = value;
        options.defaultSocket = false;
    } else if (option == "--store") {
        options.store = value;
    } else if (option == "--profile") {
        options.profile = value;
    } else if (option == "--faults") {
        options.faults = value;
    } else if (option == "--max-connections") {
        char* end = nullptr;
        const unsigned long count = std::strtoul(value.c_str(), &end, 10);
        // A value such as -1 wraps to a huge unsigned number in strtoul, so the upper bound
        // refuses it too.
        if (end == value.c_str() || *end != 0 || count == 0 || count > 1024) {
            std::cerr << "lumenod: --max-connections takes a number from 1 to 1024\n";
            return false;
        }
        options.server.maxConnections = count;
    } else if (option == "--allow-group") {
        options.server.allowGroup = ParseGroup(value);
        if (!options.server.allowGroup) {
            std::cerr << "lumenod: --allow-group: no group " << value << "\n";
            return false;
        }
    } else {
        // Both durations end here, and anything that is not --open-wait sets the handle timeout.
        // This relies on ParseOptions letting only names from kValueOptions through: a name added
        // there needs its own branch above.
        const auto duration = ParseSeconds(value);
        if (!duration) {
            std::cerr << "lumenod: " << option << " takes seconds from 0 to 3600\n";
            return false;
        }
        (option == "--open-wait" ? options.server.openWait : options.server.handleTimeout) =
            *duration;
    }
    return true;
}

// Each of these takes exactly one value, the argument after it; --help and -h are handled apart
// because they take none.
constexpr std::string_view kValueOptions[] = {
    "--socket",          "--store",          "--profile",   "--faults",
    "--max-connections", "--handle-timeout", "--open-wait", "--allow-group"};

// nullopt after printing why, when the command line cannot be used.
std::optional<Options> ParseOptions(int argc, char** argv, bool* helpOnly) {
    Options options;
    options.socketPath = tesselo::platform::DaemonSocketPath();
    const char* named = std::getenv("LUMENO_DEVICE");
    // A variable that is set but empty counts as not set.
    options.defaultSocket = named == nullptr || *named == 0;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--help" || option == "-h") {
            *helpOnly = true;
            // Help ends the parsing at once, so later arguments go unchecked, but a mistake before
            // it has already been reported.
            return options;
        }
        if (std::ranges::find(kValueOptions, option) == std::end(kValueOptions)) {
            std::cerr << "lumenod: unknown option " << option << "\n" << kUsage;
            return std::nullopt;
        }
        if (i + 1 >= argc) {
            std::cerr << "lumenod: " << option << " needs a value\n";
            return std::nullopt;
        }
        // The next argument is the value whatever it looks like: in \"--store --faults\" the
        // folder is named --faults. When an option is repeated, the last value stands.
        if (!TakeValue(options, option, argv[++i])) {
            return std::nullopt;
        }
    }
    // Tested after the loop, on the value that finally counts. Zero would let a handle expire as
    // soon as it is held; for the open wait it is a valid choice.
    if (options.server.handleTimeout.count() == 0) {
        std::cerr << "lumenod: --handle-timeout must be more than 0\n";
        return std::nullopt;
    }
    return options;
}

// Builds the camera from profile, store and faults in that order, and prints the reason itself
// when one of them cannot be used.
std::optional<lumeno::VirtualCamera> MakeCamera(const Options& options) {
    std::string error;
    std::optional<lumeno::CameraProfile> profile = lumeno::CameraProfile::Default();
    if (options.profile) {
        profile = lumeno::CameraProfile::LoadFile(*options.profile, &error);
        if (!profile) {
            std::cerr << "lumenod: profile " << *options.profile << ": " << error << "\n";
            return std::nullopt;
        }
    }
    std::optional<lumeno::FileStore> store;
    if (options.store) {
        std::vector<std::string> skipped;
        store = lumeno::StoreLoader::LoadFolder(*options.store, 1, &skipped);
        if (!store) {
            std::cerr << "lumenod: cannot read the store folder " << *options.store << "\n";
            return std::nullopt;
        }
        // Files left out are only reported; the camera starts with the rest.
        for (const std::string& name : skipped) {
            std::cerr << "lumenod: left out of the store: " << name << "\n";
        }
    } else {
        store = lumeno::VirtualCamera::DefaultStore();
    }
    std::optional<lumeno::VirtualCamera> camera(std::in_place, *profile, std::move(*store));
    if (options.faults && !camera->SetFaults(*options.faults, &error)) {
        std::cerr << "lumenod: --faults: " << error << "\n";
        return std::nullopt;
    }
    return camera;
}

// The write end of the pipe that wakes the poll loop on a stop signal: a flag alone could be
// set just after the loop looked at it and before it went to sleep.
int gStopWriter = -1;

// Only calls write, which is allowed inside a signal handler. The result can be ignored: if the
// pipe is full, bytes already wait there to wake the loop.
void OnStopSignal(int) {
    const char wake = 1;
    [[maybe_unused]] ssize_t written = ::write(gStopWriter, &wake, 1);
}

bool InstallSignals(int stopWriter) {
    // Set before the handlers are installed, so that a signal arriving at once finds the pipe.
    gStopWriter = stopWriter;
    struct sigaction stop {};
    stop.sa_handler = OnStopSignal;
    sigemptyset(&stop.sa_mask);
    struct sigaction ignore {};
    // With SIGPIPE ignored, writing to a client that has gone fails with EPIPE instead of ending
    // the daemon.
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    return ::sigaction(SIGTERM, &stop, nullptr) == 0 && ::sigaction(SIGINT, &stop, nullptr) == 0 &&
           ::sigaction(SIGPIPE, &ignore, nullptr) == 0;
}

}  // namespace

// Exit status: 0 after help or a requested stop, 1 when starting or polling fails, 2 for an
// unusable command line.
int main(int argc, char** argv) {
    bool helpOnly = false;
    std::optional<Options> options = ParseOptions(argc, argv, &helpOnly);
    if (!options) {
        return 2;
    }
    if (helpOnly) {
        std::cout << kUsage;
        return 0;
    }
    std::optional<lumeno::VirtualCamera> camera = MakeCamera(*options);
    if (!camera) {
        return 1;
    }
    int stopPipe[2];
    // The pipe and handlers are ready before the socket exists: a stop signal during start-up
    // leaves its byte in the pipe, and Run ends on it instead of the process dying with the socket
    // file left behind. Non-blocking, so the handler cannot hang.
    if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0 || !InstallSignals(stopPipe[1])) {
        std::perror("lumenod: signals");
        return 1;
    }
    std::string error;
    if (options->defaultSocket &&
        !lumeno::EnsurePrivateFolder(
            std::filesystem::path(options->socketPath).parent_path().string(), &error)) {
        std::cerr << "lumenod: " << error << "\n";
        return 1;
    }
    // Camera, device and server are destroyed in reverse order of declaration, so the server
    // closes its connections before the device it uses goes away.
    lumeno::CameraDevice device(*camera);
    lumeno::DaemonServer server(device, options->socketPath, options->server);
    if (!server.Listen(&error)) {
        std::cerr << "lumenod: " << error << "\n";
        return 1;
    }
    std::cerr << "lumenod: serving " << lumeno::kDeviceName << " on " << options->socketPath
              << "\n";
    const bool stopped = server.Run(stopPipe[0]);
    if (!stopped) {
        std::perror("lumenod: poll");
    }
    // Returning, rather than calling exit, runs the server's destructor, which removes the socket.
    return stopped ? 0 : 1;
}
