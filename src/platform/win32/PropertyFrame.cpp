// The modal property frame on Windows: a window holding the page's controls as its dialog
// describes them, with OK and Cancel, run in a message loop of its own until one is pressed.
#include "platform/PropertyFrame.h"

namespace {

constexpr int kOk = IDOK;
constexpr int kCancel = IDCANCEL;
constexpr char kFrameClass[] = "TesseloPropertyFrame";

// Shared by DoModal, which owns it on its stack, and FrameProc, which reaches it through the
// window's user data. Cancel is the starting value, so each way out other than OK counts as
// Cancel.
struct FrameState {
    bool done = false;
    CPropertyFrame::Button pressed = CPropertyFrame::Button::Cancel;
};

// Messages sent while the window is being created arrive before DoModal has stored the state; they
// find a null pointer and take the default handling.
LRESULT CALLBACK FrameProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    auto* state = reinterpret_cast<FrameState*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (state != nullptr && message == WM_COMMAND && (LOWORD(w) == kOk || LOWORD(w) == kCancel)) {
        state->pressed =
            LOWORD(w) == kOk ? CPropertyFrame::Button::Ok : CPropertyFrame::Button::Cancel;
        state->done = true;
        return 0;
    }
    // Only ends the loop. The default handling would destroy the window here, while DoModal
    // destroys it itself afterwards.
    if (state != nullptr && message == WM_CLOSE) {
        state->done = true;
        return 0;
    }
    return DefWindowProcA(window, message, w, l);
}

// Dialog units to pixels with the system font's base units, as a dialog box converts them.
int DialogX(int units) {
    // The low word of the base units is the average character width and a horizontal unit is a
    // quarter of it: with a width of 8, 100 units make 200 pixels. MulDiv rounds to the nearest
    // pixel.
    return MulDiv(units, LOWORD(GetDialogBaseUnits()), 4);
}
int DialogY(int units) {
    return MulDiv(units, HIWORD(GetDialogBaseUnits()), 8);
}

}  // namespace

CPropertyFrame::CPropertyFrame(std::vector<COlePropertyPage*> pages) : pages_(std::move(pages)) {}

// The constructor adds no references, so the frame takes over one reference to each page from its
// caller and gives it back here.
CPropertyFrame::~CPropertyFrame() {
    for (COlePropertyPage* page : pages_) {
        page->Release();
    }
}

CPropertyFrame::Button CPropertyFrame::DoModal() {
    HINSTANCE instance =
        tesselo::platform::ModuleOfAddress(reinterpret_cast<const void*>(&FrameProc));
    // Runs on the first call only, since registering the same class name again would fail. The
    // outcome is kept, so after a failure each later call returns Cancel.
    static const bool registered = [instance] {
        WNDCLASSA frameClass{};
        frameClass.lpfnWndProc = &FrameProc;
        frameClass.hInstance = instance;
        frameClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
        // Windows takes a system colour in place of a brush when 1 is added to its index.
        frameClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        frameClass.lpszClassName = kFrameClass;
        return RegisterClassA(&frameClass) != 0;
    }();
    if (!registered || pages_.empty()) {
        return Button::Cancel;
    }
    // The first page alone supplies the caption, the size and the controls shown; OK still applies
    // each page in pages_.
    const COlePropertyPage& page = *pages_.front();
    const DialogWindow& dialog = page.GetDialog();
    const int width = DialogX(dialog.width) + 20;
    const int height = DialogY(dialog.height) + 90;
    HWND frame = CreateWindowExA(WS_EX_DLGMODALFRAME, kFrameClass, page.GetCaption().c_str(),
                                 WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, CW_USEDEFAULT,
                                 CW_USEDEFAULT, width, height, nullptr, nullptr, instance, nullptr);
    if (frame == nullptr) {
        return Button::Cancel;
    }
    FrameState state;
    // The window now points at a local variable, so it must be destroyed before this function
    // returns.
    SetWindowLongPtrA(frame, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&state));
    // The controls get no identifier, so a command from one of them carries 0 and cannot pass for
    // OK or Cancel. WS_POPUP is removed because it cannot be combined with WS_CHILD.
    for (const DialogControl& control : dialog.controls) {
        CreateWindowExA(0, control.windowClass.c_str(), control.text.c_str(),
                        (control.style | WS_CHILD) & ~WS_POPUP, 10 + DialogX(control.rect.left),
                        10 + DialogY(control.rect.top), DialogX(control.rect.Width()),
                        DialogY(control.rect.Height()), frame, nullptr, instance, nullptr);
    }
    // Equals the page's height plus 20: a page 200 pixels high starts at 10 and ends at 210, and
    // with a frame height of 290 the buttons start at 220.
    const int buttonTop = height - 70;
    CreateWindowExA(0, "BUTTON", "OK", WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, width - 190,
                    buttonTop, 80, 24, frame, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kOk)),
                    instance, nullptr);
    CreateWindowExA(0, "BUTTON", "Cancel", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, width - 100,
                    buttonTop, 80, 24, frame,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(kCancel)), instance, nullptr);
    MSG message;
    // GetMessageA returns 0 on WM_QUIT and -1 on an error; both end the loop with Cancel still in
    // place.
    while (!state.done && GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    // Must come while `state` is alive, because FrameProc still receives messages during the
    // destruction.
    DestroyWindow(frame);
    if (state.pressed == Button::Ok) {
        for (COlePropertyPage* each : pages_) {
            each->Apply();
        }
    }
    return state.pressed;
}
