// A property page, as the control framework's COlePropertyPage: a child dialog with a
// caption, shown in a property frame, that exchanges its fields with the objects it edits
// when the frame's OK is pressed. Without a window system the page's dialog is the list of
// controls its template creates, which a test can read.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "platform/Window.h"
#include "platform/platform.h"

#if !defined(_WIN32)  // winuser.h has it
constexpr DWORD WS_GROUP = 0x00020000u;
#endif

#if defined(_WIN32)
namespace tesselo::platform {
class PropertyPageInterface;
}
#endif

// One control of a created dialog; position and size in dialog units.
struct DialogControl {
    int id;
    std::string windowClass;
    std::string text;
    CRect rect;
    DWORD style;
};

// A dialog as its template creates it.
struct DialogWindow {
    int width;  // dialog units
    int height;
    std::string fontName;
    int pointSize;
    DWORD style;
    std::string caption;  // empty: none
    std::vector<DialogControl> controls;
};

// The direction of one data exchange between a page and the objects it edits.
class CDataExchange {
  public:
    explicit CDataExchange(BOOL saveAndValidate) : m_bSaveAndValidate(saveAndValidate) {}
    const BOOL m_bSaveAndValidate;
};

// Pages count as live objects of their module (OleModule.h), and answer IDispatch with no
// members of their own.
class COlePropertyPage : public IDispatch {
  public:
    COlePropertyPage(std::string caption, DialogWindow dialog);
    COlePropertyPage(const COlePropertyPage&) = delete;
    COlePropertyPage& operator=(const COlePropertyPage&) = delete;
    virtual ~COlePropertyPage();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** typeInfo) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID locale,
                                            DISPID* dispids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID riid, LCID locale, WORD flags,
                                     DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                                     UINT* argumentError) override;

    const std::string& GetCaption() const { return caption_; }
    const DialogWindow& GetDialog() const { return dialog_; }

    // The frame's OK: the page saves its fields into the objects it edits.
    void Apply();

  protected:
    // The base page has no fields, so its exchange moves nothing.
    virtual void DoDataExchange(CDataExchange* exchange);

  private:
#if defined(_WIN32)
    // IPropertyPage2 for the system's property frame (win32/PropertyPage.h), made on first use.
    tesselo::platform::PropertyPageInterface* pageInterface_ = nullptr;
#endif
    std::string caption_;
    DialogWindow dialog_;
    std::atomic<ULONG> references_{1};
};
