/*
 * Keeps the list of not yet downloaded files in `entries_` and, if the journal has a file, in JSON
 * on disk. Each operation hands a small change to `Update`, which locks, rereads the file, applies
 * the change and writes the result back only if it differs. The file is therefore the authority
 * and `entries_` a copy from the last operation. Without a file name the change is applied to
 * memory alone.
 */
#include "NewFileJournal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <nlohmann/json.hpp>

#include "LocalFiles.h"

namespace tesselo::cli {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

constexpr int kJournalVersion = 1;

// FNV-1a: stable across builds and runs, unlike std::hash.
std::uint64_t StableHash(const std::string& text) {
    // The result is part of the journal's file name, so another constant or order of steps would
    // leave existing journals unfound. The unsigned product wraps modulo 2^64 by design.
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) {
        hash = (hash ^ c) * 1099511628211ull;
    }
    return hash;
}

// Different texts can give the same name ("A/B" and "A B" both give "A_B"), and the cut at 64
// characters can merge more; `FileFor` adds a hash of the unaltered text to tell them apart.
std::string SafeFileName(const std::string& text) {
    std::string safe;
    for (char c : text) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '_';
        safe.push_back(plain ? c : '_');
    }
    return safe.substr(0, 64);
}

std::string SystemError(const std::string& what, const fs::path& path) {
    return what + " " + path.string() + ": " + std::strerror(errno);
}

// Holds an advisory lock on `path` for its lifetime.
class FileLock {
  public:
    // Waits until any other holder lets go, as LOCK_NB is not given. O_CLOEXEC keeps a program
    // started meanwhile from inheriting the descriptor and with it the lock.
    explicit FileLock(const fs::path& path)
        : fd_(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (fd_ >= 0 && flock(fd_, LOCK_EX) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~FileLock() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool Held() const { return fd_ >= 0; }

  private:
    int fd_;
};

}  // namespace

fs::path NewFileJournal::FileFor(const std::string& identification, std::uint32_t serial,
                                 const std::string& socket) {
    fs::path base;
    // A relative path is passed over, since the journal's place would then change with the working
    // directory.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state == '/') {
        base = state;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
        base = fs::path(home) / ".local" / "state";
    } else {
        base = fs::temp_directory_path();
    }
    // Sixteen hexadecimal digits and the terminating null.
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx",
                  static_cast<unsigned long long>(StableHash(identification + '\n' + socket)));
    return base / "tesselo" /
           (SafeFileName(identification) + "-" + std::to_string(serial) + "-" + hash +
            ".new-files.json");
}

bool NewFileJournal::Read(std::string* error) {
    entries_.clear();
    std::ifstream in(file_, std::ios::binary);
    if (!in) {
        return true;  // nothing recorded yet
    }
    // With exceptions turned off, malformed text gives a discarded value, which the next test
    // catches. That test must ask `is_object` before calling `value`, which throws on anything but
    // an object.
    Json json = Json::parse(in, nullptr, false);
    if (json.is_discarded() || !json.is_object() || json.value("version", 0) != kJournalVersion ||
        !json.contains("files") || !json["files"].is_array()) {
        *error = "the new-files journal " + file_.string() + " is damaged; move it away";
        return false;
    }
    for (const Json& file : json["files"]) {
        // A missing field reads as null and fails its type test, so an incomplete entry is skipped
        // without rejecting the rest; the next rewrite leaves it out.
        if (file.is_object() && file.value("name", Json()).is_string() &&
            file.value("size", Json()).is_number_integer() &&
            file.value("date", Json()).is_string()) {
            entries_.push_back({file["name"].get<std::string>(), file["size"].get<std::int64_t>(),
                                file["date"].get<std::string>()});
        }
    }
    return true;
}

bool NewFileJournal::Write(std::string* error) const {
    Json files = Json::array();
    for (const NewFileEntry& entry : entries_) {
        files.push_back(Json{{"name", entry.name}, {"size", entry.size}, {"date", entry.date}});
    }
    std::string text = Json{{"version", kJournalVersion}, {"files", files}}.dump(2) + "\n";
    // Replaced in one step: a reader sees the old journal or the new one, never a part.
    std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    // Replacing must be allowed here: otherwise an existing journal would give kExists, which
    // counts as a failure.
    return PublishFile(file_, bytes, std::nullopt, true, error) == PublishOutcome::kWritten;
}

template <typename Change>
bool NewFileJournal::Update(Change change, std::string* error) {
    if (file_.empty()) {
        change(entries_);
        return true;
    }
    std::error_code made;
    fs::create_directories(file_.parent_path(), made);
    // The lock is on a file of its own because writing replaces the journal by a new file; a lock
    // on the old one would not stop a host that opens the new one.
    FileLock lock(file_.string() + ".lock");
    if (!lock.Held()) {
        *error = SystemError("cannot lock the new-files journal", file_);
        return false;
    }
    // Rereading under the lock brings in what other hosts wrote since, so the rewrite does not
    // drop their entries.
    if (!Read(error)) {
        return false;
    }
    std::vector<NewFileEntry> before = entries_;
    change(entries_);
    return entries_ == before || Write(error);
}

// An empty change leaves the entries equal, so this goes through the lock and the reread but
// writes nothing.
bool NewFileJournal::Load(std::string* error) {
    return file_.empty() || Update([](std::vector<NewFileEntry>&) {}, error);
}

bool NewFileJournal::Add(const std::vector<NewFileEntry>& files, std::string* error) {
    return Update(
        [&files](std::vector<NewFileEntry>& entries) {
            for (const NewFileEntry& file : files) {
                // Equality covers name, size and date: a picture of the same name but another size
                // becomes a second entry. New entries go to the end, which keeps the oldest first.
                if (std::find(entries.begin(), entries.end(), file) == entries.end()) {
                    entries.push_back(file);
                }
            }
        },
        error);
}

bool NewFileJournal::Downloaded(const std::vector<NewFileEntry>& files, std::string* error) {
    return Update(
        [&files](std::vector<NewFileEntry>& entries) {
            std::erase_if(entries, [&files](const NewFileEntry& entry) {
                return std::find(files.begin(), files.end(), entry) != files.end();
            });
        },
        error);
}

// An empty `present` empties the journal, so call this only with a listing that succeeded.
bool NewFileJournal::KeepOnly(const std::vector<NewFileEntry>& present, std::string* error) {
    return Update(
        [&present](std::vector<NewFileEntry>& entries) {
            std::erase_if(entries, [&present](const NewFileEntry& entry) {
                return std::find(present.begin(), present.end(), entry) == present.end();
            });
        },
        error);
}

}  // namespace tesselo::cli
