// Windows without a window system: a control site is an object that holds the hosted
// control's IDispatch, and drawing goes into memory bitmaps.
#include <cstring>
#include <map>
#include <mutex>

#include "platform/Window.h"

namespace tesselo::platform {
namespace {

// Gives class ids the strict order std::map needs. Comparing raw bytes works because a GUID is 16
// bytes without padding; the order itself has no meaning.
struct ClassKey {
    CLSID clsid;
    bool operator<(const ClassKey& other) const {
        return std::memcmp(&clsid, &other.clsid, sizeof(CLSID)) < 0;
    }
};

// Guards the class map. It is not recursive, so no factory may be called while it is held.
std::mutex gClassMutex;
// The map is built on the first call, so a registration made during another file's static
// initialisation still finds it ready. Callers hold gClassMutex.
std::map<ClassKey, std::function<IDispatch*()>>& ControlClasses() {
    static std::map<ClassKey, std::function<IDispatch*()>> classes;
    return classes;
}

}  // namespace

// A second registration of the same class id replaces the first factory, and an empty function
// removes the entry.
void RegisterControlClass(const CLSID& clsid, std::function<IDispatch*()> factory) {
    std::lock_guard<std::mutex> lock(gClassMutex);
    if (factory) {
        ControlClasses()[ClassKey{clsid}] = std::move(factory);
    } else {
        ControlClasses().erase(ClassKey{clsid});
    }
}

}  // namespace tesselo::platform

// The objects are static and shared by all callers, who must not free them. An index not listed
// gives null. The null brush is known by its flag, which the drawing methods test before they use
// a colour.
HGDIOBJ GetStockObject(int object) {
    static GdiObject whiteBrush{GdiObject::Kind::Brush, RGB(255, 255, 255), false};
    static GdiObject blackBrush{GdiObject::Kind::Brush, RGB(0, 0, 0), false};
    static GdiObject nullBrush{GdiObject::Kind::Brush, 0, true};
    static GdiObject whitePen{GdiObject::Kind::Pen, RGB(255, 255, 255), false};
    static GdiObject blackPen{GdiObject::Kind::Pen, RGB(0, 0, 0), false};
    switch (object) {
        case WHITE_BRUSH:
            return &whiteBrush;
        case BLACK_BRUSH:
            return &blackBrush;
        case NULL_BRUSH:
            return &nullBrush;
        case WHITE_PEN:
            return &whitePen;
        case BLACK_PEN:
            return &blackPen;
        default:
            return nullptr;
    }
}

// Returns the object it displaces so that the caller can select it again afterwards. Brushes and
// pens have separate slots, and whatever is not a brush takes the pen's. Only the pointer is kept,
// so the object must outlive its selection.
HGDIOBJ CDC::SelectObject(HGDIOBJ object) {
    if (object == nullptr) {
        return nullptr;
    }
    HGDIOBJ previous = nullptr;
    if (object->kind == GdiObject::Kind::Brush) {
        previous = brush_;
        brush_ = object;
    } else {
        previous = pen_;
        pen_ = object;
    }
    return previous;
}

// Pixels lie row after row. The width is widened before the multiplication so that the product is
// not computed in int.
CMemoryDC::CMemoryDC(int width, int height, COLORREF background)
    : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height, background) {}

// Points outside the bitmap are dropped, which lets the shape methods walk rectangles that reach
// past its edges. In a bitmap 10 wide, the point (3, 2) is element 23.
void CMemoryDC::Plot(int x, int y, COLORREF colour) {
    if (x >= 0 && y >= 0 && x < width_ && y < height_) {
        pixels_[static_cast<size_t>(y) * width_ + x] = colour;
    }
}

// A point outside reads as 0, the same value as black, so the result alone does not tell the two
// apart.
COLORREF CMemoryDC::Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) {
        return 0;
    }
    return pixels_[static_cast<size_t>(y) * width_ + x];
}

// The right and bottom edges are excluded: a rectangle from (0, 0) to (2, 2) fills four pixels,
// and an empty or inverted one fills none.
void CMemoryDC::FillRect(const RECT* rect, HBRUSH brush) {
    if (rect == nullptr || brush == nullptr || brush->null) {
        return;
    }
    for (LONG y = rect->top; y < rect->bottom; ++y) {
        for (LONG x = rect->left; x < rect->right; ++x) {
            Plot(x, y, brush->colour);
        }
    }
}

// Empty rectangles are refused before the radii are computed, since a radius of 0 would be a
// divisor below.
BOOL CMemoryDC::Ellipse(const RECT* rect) {
    if (rect == nullptr || rect->right <= rect->left || rect->bottom <= rect->top) {
        return FALSE;
    }
    const double cx = (rect->left + rect->right) / 2.0;
    const double cy = (rect->top + rect->bottom) / 2.0;
    const double rx = (rect->right - rect->left) / 2.0;
    const double ry = (rect->bottom - rect->top) / 2.0;
    // Tests the pixel's centre. For a rectangle from (0, 0) to (4, 4), centre and radii are 2:
    // pixel (0, 0) gives 0.5625 + 0.5625 = 1.125 and is outside, pixel (1, 0) gives 0.0625 +
    // 0.5625 = 0.625 and is inside.
    auto inside = [&](LONG x, LONG y) {
        double dx = (x + 0.5 - cx) / rx;
        double dy = (y + 0.5 - cy) / ry;
        return dx * dx + dy * dy <= 1.0;
    };
    for (LONG y = rect->top; y < rect->bottom; ++y) {
        for (LONG x = rect->left; x < rect->right; ++x) {
            if (!inside(x, y)) {
                continue;
            }
            // An inside pixel with an outside neighbour on one of its four sides belongs to the
            // outline and takes the pen; the others take the brush, or stay as they were under a
            // null brush.
            bool edge =
                !inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1);
            if (edge) {
                Plot(x, y, pen_->colour);
            } else if (!brush_->null) {
                Plot(x, y, brush_->colour);
            }
        }
    }
    return TRUE;
}

CWnd::~CWnd() {
    DestroyWindow();
}

// A CWnd hosts one control at a time, so a second call fails until DestroyWindow. Members are set
// only once the factory has delivered, so a failed call leaves the object unchanged.
BOOL CWnd::CreateControl(REFCLSID clsid, LPCSTR /*windowName*/, DWORD style, const RECT& rect,
                         CWnd* parent, UINT id, void* persist, BOOL storage, BSTR /*licenseKey*/) {
    using namespace tesselo::platform;
    if (control_ != nullptr) {
        return FALSE;
    }
    // The factory is copied under the lock and called after it is released: a factory that
    // registers a class itself would otherwise deadlock, and the copy stays valid if the class is
    // unregistered meanwhile.
    std::function<IDispatch*()> factory;
    {
        std::lock_guard<std::mutex> lock(gClassMutex);
        auto found = ControlClasses().find(ClassKey{clsid});
        if (found != ControlClasses().end()) {
            factory = found->second;
        }
    }
    IDispatch* control = factory ? factory() : nullptr;
    if (control == nullptr) {
        return FALSE;
    }
    // The factory's reference is taken over without AddRef; DestroyWindow gives it back.
    control_ = control;
    style_ = style;
    rect_ = CRect(rect.left, rect.top, rect.right, rect.bottom);
    parent_ = parent;
    id_ = id;
    // Only the fact that saved state was offered is recorded; its content is not read here.
    persisted_ = persist != nullptr || storage != FALSE;
    return TRUE;
}

BOOL CWnd::DestroyWindow() {
    if (control_ == nullptr) {
        return FALSE;
    }
    IDispatch* control = control_;
    // Cleared before Release, so that a call coming back in while the control goes away finds none
    // and cannot release it twice.
    control_ = nullptr;
    control->Release();
    return TRUE;
}
