/*
 * Pins down the Windows-style platform layer that the rest of the program relies on: global and
 * task memory, the allocation hook, system strings, device handles, the clock and variants. The
 * device tests install a counting driver under a name, open handles to it and compare the driver's
 * counts with what the handle calls returned. The hook, the installed devices and the clock are
 * process-wide state, so a test that changes one puts it back before it ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "FakeClock.h"
#include "platform/platform.h"

using namespace tesselo::platform;

namespace {

// Locks are counted: two GlobalLock calls give the same address, the first unlock returns true
// because one lock remains, and the second returns false because none does. GlobalFree reports
// success with null and failure by handing the handle back.
TEST(GlobalMemoryTest, MovableBlocksLockUnlockAndFree) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 10);
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(10u, GlobalSize(block));
    auto* bytes = static_cast<BYTE*>(GlobalLock(block));
    ASSERT_NE(nullptr, bytes);
    EXPECT_EQ(0, bytes[9]) << "zero-filled";
    EXPECT_EQ(bytes, GlobalLock(block));
    EXPECT_TRUE(GlobalUnlock(block)) << "still locked once";
    EXPECT_FALSE(GlobalUnlock(block));
    EXPECT_EQ(nullptr, GlobalFree(block));
    EXPECT_EQ(nullptr, GlobalLock(block)) << "a freed handle is a bad handle";
    EXPECT_EQ(0u, GlobalSize(block));
    EXPECT_EQ(block, GlobalFree(block)) << "freeing a bad handle fails";
    // The address of a local variable was never handed out by GlobalAlloc, so it must be refused.
    int notAHandle = 0;
    EXPECT_EQ(nullptr, GlobalLock(&notAHandle));
}

// The count is compared with its value at the start, since other code may hold blocks. Freeing
// null must not lower it.
TEST(TaskMemoryTest, BlocksKnowTheirSizeAndAreCounted) {
    size_t before = LiveTaskMemBlocks();
    void* block = CoTaskMemAlloc(300);
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(300u, TaskMemSize(block));
    EXPECT_EQ(before + 1, LiveTaskMemBlocks());
    CoTaskMemFree(block);
    CoTaskMemFree(nullptr);
    EXPECT_EQ(before, LiveTaskMemBlocks());
}

TEST(AllocationHookTest, RefusesTheChosenKindOnly) {
    // The hook returns true to refuse an allocation. It sees the kind first, so task memory still
    // succeeds while global memory fails.
    SetAllocationFailure([](Allocation kind, size_t) { return kind == Allocation::GlobalMemory; });
    EXPECT_EQ(nullptr, GlobalAlloc(GHND, 4));
    void* task = CoTaskMemAlloc(4);
    EXPECT_NE(nullptr, task);
    CoTaskMemFree(task);
    EXPECT_TRUE(AllocationRefused(Allocation::GlobalMemory, 1));
    EXPECT_FALSE(AllocationRefused(Allocation::Object, 1));
    SetAllocationFailure({});
    EXPECT_FALSE(AllocationRefused(Allocation::GlobalMemory, 1));
}

TEST(SystemStringTest, CarriesItsLength) {
    const OLECHAR text[] = u"Lumeno";
    BSTR copy = SysAllocString(text);
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(6u, SysStringLen(copy));
    EXPECT_EQ(0, copy[6]);
    // The array holds seven units, six letters and the terminator, so the comparison covers the
    // terminator as well.
    EXPECT_EQ(0, std::memcmp(copy, text, sizeof text));
    SysFreeString(copy);
    EXPECT_EQ(0u, SysStringLen(nullptr));
}

// A driver that counts successful opens and closes, so a test can tell which handle calls reached
// it. An open turned away by refuse is not counted.
class CountingDriver : public DeviceDriver {
  public:
    bool refuse = false;
    int opens = 0, closes = 0;
    bool Open() override {
        if (refuse) {
            return false;
        }
        ++opens;
        return true;
    }
    void Close() override { ++closes; }
    bool Control(DWORD code, const void*, DWORD, void* out, DWORD outSize,
                 DWORD* returned) override {
        if (code != 0x222010) {
            return false;
        }
        // The whole output is filled, but the count is overstated: for an 8-byte buffer it claims
        // 108, and the caller must still see 8.
        std::memset(out, 0x5A, outSize);
        *returned = outSize + 100;  // a driver that claims more than fits
        return true;
    }
};

TEST(DeviceNamespaceTest, RoutesHandlesToTheInstalledDriver) {
    SetDaemonFallback(false);
    auto driver = std::make_shared<CountingDriver>();
    InstallDevice("\\\\.\\TESTDEV", driver);
    HANDLE handle = CreateFileA("\\\\.\\testdev", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, handle);
    BYTE out[8];
    DWORD returned = 0;
    EXPECT_TRUE(DeviceIoControl(handle, 0x222010, nullptr, 0, out, sizeof out, &returned, nullptr));
    EXPECT_EQ(8u, returned) << "the count never exceeds the output size";
    EXPECT_FALSE(DeviceIoControl(handle, 0x1, nullptr, 0, out, sizeof out, &returned, nullptr));
    // A driver that returns false surfaces as a general failure, while a closed handle gives
    // ERROR_INVALID_HANDLE below.
    EXPECT_EQ(ERROR_GEN_FAILURE, GetLastError());
    EXPECT_TRUE(CloseHandle(handle));
    EXPECT_FALSE(CloseHandle(handle)) << "a closed handle is invalid";
    EXPECT_FALSE(
        DeviceIoControl(handle, 0x222010, nullptr, 0, out, sizeof out, &returned, nullptr));
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
    EXPECT_EQ(1, driver->opens);
    // The second CloseHandle on the same handle failed before it got to the driver, so one close
    // is counted.
    EXPECT_EQ(1, driver->closes);

    driver->refuse = true;
    EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileA("\\\\.\\TESTDEV", 0, 0, nullptr, 3, 0, nullptr));
    RemoveDevice("\\\\.\\TESTDEV");
    // The driver would accept again, so the next failure can only come from the name having been
    // removed.
    driver->refuse = false;
    EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileA("\\\\.\\TESTDEV", 0, 0, nullptr, 3, 0, nullptr));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
    EXPECT_EQ(0u, OpenDeviceHandles());
}

HANDLE OpenDevice(const char* name) {
    return CreateFileA(name, 0, 0, nullptr, 3, 0, nullptr);
}

// Whether the name opens a device; the handle is closed again at once.
bool Opens(const char* name) {
    HANDLE handle = OpenDevice(name);
    // The short circuit keeps CloseHandle away from an invalid handle.
    return handle != INVALID_HANDLE_VALUE && CloseHandle(handle);
}

// A refused open stays in the vector as INVALID_HANDLE_VALUE, so the size equals count whatever
// happens.
std::vector<HANDLE> OpenDevices(const char* name, size_t count) {
    std::vector<HANDLE> handles(count);
    std::generate(handles.begin(), handles.end(), [name] { return OpenDevice(name); });
    return handles;
}

// How many of the handles close.
size_t Closed(const std::vector<HANDLE>& handles) {
    // The predicate does the closing; count_if calls it once for each handle.
    return static_cast<size_t>(
        std::count_if(handles.begin(), handles.end(), [](HANDLE h) { return CloseHandle(h); }));
}

TEST(DeviceNamespaceTest, NamesMatchWholeAndWithoutRegardToCase) {
    SetDaemonFallback(false);
    auto driver = std::make_shared<CountingDriver>();
    InstallDevice("\\\\.\\TestDev", driver);
    const struct {
        const char* name;
        bool opens;
    } cases[] = {
        {"\\\\.\\TESTDEV", true},   {"\\\\.\\testdev", true},   {"\\\\.\\TESTDE", false},
        {"\\\\.\\TESTDEVX", false}, {"\\\\.\\TESTDEV ", false}, {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.opens, Opens(c.name)) << c.name;
    }
    // This is the error left by the last case, the empty name.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
    RemoveDevice("\\\\.\\TESTDEV");
    EXPECT_FALSE(Opens("\\\\.\\TestDev"));
}

// Handles live in a table of fixed size: a full table refuses the next open and undoes the
// driver's open, and a handle from a slot that has been given out again stays invalid.
TEST(DeviceNamespaceTest, AFullHandleTableRefusesTheNextOpen) {
    SetDaemonFallback(false);
    auto driver = std::make_shared<CountingDriver>();
    InstallDevice("\\\\.\\TESTDEV", driver);
    std::vector<HANDLE> handles = OpenDevices("\\\\.\\TESTDEV", 64);
    EXPECT_EQ(handles.end(), std::find(handles.begin(), handles.end(), INVALID_HANDLE_VALUE));
    EXPECT_EQ(INVALID_HANDLE_VALUE, OpenDevice("\\\\.\\TESTDEV"));
    EXPECT_EQ(ERROR_TOO_MANY_OPEN_FILES, GetLastError());
    // The driver is opened before the table is found to be full, so the 65th attempt counts as an
    // open and needs the matching close.
    EXPECT_EQ(65, driver->opens);
    EXPECT_EQ(1, driver->closes) << "the refused open is undone";
    EXPECT_EQ(64u, OpenDeviceHandles());

    const HANDLE closed = handles[10];
    EXPECT_TRUE(CloseHandle(closed));
    // With 63 handles still open, the slot just freed is the only one of the 64 left. The new
    // handle must differ from the old value, or a stale copy would reach the new device.
    handles[10] = OpenDevice("\\\\.\\TESTDEV");
    EXPECT_NE(INVALID_HANDLE_VALUE, handles[10]);
    EXPECT_NE(closed, handles[10]);
    BYTE out[4];
    DWORD returned = 0;
    EXPECT_FALSE(
        DeviceIoControl(closed, 0x222010, nullptr, 0, out, sizeof out, &returned, nullptr));
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
    EXPECT_TRUE(
        DeviceIoControl(handles[10], 0x222010, nullptr, 0, out, sizeof out, &returned, nullptr));
    EXPECT_EQ(64u, Closed(handles));
    EXPECT_EQ(0u, OpenDeviceHandles());
    RemoveDevice("\\\\.\\TESTDEV");
}

TEST(ClockTest, FakeClockAdvancesOnEveryReadAndSystemClockReturns) {
    {
        // A start of 500 and a step of 2: the reads give 500 and 502, which leaves 504. The end of
        // the scope brings the system clock back.
        tesselo::testing::FakeClock clock(500, 2);
        EXPECT_EQ(500u, timeGetTime());
        EXPECT_EQ(502u, timeGetTime());
        EXPECT_EQ(504u, clock.Now());
    }
    DWORD a = timeGetTime();
    DWORD b = timeGetTime();
    // The subtraction is unsigned, so it survives a wrap of the counter, and a clock that ran
    // backwards would give a huge difference and fail.
    EXPECT_LE(b - a, 1000u) << "the system's monotonic clock is back";
}

TEST(VariantTest, ClearReleasesAStringAndEmptiesTheVariant) {
    VARIANT v;
    VariantInit(&v);
    EXPECT_EQ(VT_EMPTY, v.vt);
    // VariantClear goes by vt, so the type must be set for the string to be freed.
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(u"x");
    EXPECT_EQ(S_OK, VariantClear(&v));
    EXPECT_EQ(VT_EMPTY, v.vt);
}

}  // namespace
