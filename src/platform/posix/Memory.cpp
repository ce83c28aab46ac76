// Task memory, movable global memory and system strings, with the allocation hook that lets
// tests fail any one allocation.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "platform/platform.h"

namespace tesselo::platform {
namespace {

// Hands out three kinds of memory, each with its own bookkeeping. Task blocks carry a header and
// are counted; global blocks are separate records whose addresses serve as handles and are looked
// up in a set before use; strings carry a length prefix and neither ask the failure hook nor enter
// the live counts. The hook, the task count and the global set each have their own mutex.
std::mutex& HookMutex() {
    static std::mutex mutex;
    return mutex;
}

// Touch the returned reference only with HookMutex held.
std::function<bool(Allocation, size_t)>& Hook() {
    static std::function<bool(Allocation, size_t)> hook;
    return hook;
}

// Task blocks carry their size in front of the caller's bytes, as IMalloc::GetSize needs it;
// the magic lets TaskMemSize and CoTaskMemFree recognise a block that is not one of ours.
struct TaskHeader {
    std::uint64_t magic;
    std::uint64_t size;
};
constexpr std::uint64_t kTaskMagic = 0x5441534B4D454D31ull;  // "TASKMEM1"
// Sixteen bytes keep the caller's part on a 16-byte boundary whenever malloc's result is on one.
static_assert(sizeof(TaskHeader) == 16);

std::mutex gTaskMutex;
size_t gLiveTaskBlocks = 0;

// The handle is the address of this record, not of the data, so a caller has to go through
// GlobalLock to reach the bytes.
struct GlobalBlock {
    UINT flags;
    // The size asked for, which may be 0 although one byte is then allocated.
    size_t size;
    int lockCount;
    BYTE* bytes;
};

std::mutex gGlobalMutex;
std::unordered_set<GlobalBlock*>& GlobalBlocks() {
    static std::unordered_set<GlobalBlock*> blocks;
    return blocks;
}

// Call with gGlobalMutex held. The set compares the pointer's value without reading through it, so
// a stale or foreign handle gives null instead of a bad read.
GlobalBlock* FindGlobal(HGLOBAL handle) {
    auto* block = static_cast<GlobalBlock*>(handle);
    return GlobalBlocks().count(block) != 0 ? block : nullptr;
}

}  // namespace

void SetAllocationFailure(std::function<bool(Allocation kind, size_t bytes)> hook) {
    std::lock_guard<std::mutex> lock(HookMutex());
    Hook() = std::move(hook);
}

bool AllocationRefused(Allocation kind, size_t bytes) {
    std::function<bool(Allocation, size_t)> hook;
    {
        std::lock_guard<std::mutex> lock(HookMutex());
        // Copied so that the hook runs unlocked and may itself call SetAllocationFailure, which
        // takes the same mutex.
        hook = Hook();
    }
    return hook && hook(kind, bytes);
}

// Reads the 16 bytes before the pointer, so even a foreign block must have readable memory there.
// Null and a wrong magic both give 0, as does a real block of size 0.
size_t TaskMemSize(const void* block) {
    if (block == nullptr) {
        return 0;
    }
    const auto* header = static_cast<const TaskHeader*>(block) - 1;
    return header->magic == kTaskMagic ? static_cast<size_t>(header->size) : 0;
}

size_t LiveTaskMemBlocks() {
    std::lock_guard<std::mutex> lock(gTaskMutex);
    return gLiveTaskBlocks;
}

size_t LiveGlobalBlocks() {
    std::lock_guard<std::mutex> lock(gGlobalMutex);
    return GlobalBlocks().size();
}

}  // namespace tesselo::platform

using tesselo::platform::Allocation;
using tesselo::platform::AllocationRefused;

void* CoTaskMemAlloc(SIZE_T bytes) {
    using namespace tesselo::platform;
    // The hook is asked first and so sees oversized requests too. The limit of 2^40 bytes, itself
    // still allowed, keeps the header addition below from wrapping round to a small size.
    if (AllocationRefused(Allocation::TaskMemory, bytes) || bytes > (SIZE_T{1} << 40)) {
        return nullptr;
    }
    auto* header = static_cast<TaskHeader*>(std::malloc(sizeof(TaskHeader) + bytes));
    if (header == nullptr) {
        return nullptr;
    }
    header->magic = kTaskMagic;
    header->size = bytes;
    std::lock_guard<std::mutex> lock(gTaskMutex);
    ++gLiveTaskBlocks;
    // The caller gets the address just past the header: a request for 100 bytes allocates 116 and
    // returns the start plus 16.
    return header + 1;
}

void CoTaskMemFree(void* block) {
    using namespace tesselo::platform;
    if (block == nullptr) {
        return;
    }
    auto* header = static_cast<TaskHeader*>(block) - 1;
    if (header->magic != kTaskMagic) {
        std::abort();  // freeing what the task allocator never gave out corrupts the heap
    }
    header->magic = 0;
    {
        std::lock_guard<std::mutex> lock(gTaskMutex);
        --gLiveTaskBlocks;
    }
    std::free(header);
}

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    using namespace tesselo::platform;
    if (AllocationRefused(Allocation::GlobalMemory, bytes) || bytes > (SIZE_T{1} << 40)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // One byte at least, so that a block of size 0 still locks to a real address. A zeroed
    // block comes from calloc, which takes a large one from fresh pages without writing it.
    const SIZE_T size = bytes == 0 ? 1 : bytes;
    auto* bytesPtr =
        static_cast<BYTE*>((flags & GMEM_ZEROINIT) != 0 ? std::calloc(size, 1) : std::malloc(size));
    // Records the requested size, not the rounded-up one, so GlobalSize reports 0 for an empty
    // block.
    auto* block = new (std::nothrow) GlobalBlock{flags, bytes, 0, bytesPtr};
    // Either allocation may have failed; free and delete both accept null, so one branch cleans up
    // both cases.
    if (bytesPtr == nullptr || block == nullptr) {
        std::free(bytesPtr);
        delete block;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(gGlobalMutex);
    // The handle becomes valid here; until then the other global functions would reject it.
    GlobalBlocks().insert(block);
    return block;
}

void* GlobalLock(HGLOBAL handle) {
    using namespace tesselo::platform;
    std::lock_guard<std::mutex> lock(gGlobalMutex);
    GlobalBlock* block = FindGlobal(handle);
    if (block == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Locks nest, and each returns the same address because the bytes do not move.
    ++block->lockCount;
    return block->bytes;
}

BOOL GlobalUnlock(HGLOBAL handle) {
    using namespace tesselo::platform;
    std::lock_guard<std::mutex> lock(gGlobalMutex);
    GlobalBlock* block = FindGlobal(handle);
    if (block == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // An unlock without a matching lock leaves the count at 0 instead of going negative.
    if (block->lockCount > 0) {
        --block->lockCount;
    }
    // FALSE means either a bad handle or the last lock released, and the error code tells them
    // apart. After two locks, the first unlock returns TRUE and the second FALSE with
    // ERROR_SUCCESS.
    SetLastError(ERROR_SUCCESS);
    return block->lockCount > 0 ? TRUE : FALSE;
}

SIZE_T GlobalSize(HGLOBAL handle) {
    using namespace tesselo::platform;
    std::lock_guard<std::mutex> lock(gGlobalMutex);
    GlobalBlock* block = FindGlobal(handle);
    if (block == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return block->size;
}

// Null means success, and getting the handle back means failure.
HGLOBAL GlobalFree(HGLOBAL handle) {
    using namespace tesselo::platform;
    if (handle == nullptr) {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(gGlobalMutex);
    GlobalBlock* block = FindGlobal(handle);
    if (block == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return handle;
    }
    // Leaves the set before the memory goes, all under one lock, so no other thread can find a
    // half-freed block.
    GlobalBlocks().erase(block);
    std::free(block->bytes);
    delete block;
    return nullptr;
}

// A BSTR points at its first character; the byte length sits in the 4 bytes before it and a
// NUL character follows the text, as on Windows.
BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    // For 3 characters this is 4 + 4 * 2 = 12 bytes: the prefix, the text and the NUL. The prefix
    // then holds 6, as it leaves out the NUL.
    auto* raw =
        static_cast<BYTE*>(std::malloc(sizeof(std::uint32_t) + (length + 1) * sizeof(OLECHAR)));
    if (raw == nullptr) {
        return nullptr;
    }
    std::uint32_t byteLength = length * sizeof(OLECHAR);
    std::memcpy(raw, &byteLength, sizeof byteLength);
    auto* chars = reinterpret_cast<OLECHAR*>(raw + sizeof(std::uint32_t));
    if (text != nullptr) {
        std::memcpy(chars, text, length * sizeof(OLECHAR));
    } else {
        // Null text gives a zeroed string of the full length for the caller to fill in.
        std::memset(chars, 0, length * sizeof(OLECHAR));
    }
    chars[length] = 0;
    return chars;
}

BSTR SysAllocString(const OLECHAR* text) {
    if (text == nullptr) {
        return nullptr;
    }
    UINT length = 0;
    // Stops at the first NUL; text with NULs inside has to go through SysAllocStringLen.
    while (text[length] != 0) {
        ++length;
    }
    return SysAllocStringLen(text, length);
}

UINT SysStringLen(BSTR text) {
    if (text == nullptr) {
        return 0;
    }
    std::uint32_t byteLength = 0;
    // The length comes from the prefix, so embedded NULs count; a plain OLECHAR array has no
    // prefix and must not be passed.
    std::memcpy(&byteLength, reinterpret_cast<BYTE*>(text) - sizeof(std::uint32_t),
                sizeof byteLength);
    return byteLength / sizeof(OLECHAR);
}

void SysFreeString(BSTR text) {
    if (text != nullptr) {
        // malloc's block starts at the prefix, 4 bytes before the text, and that address is the
        // one to free.
        std::free(reinterpret_cast<BYTE*>(text) - sizeof(std::uint32_t));
    }
}
