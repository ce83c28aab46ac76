// capture and watch: taking pictures and tethered shooting. What a capture made is found by
// comparing the whole camera's listing before and after it, never from the new-file list,
// which uploads by other hosts and the journal fill as well.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <set>

#include "Cli.h"
#include "Downloads.h"
#include "FileResolver.h"
#include "Interrupt.h"
#include "Members.h"
#include "NewFiles.h"
#include "Status.h"

// Registers two subcommands whose parsed options are turned into a stored action, and holds the
// bodies of those actions. A capture runs straight through: check the arguments, list the camera,
// start, possibly wait for a time-lapse, list again and, if asked, hand the difference to
// DownloadBatch. A watch loops instead: each poll reads the new-file list, leaves out entries
// already tried, downloads the rest and runs the hook for what was written. Both collect their
// download results in a BatchReport, whose exit value becomes the action's result. Waits in both
// end early on an interrupt.
extern char** environ;

namespace tesselo::cli {
namespace {

constexpr DWORD kMillisecondsPerSecond = 1000;
// How long after its last due shot a time-lapse may take to report itself done.
constexpr DWORD kTimeLapseGraceMs = 5000;
// With the 5000 ms grace this gives at most 25 status checks.
constexpr DWORD kStatusPollMs = 200;

int UsageError(const std::string& message) {
    std::cerr << "tesselo: " << message << "\n";
    return kExitUsage;
}

// Count, size and delay are range-checked and packed for every type, not just for a time-lapse, so
// their defaults also go out with a plain 'stil'.
struct CaptureArgs {
    std::string type = "stil";
    unsigned count = 1;
    unsigned delay = 10;
    unsigned size = 1;
    bool download = false;
    bool stop = false;
    DownloadOptions options;
};

// Decides whether --download has to wait and whether the "time-lapse started" line is printed.
// 'timr' does not count as a time-lapse here.
bool IsTimeLapse(const std::string& type) {
    return type == "tlap" || type == "TLAP";
}

// Each call builds its own FileResolver, so the listing after a capture does not reuse the
// resolver that made the one before it.
LONG ListFiles(Context& context, std::vector<std::string>* files) {
    return FileResolver(context).Files(files);
}

void DrawWait(bool draw, const char* what, std::uint32_t passed, std::uint32_t total) {
    if (!draw) {
        return;
    }
    // The 100ull makes the product 64 bits wide, as 100 * passed would leave 32 bits after about
    // 43 million ms. A total of zero counts as complete and also avoids dividing by zero.
    unsigned percent = total == 0 ? 100 : static_cast<unsigned>(100ull * passed / total);
    // Rounds up to whole seconds: 2500 of 10000 ms passed shows 25% and (7500 + 999) / 1000 = 8 s
    // left. The test comes first because the unsigned subtraction would wrap once passed exceeds
    // total.
    unsigned left = passed >= total ? 0 : (total - passed + 999) / 1000;
    std::fprintf(stderr, "\r%s %3u%% %4us left ", what, std::min(percent, 100u), left);
    if (passed >= total) {
        std::fprintf(stderr, "\n");
    }
}

// A failed status call reads as "not running", so it ends the wait in WaitForTimeLapse instead of
// prolonging it.
bool TimeLapseRunning(Context& context) {
    CameraStatus status{};
    return context.Ctrl().CallStatus(dispid::kGetStatus, {AddressArg(&status)}) == kOk &&
           status.timeLapseRunning != 0;
}

// The whole time-lapse: count x delay, then until the camera reports it over. False on Ctrl-C.
bool WaitForTimeLapse(Context& context, const CaptureArgs& args) {
    std::uint32_t total = args.count * args.delay * kMillisecondsPerSecond;
    bool draw = context.session.Indicators().draw;
    if (!WaitInterruptibly(
            total, [&](std::uint32_t passed) { DrawWait(draw, "time-lapse", passed, total); })) {
        return false;
    }
    // Running out of grace is not an error: the result is still true and the caller lists whatever
    // the camera holds by then. The status is asked before each pause, so a time-lapse that is
    // already over costs no extra wait.
    for (DWORD waited = 0; waited < kTimeLapseGraceMs && TimeLapseRunning(context);
         waited += kStatusPollMs) {
        if (!WaitInterruptibly(kStatusPollMs)) {
            return false;
        }
    }
    return true;
}

// Returns the message for the first problem found, or nothing. RunCapture depends on these checks:
// it dereferences ParseCode's result without a test of its own, and the upper bounds keep count
// and size within 8 bits and delay within 16, so the packed fields cannot run into each other.
std::optional<std::string> CaptureUsageProblem(const CaptureArgs& args) {
    static const char* const kTypes[] = {"stil", "thum", "timr", "tlap", "TLAP"};
    if (std::find(std::begin(kTypes), std::end(kTypes), args.type) == std::end(kTypes)) {
        return "capture: the type is one of stil, thum, timr, tlap, TLAP";
    }
    if (args.count > 255 || args.size > 255 || args.delay > 65535) {
        return "capture: --count and --size take 0 to 255, --delay 0 to 65535";
    }
    if (auto problem = CheckDownloadOptions(args.options)) {
        return "capture: " + *problem;
    }
    return std::nullopt;
}

int StopCapture(Context& context) {
    if (LONG status =
            context.Ctrl().CallStatus(dispid::kStopCapture, {LongArg(0), NumberAsAddressArg(0)});
        status != kOk) {
        return context.Fail("capture --stop", status);
    }
    if (context.json) {
        context.Emit(Json{{"stopped", true}});
    }
    return kExitOk;
}

// Keeps the order of the second listing and compares names only: {a, b} before and {b, c} after
// gives {c}. Files that vanished in between are ignored.
std::vector<std::string> Appeared(const std::vector<std::string>& before,
                                  const std::vector<std::string>& after) {
    std::vector<std::string> made;
    std::copy_if(after.begin(), after.end(), std::back_inserter(made), [&](const auto& file) {
        return std::find(before.begin(), before.end(), file) == before.end();
    });
    return made;
}

int RunCapture(Context& context, const CaptureArgs& args) {
    if (auto problem = CaptureUsageProblem(args)) {
        return UsageError(*problem);
    }
    if (!context.Ready()) {
        return kExitFailure;
    }
    // Stopping needs no listing and starts nothing, but the other arguments have already been
    // checked, so a bad --type is refused even together with --stop.
    if (args.stop) {
        return StopCapture(context);
    }
    // This listing must come before the start call; taken later, it could already hold the new
    // pictures and Appeared would drop them.
    std::vector<std::string> before;
    if (LONG status = ListFiles(context, &before); status != kOk) {
        return context.Fail("capture", status);
    }
    // 'tlap' packs its three words into the pointer-typed parameter's value.
    LONG_PTR packed = (LONG_PTR{args.count} << 24) | (LONG_PTR{args.size} << 16) | args.delay;
    if (LONG status = context.Ctrl().CallStatus(
            dispid::kStartCapture,
            {LongArg(static_cast<LONG>(*ParseCode(args.type))), NumberAsAddressArg(packed)});
        status != kOk) {
        return context.Fail("capture", status);
    }
    // Without --download a time-lapse is only started, so the second listing shows just what
    // exists at that moment.
    bool waited = IsTimeLapse(args.type) && args.download;
    // An interrupt leaves here before the second listing, so no result is printed or emitted, and
    // the camera is not told to stop.
    if (waited && !WaitForTimeLapse(context, args)) {
        std::cerr << "tesselo: capture: stopped waiting; the time-lapse goes on in the camera "
                     "(capture --stop ends it)\n";
        return kExitCancelled;
    }
    std::vector<std::string> after;
    if (LONG status = ListFiles(context, &after); status != kOk) {
        return context.Fail("capture", status);
    }
    std::vector<std::string> made = Appeared(before, after);
    Json result{{"captured", args.type}, {"made", made}};
    if (!context.json && !context.quiet) {
        for (const std::string& file : made) {
            std::printf("made %s\n", file.c_str());
        }
        if (IsTimeLapse(args.type) && !waited) {
            std::printf("time-lapse started: %u pictures, every %u s\n", args.count, args.delay);
        }
    }
    BatchReport report{"capture"};
    if (args.download) {
        // A failure here goes into the report but does not hold back the downloads that follow.
        if (std::string journalError; !AbsorbNewMarks(context, &journalError)) {
            report.FailLocal(context, "", journalError);
        }
        DownloadBatch(context, made, args.options, &report);
        result["downloaded"] = report.done;
        result["failed"] = report.failed;
    }
    // Emitted once, after the downloads, so that a single object carries both the files made and
    // their outcome.
    if (context.json) {
        context.Emit(result);
    }
    report.PrintSummary(context, "downloaded");
    return report.exit;
}

// ---- watch ----

struct WatchArgs {
    double interval = 2;
    unsigned count = 0;  // files to download, 0 = no limit
    double timeout = 0;  // seconds, 0 = none
    std::string hook;
    DownloadOptions options;
};

// Runs the hook as camera users' hook scripts expect: the event in ACTION, the file (if
// any) in ARGUMENT. Both travel in the environment, never through the command text.
void RunHook(const std::string& hook, const std::string& action, const std::string& argument) {
    if (hook.empty()) {
        return;
    }
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // Inherited values of these two names are left out, so the script finds just one
        // definition of each.
        if (std::strncmp(*entry, "ACTION=", 7) != 0 && std::strncmp(*entry, "ARGUMENT=", 9) != 0) {
            variables.emplace_back(*entry);
        }
    }
    variables.push_back("ACTION=" + action);
    variables.push_back("ARGUMENT=" + argument);
    std::vector<char*> envp;
    // Pointers are taken only once the list is complete: a later push_back could move the strings
    // and leave earlier pointers dangling. An event without a file still sets ARGUMENT, to an
    // empty value.
    for (std::string& variable : variables) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    std::string shell = "/bin/sh";
    std::string flag = "-c";
    std::string command = hook;
    char* argv[] = {shell.data(), flag.data(), command.data(), nullptr};
    // The child shares stdout, so lines still buffered here would otherwise appear after the
    // script's own output.
    std::fflush(stdout);
    pid_t pid = 0;
    int status = 0;
    // The short circuit matters: pid is only meaningful to waitpid after a successful spawn.
    if (posix_spawn(&pid, shell.c_str(), nullptr, nullptr, argv, envp.data()) != 0 ||
        waitpid(pid, &status, 0) != pid) {
        std::cerr << "tesselo: watch: cannot run the hook script\n";
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::cerr << "tesselo: watch: the hook script failed on " << action << " " << argument
                  << "\n";
    }
}

// One poll: downloads the new files not tried before in this watch.
void PollOnce(Context& context, const WatchArgs& args, std::vector<NewFileEntry>* tried,
              BatchReport* report) {
    std::vector<NewFileEntry> files;
    std::string journalError;
    LONG status = ListNewFiles(context, &files, &journalError);
    // A failed listing is recorded and ends this poll only; RunWatch carries on and looks again
    // after the interval.
    if (status != kOk || !journalError.empty()) {
        status != kOk ? report->Fail(context, "", status)
                      : report->FailLocal(context, "", journalError);
        return;
    }
    std::vector<std::string> refs;
    for (const NewFileEntry& file : files) {
        if (std::find(tried->begin(), tried->end(), file) == tried->end() &&
            (args.count == 0 || report->files + refs.size() < args.count)) {
            // Marked before the download, so a file whose download fails is not attempted again at
            // every poll.
            tried->push_back(file);
            refs.push_back(file.name);
        }
    }
    // The written list grows over the whole watch, so hooks start from its old size; otherwise
    // earlier files would be announced again. They run after the whole batch, not between
    // downloads.
    std::size_t written = report->written.size();
    DownloadBatch(context, refs, args.options, report);
    for (std::size_t i = written; i < report->written.size(); ++i) {
        RunHook(args.hook, "download", report->written[i]);
    }
}

int RunWatch(Context& context, const WatchArgs& args) {
    DownloadOptions options = args.options;
    if (auto problem = CheckDownloadOptions(options)) {
        return UsageError("watch: " + *problem);
    }
    if (args.interval < 0.01 || args.interval > 86400 || args.timeout < 0 ||
        args.timeout > 31536000) {
        return UsageError("watch: --interval takes 0.01 to 86400 s, --timeout 0 to 31536000 s");
    }
    // Runs before the camera is known to be ready. If Ready fails, the script sees init but
    // neither start nor stop; bad arguments return before any event.
    RunHook(args.hook, "init", "");
    if (!context.Ready()) {
        return kExitFailure;
    }
    RunHook(args.hook, "start", "");
    if (!context.json && !context.quiet) {
        std::fprintf(stderr, "tesselo: watch: looking for new files every %g s; Ctrl-C ends\n",
                     args.interval);
    }
    BatchReport report{"watch"};
    std::vector<NewFileEntry> tried;
    auto intervalMs = static_cast<std::uint32_t>(args.interval * 1000);
    auto timeoutMs = static_cast<std::uint64_t>(args.timeout * 1000);
    DWORD started = timeGetTime();
    // The first look happens at once, before any waiting. Count and timeout are tested between
    // polls, so a batch under way is not cut off by the timeout.
    while (!InterruptRequested() && (args.count == 0 || report.files < args.count)) {
        PollOnce(context, args, &tried, &report);
        std::uint64_t passed = timeGetTime() - started;
        // The order of the tests protects the subtraction: passed is below timeoutMs once the
        // first one has failed. With a 2000 ms interval, a 5000 ms timeout and 4500 ms passed, the
        // wait is cut to 500 ms, and one last poll follows at the deadline.
        if ((timeoutMs != 0 && passed >= timeoutMs) ||
            (args.count != 0 && report.files >= args.count) ||
            !WaitInterruptibly(timeoutMs == 0 ? intervalMs
                                              : static_cast<std::uint32_t>(std::min<std::uint64_t>(
                                                    intervalMs, timeoutMs - passed)))) {
            break;
        }
    }
    RunHook(args.hook, "stop", "");
    // Ctrl-C is how a watch ends: not a failure unless it cut a download short.
    ClearInterrupt();
    if (context.json) {
        context.Emit(Json{{"downloaded", report.done}, {"failed", report.failed}});
    }
    report.PrintSummary(context, "downloaded");
    return report.exit;
}

}  // namespace

// Parsing only fills the argument structs and stores the chosen action; nothing here touches the
// camera. The lambdas copy the shared pointers, which keeps the structs the options write into
// alive after this function returns. Context and action are held by reference and pointer, so both
// must outlive the parse, and context the stored action too.
void AddCaptureCommands(CLI::App& app, Context& context, std::function<int()>* action) {
    auto capture = std::make_shared<CaptureArgs>();
    CLI::App* command = app.add_subcommand("capture", "Take pictures");
    command->add_option("--type", capture->type, "stil, thum, timr, tlap or TLAP")
        ->capture_default_str();
    command->add_option("--count", capture->count, "tlap: pictures to take");
    command->add_option("--delay", capture->delay, "tlap: seconds between pictures");
    command->add_option("--size", capture->size, "tlap: picture size");
    command->add_flag("--download", capture->download,
                      "Download the pictures made (a time-lapse: once all are taken)");
    AddDownloadFlags(command, &capture->options);
    command->add_flag("--stop", capture->stop, "Stop a running capture");
    command->callback(
        [=, &context] { *action = [=, &context] { return RunCapture(context, *capture); }; });

    auto watch = std::make_shared<WatchArgs>();
    command = app.add_subcommand(
        "watch", "Download new files as they appear, until Ctrl-C, --count or --timeout");
    command->add_option("--interval", watch->interval, "Seconds between looks (default 2)");
    command->add_option("--count", watch->count, "Stop after this many files");
    command->add_option("--timeout", watch->timeout, "Stop after this many seconds");
    command->add_option("--hook-script", watch->hook,
                        "Run CMD (by /bin/sh) per event: ACTION=init, start, download, stop; "
                        "ARGUMENT=the local file of a download");
    AddDownloadFlags(command, &watch->options);
    // Set for watch only; capture keeps the default that DownloadOptions gives.
    watch->options.keepFolders = true;
    command->callback(
        [=, &context] { *action = [=, &context] { return RunWatch(context, *watch); }; });
}

}  // namespace tesselo::cli
