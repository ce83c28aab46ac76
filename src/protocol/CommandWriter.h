// The one way a request is built: a writer over a buffer that knows its capacity. The
// buffer always keeps the 2 spare bytes the transport may send after a command whose length
// is a multiple of 64, and the header always states the command's number and length, so the
// number is named once, where the request is made.
#pragma once

#include "platform/platform.h"
#include "protocol/CommandHeader.h"

namespace tesselo::protocol {

class CommandWriter {
  public:
    // A command of `length` bytes (the header at least) in `storage` of `capacity` bytes,
    // which the writer zeroes; a command fits when it leaves the 2 spare bytes. A null or too
    // small storage makes a writer that refuses to run.
    CommandWriter(WORD command, BYTE* storage, DWORD capacity, DWORD length = kCommandHeaderSize);
    CommandWriter(const CommandWriter&) = delete;
    CommandWriter& operator=(const CommandWriter&) = delete;

    // Writes at an offset from the header's first byte; a write past what fits writes
    // nothing and spoils the writer, which then never runs.
    void BE32(size_t offset, DWORD value);
    void Put(size_t offset, const void* bytes, size_t count);
    // Room for `count` bytes at `offset` to fill in place; null, spoiling the writer, when
    // they do not fit.
    BYTE* Room(size_t offset, size_t count);

    // Grows the command by a big-endian word, or by `count` bytes to fill in place.
    void Append32(DWORD value);
    BYTE* AppendRoom(size_t count);
    // Sets the command's length (the header's length field follows).
    void SetLength(DWORD length);

    WORD Number() const { return number_; }
    DWORD Length() const { return length_; }
    const BYTE* Bytes() const { return bytes_; }
    // False when the storage was missing or a write did not fit.
    bool Intact() const { return intact_; }

  private:
    bool Fits(size_t offset, size_t count) const;

    WORD number_;
    BYTE* bytes_;
    DWORD maxLength_;
    DWORD length_ = kCommandHeaderSize;
    bool intact_ = true;
};

namespace detail {
template <DWORD Size>
struct CommandStorage {
    BYTE storage[Size] = {};
};
}  // namespace detail

// A request in a buffer of its own, sized for the longest command of its kind.
template <DWORD MaxLength>
class FixedCommand : private detail::CommandStorage<MaxLength + kCommandSpareBytes>,
                     public CommandWriter {
  public:
    explicit FixedCommand(WORD command, DWORD length = kCommandHeaderSize)
        : CommandWriter(command, this->storage, MaxLength + kCommandSpareBytes, length) {}
};

}  // namespace tesselo::protocol
