// Every exchange, every downloaded or uploaded piece and every listed entry runs without a
// heap allocation, with the platform layer counted: the only allocations of a call are the
// blocks it hands to the host and its fixed scratch, the same however many pieces or
// entries it moves.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "FakeClock.h"
#include "PreparedDevice.h"
#include "control/TesseloCtrl.h"
#include "platform/platform.h"
#include "records/FileNames.h"
#include "transport/UsbTransport.h"

namespace {

std::atomic<std::size_t> gAllocations{0};

void* CountedAllocation(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}

void* CountedAlignedAllocation(std::size_t size, std::align_val_t alignment) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    const auto align = static_cast<std::size_t>(alignment);
    return std::aligned_alloc(align, (size + align - 1) / align * align);
}

}  // namespace

void* operator new(std::size_t size) {
    if (void* block = CountedAllocation(size)) {
        return block;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return CountedAllocation(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return CountedAllocation(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    if (void* block = CountedAlignedAllocation(size, alignment)) {
        return block;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return operator new(size, alignment);
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
    std::free(block);
}

namespace tesselo::testing {
namespace {

constexpr std::size_t kPieceSize = 4096;
constexpr LONG kDataFile = 0x66696C65;  // 'file'

template <typename Action>
std::size_t AllocationsOf(Action action) {
    const std::size_t before = gAllocations.load();
    action();
    return gAllocations.load() - before;
}

records::HostFileRef FileRef(const char* text) {
    records::HostFileRef file{1, 1, {}};
    std::strncpy(file.text, text, sizeof file.text - 1);
    return file;
}

TEST(Allocations, TheCounterSeesAnAllocation) {
    // Called as functions: an optimiser may leave out a new-expression and its delete.
    EXPECT_EQ(1u, AllocationsOf([] {
                  void* volatile block = ::operator new(64);
                  ::operator delete(block);
              }));
}

std::size_t AllocationsOfTransactions() {
    auto device = PreparedDevice::Install(0, kPieceSize, 0);
    UsbTransport transport;
    EXPECT_EQ(0, transport.Transact(3, nullptr, 0, transport.replyBuffer, 24));
    return AllocationsOf([&] {
        for (int i = 0; i < 100; ++i) {
            transport.Transact(3, nullptr, 0, transport.replyBuffer, 0);
            transport.Delay(40);
        }
    });
}

TEST(Allocations, NoneInATransactionWithTheFastClocks) {
    {
        FakeClock clock;
        EXPECT_EQ(0u, AllocationsOfTransactions()) << "the tests' fake clock";
    }
    // The CLI's TESSELO_FAST_CLOCK shares its counter: a function too large to be held
    // without the heap, which reading the clock must not copy.
    auto now = std::make_shared<std::atomic<DWORD>>(0);
    platform::SetMillisecondClock([now] { return now->fetch_add(1); });
    EXPECT_EQ(0u, AllocationsOfTransactions()) << "a clock function held on the heap";
    platform::SetMillisecondClock({});
}

// Each action runs once on a small device and once on a large one (many more pieces or
// entries); the allocations must not grow with the count.
struct SizedCase {
    const char* what;
    std::size_t fileSize;  // bytes of the downloaded or uploaded file
    std::size_t entries;   // entries of every listing
};

std::size_t AllocationsOfCall(const char* what, const SizedCase& size) {
    FakeClock clock;
    auto device = PreparedDevice::Install(size.fileSize, kPieceSize, size.entries);
    CTesseloCtrl control;
    EXPECT_EQ(0, control.Connect(TRUE));
    auto file = FileRef("1:DCIM/100LUMNO/LUMN0001.JPG");
    auto folder = FileRef("1:DCIM/100LUMNO/");
    HGLOBAL upload = GlobalAlloc(0x42, size.fileSize);
    LONG_PTR list = 0;
    LONG count = 0;
    LONG status = -1;
    const std::string action = what;
    const std::size_t allocations = AllocationsOf([&] {
        if (action == "download") {
            status = control.GetData(kDataFile, reinterpret_cast<LONG*>(&file), 0, &list, &count);
        } else if (action == "upload") {
            status =
                control.SetData(kDataFile, reinterpret_cast<LONG*>(&file), 0,
                                reinterpret_cast<LONG*>(upload), static_cast<LONG>(size.fileSize));
        } else if (action == "folder listing") {
            status = control.GetFileList(reinterpret_cast<LONG*>(&folder), &count, &list);
        } else if (action == "whole-camera listing") {
            status = control.GetFileList(nullptr, &count, &list);
        } else if (action == "new-file listing") {
            status = control.GetNewFileList(&count, &list);
        }
    });
    EXPECT_EQ(0, status) << what;
    if (action == "download") {
        GlobalFree(reinterpret_cast<HGLOBAL>(list));
    } else if (list != 0) {
        CoTaskMemFree(reinterpret_cast<void*>(list));
    }
    GlobalFree(upload);
    return allocations;
}

TEST(Allocations, NoneForEachPieceOrListedEntry) {
    const SizedCase small{"small", kPieceSize / 2, 10};
    const SizedCase large{"large", 256 * kPieceSize, 1000};
    for (const char* what :
         {"download", "upload", "folder listing", "whole-camera listing", "new-file listing"}) {
        EXPECT_EQ(AllocationsOfCall(what, small), AllocationsOfCall(what, large)) << what;
    }
}

}  // namespace
}  // namespace tesselo::testing
