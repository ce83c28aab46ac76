// A movable global memory block held by one call and kept locked while the call writes or
// reads it: a block of the call's own is freed on every way out unless it is handed over; a
// borrowed block (the host's) is only unlocked.
#pragma once

#include "platform/platform.h"

namespace tesselo::records {

class GlobalBlock {
  public:
    GlobalBlock() = default;
    GlobalBlock(const GlobalBlock&) = delete;
    GlobalBlock& operator=(const GlobalBlock&) = delete;
    ~GlobalBlock();

    // A new zero-filled movable block of `size` bytes, locked; false when it cannot be
    // allocated or locked, holding nothing then.
    bool Allocate(SIZE_T size);
    // Takes over a block someone else allocated and locks it; false, taking nothing over,
    // when the handle cannot be locked.
    bool Adopt(HGLOBAL handle);
    // Locks a block that stays someone else's; false when the handle cannot be locked.
    bool Borrow(HGLOBAL handle);

    BYTE* Bytes() const { return bytes_; }
    SIZE_T Size() const { return size_; }

    // Unlocks the block (the host receives blocks unlocked); Bytes() is null afterwards.
    void Unlock();
    // Unlocks the block and gives up its ownership: the caller decides what becomes of it.
    HGLOBAL Release();
    // Unlocks the block and frees it if it is the call's own; holds nothing afterwards.
    void Close();

  private:
    HGLOBAL handle_ = nullptr;
    BYTE* bytes_ = nullptr;
    SIZE_T size_ = 0;
    bool owned_ = false;
};

}  // namespace tesselo::records
