// The property page in the system's modal frame, opened by OleCreatePropertyFrame and by the
// properties verb. A thread timer finds the frame while it runs, reads what it shows and
// closes it with Cancel or OK, so nothing waits for a person.
#include <string>

#include "Checks.h"
// After windows.h.
#include <commctrl.h>

namespace container {
namespace {

// FindLabel compares the whole window text with this, so it must match the page's static text
// character for character and stay shorter than the 128-byte buffer there.
constexpr char kLabel[] =
    "TODO: Place controls to manipulate properties of Tesselo Control on this dialog.";

struct FrameSeen {
    bool found = false;
    bool label = false;
    std::wstring tab;
    // The button id that FindFrame posts as the wParam of WM_COMMAND, as if that button had been
    // clicked.
    WPARAM closeWith = IDCANCEL;
};

// The timer callback takes no pointer from its caller, so the callbacks and the checks meet in
// this one record. WithFrameCloser resets it before each run; CheckShown reads it afterwards.
FrameSeen& Seen() {
    static FrameSeen seen;
    return seen;
}

// Returns TRUE even after a match, so that one pass over the children sees both the label and the
// tab control, whichever comes first.
BOOL CALLBACK FindLabel(HWND child, LPARAM) {
    char text[128] = {};
    GetWindowTextA(child, text, sizeof text);
    if (std::string(text) == kLabel) {
        Seen().label = true;
    }
    wchar_t windowClass[32] = {};
    GetClassNameW(child, windowClass, 32);
    if (std::wstring(windowClass) == WC_TABCONTROLW) {
        wchar_t tab[64] = {};
        // The tab control copies the caption of item 0, the first tab, into the buffer named here.
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = tab;
        item.cchTextMax = 64;
        SendMessageW(child, TCM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        Seen().tab = tab;
    }
    return TRUE;
}

// The label identifies the frame among the thread's visible windows. The command is posted, not
// sent, so this callback returns before the dialog handles it; FALSE then ends the enumeration.
BOOL CALLBACK FindFrame(HWND window, LPARAM) {
    if (!IsWindowVisible(window)) {
        return TRUE;
    }
    EnumChildWindows(window, &FindLabel, 0);
    if (Seen().label) {
        Seen().found = true;
        PostMessageW(window, WM_COMMAND, Seen().closeWith, 0);
        return FALSE;
    }
    return TRUE;
}

// The timer keeps firing until KillTimer; once `found` is set, later ticks do nothing, so the
// button is pressed once.
void CALLBACK CloseFrame(HWND, UINT, UINT_PTR, DWORD) {
    if (!Seen().found) {
        EnumThreadWindows(GetCurrentThreadId(), &FindFrame, 0);
    }
}

// Runs `open` with the timer that finds and closes the frame.
HRESULT WithFrameCloser(WPARAM closeWith, HRESULT (*open)(IUnknown*), IUnknown* control) {
    Seen() = FrameSeen{};
    Seen().closeWith = closeWith;
    // Must be set before `open`, which blocks in the modal frame. That frame's message loop
    // dispatches the timer on this same thread.
    const UINT_PTR timer = SetTimer(nullptr, 0, 200, &CloseFrame);
    const HRESULT result = open(control);
    KillTimer(nullptr, timer);
    return result;
}

HRESULT OpenFrame(IUnknown* control) {
    ISpecifyPropertyPages* specify = nullptr;
    CAUUID pages{};
    HRESULT result =
        control->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&specify));
    if (SUCCEEDED(result)) {
        result = specify->GetPages(&pages);
        specify->Release();
    }
    if (SUCCEEDED(result)) {
        result = OleCreatePropertyFrame(nullptr, 0, 0, L"Tesselo", 1, &control, pages.cElems,
                                        pages.pElems, LOCALE_USER_DEFAULT, 0, nullptr);
        // GetPages allocates the array and leaves it to the caller to free.
        CoTaskMemFree(pages.pElems);
    }
    return result;
}

HRESULT PropertiesVerb(IUnknown* control) {
    IOleObject* object = nullptr;
    HRESULT result = control->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object));
    if (SUCCEEDED(result)) {
        result = object->DoVerb(OLEIVERB_PROPERTIES, nullptr, nullptr, 0, nullptr, nullptr);
        object->Release();
    }
    return result;
}

void CheckShown(const std::string& how) {
    Check(Seen().found && Seen().label, how + ": the frame shows the page's label");
    Check(Seen().tab == L"General", how + ": the page is captioned General");
}

}  // namespace

void RunPropertyFrame() {
    InitCommonControls();
    IUnknown* control = CreateControl();
    if (!Check(control != nullptr, "control created")) {
        return;
    }
    VARIANT owner;
    VariantInit(&owner);
    // A known value, read back after both runs, shows that neither Cancel nor OK wrote to the
    // property.
    owner.vt = VT_I4;
    owner.lVal = 5;
    CallByName(control, L"OwnerID", DISPATCH_PROPERTYPUT, &owner, 1, nullptr);
    CheckResult(WithFrameCloser(IDCANCEL, &OpenFrame, control), S_OK,
                "OleCreatePropertyFrame, closed with Cancel");
    CheckShown("OleCreatePropertyFrame");
    CheckResult(WithFrameCloser(IDOK, &PropertiesVerb, control), S_OK,
                "the properties verb, closed with OK");
    CheckShown("the properties verb");
    LONG read = 0;
    CallByName(control, L"OwnerID", DISPATCH_PROPERTYGET, nullptr, 0, &read);
    Check(read == 5, "closing the frame changes nothing in the control");
    control->Release();
}

}  // namespace container
