// The POSIX stand-in for the parts of Windows, COM and OLE that the component and its hosts
// use. Everything here lives in the shared library tesselo_platform, so that the component,
// its in-process server and every host in a process share one task allocator, one set of
// global memory handles, one device namespace, one clock and one set of hooks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

// ---- Base types -------------------------------------------------------------------------

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using SHORT = std::int16_t;
using UINT = unsigned int;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using DWORD = std::uint32_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using BOOL = std::int32_t;
using SCODE = std::int32_t;
using HRESULT = std::int32_t;
using LONG_PTR = std::intptr_t;
using SIZE_T = std::size_t;
using HANDLE = void*;
using HGLOBAL = void*;
using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using BSTR = OLECHAR*;
using DISPID = LONG;
using LCID = DWORD;
using VARTYPE = std::uint16_t;
using VARIANT_BOOL = std::int16_t;
using LPCSTR = const char*;
using LPSTR = char*;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));

// ---- Results ------------------------------------------------------------------------------

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT REGDB_E_WRITEREGDB = static_cast<HRESULT>(0x80040151u);
constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);
constexpr HRESULT TYPE_E_REGISTRYACCESS = static_cast<HRESULT>(0x8002801Cu);
constexpr HRESULT TYPE_E_LIBNOTREGISTERED = static_cast<HRESULT>(0x8002801Du);
constexpr HRESULT SELFREG_E_TYPELIB = static_cast<HRESULT>(0x80040200u);
constexpr HRESULT SELFREG_E_CLASS = static_cast<HRESULT>(0x80040201u);
constexpr HRESULT OLEOBJ_S_INVALIDVERB = static_cast<HRESULT>(0x00040181u);
constexpr HRESULT DISP_E_UNKNOWNINTERFACE = static_cast<HRESULT>(0x80020001u);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003u);
constexpr HRESULT DISP_E_PARAMNOTFOUND = static_cast<HRESULT>(0x80020004u);
constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);
constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006u);
constexpr HRESULT DISP_E_NONAMEDARGS = static_cast<HRESULT>(0x80020007u);
constexpr HRESULT DISP_E_BADPARAMCOUNT = static_cast<HRESULT>(0x8002000Eu);

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_MORE_DATA = 234;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_BADDB = 1009;
constexpr DWORD ERROR_REGISTRY_IO_FAILED = 1016;
constexpr DWORD ERROR_KEY_DELETED = 1018;

constexpr bool SUCCEEDED(HRESULT result) {
    return result >= 0;
}
constexpr bool FAILED(HRESULT result) {
    return result < 0;
}

// The entry points a COM server exports: C linkage, visible outside the module.
#define STDAPI extern "C" __attribute__((visibility("default"))) HRESULT

// ---- GUIDs --------------------------------------------------------------------------------

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using REFGUID = const GUID&;

bool operator==(const GUID& a, const GUID& b);

extern const IID IID_NULL;
extern const IID IID_IUnknown;
extern const IID IID_IDispatch;
extern const IID IID_IClassFactory;

// The registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}": StringFromGUID2 writes it with
// its NUL (39 code units) and returns that count, or 0 when `capacity` is smaller.
int StringFromGUID2(const GUID& guid, LPOLESTR text, int capacity);
// The registry form back into a GUID; CO_E_CLASSSTRING when the text is not one.
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);
// The class that registration recorded under the ProgID (HKEY_CLASSES_ROOT\<ProgID>\CLSID);
// CO_E_CLASSSTRING when none is registered.
HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);

// ---- VARIANT and DISPPARAMS -----------------------------------------------------------------

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_BYREF = 0x4000,
};

class IUnknown;
class IDispatch;

struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        VARIANT_BOOL* pboolVal;
        LONG* plVal;
        void* byref;
    };
};
using VARIANTARG = VARIANT;

struct DISPPARAMS {
    VARIANTARG* rgvarg;
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
};

struct EXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    void* pvReserved;
    void* pfnDeferredFillIn;
    SCODE scode;
};

constexpr WORD DISPATCH_METHOD = 0x1;
constexpr WORD DISPATCH_PROPERTYGET = 0x2;
constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;
constexpr DISPID DISPID_UNKNOWN = -1;
constexpr DISPID DISPID_PROPERTYPUT = -3;

void VariantInit(VARIANT* variant);
HRESULT VariantClear(VARIANT* variant);

// ---- COM interfaces -----------------------------------------------------------------------

// The calling convention of COM methods: __stdcall on Win32, where an override must repeat it.
#define STDMETHODCALLTYPE

class ITypeInfo;

class IUnknown {
  public:
    virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
};

class IDispatch : public IUnknown {
  public:
    virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
    virtual HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** typeInfo) = 0;
    virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID locale,
                                  DISPID* dispids) = 0;
    virtual HRESULT Invoke(DISPID member, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params,
                           VARIANT* result, EXCEPINFO* exception, UINT* argumentError) = 0;
};

class IClassFactory : public IUnknown {
  public:
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;
};

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;

// The system classes a component creates: on POSIX, the component categories manager alone.
// REGDB_E_CLASSNOTREG for any other class, and for the manager while it is uninstalled.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid,
                         void** object);

using CATID = GUID;
extern const CLSID CLSID_StdComponentCategoriesMgr;
extern const IID IID_ICatRegister;

// The component categories manager, as far as a component registering its classes uses it.
class ICatRegister : public IUnknown {
  public:
    // Records that `clsid` implements each of the categories, under the class's
    // "Implemented Categories" key.
    virtual HRESULT RegisterClassImplCategories(REFCLSID clsid, ULONG count,
                                                CATID categories[]) = 0;
};

// ---- Modules -------------------------------------------------------------------------------

// On POSIX a module instance is any address inside the module (its code or its data), so
// that the loader can name the file it came from; a module handle from LoadLibraryA is the
// loader's handle.
using HINSTANCE = const void*;
using HMODULE = void*;
using FARPROC = void (*)();

// The absolute path of the file holding `module` (null: the program), truncated to `size`
// with its NUL as Windows does; 0 with ERROR_MOD_NOT_FOUND when no loaded file holds it.
DWORD GetModuleFileNameA(HINSTANCE module, LPSTR fileName, DWORD size);
HMODULE LoadLibraryA(LPCSTR fileName);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
BOOL FreeLibrary(HMODULE module);

namespace tesselo::platform {
// The instance of the module that holds `address`: the address itself on POSIX.
inline HINSTANCE ModuleOfAddress(const void* address) {
    return address;
}
}  // namespace tesselo::platform

// ---- Registry ------------------------------------------------------------------------------

// Keys and values as the Windows registry keeps them, persisted in one file so that a
// registration lasts across processes: the file that TESSELO_REGISTRY names, else
// $XDG_CONFIG_HOME/tesselo/registry, else ~/.config/tesselo/registry. Every change rewrites
// the file as a new file renamed over the old one, so a crash leaves the old registry or the
// new one, never a part of either. A file that cannot be read as a registry fails every call
// with ERROR_BADDB and is never overwritten. Names compare without regard to case.
struct HKEY__;
using HKEY = HKEY__*;
using REGSAM = DWORD;

inline const HKEY HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<LONG_PTR>(0x80000000u));
inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<LONG_PTR>(0x80000001u));
inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<LONG_PTR>(0x80000002u));

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// Creates the key and every missing key above it, or opens it.
LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options,
                     REGSAM access, void* security, HKEY* result, DWORD* disposition);
// ERROR_FILE_NOT_FOUND when the key does not exist.
LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, HKEY* result);
LONG RegCloseKey(HKEY key);
// `valueName` null or "" is the key's default value. ERROR_KEY_DELETED when the key has gone.
LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD size);
// With `data` null only the type and size are told; a buffer smaller than the value gets
// ERROR_MORE_DATA and the size needed.
LONG RegQueryValueExA(HKEY key, LPCSTR valueName, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* size);
LONG RegDeleteValueA(HKEY key, LPCSTR valueName);
// Deletes a key with its values; a key that still has subkeys is refused with
// ERROR_ACCESS_DENIED, as on Windows.
LONG RegDeleteKeyA(HKEY key, LPCSTR subKey);

// ---- Task memory, global memory, system strings --------------------------------------------

void* CoTaskMemAlloc(SIZE_T bytes);
void CoTaskMemFree(void* block);

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
void* GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
SIZE_T GlobalSize(HGLOBAL block);
HGLOBAL GlobalFree(HGLOBAL block);

BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
UINT SysStringLen(BSTR text);
void SysFreeString(BSTR text);

// ---- Devices, errors, time ------------------------------------------------------------------

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD shareMode, void* security, DWORD disposition,
                   DWORD flags, HANDLE templateFile);
BOOL DeviceIoControl(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                     DWORD* returned, void* overlapped);
BOOL CloseHandle(HANDLE handle);
DWORD GetLastError();
void SetLastError(DWORD error);

// Milliseconds since an arbitrary start, wrapping at 2^32 as the multimedia timer does.
DWORD timeGetTime();

// ---- POSIX-only hooks ----------------------------------------------------------------------

#include "platform/TypeLibDescription.h"

namespace tesselo::platform {

// What a kernel-mode driver offers. Open is called by every CreateFileA of the name and
// returning false makes it fail (the driver itself refuses a second open while one is held);
// Close by CloseHandle; Control is one DeviceIoControl.
class DeviceDriver {
  public:
    virtual ~DeviceDriver() = default;
    virtual bool Open() = 0;
    virtual void Close() = 0;
    virtual bool Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                         DWORD* returned) = 0;
};

// The device namespace that CreateFileA resolves; names compare without regard to case, as
// Windows device names do. A name with no installed driver falls through to the device
// daemon's socket (driver/README.md) unless SetDaemonFallback(false).
void InstallDevice(const std::string& name, std::shared_ptr<DeviceDriver> driver);
void RemoveDevice(const std::string& name);
void SetDaemonFallback(bool enabled);
// The daemon's socket: $LUMENO_DEVICE, else $XDG_RUNTIME_DIR/lumenod.sock, else
// /tmp/lumenod-<uid>.sock.
std::string DaemonSocketPath();

// One device call as it completed, for a trace: CreateFileA (`name` set, `handle` what it
// returned), DeviceIoControl (`code`, the bytes it sent and the bytes it received) or
// CloseHandle. The pointers are valid only during the call to the trace.
struct DeviceCall {
    enum class Kind { Open, Control, Close };
    Kind kind = Kind::Open;
    const char* name = nullptr;
    bool daemon = false;  // Open: the name fell through to the device daemon
    HANDLE handle = nullptr;
    DWORD code = 0;
    const void* in = nullptr;
    DWORD inSize = 0;
    const void* out = nullptr;
    DWORD returned = 0;
    bool ok = false;
};
// Every device call of installed drivers and of the daemon fall-through goes to `trace`; an
// empty function stops the trace. Set it while no device call runs.
void SetDeviceTrace(std::function<void(const DeviceCall&)> trace);

// The source of timeGetTime; an empty function restores the system's monotonic clock.
void SetMillisecondClock(std::function<DWORD()> clock);

enum class Allocation { TaskMemory, GlobalMemory, Object };

// Returning true makes that allocation fail, so that every out-of-memory path can be tested.
// An empty function lets every allocation through.
void SetAllocationFailure(std::function<bool(Allocation kind, size_t bytes)> hook);

// Asked by code that allocates objects of its own (the component's transport, for one)
// before it allocates; true means the allocation is to fail.
bool AllocationRefused(Allocation kind, size_t bytes);

// The control classes that CWnd::CreateControl can create. The factory's result carries one
// reference, which the creator takes over and releases when the control is destroyed; a
// factory that returns null makes creation fail. An empty factory unregisters the class.
void RegisterControlClass(const CLSID& clsid, std::function<IDispatch*()> factory);

// The size of a block from CoTaskMemAlloc (what IMalloc::GetSize tells on Windows).
size_t TaskMemSize(const void* block);

// Installs or removes the component categories manager, so that tests can see a system
// without one. Installed at start.
void SetComponentCategoriesInstalled(bool installed);

// The file that holds the registry (see the registry functions above); empty when neither
// TESSELO_REGISTRY, XDG_CONFIG_HOME nor HOME names a place for it.
std::string RegistryFilePath();

constexpr WORD LIBFLAG_FCONTROL = 0x2;

// Records the library (TypeLib\{libid}\<version>, with its locale's path, flags and help
// directory) and its dispatch interfaces (Interface\{iid}), as RegisterTypeLib does.
// `helpDir` null: the directory of `fullPath`. TYPE_E_REGISTRYACCESS when the registry
// refuses a write.
HRESULT RegisterTypeLibrary(const TypeLibDescription& typeLib, const std::string& fullPath,
                            const char* helpDir);
// Removes what RegisterTypeLibrary recorded for that version and locale (0, the neutral
// locale, stands for the library's own). TYPE_E_LIBNOTREGISTERED when that version is not
// registered, TYPE_E_REGISTRYACCESS when the registry refuses a change.
HRESULT UnregisterTypeLibrary(const TypeLibDescription& typeLib, WORD majorVersion,
                              WORD minorVersion, LCID lcid);

// Counts of what is outstanding, for leak checks in tests and tools.
size_t LiveTaskMemBlocks();
size_t LiveGlobalBlocks();
size_t OpenDeviceHandles();

}  // namespace tesselo::platform
