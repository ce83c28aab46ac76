/*
 * Reads a regular file into a buffer that grows to at most one byte above the caller's bound. The
 * size from fstat gives an early refusal and a first buffer size, but the read loop enforces the
 * bound again because the file can change meanwhile. The descriptor is closed on each way out
 * after a successful open.
 */
#include "camera/BoundedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lumeno {
namespace {

std::nullopt_t Refuse(std::string* error, const std::string& reason) {
    if (error != nullptr) {
        *error = reason;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> ReadBoundedFile(const std::string& path,
                                                         std::size_t maxBytes, std::string* error) {
    // Without O_NONBLOCK, opening a pipe would wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return Refuse(error, "cannot read " + path + ": " + std::strerror(errno));
    }
    struct stat status;
    // fstat asks about the open descriptor, not the path, so the file checked is the file read.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return Refuse(error, path + " is not a regular file");
    }
    const std::string tooLarge = path + " is larger than " + std::to_string(maxBytes) + " bytes";
    if (static_cast<std::uintmax_t>(status.st_size) > maxBytes) {
        ::close(fd);
        return Refuse(error, tooLarge);
    }
    // The spare byte lets read report the end without growing the buffer: a 10-byte file gets 11
    // bytes, reads 10, then 0.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(status.st_size) + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            // With a bound of 100, sizes can go 11, 22, 44, 88, 101; filling all 101 proves the
            // file too large.
            if (bytes.size() > maxBytes) {
                ::close(fd);
                return Refuse(error, tooLarge);
            }
            bytes.resize(std::min(maxBytes + 1, bytes.size() * 2));
        }
        const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            ::close(fd);
            return Refuse(error, "cannot read " + path + ": " + std::strerror(errno));
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    ::close(fd);
    if (filled > maxBytes) {
        return Refuse(error, tooLarge);
    }
    bytes.resize(filled);
    return bytes;
}

}  // namespace lumeno
