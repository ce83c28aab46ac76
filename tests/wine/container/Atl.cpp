// Wine's own container: atl.dll creates the control by ProgID in a window of ours, sites it,
// activates it in place and draws it when the window paints.
#include "Pixels.h"

namespace container {
namespace {

using AtlAxWinInitFn = BOOL(WINAPI*)();
using AtlAxCreateControlFn = HRESULT(WINAPI*)(LPCOLESTR, HWND, IStream*, IUnknown**);
using AtlAxGetControlFn = HRESULT(WINAPI*)(HWND, IUnknown**);

// The host window, the capture and the rectangle checked for the placeholder share this size, so
// the control is expected to fill its host exactly.
constexpr int kControlWidth = 200;
constexpr int kControlHeight = 100;

HWND MakeWindow(const wchar_t* windowClass, DWORD style, int x, int y, int width, int height,
                HWND parent) {
    return CreateWindowExW(0, windowClass, L"Tesselo in Wine's ATL container", style, x, y, width,
                           height, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
}

// Registering a class name twice in one process fails, so this must run once; OpenAtlContainer
// sees to that.
bool RegisterHostClasses() {
    WNDCLASSW frame{};
    frame.lpfnWndProc = &DefWindowProcW;
    frame.hInstance = GetModuleHandleW(nullptr);
    // Windows takes a system colour index plus one here, which keeps colour 0 apart from a null
    // brush.
    frame.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    frame.lpszClassName = L"ContainerFrame";
    WNDCLASSW host = frame;
    // The host paints nothing itself: what shows there is the control's drawing.
    host.hbrBackground = nullptr;
    host.lpszClassName = L"ControlHost";
    return RegisterClassW(&frame) != 0 && RegisterClassW(&host) != 0;
}

// PeekMessageW does not wait, so an empty queue cannot hang the test. Twenty rounds with a pause
// of 10 ms give messages posted a little later about 200 ms to arrive.
void PumpMessages() {
    MSG message;
    for (int round = 0; round < 20; ++round) {
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(10);
    }
}

// What `window` shows, copied into a DIB of its client area's size.
void Capture(HWND window, Dib* into) {
    HDC dc = GetDC(window);
    BitBlt(into->Dc(), 0, 0, into->Width(), into->Height(), dc, 0, 0, SRCCOPY);
    ReleaseDC(window, dc);
    // GDI may batch drawing calls, and the DIB's pixels are read directly afterwards, so the copy
    // has to be completed first.
    GdiFlush();
}

void CheckMembers(IUnknown* control) {
    LONG version = 0;
    CheckResult(CallByName(control, L"GetVersion", DISPATCH_METHOD, nullptr, 0, &version), S_OK,
                "GetVersion through the IDispatch the container gives");
    Check(version == 105, "GetVersion is 105");
    VARIANT owner;
    VariantInit(&owner);
    owner.vt = VT_I4;
    owner.lVal = 31;
    // Starts at a value other than 31, so a put or get that has no effect fails the check.
    LONG read = 0;
    CallByName(control, L"OwnerID", DISPATCH_PROPERTYPUT, &owner, 1, nullptr);
    CallByName(control, L"OwnerID", DISPATCH_PROPERTYGET, nullptr, 0, &read);
    Check(read == 31, "OwnerID set and read back in the container");
}

void CheckActivation(IUnknown* control, HWND host, HWND frame, const wchar_t* screenshot) {
    IOleInPlaceObject* inPlace = nullptr;
    HWND own = nullptr;
    if (SUCCEEDED(
            control->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace)))) {
        // Wine's site offers windowless activation and the control's flags ask for it.
        Check(FAILED(inPlace->GetWindow(&own)) && own == nullptr,
              "in place active without a window of its own, as the site allows");
        inPlace->Release();
    }
    // UpdateWindow sends the paint message at once if part of the window is invalid, so the
    // invalidation must come first. The pump then handles what painting has posted.
    InvalidateRect(host, nullptr, FALSE);
    UpdateWindow(host);
    PumpMessages();
    Dib shown(kControlWidth, kControlHeight, 0x00FF00);
    Capture(host, &shown);
    CheckPlaceholder(shown, RECT{0, 0, kControlWidth, kControlHeight}, kBlack, kWhite,
                     "drawn by the container's paint");
    // The frame is larger than the control, so the screenshot takes its size from the frame's
    // client area and shows the control in its surroundings.
    RECT client;
    GetClientRect(frame, &client);
    Dib whole(client.right, client.bottom, 0);
    Capture(frame, &whole);
    Check(WritePng(screenshot, whole.Bits(), whole.Width(), whole.Height()),
          "screenshot of the container written");
}

}  // namespace

// Loads ATL, creates the windows, then the control, and stops at the first step that fails. What
// was created before a failure stays in `opened`, so the caller must run CloseAtlContainer
// whatever the result.
bool OpenAtlContainer(AtlContainer* opened) {
    HMODULE atl = LoadLibraryW(L"atl.dll");
    auto init = reinterpret_cast<AtlAxWinInitFn>(
        reinterpret_cast<void*>(GetProcAddress(atl, "AtlAxWinInit")));
    auto create = reinterpret_cast<AtlAxCreateControlFn>(
        reinterpret_cast<void*>(GetProcAddress(atl, "AtlAxCreateControl")));
    auto get = reinterpret_cast<AtlAxGetControlFn>(
        reinterpret_cast<void*>(GetProcAddress(atl, "AtlAxGetControl")));
    // Evaluated on the first call and remembered for later ones. The order matters: `init` is
    // called only if it was found, and the window classes are registered only once ATL has
    // started.
    static const bool initialised =
        atl != nullptr && init != nullptr && init() != FALSE && RegisterHostClasses();
    if (!Check(create != nullptr && get != nullptr && initialised,
               "atl.dll loaded, AtlAxWinInit")) {
        return false;
    }
    opened->frame =
        MakeWindow(L"ContainerFrame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 320, 200, nullptr);
    // The host is a child of the frame, so destroying the frame destroys it too.
    opened->host = MakeWindow(L"ControlHost", WS_CHILD | WS_VISIBLE, 20, 20, kControlWidth,
                              kControlHeight, opened->frame);
    const HRESULT created = create(kProgId, opened->host, nullptr, &opened->site);
    CheckResult(created, S_OK, "AtlAxCreateControl by ProgID");
    // The control is asked for only if it was created. This reference is separate from the site's,
    // and both are released on closing.
    return Check(SUCCEEDED(created) && SUCCEEDED(get(opened->host, &opened->control)) &&
                     opened->control != nullptr,
                 "AtlAxGetControl gives the control");
}

// Our references go first, then the window that holds the control. Null members are skipped, which
// lets a half-opened container be closed the same way.
void CloseAtlContainer(AtlContainer* opened) {
    for (IUnknown* held : {opened->control, opened->site}) {
        if (held != nullptr) {
            held->Release();
        }
    }
    if (opened->frame != nullptr) {
        DestroyWindow(opened->frame);
    }
    // Destroying windows can leave messages in the queue; they are handled here and not in
    // whatever runs next.
    PumpMessages();
}

void RunAtlContainer(const wchar_t* screenshot) {
    AtlContainer opened;
    if (OpenAtlContainer(&opened)) {
        CheckMembers(opened.control);
        CheckActivation(opened.control, opened.host, opened.frame, screenshot);
    }
    // Runs after a failed opening too, since the frame may already exist by then.
    CloseAtlContainer(&opened);
}

}  // namespace container
