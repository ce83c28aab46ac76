// Drawing through OleDraw and IViewObject::Draw into a memory DIB, with the device context's
// own pen and brush.
#include "Pixels.h"

namespace container {

void RunDrawing() {
    IUnknown* control = CreateControl();
    if (!Check(control != nullptr, "control created")) {
        return;
    }
    // The expected colours are written in the DIB's byte order, the reverse of GDI's: the red pen
    // RGB(255, 0, 0) is 0x0000FF as a COLORREF and reads back as 0xFF0000.
    struct Case {
        const char* what;
        COLORREF pen;  // as GDI takes it: 0x00BBGGRR
        COLORREF brush;
        DWORD outline;  // as the DIB holds it: 0x00RRGGBB
        DWORD fill;
        bool viaOleDraw;
    } cases[] = {
        {"OleDraw with the stock pen and brush", RGB(0, 0, 0), RGB(255, 255, 255), kBlack, kWhite,
         true},
        {"IViewObject::Draw with a red pen and a blue brush", RGB(255, 0, 0), RGB(0, 0, 255),
         0xFF0000, 0x0000FF, false},
    };
    for (const Case& c : cases) {
        // A fresh green bitmap for each case. Green is none of the expected colours, so a pixel
        // the control left undrawn fails, and nothing carries over from the case before.
        Dib dib(64, 32, 0x00FF00);
        HPEN pen = CreatePen(PS_SOLID, 1, c.pen);
        HBRUSH brush = CreateSolidBrush(c.brush);
        HGDIOBJ oldPen = SelectObject(dib.Dc(), pen);
        HGDIOBJ oldBrush = SelectObject(dib.Dc(), brush);
        RECT bounds{0, 0, 64, 32};
        // Stays a failure if the control does not give out IViewObject.
        HRESULT result = E_FAIL;
        if (c.viaOleDraw) {
            result = OleDraw(control, DVASPECT_CONTENT, dib.Dc(), &bounds);
        } else {
            IViewObject* view = nullptr;
            if (SUCCEEDED(
                    control->QueryInterface(IID_IViewObject, reinterpret_cast<void**>(&view)))) {
                RECTL boundsL{0, 0, 64, 32};
                result = view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dib.Dc(),
                                    &boundsL, nullptr, nullptr, 0);
                view->Release();
            }
        }
        // GDI may batch its calls, and the checks read the bitmap's memory directly, so pending
        // drawing has to be finished first.
        GdiFlush();
        CheckResult(result, S_OK, c.what);
        CheckPlaceholder(dib, bounds, c.outline, c.fill, c.what);
        // The old objects go back first, since a pen or brush should not be deleted while a device
        // context has it selected.
        SelectObject(dib.Dc(), oldPen);
        SelectObject(dib.Dc(), oldBrush);
        DeleteObject(pen);
        DeleteObject(brush);
    }
    control->Release();
}

}  // namespace container
