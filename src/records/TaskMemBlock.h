// A block from the task allocator held by one call: a request buffer or a list being built,
// released on every way out unless it is handed to the host.
#pragma once

#include <utility>

#include "platform/platform.h"
#include "protocol/CommandWriter.h"

namespace tesselo::records {

class TaskMemBlock {
  public:
    TaskMemBlock() = default;
    // Null Bytes() when the block cannot be allocated.
    explicit TaskMemBlock(SIZE_T size) : bytes_(static_cast<BYTE*>(CoTaskMemAlloc(size))) {}
    // Takes over a block of the task allocator someone else allocated.
    explicit TaskMemBlock(BYTE* adopted) : bytes_(adopted) {}
    TaskMemBlock(const TaskMemBlock&) = delete;
    TaskMemBlock& operator=(const TaskMemBlock&) = delete;
    TaskMemBlock(TaskMemBlock&& other) noexcept : bytes_(other.Release()) {}
    TaskMemBlock& operator=(TaskMemBlock&& other) noexcept {
        if (this != &other) {
            CoTaskMemFree(std::exchange(bytes_, other.Release()));
        }
        return *this;
    }
    ~TaskMemBlock() { CoTaskMemFree(bytes_); }

    BYTE* Bytes() const { return bytes_; }
    template <typename T>
    T* As() const {
        return reinterpret_cast<T*>(bytes_);
    }
    // Gives the block up: the host frees it from now on.
    BYTE* Release() { return std::exchange(bytes_, nullptr); }

  private:
    BYTE* bytes_ = nullptr;
};

// A request of variable size in a block of the task allocator, released on every way out.
class TaskMemCommand : private TaskMemBlock, public protocol::CommandWriter {
  public:
    // Room for a command of up to `maxLength` bytes and the spare bytes after it.
    TaskMemCommand(WORD command, DWORD maxLength, DWORD length = protocol::kCommandHeaderSize)
        : TaskMemBlock(maxLength + protocol::kCommandSpareBytes),
          CommandWriter(command, TaskMemBlock::Bytes(), maxLength + protocol::kCommandSpareBytes,
                        length) {}

    using CommandWriter::Bytes;
    // False when the block could not be allocated (the writer then refuses to run).
    bool Allocated() const { return TaskMemBlock::Bytes() != nullptr; }
};

}  // namespace tesselo::records
