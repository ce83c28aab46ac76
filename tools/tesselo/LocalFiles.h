// Writing downloaded files so that none is ever lost or half written: each goes to a file
// without a name (or a hidden temporary one) in its folder and gets its name only when
// complete and on disk, without replacing a file of that name unless asked to.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tesselo::cli {

enum class PublishOutcome {
    kWritten,
    kExists,  // a file of that name was there; it is left alone and nothing was written
    kFailed,  // nothing was written; `error` says why
};

// A file written whole but not yet named. Dropped unnamed, it leaves nothing behind.
struct StagedFile {
    StagedFile() = default;
    ~StagedFile();
    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&& other) noexcept;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    std::filesystem::path path;  // the name it is to get
    bool replace = false;        // whether that name may replace a file
    int fd = -1;
    std::string temporary;  // its hidden name; empty for a file without a name
};

// Writes `bytes` for `path` (in a folder that exists), with `modified` as its modification
// time, under no name yet; false with `error` saying why.
bool StageFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
               std::optional<std::time_t> modified, bool replace, StagedFile* staged,
               std::string* error);

// Puts on disk what was written through `fds`, names given included: one sync for each file
// system they are on, which costs about what syncing one file does. The error of each
// descriptor, 0 when synced.
std::vector<int> SyncFileSystems(const std::vector<int>& fds);

// Syncs the file system that `path`, or the nearest folder above it that exists, is on.
void SyncFileSystemOf(const std::filesystem::path& path);

// Gives a staged file its name once a sync of its file system has put its bytes on disk
// (`unsynced` is that sync's error for it, 0 when it succeeded); the name itself is on disk
// only after the next sync.
PublishOutcome NameSynced(StagedFile* file, int unsynced, std::string* error);

// Takes back a name given by NameSynced whose sync failed (`unsynced`, its error), unless it
// replaced a file: a name that may not last is not given.
void TakeBackName(const StagedFile& file, int unsynced, std::string* error);

// Writes `bytes` to `path` whole or not at all, its folder made first: staged, synced, named,
// and synced again, so that once it is reported written a crash of the computer cannot take it
// back or leave it empty. Without `replace`, a file already at `path` gives kExists.
PublishOutcome PublishFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                           std::optional<std::time_t> modified, bool replace, std::string* error);

}  // namespace tesselo::cli
