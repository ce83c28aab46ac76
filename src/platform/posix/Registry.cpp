// The registry store: keys and values in one text file in the form regedit exports, so that
// a user can read what registration wrote. Every change is a transaction on the whole file
// under an advisory lock: read it, change it, write a new file and rename it over the old.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/RegistryFile.h"

struct HKEY__ {
    std::string path;  // full path from its root, as it was spelled when opened
};

namespace tesselo::platform {
namespace {

using registry::Folded;
using registry::Hive;
using registry::IsRoot;
using registry::Key;
using registry::Value;

// ---- What went wrong, for the user ----

thread_local std::string gProblem;

LONG Problem(LONG status, const std::string& path, const std::string& why) {
    gProblem = path + ": " + why;
    return status;
}

LONG SystemProblem(LONG status, const std::string& path, const char* doing) {
    return Problem(status, path, std::string(doing) + ": " + std::strerror(errno));
}

// ---- The file ----

// The file a registry path stands for: a symbolic link is followed to the file it names, so
// that the rewrite replaces that file and the link stays a link. A dangling link names the
// file to create.
std::string Resolved(const std::string& path) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status {};
        char target[PATH_MAX];
        ssize_t length = -1;
        if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode) ||
            (length = ::readlink(current.c_str(), target, sizeof target)) <= 0 ||
            static_cast<size_t>(length) == sizeof target) {
            return current;
        }
        const std::string link(target, static_cast<size_t>(length));
        const size_t slash = current.rfind('/');
        current = link.front() == '/' || slash == std::string::npos
                      ? link
                      : current.substr(0, slash + 1) + link;
    }
    return current;  // a loop: opening it fails with ELOOP
}

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int Get() const { return fd_; }
    int Release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

// At most kMaxFileSize + 1 bytes of a regular file, so that a larger one is recognised
// without being read whole.
LONG ReadCapped(const std::string& path, std::string* text, bool* missing) {
    // O_NONBLOCK: a FIFO at the path is refused below instead of waiting for a writer.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    *missing = file.Get() < 0 && errno == ENOENT;
    if (file.Get() < 0) {
        return *missing ? ERROR_SUCCESS
                        : SystemProblem(ERROR_REGISTRY_IO_FAILED, path, "cannot be opened");
    }
    struct stat status {};
    if (::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return Problem(ERROR_BADDB, path, "not a regular file");
    }
    text->resize(registry::kMaxFileSize + 1);
    size_t done = 0;
    while (done < text->size()) {
        const ssize_t got = ::read(file.Get(), text->data() + done, text->size() - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return SystemProblem(ERROR_REGISTRY_IO_FAILED, path, "cannot be read");
        }
        if (got == 0) {
            break;
        }
        done += static_cast<size_t>(got);
    }
    text->resize(done);
    if (done > registry::kMaxFileSize) {
        return Problem(ERROR_BADDB, path, "larger than a registry may be (1 MiB)");
    }
    return ERROR_SUCCESS;
}

// The hive in the file; a missing file is an empty registry.
LONG Load(const std::string& path, Hive* hive) {
    if (path.empty()) {
        return Problem(ERROR_PATH_NOT_FOUND, "registry",
                       "no place for it: neither TESSELO_REGISTRY, XDG_CONFIG_HOME nor HOME");
    }
    std::string text;
    bool missing = false;
    if (LONG status = ReadCapped(path, &text, &missing); status != ERROR_SUCCESS || missing) {
        hive->clear();
        return status;
    }
    registry::ParseError error;
    auto parsed = registry::ParseFile(text, &error);
    if (!parsed) {
        return Problem(ERROR_BADDB, path + ":" + std::to_string(error.line), error.reason);
    }
    *hive = std::move(*parsed);
    return ERROR_SUCCESS;
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        done += static_cast<size_t>(written);
    }
    return true;
}

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// A registry the user made read-only stays as it is: the rename would replace it all the
// same, so the write permission is checked here (by its bits too, for root). Not
// ERROR_ACCESS_DENIED: a key deletion answers that for a key that keeps its subkeys, which
// unregistration takes as done.
LONG CheckWritable(const std::string& path, const struct stat& status) {
    if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
        ::access(path.c_str(), W_OK) != 0) {
        return Problem(ERROR_WRITE_PROTECT, path, "read-only; the change is refused");
    }
    return ERROR_SUCCESS;
}

// The new file takes the mode and owner of the one it replaces.
bool KeepsAttributes(int fd, bool existed, const struct stat& status) {
    if (!existed) {
        return true;
    }
    if (status.st_uid != ::geteuid() || status.st_gid != ::getegid()) {
        (void)!::fchown(fd, status.st_uid, status.st_gid);  // only root may; others keep theirs
    }
    return ::fchmod(fd, status.st_mode & 07777) == 0;
}

// The new file is flushed before the rename and the directory after it, so that after a
// crash the name holds either the old registry or the whole new one.
LONG Save(const std::string& path, const Hive& hive) {
    const std::string text = registry::SerializeFile(hive);
    if (text.size() > registry::kMaxFileSize) {
        return Problem(ERROR_NOT_ENOUGH_QUOTA, path, "the change would make it larger than 1 MiB");
    }
    struct stat status {};
    const bool existed = ::stat(path.c_str(), &status) == 0;
    if (LONG refused = existed ? CheckWritable(path, status) : ERROR_SUCCESS;
        refused != ERROR_SUCCESS) {
        return refused;
    }
    const std::string newPath = path + ".new";
    FileDescriptor file(::open(newPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (file.Get() < 0) {
        return SystemProblem(ERROR_REGISTRY_IO_FAILED, newPath, "cannot be created");
    }
    const bool written = KeepsAttributes(file.Get(), existed, status) &&
                         WriteAll(file.Get(), text) && ::fsync(file.Get()) == 0;
    if (::close(file.Release()) != 0 || !written || ::rename(newPath.c_str(), path.c_str()) != 0) {
        const LONG failed = SystemProblem(ERROR_REGISTRY_IO_FAILED, newPath, "cannot be written");
        ::unlink(newPath.c_str());
        return failed;
    }
    FileDescriptor directory(::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.Get() >= 0) {
        ::fsync(directory.Get());
    }
    return ERROR_SUCCESS;
}

// The default place is ours to create; a place named by TESSELO_REGISTRY is the user's.
void CreateDefaultDirectory(const std::string& path) {
    if (std::getenv("TESSELO_REGISTRY") != nullptr) {
        return;
    }
    const std::string directory = DirectoryOf(path);
    ::mkdir(DirectoryOf(directory).c_str(), 0700);
    ::mkdir(directory.c_str(), 0700);
}

// ---- The lock ----

// The advisory lock orders processes; the mutex orders our own threads and lets one thread
// take the store again while it holds it (a RegistryLock around many calls).
std::recursive_mutex gStoreMutex;
int gLockFd = -1;
int gLockDepth = 0;

LONG AcquireFileLock(const std::string& file) {
    if (gLockDepth > 0) {
        ++gLockDepth;
        return ERROR_SUCCESS;
    }
    // Refused before the lock file is made: a registry path that leads to a device or a
    // folder must not leave a file beside it.
    struct stat status {};
    if (::stat(file.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        return Problem(ERROR_BADDB, file, "not a regular file");
    }
    const std::string lockPath = file + ".lock";
    FileDescriptor lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (lock.Get() < 0) {
        return SystemProblem(ERROR_REGISTRY_IO_FAILED, lockPath, "cannot be opened");
    }
    int locked = -1;
    while ((locked = ::flock(lock.Get(), LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (locked != 0) {
        return SystemProblem(ERROR_REGISTRY_IO_FAILED, lockPath, "cannot be locked");
    }
    gLockFd = lock.Release();
    gLockDepth = 1;
    return ERROR_SUCCESS;
}

void ReleaseFileLock() {
    if (gLockDepth > 0 && --gLockDepth == 0) {
        ::close(gLockFd);  // releases the lock
        gLockFd = -1;
    }
}

// The registry's file as it stands, with the place made when it is the default one.
std::string StoreFile() {
    const std::string path = RegistryFilePath();
    if (path.empty()) {
        return path;
    }
    CreateDefaultDirectory(path);
    return Resolved(path);
}

// Runs `change` on the registry as it is in the file and writes the result back when
// `change` succeeds and reports that it changed something.
template <typename Change>
LONG Transact(Change change) {
    std::lock_guard<std::recursive_mutex> guard(gStoreMutex);
    gProblem.clear();
    const std::string file = StoreFile();
    if (file.empty()) {
        Hive none;
        return Load(file, &none);
    }
    LONG status = AcquireFileLock(file);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    Hive hive;
    status = Load(file, &hive);
    bool changed = false;
    if (status == ERROR_SUCCESS) {
        status = change(hive, changed);
    }
    if (status == ERROR_SUCCESS && changed) {
        status = Save(file, hive);
    }
    ReleaseFileLock();
    return status;
}

template <typename Read>
LONG Inspect(Read read) {
    std::lock_guard<std::recursive_mutex> guard(gStoreMutex);
    gProblem.clear();
    Hive hive;
    const std::string path = RegistryFilePath();
    LONG status = Load(path.empty() ? path : Resolved(path), &hive);
    return status == ERROR_SUCCESS ? read(static_cast<const Hive&>(hive)) : status;
}

// ---- Handles ----

std::mutex gHandleMutex;
std::set<HKEY>& OpenKeys() {
    static std::set<HKEY> keys;
    return keys;
}

const char* RootName(HKEY key) {
    if (key == HKEY_CLASSES_ROOT) {
        return "HKEY_CLASSES_ROOT";
    }
    if (key == HKEY_CURRENT_USER) {
        return "HKEY_CURRENT_USER";
    }
    if (key == HKEY_LOCAL_MACHINE) {
        return "HKEY_LOCAL_MACHINE";
    }
    return nullptr;
}

// The full path of `subKey` under `key`; false for a handle we did not give out or a path
// with an empty component.
bool FullPath(HKEY key, LPCSTR subKey, std::string* path) {
    if (const char* root = RootName(key)) {
        *path = root;
    } else {
        std::lock_guard<std::mutex> lock(gHandleMutex);
        if (OpenKeys().count(key) == 0) {
            return false;
        }
        *path = key->path;
    }
    if (subKey == nullptr || *subKey == 0) {
        return true;
    }
    const std::string sub = subKey;
    if (sub.front() == '\\' || sub.back() == '\\' || sub.find("\\\\") != std::string::npos) {
        return false;
    }
    *path += "\\" + sub;
    return true;
}

LONG PathError(HKEY key) {
    return RootName(key) != nullptr ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE;
}

HKEY NewHandle(const std::string& path) {
    HKEY handle = new HKEY__{path};
    std::lock_guard<std::mutex> lock(gHandleMutex);
    OpenKeys().insert(handle);
    return handle;
}

bool Exists(const Hive& hive, const std::string& path) {
    return IsRoot(path) || hive.count(Folded(path)) != 0;
}

bool HasSubkeys(const Hive& hive, const std::string& path) {
    const std::string prefix = Folded(path) + "\\";
    auto next = hive.lower_bound(prefix);
    return next != hive.end() && next->first.compare(0, prefix.size(), prefix) == 0;
}

std::string ValueName(LPCSTR name) {
    return name != nullptr ? name : "";
}

template <typename K>
auto FindValue(K& key, const std::string& name) -> decltype(&key.values.front()) {
    const std::string folded = Folded(name);
    for (auto& value : key.values) {
        if (Folded(value.name) == folded) {
            return &value;
        }
    }
    return nullptr;
}

}  // namespace

std::string RegistryFilePath() {
    if (const char* named = std::getenv("TESSELO_REGISTRY"); named != nullptr && *named != 0) {
        return named;
    }
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config == '/') {
        return std::string(config) + "/tesselo/registry";
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
        return std::string(home) + "/.config/tesselo/registry";
    }
    return "";
}

RegistryLock::RegistryLock() {
    gStoreMutex.lock();
    const std::string file = StoreFile();
    // A lock that cannot be taken leaves each call to take it, and to report why it cannot.
    held_ = !file.empty() && AcquireFileLock(file) == ERROR_SUCCESS;
}

RegistryLock::~RegistryLock() {
    if (held_) {
        ReleaseFileLock();
    }
    gStoreMutex.unlock();
}

std::string RegistryProblem() {
    return gProblem;
}

}  // namespace tesselo::platform

using namespace tesselo::platform;

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD /*reserved*/, LPSTR /*keyClass*/,
                     DWORD /*options*/, REGSAM /*access*/, void* /*security*/, HKEY* result,
                     DWORD* disposition) {
    std::string path;
    if (result == nullptr || !FullPath(key, subKey, &path)) {
        return result == nullptr ? ERROR_INVALID_PARAMETER : PathError(key);
    }
    bool created = false;
    LONG status = Transact([&](Hive& hive, bool& changed) -> LONG {
        created = !Exists(hive, path);
        // Every missing key from the top down is created, spelled as the caller spelled it.
        for (size_t end = path.find('\\'); end != std::string::npos;) {
            end = path.find('\\', end + 1);
            const std::string prefix = path.substr(0, end);
            Key& entry = hive[Folded(prefix)];
            if (entry.path.empty()) {
                entry.path = prefix;
                changed = true;
            }
        }
        return ERROR_SUCCESS;
    });
    if (status != ERROR_SUCCESS) {
        return status;
    }
    *result = NewHandle(path);
    if (disposition != nullptr) {
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    }
    return ERROR_SUCCESS;
}

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD /*options*/, REGSAM /*access*/, HKEY* result) {
    std::string path;
    if (result == nullptr || !FullPath(key, subKey, &path)) {
        return result == nullptr ? ERROR_INVALID_PARAMETER : PathError(key);
    }
    LONG status = Inspect([&](const Hive& hive) -> LONG {
        return Exists(hive, path) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
    if (status == ERROR_SUCCESS) {
        *result = NewHandle(path);
    }
    return status;
}

LONG RegCloseKey(HKEY key) {
    if (RootName(key) != nullptr) {
        return ERROR_SUCCESS;
    }
    {
        std::lock_guard<std::mutex> lock(gHandleMutex);
        if (OpenKeys().erase(key) == 0) {
            return ERROR_INVALID_HANDLE;
        }
    }
    delete key;
    return ERROR_SUCCESS;
}

LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD /*reserved*/, DWORD type, const BYTE* data,
                    DWORD size) {
    std::string path;
    if (!FullPath(key, nullptr, &path)) {
        return ERROR_INVALID_HANDLE;
    }
    if (data == nullptr && size != 0) {
        return ERROR_INVALID_PARAMETER;
    }
    const std::string name = ValueName(valueName);
    return Transact([&](Hive& hive, bool& changed) -> LONG {
        auto found = hive.find(Folded(path));
        if (found == hive.end() && !IsRoot(path)) {
            return ERROR_KEY_DELETED;
        }
        Key& entry = hive[Folded(path)];
        entry.path = found == hive.end() ? path : entry.path;
        Value* value = FindValue(entry, name);
        if (value == nullptr) {
            entry.values.push_back(Value{name, type, {}});
            value = &entry.values.back();
        }
        value->type = type;
        value->data.assign(data, data + size);
        changed = true;
        return ERROR_SUCCESS;
    });
}

LONG RegQueryValueExA(HKEY key, LPCSTR valueName, DWORD* /*reserved*/, DWORD* type, BYTE* data,
                      DWORD* size) {
    std::string path;
    if (!FullPath(key, nullptr, &path)) {
        return ERROR_INVALID_HANDLE;
    }
    if (data != nullptr && size == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    const std::string name = ValueName(valueName);
    return Inspect([&](const Hive& hive) -> LONG {
        auto found = hive.find(Folded(path));
        if (found == hive.end()) {
            return IsRoot(path) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
        }
        const Value* value = FindValue(found->second, name);
        if (value == nullptr) {
            return ERROR_FILE_NOT_FOUND;
        }
        if (type != nullptr) {
            *type = value->type;
        }
        const DWORD needed = static_cast<DWORD>(value->data.size());
        LONG status = ERROR_SUCCESS;
        if (data != nullptr && *size < needed) {
            status = ERROR_MORE_DATA;
        } else if (data != nullptr) {
            std::copy(value->data.begin(), value->data.end(), data);
        }
        if (size != nullptr) {
            *size = needed;
        }
        return status;
    });
}

LONG RegDeleteValueA(HKEY key, LPCSTR valueName) {
    std::string path;
    if (!FullPath(key, nullptr, &path)) {
        return ERROR_INVALID_HANDLE;
    }
    const std::string folded = Folded(ValueName(valueName));
    return Transact([&](Hive& hive, bool& changed) -> LONG {
        auto found = hive.find(Folded(path));
        if (found == hive.end()) {
            return IsRoot(path) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
        }
        auto& values = found->second.values;
        auto value = std::find_if(values.begin(), values.end(),
                                  [&](const Value& v) { return Folded(v.name) == folded; });
        if (value == values.end()) {
            return ERROR_FILE_NOT_FOUND;
        }
        values.erase(value);
        changed = true;
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteKeyA(HKEY key, LPCSTR subKey) {
    std::string path;
    if (subKey == nullptr || *subKey == 0 || !FullPath(key, subKey, &path)) {
        return subKey == nullptr || *subKey == 0 ? ERROR_INVALID_PARAMETER : PathError(key);
    }
    return Transact([&](Hive& hive, bool& changed) -> LONG {
        auto found = hive.find(Folded(path));
        if (found == hive.end()) {
            return ERROR_FILE_NOT_FOUND;
        }
        if (HasSubkeys(hive, path)) {
            return ERROR_ACCESS_DENIED;
        }
        hive.erase(found);
        changed = true;
        return ERROR_SUCCESS;
    });
}
