// The host proxy: the format conversions the control asks for, between the camera's backstore
// pictures ('bkst') and JPEG, done with libjpeg-turbo.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "control/HostProxy.h"

namespace tesselo::cli {

inline constexpr LONG kCodeJpeg = 0x4A504547;
inline constexpr LONG kCodeBackstore = 0x626B7374;

struct RgbPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgb;  // rows from the top, red, green, blue
};

// A backstore picture's pixels, or nothing when the bytes are not one (wrong magic, version,
// pixel format, dimensions, or a size other than 16 + 3 x width x height).
std::optional<RgbPicture> ParseBackstore(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> BuildBackstore(const RgbPicture& picture);
std::optional<RgbPicture> DecodeJpeg(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> EncodeJpeg(const RgbPicture& picture, int quality);

class JpegProxy final : public IQRVControlProxy {
  public:
    LONG ConvertData(LONG wanted, HGLOBAL data, LONG given, LONG_PTR* converted,
                     LONG reserved) override;

    // Why the last conversion was refused, for the message the user sees; empty when it was not.
    const std::string& LastRefusal() const { return lastRefusal_; }
    void ClearRefusal() { lastRefusal_.clear(); }

  private:
    std::string lastRefusal_;
};

}  // namespace tesselo::cli
