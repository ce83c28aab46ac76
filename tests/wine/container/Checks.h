// The container suite's checks: one line per check, "ok   <what>" or "FAIL <what>", and a
// count of failures for the exit status.
#pragma once

#include <windows.h>
// After windows.h.
#include <ocidl.h>
#include <ole2.h>
#include <olectl.h>

#include <cstdio>
#include <string>

namespace container {

inline int& Failures() {
    static int failures = 0;
    return failures;
}

inline bool Check(bool passed, const std::string& what) {
    std::printf("%s %s\n", passed ? "ok  " : "FAIL", what.c_str());
    std::fflush(stdout);
    if (!passed) {
        ++Failures();
    }
    return passed;
}

inline std::string Hex(HRESULT result) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
    return text;
}

inline bool CheckResult(HRESULT result, HRESULT expected, const std::string& what) {
    return Check(result == expected, what + " (" + Hex(result) + ")");
}

// The identifiers the control's type library and registration carry.
GUID Guid(const wchar_t* text);
CLSID ControlClassId();
extern const wchar_t kProgId[];
extern const wchar_t kPropPageClassId[];
extern const wchar_t kEventsIid[];
extern const wchar_t kDispatchIid[];

// A storage in memory, as a container's document holds its objects; released with its bytes.
struct MemoryStorage {
    MemoryStorage();
    ~MemoryStorage();
    MemoryStorage(const MemoryStorage&) = delete;
    MemoryStorage& operator=(const MemoryStorage&) = delete;
    ILockBytes* bytes = nullptr;
    IStorage* storage = nullptr;
};

// A new control by its ProgID, as IUnknown; null when it cannot be created.
IUnknown* CreateControl();
// A member called by name with arguments in declaration order; the result's number (SCODE
// or long) in `*number`.
HRESULT CallByName(IUnknown* control, const wchar_t* name, WORD flags, VARIANT* args, UINT count,
                   LONG* number);

// The control in Wine's ATL container, created by ProgID in a host window of a frame.
struct AtlContainer {
    HWND frame = nullptr;
    HWND host = nullptr;
    IUnknown* site = nullptr;
    IUnknown* control = nullptr;
};
bool OpenAtlContainer(AtlContainer* opened);
void CloseAtlContainer(AtlContainer* opened);

// The scenarios, each checking what it shows.
void RunAtlContainer(const wchar_t* screenshot);
void RunDrawing();
void RunInterfaces();
void RunPersistence();
void RunOwnSite();
void RunConnectionPoints();
void RunPropertyFrame();
void RunSitedIndicator();

// The pixels of a 32-bit top-down DIB as a PNG file, for a person to look at.
bool WritePng(const wchar_t* path, const DWORD* pixels, int width, int height);

}  // namespace container
