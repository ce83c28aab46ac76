// Downloading a batch of camera files so that no local file is lost, clobbered or left half
// written: names chosen and checked for the whole batch before anything is written, each file
// published only when complete, and every failure reported while the batch carries on.
#pragma once

#include <string>
#include <vector>

#include "Cli.h"
#include "Status.h"

namespace tesselo::cli {

// What is downloaded of each file, and the outputs it gives: the name the pattern makes, or
// that name's base with each suffix ("_thumb.bmp", "_thumb.png").
struct DataKind {
    LONG type;
    std::vector<std::string> suffixes;  // "" = the name itself
};
DataKind WholeFileKind();

struct DownloadOptions {
    std::string outputDir = ".";
    std::string pattern;       // --filename; empty: the camera's name
    bool flat = false;         // never keep the camera's folders
    bool keepFolders = false;  // always keep them (a watch, whose files come one by one)
    bool forceOverwrite = false;
    bool skipExisting = false;
    DataKind kind = WholeFileKind();
};

// -o, --filename, --flat, --force-overwrite, --skip-existing on `command`.
void AddDownloadFlags(CLI::App* command, DownloadOptions* options);

// What a batch did, for the summary, the JSON and the exit status.
struct BatchReport {
    explicit BatchReport(std::string commandName) : command(std::move(commandName)) {}

    std::string command;               // "get", "put", "rm", ... for the messages
    Json done = Json::array();         // one entry per output written
    Json skipped = Json::array();      // camera files left out by --skip-existing
    Json failed = Json::array();       // {"file", "status", "meaning"}
    std::vector<std::string> written;  // the local files written, in order
    std::size_t files = 0;             // camera files the batch was asked for
    int exit = kExitOk;

    // Prints the failure of one item on stderr and records it; the batch goes on.
    void Fail(Context& context, const std::string& file, LONG status);
    void FailLocal(Context& context, const std::string& file, const std::string& message,
                   int exit = kExitFailure);
    // The summary line ("get: 3 of 4 files done, 1 failed") when something failed.
    void PrintSummary(Context& context, const char* verb) const;
};

// A usage message when the options cannot name files (an absolute path, an unknown %-code,
// --force-overwrite with --skip-existing).
std::optional<std::string> CheckDownloadOptions(const DownloadOptions& options);

// Downloads `refs` into `options.outputDir`. Two outputs of one name refuse the whole batch
// before anything is written.
void DownloadBatch(Context& context, const std::vector<std::string>& refs,
                   const DownloadOptions& options, BatchReport* report);

}  // namespace tesselo::cli
