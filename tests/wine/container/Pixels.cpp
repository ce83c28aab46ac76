/*
 * Gives the drawing checks a bitmap whose pixels can be read straight from memory, and samples a
 * few of them to judge the placeholder. GDI draws through the device context while the checks read
 * the same memory, so callers flush GDI in between.
 */
#include "Pixels.h"

namespace container {

Dib::Dib(int width, int height, DWORD fill) : width_(width), height_(height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bits_ = static_cast<DWORD*>(bits);
    previous_ = SelectObject(dc_, bitmap_);
    // The pointer stays null when the bitmap cannot be created, and the fill is then skipped.
    for (int i = 0; bits_ != nullptr && i < width * height; ++i) {
        bits_[i] = fill;
    }
}

Dib::~Dib() {
    // The bitmap must be out of the device context before it is deleted.
    SelectObject(dc_, previous_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
}

void CheckPlaceholder(const Dib& dib, RECT bounds, DWORD outline, DWORD fill,
                      const std::string& what) {
    const int middleX = (bounds.left + bounds.right) / 2;
    const int middleY = (bounds.top + bounds.bottom) / 2;
    // Right and bottom are exclusive: for 64 by 32 the samples are (1, 1) and (62, 30), one pixel
    // inside the corners, clear of the border and outside the ellipse. The outline is sampled at
    // (32, 0) and (0, 16).
    const bool corners = dib.At(bounds.left + 1, bounds.top + 1) == kWhite &&
                         dib.At(bounds.right - 2, bounds.bottom - 2) == kWhite;
    Check(corners, what + ": the rectangle is filled white");
    Check(dib.At(middleX, bounds.top) == outline && dib.At(bounds.left, middleY) == outline,
          what + ": the ellipse's outline is drawn with the pen");
    Check(dib.At(middleX, middleY) == fill, what + ": the ellipse is filled with the brush");
}

}  // namespace container
