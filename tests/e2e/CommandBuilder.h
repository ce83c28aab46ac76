// A command as the component frames it, built with the component's own header and byte-order
// helpers, for raw exchanges through UsbTransport.
#pragma once

#include <string_view>
#include <vector>

#include "protocol/ByteOrder.h"
#include "protocol/CommandHeader.h"

namespace lumeno::testing {

// Fields are appended in call order after 12 zeroed bytes kept for the header, and each appending
// method returns the builder so that calls chain.
class CommandBuilder {
  public:
    explicit CommandBuilder(WORD command) : command_(command), bytes_(12, 0) {}

    CommandBuilder& U32(std::uint32_t value) {
        const size_t at = bytes_.size();
        bytes_.resize(at + 4);
        tesselo::protocol::WriteBE32(bytes_.data(), at, value);
        return *this;
    }
    // Takes up exactly `field` bytes whatever the text's length: "abc" in a field of 16 is
    // followed by 13 zeros, a longer text is cut, and one that fills the field has no terminating
    // zero.
    CommandBuilder& Text(std::string_view text, size_t field) {
        const size_t at = bytes_.size();
        bytes_.resize(at + field, 0);
        std::copy_n(text.begin(), std::min(text.size(), field), bytes_.begin() + at);
        return *this;
    }
    CommandBuilder& Name(std::int32_t drive, std::string_view path, std::string_view name) {
        return U32(static_cast<std::uint32_t>(drive)).Text(path, 32).Text(name, 16);
    }
    CommandBuilder& Folder(std::int32_t drive, std::string_view path) {
        return U32(static_cast<std::uint32_t>(drive)).Text(path, 32);
    }
    CommandBuilder& Raw(const std::vector<BYTE>& more) {
        bytes_.insert(bytes_.end(), more.begin(), more.end());
        return *this;
    }
    // The command, header written, with the 2 spare bytes every command buffer keeps.
    std::vector<BYTE> Build() const {
        // Works on a copy, so the builder can be extended or built again. The header is written
        // before the spare bytes are added, so the size given to it equals Length() and leaves
        // them out.
        std::vector<BYTE> framed = bytes_;
        BuildCommandHeader(framed.data(), static_cast<DWORD>(framed.size()), command_);
        framed.resize(framed.size() + tesselo::protocol::kCommandSpareBytes, 0);
        return framed;
    }
    DWORD Length() const { return static_cast<DWORD>(bytes_.size()); }

  private:
    WORD command_;
    std::vector<BYTE> bytes_;
};

// The first character lands in the top byte: "ABCD" gives 0x41424344. The BYTE casts keep a
// negative char from spreading its sign bits over the others.
constexpr std::uint32_t FourCc(const char (&code)[5]) {
    return (std::uint32_t(BYTE(code[0])) << 24) | (std::uint32_t(BYTE(code[1])) << 16) |
           (std::uint32_t(BYTE(code[2])) << 8) | std::uint32_t(BYTE(code[3]));
}

}  // namespace lumeno::testing
