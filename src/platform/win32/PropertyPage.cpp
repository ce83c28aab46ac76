/*
 * Shows a page described by a DialogWindow as a child dialog inside a property frame. The
 * description is written into an in-memory template, from which the system creates the window:
 * briefly in GetPageInfo to measure the page, and again in Activate to display it. The calls
 * depend on window_: Show and Move fail until Activate has succeeded, and Deactivate brings that
 * state back. References and Apply are passed on to the page object. ShowPropertyFrame works from
 * the other side and asks the system to open such a frame for an object.
 */
#include "platform/win32/PropertyPage.h"

#include <cstring>
#include <string>

#include "platform/OlePropertyPage.h"
#include "platform/win32/ControlInterfaces.h"
#include "platform/win32/HeldInterface.h"

namespace tesselo::platform {
namespace {

// TRUE for WM_INITDIALOG lets the system choose the first focus; FALSE leaves each other message
// to the default dialog handling.
INT_PTR CALLBACK PageDialogProc(HWND /*window*/, UINT message, WPARAM /*w*/, LPARAM /*l*/) {
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

// An in-memory dialog template (DLGTEMPLATE and its DLGITEMTEMPLATEs) in 16-bit units.
class TemplateWriter {
  public:
    void Word(WORD value) { units_.push_back(value); }
    // The low word goes first, which is how a 32-bit field lies in memory on Windows.
    void Dword(DWORD value) {
        Word(LOWORD(value));
        Word(HIWORD(value));
    }
    void Text(const std::string& text) {
        // Read as unsigned so that a byte above 0x7F is not sign-extended: 0xE9 becomes 0x00E9,
        // not 0xFFE9.
        for (unsigned char c : text) {
            Word(c);
        }
        Word(0);
    }
    // Each item of a template must start on a 32-bit boundary. Units are 16 bits wide, so an odd
    // count needs one word of padding: 21 units become 22, and 20 stay as they are.
    void AlignToDword() {
        if (units_.size() % 2 != 0) {
            Word(0);
        }
    }
    // Points into the vector, so it holds only until the next write or the end of the writer.
    const DLGTEMPLATE* Template() const {
        return reinterpret_cast<const DLGTEMPLATE*>(units_.data());
    }

  private:
    std::vector<WORD> units_;
};

// The order of the writes is the binary layout the system parses; a field moved or left out shifts
// all that follow it.
void WriteTemplate(const DialogWindow& dialog, TemplateWriter* out) {
    // DS_SETFONT announces the point size and font name written below; without it they would be
    // read as the start of the first item. WS_VISIBLE is removed so that the window stays hidden
    // until Show, and the one GetPageInfo measures never appears.
    out->Dword((dialog.style | DS_SETFONT | DS_CONTROL) & ~WS_VISIBLE);
    out->Dword(0);
    out->Word(static_cast<WORD>(dialog.controls.size()));
    for (int coordinate : {0, 0, dialog.width, dialog.height}) {
        out->Word(static_cast<WORD>(coordinate));
    }
    out->Word(0);  // no menu
    out->Word(0);  // the dialog class
    out->Text(dialog.caption);
    out->Word(static_cast<WORD>(dialog.pointSize));
    out->Text(dialog.fontName);
    for (const DialogControl& control : dialog.controls) {
        out->AlignToDword();
        out->Dword(control.style | WS_CHILD);
        out->Dword(0);
        for (LONG coordinate :
             {control.rect.left, control.rect.top, control.rect.Width(), control.rect.Height()}) {
            // Keeps the low 16 bits, which the system reads as signed: -1 is stored as 0xFFFF and
            // comes back as -1.
            out->Word(static_cast<WORD>(coordinate));
        }
        out->Word(static_cast<WORD>(control.id));
        out->Text(control.windowClass);
        out->Text(control.text);
        out->Word(0);  // no creation data
    }
}

// Allocated as task memory because the caller of GetPageInfo frees the title with CoTaskMemFree.
// Returns null when the allocation fails.
LPOLESTR TaskMemText(const std::string& text) {
    auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
    if (copy != nullptr) {
        for (size_t i = 0; i < text.size(); ++i) {
            copy[i] = static_cast<unsigned char>(text[i]);
        }
        copy[text.size()] = 0;
    }
    return copy;
}

}  // namespace

// Works whether or not the frame has called Deactivate, since that does nothing without a window.
PropertyPageInterface::~PropertyPageInterface() {
    Deactivate();
    ReleaseObjects();
    SetPageSite(nullptr);
}

STDMETHODIMP PropertyPageInterface::QueryInterface(REFIID riid, void** object) {
    return page_.QueryInterface(riid, object);
}

STDMETHODIMP_(ULONG) PropertyPageInterface::AddRef() {
    return page_.AddRef();
}

STDMETHODIMP_(ULONG) PropertyPageInterface::Release() {
    return page_.Release();
}

// The writer has to outlive only the creation call, as the system does not need the template
// afterwards. The caller must destroy the window it gets.
HWND PropertyPageInterface::CreatePageWindow(HWND parent) const {
    TemplateWriter writer;
    WriteTemplate(page_.GetDialog(), &writer);
    return CreateDialogIndirectParamW(
        ModuleOfAddress(reinterpret_cast<const void*>(&PageDialogProc)), writer.Template(), parent,
        &PageDialogProc, 0);
}

void PropertyPageInterface::ReleaseObjects() {
    for (IUnknown* object : objects_) {
        object->Release();
    }
    objects_.clear();
}

STDMETHODIMP PropertyPageInterface::SetPageSite(IPropertyPageSite* site) {
    ReplaceHeld(&site_, site);
    return S_OK;
}

// A second call without Deactivate is refused, since it would lose the first window's handle. The
// new window is still hidden; with no rectangle it keeps the position and size from the template.
STDMETHODIMP PropertyPageInterface::Activate(HWND parent, LPCRECT rect, BOOL /*modal*/) {
    if (window_ != nullptr) {
        return E_UNEXPECTED;
    }
    window_ = CreatePageWindow(parent);
    if (window_ == nullptr) {
        return E_OUTOFMEMORY;
    }
    return rect != nullptr ? Move(rect) : S_OK;
}

STDMETHODIMP PropertyPageInterface::Deactivate() {
    if (window_ != nullptr) {
        DestroyWindow(window_);
        window_ = nullptr;
    }
    return S_OK;
}

STDMETHODIMP PropertyPageInterface::GetPageInfo(PROPPAGEINFO* info) {
    if (info == nullptr) {
        return E_POINTER;
    }
    // The dialog's size in pixels, as its font makes its dialog units.
    HWND measured = CreatePageWindow(GetDesktopWindow());
    if (measured == nullptr) {
        return E_OUTOFMEMORY;
    }
    // Left and top are 0, so after the conversion right and bottom are the width and height in
    // pixels. MapDialogRect needs a live dialog because the result depends on its font.
    RECT size{0, 0, page_.GetDialog().width, page_.GetDialog().height};
    MapDialogRect(measured, &size);
    DestroyWindow(measured);
    info->cb = sizeof(PROPPAGEINFO);
    info->pszTitle = TaskMemText(page_.GetCaption());
    info->size = SIZE{size.right, size.bottom};
    info->pszDocString = nullptr;
    info->pszHelpFile = nullptr;
    info->dwHelpContext = 0;
    return info->pszTitle != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Replaces the whole list, so a count of 0 just clears it. Null entries are skipped, and each
// object kept has its own reference, which ReleaseObjects gives back.
STDMETHODIMP PropertyPageInterface::SetObjects(ULONG count, IUnknown** objects) {
    if (count > 0 && objects == nullptr) {
        return E_POINTER;
    }
    ReleaseObjects();
    for (ULONG i = 0; i < count; ++i) {
        if (objects[i] != nullptr) {
            objects[i]->AddRef();
            objects_.push_back(objects[i]);
        }
    }
    return S_OK;
}

STDMETHODIMP PropertyPageInterface::Show(UINT command) {
    if (window_ == nullptr) {
        return E_UNEXPECTED;
    }
    ShowWindow(window_, static_cast<int>(command));
    return S_OK;
}

STDMETHODIMP PropertyPageInterface::Move(LPCRECT rect) {
    if (rect == nullptr) {
        return E_POINTER;
    }
    if (window_ == nullptr) {
        return E_UNEXPECTED;
    }
    // SetWindowPos wants a width and height, not corners: a rectangle from 10,20 to 210,120 gives
    // 200 by 100. The flags leave stacking order and activation alone.
    SetWindowPos(window_, nullptr, rect->left, rect->top, rect->right - rect->left,
                 rect->bottom - rect->top, SWP_NOZORDER | SWP_NOACTIVATE);
    return S_OK;
}

// The page has no field a user can change.
STDMETHODIMP PropertyPageInterface::IsPageDirty() {
    return S_FALSE;
}

STDMETHODIMP PropertyPageInterface::Apply() {
    page_.Apply();
    return S_OK;
}

STDMETHODIMP PropertyPageInterface::Help(LPCOLESTR /*helpDir*/) {
    return E_NOTIMPL;
}

STDMETHODIMP PropertyPageInterface::TranslateAccelerator(MSG* message) {
    if (message == nullptr) {
        return E_POINTER;
    }
    // IsDialogMessageW handles keys such as Tab within the page. S_FALSE tells the frame that the
    // page did not use the message.
    return window_ != nullptr && IsDialogMessageW(window_, message) ? S_OK : S_FALSE;
}

STDMETHODIMP PropertyPageInterface::EditProperty(DISPID /*dispid*/) {
    return E_NOTIMPL;
}

BOOL ShowPropertyFrame(IUnknown* object, ControlInterfaces* interfaces,
                       const std::vector<CLSID>& pages) {
    LPOLESTR caption = nullptr;
    if (FAILED(OleRegGetUserType(ControlClassId(), USERCLASSTYPE_SHORT, &caption))) {
        // The caption is optional: without a registered name the frame gets an empty one, and
        // freeing null below does nothing.
        caption = nullptr;
    }
    HWND owner = interfaces != nullptr ? interfaces->WindowForChildren() : nullptr;
    IUnknown* objects[] = {object};
    const HRESULT result =
        OleCreatePropertyFrame(owner, 0, 0, caption != nullptr ? caption : L"", 1, objects,
                               static_cast<ULONG>(pages.size()), const_cast<CLSID*>(pages.data()),
                               LOCALE_USER_DEFAULT, 0, nullptr);
    CoTaskMemFree(caption);
    return SUCCEEDED(result) ? TRUE : FALSE;
}

}  // namespace tesselo::platform
