// The device namespace: CreateFileA resolves a name to an installed DeviceDriver, and the
// handle it returns routes DeviceIoControl and CloseHandle to that driver.
#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/DaemonClient.h"

namespace tesselo::platform {
namespace {

// Every exchange opens and closes a handle, so neither may allocate: open handles live in a
// table of fixed size, and a handle's value names its slot and the slot's generation, so a
// handle closed long ago never reaches the driver that holds its slot now.
constexpr size_t kHandleSlots = 64;
constexpr LONG_PTR kFirstHandle = 0x100;
constexpr LONG_PTR kHandleStep = 4;

struct HandleSlot {
    LONG_PTR handle = 0;  // 0: free
    std::shared_ptr<DeviceDriver> driver;
};

struct InstalledDevice {
    std::string foldedName;
    std::shared_ptr<DeviceDriver> driver;
};

struct DeviceState {
    std::mutex mutex;
    std::vector<InstalledDevice> drivers;
    std::array<HandleSlot, kHandleSlots> slots;
    std::array<LONG_PTR, kHandleSlots> generations{};
};

DeviceState& State() {
    static DeviceState state;
    return state;
}

// Device names are ASCII; folding them by hand spares a library call for every character
// of every open.
char FoldedChar(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Folded(const std::string& name) {
    std::string folded = name;
    std::transform(folded.begin(), folded.end(), folded.begin(), FoldedChar);
    return folded;
}

// Whether `name` is `folded` without regard to case, compared in place.
bool SameName(const char* name, const std::string& folded) {
    size_t i = 0;
    for (; name[i] != 0; ++i) {
        if (i == folded.size() || FoldedChar(name[i]) != folded[i]) {
            return false;
        }
    }
    return i == folded.size();
}

// Callers hold the state's mutex.
std::vector<InstalledDevice>::iterator FindDevice(DeviceState& state, const char* name) {
    return std::find_if(
        state.drivers.begin(), state.drivers.end(),
        [name](const InstalledDevice& device) { return SameName(name, device.foldedName); });
}

HandleSlot* SlotOf(DeviceState& state, HANDLE handle) {
    const auto value = reinterpret_cast<LONG_PTR>(handle);
    if (value < kFirstHandle) {
        return nullptr;
    }
    const auto serial = static_cast<size_t>((value - kFirstHandle) / kHandleStep);
    HandleSlot& slot = state.slots[serial % kHandleSlots];
    return slot.handle == value ? &slot : nullptr;
}

// A handle for `driver` in a free slot, or 0 when every slot is taken. Callers hold the
// state's mutex.
LONG_PTR TakeSlot(DeviceState& state, const std::shared_ptr<DeviceDriver>& driver) {
    for (size_t i = 0; i < kHandleSlots; ++i) {
        if (state.slots[i].handle != 0) {
            continue;
        }
        const LONG_PTR serial = state.generations[i]++ * kHandleSlots + static_cast<LONG_PTR>(i);
        state.slots[i].handle = kFirstHandle + serial * kHandleStep;
        state.slots[i].driver = driver;
        return state.slots[i].handle;
    }
    return 0;
}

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
    gTracing.store(false, std::memory_order_release);
    gTrace = std::move(trace);
    gTracing.store(static_cast<bool>(gTrace), std::memory_order_release);
}

void InstallDevice(const std::string& name, std::shared_ptr<DeviceDriver> driver) {
    DeviceState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    auto found = FindDevice(state, name.c_str());
    if (found != state.drivers.end()) {
        found->driver = std::move(driver);
    } else {
        state.drivers.push_back({Folded(name), std::move(driver)});
    }
}

void RemoveDevice(const std::string& name) {
    DeviceState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    auto found = FindDevice(state, name.c_str());
    if (found != state.drivers.end()) {
        state.drivers.erase(found);
    }
}

size_t OpenDeviceHandles() {
    DeviceState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    return static_cast<size_t>(
        std::count_if(state.slots.begin(), state.slots.end(),
                      [](const HandleSlot& slot) { return slot.handle != 0; }));
}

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
        std::lock_guard<std::mutex> lock(state.mutex);
        auto found = FindDevice(state, name);
        if (found != state.drivers.end()) {
            driver = found->driver;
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
        SetLastError(fromDaemon ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
        Trace({.name = name, .daemon = fromDaemon, .handle = INVALID_HANDLE_VALUE});
        return INVALID_HANDLE_VALUE;
    }
    LONG_PTR handle = 0;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        handle = TakeSlot(state, driver);
    }
    if (handle == 0) {
        // The driver opened for a handle that cannot be given out: undo it.
        driver->Close();
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return INVALID_HANDLE_VALUE;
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
        if (HandleSlot* slot = SlotOf(state, device)) {
            driver = slot->driver;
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
        HandleSlot* slot = SlotOf(state, handle);
        if (slot == nullptr) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        driver = std::move(slot->driver);
        slot->handle = 0;
    }
    driver->Close();
    Trace({.kind = DeviceCall::Kind::Close, .handle = handle, .ok = true});
    return TRUE;
}
