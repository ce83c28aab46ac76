/*
 * Turns one command line into one run. The parser is built afresh for each call, the chosen
 * subcommand leaves its work in a function object, and that work runs only once the parse has
 * succeeded and the output flags are in the context. Parse errors and exceptions from the work
 * come back as exit statuses too.
 */
#include <unistd.h>

#include <algorithm>
#include <iostream>

#include "Cli.h"
#include "Interrupt.h"
#include "Status.h"

namespace tesselo::cli {

void AddCommands(CLI::App& app, Context& context, std::function<int()>* action) {
    AddFileCommands(app, context, action);
    AddCameraCommands(app, context, action);
    AddInvokeCommand(app, context, action);
}

int RunCommandLine(Context& context, std::vector<std::string> arguments, bool inShell) {
    CLI::App app{"tesselo: the command-line host of the Lumeno camera component", "tesselo"};
    // Lets --json and --quiet stand after the subcommand's name as well. Subcommands inherit this
    // setting when they are added, so it has to come first.
    app.fallthrough();
    app.require_subcommand(1);
    // The flags land in copies, so a line that fails to parse leaves the context's own two as they
    // were.
    bool json = context.json;
    bool quiet = context.quiet;
    app.add_flag("--json", json, "Print results as JSON (stable field names)");
    app.add_flag("-q,--quiet", quiet, "No progress bar and no messages on success");
    std::function<int()> action;
    if (!inShell) {
        app.add_option("--store", context.sessionOptions.store,
                       "Load this folder of JPEGs into the embedded virtual camera");
        app.add_flag("--device", context.sessionOptions.device,
                     "Use the device \\\\.\\LUMENO (the lumenod daemon) instead");
        app.add_option("--faults", context.sessionOptions.faults,
                       "Fault rules for the embedded camera (camera/README.md), for testing");
        app.add_flag("--debug", context.sessionOptions.debug,
                     "Trace every member call and camera exchange on stderr (for bug reports)");
        app.add_option("--debug-logfile", context.sessionOptions.debugLog,
                       "With or without --debug: the trace goes into FILE");
        app.add_subcommand("shell", "An interactive session: one control, one connection")
            ->callback([&context, &action] { action = [&context] { return RunShell(context); }; });
        app.set_version_flag("--version", "tesselo " TESSELO_VERSION);
        AddServeCommand(app, context, &action, arguments);
    }
    AddCommands(app, context, &action);
    app.footer(
        "Exit status: 0 success, 1 other failure, 2 usage or invalid argument, 3 no camera,\n"
        "4 link failure, 5 refused by the camera, 6 cancelled.\n"
        "TESSELO_FAST_CLOCK=1 (for testing): a millisecond clock that advances on every read.");
    // CLI11's vector overload of parse takes the arguments last first: "get A.JPG" is passed as
    // "A.JPG", "get".
    std::reverse(arguments.begin(), arguments.end());
    try {
        app.parse(arguments);
    } catch (const CLI::ParseError& error) {
        // Help and version requests arrive here as errors too; exit prints their text and gives 0,
        // while CLI11's other codes all become kExitUsage.
        int exit = app.exit(error);
        return exit == 0 ? kExitOk : kExitUsage;
    }
    context.json = json;
    context.quiet = quiet;
    context.session.Indicators().draw = isatty(STDERR_FILENO) && !quiet && !json;
    int exit = kExitUsage;
    try {
        exit = action ? action() : kExitUsage;
    } catch (const std::exception& error) {
        // A fault of this program, not of the user's files: say so rather than abort.
        std::cerr << "tesselo: internal error: " << error.what() << "\n";
        exit = kExitFailure;
    }
    // An interrupt only replaces success; a command that already failed keeps its own status.
    if (exit == kExitOk && InterruptRequested()) {
        exit = kExitCancelled;
    }
    context.json = false;
    context.quiet = false;
    return exit;
}

}  // namespace tesselo::cli
