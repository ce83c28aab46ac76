#include "LocalFiles.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

// Closes the descriptor on every path; unlinks the temporary name it was given, if any.
class PendingFile {
  public:
    PendingFile() = default;
    ~PendingFile() {
        if (fd >= 0) {
            close(fd);
        }
        if (!temporary.empty()) {
            unlink(temporary.c_str());
        }
    }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    int fd = -1;
    std::string temporary;  // empty for a file without a name
};

bool Open(const fs::path& folder, const fs::path& path, PendingFile* file) {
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
    return fsync(fd) == 0;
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
// An unnamed file gets a name through its /proc/self/fd link, or where /proc is missing,
// through its descriptor itself (which needs CAP_DAC_READ_SEARCH).
bool LinkUnnamed(int fd, const fs::path& path) {
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return true;
    }
    return errno == ENOENT && linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0;
}

bool Name(PendingFile* file, const fs::path& path, bool replace) {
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

}  // namespace

PublishOutcome PublishFile(const fs::path& path, std::span<const std::uint8_t> bytes,
                           std::optional<std::time_t> modified, bool replace, std::string* error) {
    fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    std::error_code made;
    fs::create_directories(folder, made);
    if (!replace && fs::symlink_status(path, made).type() != fs::file_type::not_found) {
        return PublishOutcome::kExists;
    }
    PendingFile file;
    if (!Open(folder, path, &file) || !WriteWhole(file.fd, bytes) ||
        !SetModified(file.fd, modified) || !Name(&file, path, replace)) {
        if (errno == EEXIST) {
            return PublishOutcome::kExists;
        }
        *error = "cannot write " + path.string() + ": " + std::strerror(errno);
        return PublishOutcome::kFailed;
    }
    return PublishOutcome::kWritten;
}

}  // namespace tesselo::cli
