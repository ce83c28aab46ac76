// The platform on Windows: the real system headers, and the few hooks of the platform
// layer that the component's own code calls on both platforms.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <comcat.h>
#include <mmsystem.h>
#include <ocidl.h>
#include <ole2.h>
#include <olectl.h>
#include <windows.h>

// A macro of the Windows headers (CreateDirectoryA); the control has a member of that name.
#undef CreateDirectory

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "platform/TypeLibDescription.h"

namespace tesselo::platform {

enum class Allocation { TaskMemory, GlobalMemory, Object };

// Returning true makes the component's own object allocations fail (NewObject). The system
// allocators cannot be hooked on Windows; the out-of-memory paths are tested on POSIX.
void SetAllocationFailure(std::function<bool(Allocation kind, size_t bytes)> hook);
bool AllocationRefused(Allocation kind, size_t bytes);

constexpr WORD LIBFLAG_FCONTROL = ::LIBFLAG_FCONTROL;

// RegisterTypeLib of the library in the resources of the module file `fullPath`; E_FAIL
// when the file holds no library or a library other than `typeLib`.
HRESULT RegisterTypeLibrary(const TypeLibDescription& typeLib, const std::string& fullPath,
                            const char* helpDir);
// UnRegisterTypeLib of that version and locale (0, the neutral locale, stands for the
// library's own, as on POSIX).
HRESULT UnregisterTypeLibrary(const TypeLibDescription& typeLib, WORD majorVersion,
                              WORD minorVersion, LCID lcid);

// Windows makes each registry call atomic and leaves a registration's sequence of calls to
// the installer that runs it; the POSIX store, one file, holds its lock across them.
class RegistryLock {
  public:
    RegistryLock() {}
    ~RegistryLock() {}
    RegistryLock(const RegistryLock&) = delete;
    RegistryLock& operator=(const RegistryLock&) = delete;
};

// The instance of the module that holds `address`: its module handle.
inline HINSTANCE ModuleOfAddress(const void* address) {
    HMODULE module = nullptr;
    GetModuleHandleExA(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        static_cast<LPCSTR>(address), &module);
    return module;
}

// The type library in the resources of the module that holds this code, loaded once and
// kept for the module's lifetime; null when it cannot be loaded.
ITypeLib* ModuleTypeLib();
// The type information of the library's coclass (`coclass` true) or of its default
// dispatch interface; E_FAIL when the library has none.
HRESULT ModuleTypeInfo(bool coclass, ITypeInfo** typeInfo);

}  // namespace tesselo::platform
