// The progress indicator control: a small in-process COM server whose one class shows a
// window with a text, a bar and a Cancel button, driven through IDispatch by DISPID. It is an
// ActiveX control as far as its container needs: sited and activated in place, it holds a
// child window of the container's (with the style its creator gives it) and shows its
// window as one owned by the container's top-level window.
//
// Scripted mode, for tests: with TESSELO_PROGRESS_LOG naming a file, every call is appended
// to it as one line; with TESSELO_PROGRESS_CANCEL_AT="<dispid>:<n>" the n-th call of that
// DISPID sets the cancel flag as the Cancel button would.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>
#include <ole2.h>
#include <olectl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/win32/HeldInterface.h"
#include "progress/IndicatorMembers.h"

namespace {

// {412741B7-CBFE-4059-BA11-F8397C868B5F}, the class id the component creates.
const CLSID kClsid = {0x412741B7, 0xCBFE, 0x4059, {0xBA, 0x11, 0xF8, 0x39, 0x7C, 0x86, 0x8B, 0x5F}};
// The same id as kClsid in text form. Registration writes this one and DllGetClassObject compares
// the binary one, so the two must be changed together.
constexpr char kClsidText[] = "{412741B7-CBFE-4059-BA11-F8397C868B5F}";
constexpr char kProgId[] = "Tesselo.ProgressIndicator.1";
// {5660BC3E-51C9-41E8-8971-B159CBF7E7FC}, its type library (Progress.idl).
const GUID kLibid = {0x5660BC3E, 0x51C9, 0x41E8, {0x89, 0x71, 0xB1, 0x59, 0xCB, 0xF7, 0xE7, 0xFC}};
// Written under the class key, while kLibid is what unregistration passes on; these two must agree
// as well.
constexpr char kLibidText[] = "{5660BC3E-51C9-41E8-8971-B159CBF7E7FC}";
constexpr char kWindowClass[] = "TesseloProgressIndicator";
constexpr int kCancelId = 100;

// Set by DllMain. Window classes, windows and the registered path use it, so that they belong to
// this DLL and not to the process that loaded it.
HMODULE gModule = nullptr;
// Living indicators, counted by constructor and destructor. Together with gLocks it decides
// whether DllCanUnloadNow lets the module go.
std::atomic<LONG> gObjects{0};
std::atomic<LONG> gLocks{0};

// The name table built from the member list below is read as kNames[dispid - 1], so the list has
// to run in DISPID order, from 1 and without gaps.
TESSELO_INDICATOR_DISPIDS
#define TESSELO_INDICATOR_NAME(dispid, name) L## #name,
const wchar_t* const kNames[] = {TESSELO_INDICATOR_MEMBERS(TESSELO_INDICATOR_NAME)};
#undef TESSELO_INDICATOR_NAME

// Keeps ASCII and turns each other UTF-16 unit into '?', so a character stored as a surrogate pair
// gives two. A null BSTR, which COM treats as an empty string, gives an empty result.
std::string Narrow(BSTR text) {
    std::string narrow;
    for (UINT i = 0; text != nullptr && i < SysStringLen(text); ++i) {
        narrow.push_back(text[i] < 0x80 ? static_cast<char>(text[i]) : '?');
    }
    return narrow;
}

// Accepts whatever OLE can convert to a 16-bit integer: a VT_I4 of 5 or the string "5" gives 5. A
// VT_I4 of 40000 does not fit, so the result is false and `value` is left untouched.
bool ShortArgument(const VARIANT& argument, short* value) {
    VARIANT converted;
    VariantInit(&converted);
    if (FAILED(VariantChangeType(&converted, const_cast<VARIANT*>(&argument), 0, VT_I2))) {
        return false;
    }
    *value = converted.iVal;
    return true;
}

// GetMiscStatus reports this and DllRegisterServer writes it to the registry, so a container reads
// the same flags before and after creating the object.
constexpr DWORD kMiscStatus =
    OLEMISC_SETCLIENTSITEFIRST | OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_INSIDEOUT;
constexpr char kSiteWindowClass[] = "TesseloProgressIndicatorSite";

// Works with two windows. DoVerb creates siteWindow_, a hidden child that marks the place in the
// container; the Show member creates window_, the popup the user sees. Calls arrive at Invoke,
// which checks them, lets Apply change the state, and then refreshes the bar, pumps messages and
// logs. The destructor is private: the object is deleted through its reference count, which is why
// the base is a friend.
class Indicator final : public IDispatch,
                        public IOleObject,
                        public IOleInPlaceObject,
                        private tesselo::platform::SelfDeleting<Indicator> {
    friend class tesselo::platform::SelfDeleting<Indicator>;

  public:
    Indicator() {
        ++gObjects;
        if (const char* log = std::getenv("TESSELO_PROGRESS_LOG"); log != nullptr && *log != 0) {
            logPath_ = log;
        }
        // "6:3" means the third call of DISPID 6. Without the variable cancelCall_ stays 0, which
        // no call count equals, because counting begins at 1.
        if (const char* cancel = std::getenv("TESSELO_PROGRESS_CANCEL_AT"); cancel != nullptr) {
            std::sscanf(cancel, "%ld:%ld", &cancelDispid_, &cancelCall_);
        }
    }

    // IDispatch, IOleObject and IOleInPlaceObject each bring their own IUnknown, so IUnknown is
    // answered through IDispatch every time to keep one identity. IOleWindow is reached through
    // the in-place interface, which derives from it.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        *object = nullptr;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
            *object = static_cast<IDispatch*>(this);
        } else if (IsEqualIID(riid, IID_IOleObject)) {
            *object = static_cast<IOleObject*>(this);
        } else if (IsEqualIID(riid, IID_IOleInPlaceObject) || IsEqualIID(riid, IID_IOleWindow)) {
            *object = static_cast<IOleInPlaceObject*>(this);
        }
        if (*object == nullptr) {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return AddReference(); }
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseReference(); }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // Looks up names[0], the member, without regard to case. Further names would be parameter
    // names, which are not supported: they get DISPID_UNKNOWN and the call returns
    // DISP_E_UNKNOWNNAME, although dispids[0] may be filled in.
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                            DISPID* dispids) override {
        HRESULT result = S_OK;
        for (UINT i = 0; i < count; ++i) {
            dispids[i] = DISPID_UNKNOWN;
            for (DISPID d = kShow; i == 0 && d <= kSetCancelFlag; ++d) {
                if (_wcsicmp(names[0], kNames[d - 1]) == 0) {
                    dispids[0] = d;
                }
            }
            if (dispids[i] == DISPID_UNKNOWN) {
                result = DISP_E_UNKNOWNNAME;
            }
        }
        return result;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO*, UINT*) override;

    // IOleObject: a site, in-place activation and what a container reads.
    HRESULT STDMETHODCALLTYPE SetClientSite(IOleClientSite* site) override {
        tesselo::platform::ReplaceHeld(&site_, site);
        return S_OK;
    }
    // The caller receives a reference of its own and has to release it; without a site the answer
    // is a null pointer and S_OK.
    HRESULT STDMETHODCALLTYPE GetClientSite(IOleClientSite** site) override {
        *site = site_;
        if (site_ != nullptr) {
            site_->AddRef();
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
    // Gives up the place in the container and ignores the save option. The popup is not touched
    // here.
    HRESULT STDMETHODCALLTYPE Close(DWORD) override { return InPlaceDeactivate(); }
    HRESULT STDMETHODCALLTYPE SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** moniker) override {
        *moniker = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetClipboardData(DWORD, IDataObject** data) override {
        *data = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND,
                                     LPCRECT position) override;
    HRESULT STDMETHODCALLTYPE EnumVerbs(IEnumOLEVERB**) override { return OLE_S_USEREG; }
    HRESULT STDMETHODCALLTYPE Update() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE IsUpToDate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetUserClassID(CLSID* clsid) override;
    HRESULT STDMETHODCALLTYPE GetUserType(DWORD, LPOLESTR*) override { return OLE_S_USEREG; }
    // The extent is just remembered for GetExtent; no window changes size because of it.
    HRESULT STDMETHODCALLTYPE SetExtent(DWORD, SIZEL* size) override {
        extent_ = *size;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetExtent(DWORD, SIZEL* size) override {
        *size = extent_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Advise(IAdviseSink*, DWORD*) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumAdvise(IEnumSTATDATA** advise) override {
        *advise = nullptr;
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE GetMiscStatus(DWORD, DWORD* status) override {
        *status = kMiscStatus;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

    // IOleWindow, IOleInPlaceObject
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override {
        *window = siteWindow_;
        return siteWindow_ != nullptr ? S_OK : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE InPlaceDeactivate() override;
    HRESULT STDMETHODCALLTYPE UIDeactivate() override { return S_OK; }
    // The rectangle holds edges, while MoveWindow wants a width and height. Before activation
    // there is nothing to move, and the call still succeeds.
    HRESULT STDMETHODCALLTYPE SetObjectRects(LPCRECT position, LPCRECT) override {
        if (siteWindow_ != nullptr) {
            MoveWindow(siteWindow_, position->left, position->top, position->right - position->left,
                       position->bottom - position->top, FALSE);
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ReactivateAndUndo() override { return INPLACE_E_NOTUNDOABLE; }

  private:
    // Deactivation comes first, since it still has to notify the site and write to the log. The
    // object count drops last, so the module counts as in use while the windows are being
    // destroyed.
    ~Indicator() {
        InPlaceDeactivate();
        SetClientSite(nullptr);
        DestroyIndicatorWindow();
        --gObjects;
    }

    // Opens, appends and closes for each line, so a test can read the file while the indicator is
    // alive and several indicators can add to one log. If the file cannot be opened, the line is
    // dropped.
    void Log(const std::string& line) {
        if (logPath_.empty()) {
            return;
        }
        if (FILE* file = std::fopen(logPath_.c_str(), "a")) {
            std::fprintf(file, "%s\n", line.c_str());
            std::fclose(file);
        }
    }
    // Shared by the button, the close box and scripted mode. Before SetCancelFlag and after Hide
    // there is no flag, and a cancel has no effect.
    void Cancel() {
        if (cancelFlag_ != nullptr) {
            *cancelFlag_ = VARIANT_TRUE;
        }
    }
    void CreateIndicatorWindow();
    void DestroyIndicatorWindow() {
        if (window_ != nullptr) {
            DestroyWindow(window_);
            window_ = nullptr;
        }
    }
    // Empties the queue without waiting. The null window means messages for the thread's other
    // windows are dispatched too, so the container's code can run inside an Invoke. Clicks on
    // Cancel reach WindowProc from here.
    void Pump() {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
    // The range goes first because the bar limits a position to the range it has at that moment.
    // Before the popup exists this does nothing; the fields keep the values until then.
    void UpdateBar() {
        if (bar_ != nullptr) {
            SendMessageA(bar_, PBM_SETRANGE32, lower_, upper_);
            SendMessageA(bar_, PBM_SETPOS, position_, 0);
        }
    }
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM w, LPARAM l);
    HRESULT Apply(DISPID member, const VARIANT* args, std::string* logged);

    std::string logPath_;
    long cancelDispid_ = 0;
    long cancelCall_ = 0;
    // Successful calls per member, indexed by DISPID, so element 0 stays unused.
    long calls_[kSetCancelFlag + 1] = {};
    short lower_ = 0, upper_ = 100, position_ = 0, step_ = 10;
    std::string text_;
    // Points into the caller's memory and is not owned. The caller must keep it valid from
    // SetCancelFlag until Hide clears it.
    VARIANT_BOOL* cancelFlag_ = nullptr;
    IOleClientSite* site_ = nullptr;
    // Held from DoVerb until InPlaceDeactivate, so that the site told of the activation is the one
    // told of its end.
    IOleInPlaceSite* inPlaceSite_ = nullptr;
    // Not null exactly while the indicator is active in place; DoVerb and InPlaceDeactivate test
    // it for that.
    HWND siteWindow_ = nullptr;
    SIZEL extent_{0, 0};
    HWND window_ = nullptr;
    HWND label_ = nullptr;
    HWND bar_ = nullptr;
};

LRESULT CALLBACK Indicator::WindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    // Null for the messages that arrive while the window is still being created, before its user
    // data is set; those go to the default handling.
    auto* self = reinterpret_cast<Indicator*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (message == WM_COMMAND && LOWORD(w) == kCancelId && self != nullptr) {
        self->Cancel();
        return 0;
    }
    // The close box asks for a cancel. Returning 0 without the default handling keeps the window,
    // which would otherwise be destroyed while window_ still named it.
    if (message == WM_CLOSE) {
        if (self != nullptr) {
            self->Cancel();
        }
        return 0;
    }
    return DefWindowProcA(window, message, w, l);
}

void Indicator::CreateIndicatorWindow() {
    if (window_ != nullptr) {
        return;
    }
    // Runs once for the module, and later windows reuse the class. A failure is remembered too: no
    // popup is then created, and Show still returns S_OK.
    static const bool registered = [] {
        INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS};
        InitCommonControlsEx(&controls);
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = &Indicator::WindowProc;
        windowClass.hInstance = gModule;
        windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        windowClass.lpszClassName = kWindowClass;
        return RegisterClassA(&windowClass) != 0;
    }();
    if (!registered) {
        return;
    }
    // A window of its own, owned by the container's top-level window when the indicator is
    // sited: its place in the container is a zero-sized child.
    HWND owner = siteWindow_ != nullptr ? GetAncestor(GetParent(siteWindow_), GA_ROOT) : nullptr;
    // Created without WS_VISIBLE; the Show member makes it appear once its children exist.
    window_ = CreateWindowExA(WS_EX_TOPMOST, kWindowClass, "Lumeno Camera",
                              WS_POPUP | WS_CAPTION | WS_SYSMENU, CW_USEDEFAULT, CW_USEDEFAULT, 360,
                              130, owner, nullptr, gModule, nullptr);
    if (window_ == nullptr) {
        return;
    }
    // WindowProc finds its object through this. It is set before the button exists, so a click
    // always has an object to reach.
    SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    label_ = CreateWindowExA(0, "STATIC", text_.c_str(), WS_CHILD | WS_VISIBLE, 10, 10, 330, 20,
                             window_, nullptr, gModule, nullptr);
    bar_ = CreateWindowExA(0, PROGRESS_CLASSA, "", WS_CHILD | WS_VISIBLE, 10, 35, 330, 18, window_,
                           nullptr, gModule, nullptr);
    // For a child window the menu parameter is its id, which comes back in the low word of
    // WM_COMMAND.
    CreateWindowExA(0, "BUTTON", "Cancel", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 260, 62, 80, 24,
                    window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kCancelId)), gModule,
                    nullptr);
    // Brings in a range and position set before the first Show; the label got its text in the same
    // way from text_.
    UpdateBar();
}

// One call's effect on the indicator; `logged` gets its arguments.
HRESULT Indicator::Apply(DISPID member, const VARIANT* args, std::string* logged) {
    char line[160];
    short first = 0, second = 0;
    switch (member) {
        case kShow:
            CreateIndicatorWindow();
            if (window_ != nullptr) {
                ShowWindow(window_, SW_SHOWNORMAL);
                UpdateWindow(window_);
            }
            break;
        case kHide:
            if (window_ != nullptr) {
                ShowWindow(window_, SW_HIDE);
            }
            // The caller's flag may not outlive the operation, so it is forgotten here and a later
            // cancel cannot write through it.
            cancelFlag_ = nullptr;
            break;
        case kSetRange:
            // SetRange(0, 200) arrives as args[1] = 0 and args[0] = 200. Both are converted before
            // either is stored, so a bad argument leaves the old range in place.
            if (!ShortArgument(args[1], &first) || !ShortArgument(args[0], &second)) {
                return DISP_E_TYPEMISMATCH;
            }
            lower_ = first;
            upper_ = second;
            // A new range starts again at its lower end, whatever the position was.
            position_ = lower_;
            std::snprintf(line, sizeof line, " %d %d", first, second);
            *logged += line;
            break;
        case kSetPos:
        case kSetStep:
            if (!ShortArgument(args[0], &first)) {
                return DISP_E_TYPEMISMATCH;
            }
            (member == kSetPos ? position_ : step_) = first;
            std::snprintf(line, sizeof line, " %d", first);
            *logged += line;
            break;
        case kStepIt:
            // Stops at the upper end: at 95 with step 10 and upper end 100 the result is 100, not
            // 105. The sum is computed as int, so it cannot overflow a short before the
            // comparison.
            position_ = static_cast<short>(position_ + step_ > upper_ ? upper_ : position_ + step_);
            std::snprintf(line, sizeof line, " %d", position_);
            *logged += line;
            break;
        case kSetText:
            // No conversion here, unlike the numbers: the argument has to be a BSTR already.
            if (args[0].vt != VT_BSTR) {
                return DISP_E_TYPEMISMATCH;
            }
            text_ = Narrow(args[0].bstrVal);
            if (label_ != nullptr) {
                SetWindowTextA(label_, text_.c_str());
            }
            *logged += " " + text_;
            break;
        case kSetCancelFlag:
            // The address is kept for later writes, so a value or a reference to some other type
            // is refused.
            if (args[0].vt != (VT_BYREF | VT_BOOL)) {
                return DISP_E_TYPEMISMATCH;
            }
            // The caller's flag is a 32-bit BOOL; a 16-bit VARIANT_TRUE in it reads non-zero.
            cancelFlag_ = args[0].pboolVal;
            break;
        default:
            break;
    }
    return S_OK;
}

// The invocation flags are ignored, so a member answers in the same way however it is called. A
// call that is refused returns early and is neither counted nor logged, so the log shows just the
// calls that took effect.
HRESULT STDMETHODCALLTYPE Indicator::Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params,
                                            VARIANT* result, EXCEPINFO*, UINT*) {
    // Has to come first, as the DISPID then indexes the argument counts, the names and the call
    // counters.
    if (member < kShow || member > kSetCancelFlag) {
        return DISP_E_MEMBERNOTFOUND;
    }
    // Indexed by DISPID, with slot 0 unused. A new member needs an entry here as well as a case in
    // Apply.
    static constexpr UINT kArgumentCounts[] = {0, 0, 0, 2, 1, 1, 0, 1, 1};
    const UINT count = params != nullptr ? params->cArgs : 0;
    if (count != kArgumentCounts[member]) {
        return DISP_E_BADPARAMCOUNT;
    }
    // Arguments arrive in reverse order.
    const VARIANT* args = params != nullptr ? params->rgvarg : nullptr;
    char line[160];
    std::snprintf(line, sizeof line, "%ls", kNames[member - 1]);
    std::string logged = line;
    if (const HRESULT applied = Apply(member, args, &logged); FAILED(applied)) {
        return applied;
    }
    UpdateBar();
    // The host's thread is busy in the transfer: the window lives only through these calls.
    if (member == kStepIt || member == kShow) {
        Pump();
    }
    // Comes after Apply, so a scripted cancel on SetCancelFlag itself already has its flag. On
    // Hide the flag has just been cleared: the line is marked, but nothing is written.
    if (++calls_[member] == cancelCall_ && member == cancelDispid_) {
        Cancel();
        logged += " (cancel)";
    }
    Log(logged);
    if (result != nullptr) {
        VariantInit(result);
        // The other members leave the result as VT_EMPTY.
        if (member == kSetStep || member == kStepIt) {
            result->vt = VT_I2;
            result->iVal = position_;
        }
    }
    return S_OK;
}

// The four showing verbs all mean activation in place. A site passed in takes precedence over the
// one from SetClientSite. On failure the object is left as it was before activation, so a later
// verb can try again.
HRESULT STDMETHODCALLTYPE Indicator::DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND,
                                            LPCRECT position) {
    // The child in the container is created without WS_VISIBLE, so there is nothing to hide.
    if (verb == OLEIVERB_HIDE) {
        return S_OK;
    }
    if (verb != OLEIVERB_INPLACEACTIVATE && verb != OLEIVERB_SHOW && verb != OLEIVERB_PRIMARY &&
        verb != OLEIVERB_UIACTIVATE) {
        return E_NOTIMPL;
    }
    // Already active: a second child and a second notification to the site would have no matching
    // deactivation.
    if (siteWindow_ != nullptr) {
        return S_OK;
    }
    IOleClientSite* from = site != nullptr ? site : site_;
    HWND parent = nullptr;
    RECT clip{};
    RECT rect = position != nullptr ? *position : RECT{};
    // The first member is the structure's size, which the site may check before filling in the
    // rest.
    OLEINPLACEFRAMEINFO info{sizeof(OLEINPLACEFRAMEINFO), FALSE, nullptr, nullptr, 0};
    IOleInPlaceFrame* frame = nullptr;
    IOleInPlaceUIWindow* document = nullptr;
    // The order matters: the later calls need the interface obtained by the first.
    // CanInPlaceActivate must return exactly S_OK, because S_FALSE is a refusal that FAILED would
    // not catch. The rectangle that counts is the one GetWindowContext leaves in `rect`, not the
    // caller's.
    if (from == nullptr ||
        FAILED(
            from->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&inPlaceSite_))) ||
        inPlaceSite_->CanInPlaceActivate() != S_OK || FAILED(inPlaceSite_->GetWindow(&parent)) ||
        FAILED(inPlaceSite_->GetWindowContext(&frame, &document, &rect, &clip, &info))) {
        InPlaceDeactivate();
        return E_FAIL;
    }
    // The site returns these with a reference for the caller. The indicator has no menus or
    // toolbars to negotiate, so it gives them back at once; either may be null.
    for (IUnknown* held : {static_cast<IUnknown*>(frame), static_cast<IUnknown*>(document)}) {
        if (held != nullptr) {
            held->Release();
        }
    }
    // A class separate from the popup's: this window only marks a place, so the default procedure
    // is enough and no object pointer is attached to it.
    static const bool registered = [] {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = &DefWindowProcA;
        windowClass.hInstance = gModule;
        windowClass.lpszClassName = kSiteWindowClass;
        return RegisterClassA(&windowClass) != 0;
    }();
    siteWindow_ = registered
                      ? CreateWindowExA(0, kSiteWindowClass, "", WS_CHILD, rect.left, rect.top,
                                        rect.right - rect.left, rect.bottom - rect.top, parent,
                                        nullptr, gModule, nullptr)
                      : nullptr;
    if (siteWindow_ == nullptr) {
        InPlaceDeactivate();
        return E_FAIL;
    }
    // Told after the window exists, so a site that asks for it during this call gets a valid
    // handle.
    inPlaceSite_->OnInPlaceActivate();
    char parentClass[64] = {};
    // The parent's class name goes into the log so that a test can tell whose window the indicator
    // was placed in.
    GetClassNameA(parent, parentClass, sizeof parentClass);
    Log(std::string("InPlaceActivate child of ") + parentClass);
    return S_OK;
}

// Called by Close, by the destructor and when DoVerb fails, so it handles every stage. With a
// window, the site is notified; with just the interface, as after a refused activation, that is
// released without a notification; with neither, nothing happens.
HRESULT STDMETHODCALLTYPE Indicator::InPlaceDeactivate() {
    if (siteWindow_ != nullptr) {
        DestroyWindow(siteWindow_);
        siteWindow_ = nullptr;
        inPlaceSite_->OnInPlaceDeactivate();
        Log("InPlaceDeactivate");
    }
    if (inPlaceSite_ != nullptr) {
        inPlaceSite_->Release();
        inPlaceSite_ = nullptr;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE Indicator::GetUserClassID(CLSID* clsid) {
    *clsid = kClsid;
    return S_OK;
}

// Exists once, as a static object, so its reference counts are constants and a Release never
// deletes it. It does not count as an object for DllCanUnloadNow; a client that wants the module
// kept loaded uses LockServer.
class Factory final : public IClassFactory {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
            *object = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (outer != nullptr) {
            return CLASS_E_NOAGGREGATION;
        }
        auto* indicator = new (std::nothrow) Indicator();
        if (indicator == nullptr) {
            return E_OUTOFMEMORY;
        }
        // On success the caller holds the one remaining reference. If the interface is not
        // supported, the Release that follows drops the last one and deletes the new indicator.
        const HRESULT result = indicator->QueryInterface(riid, object);
        indicator->Release();
        return result;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        lock ? ++gLocks : --gLocks;
        return S_OK;
    }
};

Factory gFactory;

// Creates the key along with missing parents and writes one string value. A null name means the
// key's default value.
bool SetText(const std::string& key, const char* name, const std::string& value) {
    HKEY handle = nullptr;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle,
                        nullptr) != ERROR_SUCCESS) {
        return false;
    }
    // The size of a REG_SZ includes the terminating zero, hence the 1 added.
    const LONG status =
        RegSetValueExA(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1));
    RegCloseKey(handle);
    return status == ERROR_SUCCESS;
}

}  // namespace

// The loader's entry point, which no Windows header declares.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void* reserved);

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*) {
    if (reason == DLL_PROCESS_ATTACH) {
        gModule = instance;
        // This module needs no thread notifications, so the loader is told not to send them.
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    if (!IsEqualCLSID(clsid, kClsid)) {
        *object = nullptr;
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    return gFactory.QueryInterface(riid, object);
}

// Unloading with an indicator alive would leave its vtables and window procedures pointing at
// unmapped code.
STDAPI DllCanUnloadNow() {
    return gObjects == 0 && gLocks == 0 ? S_OK : S_FALSE;
}

STDAPI DllRegisterServer() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(gModule, path, MAX_PATH);
    // A path that does not fit is cut off and reported as the full buffer size; registering it
    // would name a file that does not exist.
    if (length == 0 || length >= MAX_PATH) {
        return SELFREG_E_CLASS;
    }
    // The type library in the module's resources, registered from the module's path.
    wchar_t widePath[MAX_PATH];
    ITypeLib* typeLib = nullptr;
    // The length of -1 converts the terminating zero too. REGKIND_REGISTER makes loading the
    // library register it as well, so the returned interface is not needed afterwards.
    if (MultiByteToWideChar(CP_ACP, 0, path, -1, widePath, MAX_PATH) == 0 ||
        FAILED(LoadTypeLibEx(widePath, REGKIND_REGISTER, &typeLib))) {
        return SELFREG_E_TYPELIB;
    }
    typeLib->Release();
    const std::string key = std::string("CLSID\\") + kClsidText;
    // The chain stops at the first key that cannot be written, and keys written before it stay.
    // MiscStatus\1 holds the flags for the content aspect as decimal text: 131072 + 256 + 128
    // gives "131456".
    const bool written = SetText(key, nullptr, "Tesselo Progress Indicator") &&
                         SetText(key + "\\InprocServer32", nullptr, path) &&
                         SetText(key + "\\InprocServer32", "ThreadingModel", "Apartment") &&
                         SetText(key + "\\ProgID", nullptr, kProgId) &&
                         SetText(key + "\\Control", nullptr, "") &&
                         SetText(key + "\\MiscStatus", nullptr, "0") &&
                         SetText(key + "\\MiscStatus\\1", nullptr, std::to_string(kMiscStatus)) &&
                         SetText(key + "\\TypeLib", nullptr, kLibidText) &&
                         SetText(key + "\\Version", nullptr, "1.0") &&
                         SetText(std::string(kProgId) + "\\CLSID", nullptr, kClsidText);
    return written ? S_OK : SELFREG_E_CLASS;
}

// Results are ignored, so removing a registration that is partial or already gone also returns
// S_OK.
STDAPI DllUnregisterServer() {
    UnRegisterTypeLib(kLibid, 1, 0, LOCALE_NEUTRAL, SYS_WIN32);
    // RegDeleteKey refuses a key that still has subkeys, so MiscStatus\1 goes before MiscStatus,
    // and these before the class key itself. A subkey added to DllRegisterServer has to be listed
    // here too, or the class key stays behind.
    for (const char* sub : {"\\InprocServer32", "\\ProgID", "\\Control", "\\MiscStatus\\1",
                            "\\MiscStatus", "\\TypeLib", "\\Version"}) {
        RegDeleteKeyA(HKEY_CLASSES_ROOT, (std::string("CLSID\\") + kClsidText + sub).c_str());
    }
    RegDeleteKeyA(HKEY_CLASSES_ROOT, (std::string("CLSID\\") + kClsidText).c_str());
    RegDeleteKeyA(HKEY_CLASSES_ROOT, (std::string(kProgId) + "\\CLSID").c_str());
    RegDeleteKeyA(HKEY_CLASSES_ROOT, kProgId);
    return S_OK;
}
