// Modules through the dynamic loader: a module instance is an address inside the module, and
// the loader knows which file each address came from.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace {

std::string ProgramPath() {
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

std::string FileOfAddress(const void* address) {
    Dl_info info{};
    link_map* map = nullptr;
    if (::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 ||
        map == nullptr) {
        return "";
    }
    // The loader names the program by its argv[0] or not at all; the kernel knows it exactly.
    if (map->l_name == nullptr || map->l_name[0] == 0) {
        return ProgramPath();
    }
    char resolved[PATH_MAX];
    return ::realpath(map->l_name, resolved) != nullptr ? std::string(resolved) : map->l_name;
}

}  // namespace

DWORD GetModuleFileNameA(HINSTANCE module, LPSTR fileName, DWORD size) {
    const std::string path = module == nullptr ? ProgramPath() : FileOfAddress(module);
    if (path.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    if (fileName == nullptr || size == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const DWORD copied = static_cast<DWORD>(std::min<size_t>(path.size(), size - 1));
    std::memcpy(fileName, path.data(), copied);
    fileName[copied] = 0;
    return copied;
}

HMODULE LoadLibraryA(LPCSTR fileName) {
    HMODULE module = fileName != nullptr ? ::dlopen(fileName, RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (module == nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
    }
    return module;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    void* symbol = module != nullptr && name != nullptr ? ::dlsym(module, name) : nullptr;
    if (symbol == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
    }
    return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE module) {
    return module != nullptr && ::dlclose(module) == 0;
}
