/*
 * Keeps one global memory handle locked and remembers whether to free it. Allocate builds on Adopt
 * and Adopt on Borrow; Close and the destructor go through Release. Close or release a held block
 * before taking another, because Borrow overwrites the handle.
 */
#include "records/GlobalBlock.h"

namespace tesselo::records {

GlobalBlock::~GlobalBlock() {
    Close();
}

void GlobalBlock::Close() {
    // Release clears the flag, so it is read first.
    const bool owned = owned_;
    HGLOBAL handle = Release();
    if (owned && handle != nullptr) {
        GlobalFree(handle);
    }
}

bool GlobalBlock::Allocate(SIZE_T size) {
    HGLOBAL handle = GlobalAlloc(GHND, size);
    if (handle == nullptr) {
        return false;
    }
    if (!Adopt(handle)) {
        // A failed Adopt took nothing over.
        GlobalFree(handle);
        return false;
    }
    return true;
}

bool GlobalBlock::Adopt(HGLOBAL handle) {
    if (!Borrow(handle)) {
        return false;
    }
    owned_ = true;
    return true;
}

bool GlobalBlock::Borrow(HGLOBAL handle) {
    auto* bytes = handle != nullptr ? static_cast<BYTE*>(GlobalLock(handle)) : nullptr;
    if (bytes == nullptr) {
        return false;
    }
    handle_ = handle;
    bytes_ = bytes;
    size_ = GlobalSize(handle);
    return true;
}

void GlobalBlock::Unlock() {
    if (bytes_ != nullptr) {
        GlobalUnlock(handle_);
        bytes_ = nullptr;
    }
}

HGLOBAL GlobalBlock::Release() {
    Unlock();
    HGLOBAL handle = handle_;
    handle_ = nullptr;
    size_ = 0;
    owned_ = false;
    return handle;
}

}  // namespace tesselo::records
