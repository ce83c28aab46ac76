#pragma once

#include "camera/ByteOrder.h"
#include "camera/VirtualCamera.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lumeno::testing {

using Bytes = std::vector<std::uint8_t>;

// The parts one after another, in a vector allocated once at its final size. GCC 12 at -O3
// misjudges the bounds of a vector that grows again after its first allocation (insert,
// resize) and reports array-bounds and free-nonheap-object faults that are not there.
inline Bytes Joined(std::initializer_list<Bytes> parts) {
    std::size_t size = 0;
    for (const Bytes& part : parts) {
        size += part.size();
    }
    Bytes joined(size);
    auto next = joined.begin();
    for (const Bytes& part : parts) {
        next = std::copy(part.begin(), part.end(), next);
    }
    return joined;
}

// A text in a zero-filled field of `size` bytes, cut to fit.
inline Bytes Field(std::string_view text, std::size_t size) {
    Bytes field(size, 0);
    std::copy_n(text.begin(), std::min(text.size(), size), field.begin());
    return field;
}

// A request as a host frames it: header first, fields appended, length last.
class Request {
  public:
    explicit Request(std::uint16_t command) : bytes_(12, 0) {
        bytes_[4] = 1;
        WriteBE16(bytes_.data(), 8, command);
    }
    Request& U32(std::uint32_t value) {
        std::size_t at = bytes_.size();
        bytes_.resize(at + 4);
        WriteBE32(bytes_.data(), at, value);
        return *this;
    }
    Request& Text(std::string_view text, std::size_t field) {
        std::size_t at = bytes_.size();
        bytes_.resize(at + field, 0);
        std::copy(text.begin(),
                  text.begin() + static_cast<std::ptrdiff_t>(std::min(text.size(), field)),
                  bytes_.begin() + static_cast<std::ptrdiff_t>(at));
        return *this;
    }
    Request& Name(std::int32_t drive, std::string_view path, std::string_view name) {
        return U32(static_cast<std::uint32_t>(drive)).Text(path, 32).Text(name, 16);
    }
    Request& Folder(std::int32_t drive, std::string_view path) {
        return U32(static_cast<std::uint32_t>(drive)).Text(path, 32);
    }
    Request& Raw(const Bytes& more) {
        bytes_ = Joined({bytes_, more});
        return *this;
    }
    Bytes Build() const {
        Bytes framed = bytes_;
        WriteBE32(framed.data(), 0, static_cast<std::uint32_t>(framed.size() - 4));
        return framed;
    }

  private:
    Bytes bytes_;
};

// The identification exchange as a host sends it: texts take 40 bytes,
// integers 12.
inline Bytes IdentifyRequest(std::string_view vendor, std::string_view product,
                             std::uint32_t serial) {
    return Request(5)
        .U32(4)
        .U32(FourCc("vdid"))
        .U32(8)
        .Text(vendor, 32)
        .U32(FourCc("ptid"))
        .U32(8)
        .Text(product, 32)
        .U32(FourCc("sern"))
        .U32(1)
        .U32(serial)
        .U32(FourCc("crst"))
        .U32(1)
        .U32(2)
        .Build();
}

// 2004-05-17 12:34:56, the moment every test camera starts at.
constexpr std::int64_t kStartSeconds = 1084797296;

// A camera with the default profile and sample store whose clock the test
// moves by hand.
struct TestCamera {
    std::shared_ptr<std::int64_t> now = std::make_shared<std::int64_t>(kStartSeconds);
    VirtualCamera camera;

    TestCamera() : TestCamera(CameraProfile::Default(), VirtualCamera::DefaultStore()) {}
    TestCamera(const CameraProfile& profile, FileStore store)
        : camera(profile, std::move(store), [clock = now] { return *clock; }) {}

    Bytes Send(const Request& request) { return camera.Handle(request.Build()).bytes; }
    Bytes Send(const Bytes& raw) { return camera.Handle(raw).bytes; }
    void Advance(std::int64_t seconds) { *now += seconds; }
};

inline std::uint16_t ResultOf(const Bytes& reply) {
    return reply.size() >= 12 ? ReadBE16(reply.data(), 10) : 0xFFFF;
}

inline std::uint32_t Word(const Bytes& reply, std::size_t offset) {
    return offset + 4 <= reply.size() ? ReadBE32(reply.data(), offset) : 0xDEADBEEF;
}

inline std::string TextAt(const Bytes& reply, std::size_t offset, std::size_t field) {
    std::string text;
    for (std::size_t i = offset; i < offset + field && i < reply.size() && reply[i] != 0; ++i) {
        text.push_back(static_cast<char>(reply[i]));
    }
    return text;
}

inline Bytes Slice(const Bytes& bytes, std::size_t offset, std::size_t count) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                 bytes.begin() + static_cast<std::ptrdiff_t>(offset + count));
}

inline Bytes HeaderOf(std::uint16_t command, std::uint16_t result, std::uint32_t length = 8) {
    Bytes header(12, 0);
    WriteBE32(header.data(), 0, length);
    header[4] = 1;
    WriteBE16(header.data(), 8, command);
    WriteBE16(header.data(), 10, result);
    return header;
}

constexpr std::uint16_t kOk = 0;
constexpr std::uint16_t Word16(ResultWord result) {
    return ToWord(result);
}

}  // namespace lumeno::testing
