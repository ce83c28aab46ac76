// The device namespace: CreateFileA resolves a name to an installed DeviceDriver, and the
// handle it returns routes DeviceIoControl and CloseHandle to that driver.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <mutex>

#include "platform/platform.h"

namespace tesselo::platform {
namespace {

// Keeps two tables behind one mutex: installed drivers by folded name, and open handles by number.
// Opening a name copies the driver's shared pointer out of the first table, calls its Open and
// files the pointer in the second; control and close calls start from the handle alone. Removing
// or replacing a name therefore leaves handles already open on the old driver working. Driver and
// trace calls run with the mutex released, so either may call back into these functions.
struct DeviceState {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<DeviceDriver>> drivers;  // by lower-case name
    std::map<LONG_PTR, std::shared_ptr<DeviceDriver>> handles;
    LONG_PTR nextHandle = 0x100;
};

// Built on first use, so a static initialiser in another source file can already install a device.
DeviceState& State() {
    static DeviceState state;
    return state;
}

// Install, remove and lookup all go through here, so a driver installed as "Dev0" is found as
// "DEV0".
std::string Folded(const std::string& name) {
    std::string folded = name;
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char above 127 may have.
    std::transform(folded.begin(), folded.end(), folded.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return folded;
}

// One per thread, so a failure on one thread does not disturb the error another is about to read.
thread_local DWORD tLastError = ERROR_SUCCESS;

// Checked on every device call: one load when no trace is set.
std::atomic<bool> gTracing{false};
std::function<void(const DeviceCall&)> gTrace;

void Trace(const DeviceCall& call) {
    if (gTracing.load(std::memory_order_acquire)) {
        gTrace(call);
    }
}

}  // namespace

void SetDeviceTrace(std::function<void(const DeviceCall&)> trace) {
    // The flag drops before the function is replaced and rises after it, so a thread that reads
    // true with acquire also sees the new gTrace. An empty function leaves the flag down.
    gTracing.store(false, std::memory_order_release);
    gTrace = std::move(trace);
    gTracing.store(static_cast<bool>(gTrace), std::memory_order_release);
}

void InstallDevice(const std::string& name, std::shared_ptr<DeviceDriver> driver) {
    DeviceState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.drivers[Folded(name)] = std::move(driver);
}

void RemoveDevice(const std::string& name) {
    DeviceState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.drivers.erase(Folded(name));
}

size_t OpenDeviceHandles() {
    DeviceState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.handles.size();
}

// A driver for one handle on the device daemon, or null when the fall-through is off.
std::shared_ptr<DeviceDriver> DaemonDeviceFor(const std::string& name);

}  // namespace tesselo::platform

using namespace tesselo::platform;

DWORD GetLastError() {
    return tLastError;
}
void SetLastError(DWORD error) {
    tLastError = error;
}

HANDLE CreateFileA(LPCSTR name, DWORD /*access*/, DWORD /*shareMode*/, void* /*security*/,
                   DWORD /*disposition*/, DWORD /*flags*/, HANDLE /*templateFile*/) {
    if (name == nullptr) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    DeviceState& state = State();
    std::shared_ptr<DeviceDriver> driver;
    {
        // The copy made under the lock keeps the driver alive through Open even if RemoveDevice
        // runs meanwhile.
        std::lock_guard<std::mutex> lock(state.mutex);
        auto found = state.drivers.find(Folded(name));
        if (found != state.drivers.end()) {
            driver = found->second;
        }
    }
    bool fromDaemon = false;
    if (!driver) {
        driver = DaemonDeviceFor(name);
        fromDaemon = driver != nullptr;
    }
    if (!driver) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // Open runs outside the lock: a driver may take its time, and may call back into us.
    if (!driver->Open()) {
        // A daemon device that will not open looks like a name that does not exist;
        // ERROR_ACCESS_DENIED is kept for an installed driver that refuses.
        SetLastError(fromDaemon ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
        Trace({.name = name, .daemon = fromDaemon, .handle = INVALID_HANDLE_VALUE});
        return INVALID_HANDLE_VALUE;
    }
    LONG_PTR handle = 0;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        // Numbers are taken only after Open succeeds and are not reused after a close: 0x100,
        // 0x104, 0x108 and so on.
        handle = state.nextHandle;
        state.nextHandle += 4;
        state.handles[handle] = std::move(driver);
    }
    Trace({.name = name,
           .daemon = fromDaemon,
           .handle = reinterpret_cast<HANDLE>(handle),
           .ok = true});
    return reinterpret_cast<HANDLE>(handle);
}

BOOL DeviceIoControl(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                     DWORD* returned, void* /*overlapped*/) {
    std::shared_ptr<DeviceDriver> driver;
    {
        DeviceState& state = State();
        std::lock_guard<std::mutex> lock(state.mutex);
        auto found = state.handles.find(reinterpret_cast<LONG_PTR>(device));
        if (found != state.handles.end()) {
            driver = found->second;
        }
    }
    if (returned != nullptr) {
        *returned = 0;
    }
    if (!driver) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    DWORD count = 0;
    bool ok = driver->Control(code, in, inSize, out, outSize, &count);
    // The count is held to the caller's buffer: a driver that reports 64 bytes for a 16-byte
    // buffer yields 16, and a failed call yields 0.
    count = ok ? std::min(count, outSize) : 0;
    Trace({.kind = DeviceCall::Kind::Control,
           .handle = device,
           .code = code,
           .in = in,
           .inSize = inSize,
           .out = out,
           .returned = count,
           .ok = ok});
    if (!ok) {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    if (returned != nullptr) {
        *returned = count;
    }
    return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
    std::shared_ptr<DeviceDriver> driver;
    {
        DeviceState& state = State();
        std::lock_guard<std::mutex> lock(state.mutex);
        auto found = state.handles.find(reinterpret_cast<LONG_PTR>(handle));
        if (found == state.handles.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // Taking the entry out under the lock lets one of two racing closes win; the other gets
        // ERROR_INVALID_HANDLE, so Close runs once per handle. A control call already under way
        // holds its own reference to the driver.
        driver = std::move(found->second);
        state.handles.erase(found);
    }
    driver->Close();
    Trace({.kind = DeviceCall::Kind::Close, .handle = handle, .ok = true});
    return TRUE;
}
