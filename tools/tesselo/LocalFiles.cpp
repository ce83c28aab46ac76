#include "LocalFiles.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

namespace tesselo::cli {
namespace {

namespace fs = std::filesystem;

mode_t FileMode() {
    static const mode_t mode = [] {
        mode_t mask = umask(0);
        umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

bool Open(const fs::path& folder, const fs::path& path, StagedFile* file) {
    file->fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, FileMode());
    if (file->fd >= 0) {
        return true;
    }
    // A file system without unnamed files: a hidden name beside the target instead.
    file->temporary = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    file->fd = mkostemp(file->temporary.data(), O_CLOEXEC);
    if (file->fd < 0) {
        file->temporary.clear();
        return false;
    }
    return fchmod(file->fd, FileMode()) == 0;
}

bool WriteWhole(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = ENOSPC;
            }
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

bool SetModified(int fd, std::optional<std::time_t> modified) {
    if (!modified) {
        return true;
    }
    timespec times[2] = {{0, UTIME_OMIT}, {*modified, 0}};
    return futimens(fd, times) == 0;
}

// Gives the finished file its name: fails with EEXIST rather than replace one, unless
// `replace`.
// An unnamed file gets a name through its descriptor itself, which saves each file a walk
// through /proc (a quarter of the link); where the kernel refuses that, as older kernels do
// without CAP_DAC_READ_SEARCH (ENOENT), through its /proc/self/fd link from then on.
bool LinkUnnamed(int fd, const fs::path& path) {
    static std::atomic<bool> descriptorRefused{false};
    if (!descriptorRefused.load(std::memory_order_relaxed)) {
        if (linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) {
            return true;
        }
        if (errno != ENOENT) {
            return false;
        }
    }
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        return false;  // the folder is gone, or /proc is missing where the kernel refuses
    }
    descriptorRefused.store(true, std::memory_order_relaxed);
    return true;
}

bool Name(StagedFile* file, const fs::path& path, bool replace) {
    if (file->temporary.empty()) {
        if (!replace) {
            return LinkUnnamed(file->fd, path);
        }
        file->temporary = path.parent_path() / ("." + path.filename().string() + ".XXXXXX");
        // A fresh name for the link, then renamed over the target in one step.
        int placeholder = mkostemp(file->temporary.data(), O_CLOEXEC);
        if (placeholder < 0) {
            file->temporary.clear();
            return false;
        }
        close(placeholder);
        unlink(file->temporary.c_str());
        if (!LinkUnnamed(file->fd, file->temporary)) {
            file->temporary.clear();
            return false;
        }
    }
    bool named = false;
    if (replace) {
        named = rename(file->temporary.c_str(), path.c_str()) == 0;
    } else {
        named = renameat2(AT_FDCWD, file->temporary.c_str(), AT_FDCWD, path.c_str(),
                          RENAME_NOREPLACE) == 0;
        if (!named && (errno == EINVAL || errno == ENOSYS)) {
            // No renameat2 here: a second name; the destructor drops the temporary one.
            return link(file->temporary.c_str(), path.c_str()) == 0;
        }
    }
    if (named) {
        file->temporary.clear();
    }
    return named;
}

std::string CannotWrite(const fs::path& path, int error) {
    return "cannot write " + path.string() + ": " + std::strerror(error);
}

}  // namespace

std::vector<int> SyncFileSystems(const std::vector<int>& fds) {
    std::vector<int> errors(fds.size(), 0);
    std::vector<std::pair<dev_t, int>> synced;  // each file system once, with its outcome
    for (std::size_t i = 0; i < fds.size(); ++i) {
        struct stat status {};
        if (fstat(fds[i], &status) != 0) {
            errors[i] = errno;
            continue;
        }
        auto known = std::find_if(synced.begin(), synced.end(), [&status](const auto& entry) {
            return entry.first == status.st_dev;
        });
        if (known == synced.end()) {
            synced.emplace_back(status.st_dev, syncfs(fds[i]) == 0 ? 0 : errno);
            known = synced.end() - 1;
        }
        errors[i] = known->second;
    }
    return errors;
}

StagedFile::~StagedFile() {
    if (fd >= 0) {
        close(fd);
    }
    if (!temporary.empty()) {
        unlink(temporary.c_str());
    }
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : path(std::move(other.path)),
      replace(other.replace),
      fd(std::exchange(other.fd, -1)),
      temporary(std::exchange(other.temporary, {})) {}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
    if (this != &other) {
        StagedFile dropped(std::move(*this));
        path = std::move(other.path);
        replace = other.replace;
        fd = std::exchange(other.fd, -1);
        temporary = std::exchange(other.temporary, {});
    }
    return *this;
}

bool StageFile(const fs::path& path, std::span<const std::uint8_t> bytes,
               std::optional<std::time_t> modified, bool replace, StagedFile* staged,
               std::string* error) {
    *staged = StagedFile();
    staged->path = path;
    staged->replace = replace;
    fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    if (!Open(folder, path, staged) || !WriteWhole(staged->fd, bytes) ||
        !SetModified(staged->fd, modified)) {
        *error = CannotWrite(path, errno);
        *staged = StagedFile();
        return false;
    }
    return true;
}

void SyncFileSystemOf(const fs::path& path) {
    fs::path existing = path.empty() ? fs::path(".") : path;
    int fd = -1;
    while ((fd = open(existing.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) < 0 &&
           errno == ENOENT && existing.has_relative_path()) {
        existing = existing.parent_path();
    }
    if (fd >= 0) {
        syncfs(fd);
        close(fd);
    }
}

PublishOutcome NameSynced(StagedFile* file, int unsynced, std::string* error) {
    if (unsynced != 0) {
        *error = CannotWrite(file->path, unsynced);
        return PublishOutcome::kFailed;
    }
    if (!Name(file, file->path, file->replace)) {
        *error = CannotWrite(file->path, errno);
        return errno == EEXIST ? PublishOutcome::kExists : PublishOutcome::kFailed;
    }
    return PublishOutcome::kWritten;
}

void TakeBackName(const StagedFile& file, int unsynced, std::string* error) {
    if (!file.replace) {
        unlink(file.path.c_str());  // a name that may not last is not given
    }
    *error = CannotWrite(file.path, unsynced);
}

PublishOutcome PublishFile(const fs::path& path, std::span<const std::uint8_t> bytes,
                           std::optional<std::time_t> modified, bool replace, std::string* error) {
    std::error_code made;
    if (!path.parent_path().empty()) {
        fs::create_directories(path.parent_path(), made);
    }
    if (!replace && fs::symlink_status(path, made).type() != fs::file_type::not_found) {
        return PublishOutcome::kExists;
    }
    StagedFile staged;
    if (!StageFile(path, bytes, modified, replace, &staged, error)) {
        return PublishOutcome::kFailed;
    }
    // The bytes before the name: a name on disk whose bytes are not would be an empty file
    // after a crash. The name after, so that a file reported written stays written.
    const PublishOutcome outcome = NameSynced(&staged, SyncFileSystems({staged.fd}).front(), error);
    if (outcome != PublishOutcome::kWritten) {
        return outcome;
    }
    if (const int unsynced = SyncFileSystems({staged.fd}).front(); unsynced != 0) {
        TakeBackName(staged, unsynced, error);
        return PublishOutcome::kFailed;
    }
    return PublishOutcome::kWritten;
}

}  // namespace tesselo::cli
