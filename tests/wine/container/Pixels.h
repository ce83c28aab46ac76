// A 32-bit top-down DIB to draw into and read back, and the placeholder's pixels as the
// control draws them: a white rectangle, an ellipse inscribed in it with the device context's
// pen, filled with its brush.
#pragma once

#include "Checks.h"

namespace container {

class Dib {
  public:
    Dib(int width, int height, DWORD fill);
    Dib(const Dib&) = delete;
    Dib& operator=(const Dib&) = delete;
    ~Dib();

    HDC Dc() const { return dc_; }
    DWORD At(int x, int y) const { return bits_[y * width_ + x] & 0xFFFFFF; }
    const DWORD* Bits() const { return bits_; }
    int Width() const { return width_; }
    int Height() const { return height_; }

  private:
    int width_;
    int height_;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ previous_ = nullptr;
    DWORD* bits_ = nullptr;
};

constexpr DWORD kWhite = 0xFFFFFF;
constexpr DWORD kBlack = 0x000000;

// The placeholder drawn over (left, top, width, height) of `dib`: `outline` at the top of the
// ellipse, `fill` at its centre, white in the rectangle's corners.
void CheckPlaceholder(const Dib& dib, RECT bounds, DWORD outline, DWORD fill,
                      const std::string& what);

}  // namespace container
