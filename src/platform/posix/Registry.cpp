// The registry store: keys and values in one text file in the form regedit exports, so that
// a user can read what registration wrote. Every change is a transaction on the whole file
// under an advisory lock: read it, change it, write a new file and rename it over the old.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "platform/platform.h"

struct HKEY__ {
    std::string path;  // full path from its root, as it was spelled when opened
};

namespace tesselo::platform {
namespace {

constexpr const char* kHeader = "REGEDIT4";

struct Value {
    std::string name;
    DWORD type;
    std::vector<BYTE> data;
};

struct Key {
    std::string path;
    std::vector<Value> values;
};

// Keys by their folded full path. Every key's parent is in the map too, except the roots.
using Hive = std::map<std::string, Key>;

std::string Folded(const std::string& text) {
    std::string folded = text;
    std::transform(folded.begin(), folded.end(), folded.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return folded;
}

bool IsRoot(const std::string& path) {
    return path.find('\\') == std::string::npos;
}

// ---- The file form ----

bool IsPlainText(const Value& value) {
    if (value.type != REG_SZ || value.data.empty() || value.data.back() != 0) {
        return false;
    }
    return std::all_of(value.data.begin(), value.data.end() - 1,
                       [](BYTE b) { return b >= 0x20 && b != 0x7F; });
}

std::string Quoted(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') {
            quoted.push_back('\\');
        }
        quoted.push_back(c);
    }
    return quoted + "\"";
}

std::string Serialize(const Hive& hive) {
    std::ostringstream out;
    out << kHeader << "\n";
    for (const auto& [folded, key] : hive) {
        out << "\n[" << key.path << "]\n";
        for (const Value& value : key.values) {
            out << (value.name.empty() ? "@" : Quoted(value.name)) << "=";
            if (IsPlainText(value)) {
                out << Quoted(std::string(value.data.begin(), value.data.end() - 1));
            } else if (value.type == REG_DWORD && value.data.size() == 4) {
                DWORD number = 0;
                std::memcpy(&number, value.data.data(), 4);
                char digits[9];
                std::snprintf(digits, sizeof digits, "%08x", number);
                out << "dword:" << digits;
            } else {
                out << "hex(" << std::hex << value.type << std::dec << "):";
                for (size_t i = 0; i < value.data.size(); ++i) {
                    char digits[3];
                    std::snprintf(digits, sizeof digits, "%02x", value.data[i]);
                    out << (i == 0 ? "" : ",") << digits;
                }
            }
            out << "\n";
        }
    }
    return out.str();
}

// Reads a quoted text at `pos`, leaving `pos` after its closing quote.
std::optional<std::string> ParseQuoted(const std::string& line, size_t& pos) {
    if (pos >= line.size() || line[pos] != '"') {
        return std::nullopt;
    }
    std::string text;
    for (++pos; pos < line.size(); ++pos) {
        char c = line[pos];
        if (c == '"') {
            ++pos;
            return text;
        }
        if (c == '\\') {
            if (++pos == line.size()) {
                return std::nullopt;
            }
            c = line[pos];
        }
        text.push_back(c);
    }
    return std::nullopt;
}

bool ParseHexNumber(const std::string& text, unsigned long long limit, unsigned long long* out) {
    if (text.empty() || text.size() > 16 ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); })) {
        return false;
    }
    *out = std::strtoull(text.c_str(), nullptr, 16);
    return *out <= limit;
}

std::optional<Value> ParseValue(const std::string& line) {
    Value value{"", REG_NONE, {}};
    size_t pos = 0;
    if (line[0] == '@') {
        pos = 1;
    } else {
        auto name = ParseQuoted(line, pos);
        if (!name || name->empty()) {
            return std::nullopt;
        }
        value.name = *name;
    }
    if (pos >= line.size() || line[pos] != '=') {
        return std::nullopt;
    }
    const std::string data = line.substr(pos + 1);
    if (!data.empty() && data[0] == '"') {
        size_t textPos = 0;
        auto text = ParseQuoted(data, textPos);
        if (!text || textPos != data.size()) {
            return std::nullopt;
        }
        value.type = REG_SZ;
        value.data.assign(text->begin(), text->end());
        value.data.push_back(0);
        return value;
    }
    unsigned long long number = 0;
    if (data.rfind("dword:", 0) == 0) {
        if (!ParseHexNumber(data.substr(6), 0xFFFFFFFFull, &number)) {
            return std::nullopt;
        }
        const DWORD dword = static_cast<DWORD>(number);
        value.type = REG_DWORD;
        value.data.resize(4);
        std::memcpy(value.data.data(), &dword, 4);
        return value;
    }
    const size_t close = data.find("):");
    if (data.rfind("hex(", 0) != 0 || close == std::string::npos ||
        !ParseHexNumber(data.substr(4, close - 4), 0xFFFFFFFFull, &number)) {
        return std::nullopt;
    }
    value.type = static_cast<DWORD>(number);
    std::string bytes = data.substr(close + 2);
    for (size_t at = 0; at < bytes.size(); at += 3) {
        unsigned long long byte = 0;
        if (!ParseHexNumber(bytes.substr(at, 2), 0xFF, &byte) ||
            (at + 2 < bytes.size() && bytes[at + 2] != ',') || at + 2 > bytes.size()) {
            return std::nullopt;
        }
        value.data.push_back(static_cast<BYTE>(byte));
    }
    return value;
}

std::optional<Hive> Parse(const std::string& text) {
    Hive hive;
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kHeader) {
        return text.empty() ? std::optional<Hive>(hive) : std::nullopt;
    }
    Key* current = nullptr;
    while (std::getline(in, line)) {
        if (line.empty()) {
            continue;
        }
        if (line.front() == '[') {
            if (line.size() < 3 || line.back() != ']') {
                return std::nullopt;
            }
            const std::string path = line.substr(1, line.size() - 2);
            current = &hive[Folded(path)];
            current->path = path;
            continue;
        }
        auto value = current != nullptr ? ParseValue(line) : std::nullopt;
        if (!value) {
            return std::nullopt;
        }
        current->values.push_back(std::move(*value));
    }
    return hive;
}

// ---- The file ----

constexpr size_t kMaxRegistryBytes = 4 * 1024 * 1024;

std::mutex gStoreMutex;  // the advisory lock is per process; this orders our own threads

// The hive in the file; a missing file is an empty registry.
LONG Load(const std::string& path, Hive* hive) {
    if (path.empty()) {
        return ERROR_PATH_NOT_FOUND;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        if (errno == ENOENT) {
            hive->clear();
            return ERROR_SUCCESS;
        }
        return ERROR_REGISTRY_IO_FAILED;
    }
    // Registration writes a few kilobytes; a file beyond the bound is not read whole, and is
    // refused as corrupt like any other file that is not a registry of ours.
    std::string text(kMaxRegistryBytes + 1, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (file.bad()) {
        return ERROR_REGISTRY_IO_FAILED;
    }
    text.resize(static_cast<size_t>(file.gcount()));
    if (text.size() > kMaxRegistryBytes) {
        return ERROR_BADDB;
    }
    auto parsed = Parse(text);
    if (!parsed) {
        return ERROR_BADDB;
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

// The new file is flushed before the rename and the directory after it, so that after a
// crash the name holds either the old registry or the whole new one.
LONG Save(const std::string& path, const Hive& hive) {
    const std::string newPath = path + ".new";
    int fd = ::open(newPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return ERROR_REGISTRY_IO_FAILED;
    }
    const bool written = WriteAll(fd, Serialize(hive)) && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !written || ::rename(newPath.c_str(), path.c_str()) != 0) {
        ::unlink(newPath.c_str());
        return ERROR_REGISTRY_IO_FAILED;
    }
    int directory = ::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        ::fsync(directory);
        ::close(directory);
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

// Runs `change` on the registry as it is in the file and writes the result back when
// `change` succeeds and reports that it changed something.
template <typename Change>
LONG Transact(Change change) {
    std::lock_guard<std::mutex> guard(gStoreMutex);
    const std::string path = RegistryFilePath();
    if (path.empty()) {
        return ERROR_PATH_NOT_FOUND;
    }
    CreateDefaultDirectory(path);
    int lockFd = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lockFd < 0) {
        return ERROR_REGISTRY_IO_FAILED;
    }
    LONG status = ::flock(lockFd, LOCK_EX) == 0 ? ERROR_SUCCESS : ERROR_REGISTRY_IO_FAILED;
    Hive hive;
    if (status == ERROR_SUCCESS) {
        status = Load(path, &hive);
    }
    bool changed = false;
    if (status == ERROR_SUCCESS) {
        status = change(hive, changed);
    }
    if (status == ERROR_SUCCESS && changed) {
        status = Save(path, hive);
    }
    ::close(lockFd);  // releases the lock
    return status;
}

template <typename Read>
LONG Inspect(Read read) {
    std::lock_guard<std::mutex> guard(gStoreMutex);
    Hive hive;
    LONG status = Load(RegistryFilePath(), &hive);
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
