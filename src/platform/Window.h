// The window, drawing and control-hosting classes of the control framework, as far as the
// component uses them: a control paints into a device context, and hosts a child ActiveX
// control (the progress indicator) created by its class id.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/platform.h"

#if !defined(_WIN32)
struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
#endif

class CRect : public RECT {
  public:
    CRect() : RECT{0, 0, 0, 0} {}
    CRect(LONG l, LONG t, LONG r, LONG b) : RECT{l, t, r, b} {}
    LONG Width() const { return right - left; }
    LONG Height() const { return bottom - top; }
};

#if defined(_WIN32)
// GDI's own types and stock objects; a CDC draws on a real device context.
class CDC {
  public:
    explicit CDC(HDC dc) : dc_(dc) {}
    virtual ~CDC() = default;
    void FillRect(const RECT* rect, HGDIOBJ brush);
    BOOL Ellipse(const RECT* rect);
    HGDIOBJ SelectObject(HGDIOBJ object);
    HDC GetSafeHdc() const { return dc_; }

  private:
    HDC dc_;
};
#else
constexpr DWORD WS_CHILD = 0x40000000u;
constexpr DWORD WS_VISIBLE = 0x10000000u;

using COLORREF = DWORD;
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) |
           (static_cast<COLORREF>(b) << 16);
}

// A pen or a brush: the colour it draws with, or nothing for the null brush.
struct GdiObject {
    enum class Kind { Brush, Pen } kind;
    COLORREF colour;
    bool null;
};
using HGDIOBJ = GdiObject*;
using HBRUSH = GdiObject*;
using HPEN = GdiObject*;

constexpr int WHITE_BRUSH = 0;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;

HGDIOBJ GetStockObject(int object);

// A device context. A window system draws on screen; CMemoryDC draws into a bitmap that
// tests can read.
class CDC {
  public:
    virtual ~CDC() = default;
    virtual void FillRect(const RECT* rect, HBRUSH brush) = 0;
    // Draws with the current pen and fills with the current brush, as GDI's Ellipse does.
    virtual BOOL Ellipse(const RECT* rect) = 0;
    HGDIOBJ SelectObject(HGDIOBJ object);

  protected:
    HPEN pen_ = GetStockObject(BLACK_PEN);
    HBRUSH brush_ = GetStockObject(WHITE_BRUSH);
};

class CMemoryDC : public CDC {
  public:
    CMemoryDC(int width, int height, COLORREF background);
    void FillRect(const RECT* rect, HBRUSH brush) override;
    BOOL Ellipse(const RECT* rect) override;
    COLORREF Pixel(int x, int y) const;
    int Width() const { return width_; }
    int Height() const { return height_; }

  private:
    void Plot(int x, int y, COLORREF colour);
    int width_;
    int height_;
    std::vector<COLORREF> pixels_;
};

#endif

namespace tesselo::platform {
#if defined(_WIN32)
class HostedSite;
#endif
// A new reference to the ActiveX control of that class id, or null when it cannot be
// created: a registered control class on POSIX, CoCreateInstance on Windows.
IDispatch* CreateHostedControl(REFCLSID clsid);
}  // namespace tesselo::platform

// A window. CreateControl makes it the site of an ActiveX control created by class id; the
// control is reached through its IDispatch and released when the window is destroyed.
class CWnd {
  public:
    CWnd() = default;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;
    virtual ~CWnd();

    BOOL CreateControl(REFCLSID clsid, LPCSTR windowName, DWORD style, const RECT& rect,
                       CWnd* parent, UINT id, void* persist = nullptr, BOOL storage = FALSE,
                       BSTR licenseKey = nullptr);
    BOOL DestroyWindow();

    IDispatch* GetControlDispatch() const { return control_; }
    DWORD GetStyle() const { return style_; }
    UINT GetDlgCtrlID() const { return id_; }
    CWnd* GetParent() const { return parent_; }
    CRect GetWindowRect() const { return rect_; }
    bool HasPersistedState() const { return persisted_; }

#if defined(_WIN32)
    // The window that hosted child controls are parented by; none for a window that is only a
    // control's site. A control in place answers its own window or its container's.
    virtual HWND GetSafeHwnd() {
        return nullptr;
    }
    // Whether the hosted control was sited in its parent's window and activated in place.
    bool IsControlSited() const {
        return site_ != nullptr;
    }
#endif

  private:
#if defined(_WIN32)
    tesselo::platform::HostedSite* site_ = nullptr;
#endif
    IDispatch* control_ = nullptr;
    DWORD style_ = 0;
    UINT id_ = 0;
    CWnd* parent_ = nullptr;
    CRect rect_;
    bool persisted_ = false;
};
