// What the file store's tests share: host references, camera file names and list replies
// as bytes, reading what a call handed to the host, and the leak check.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ControlFixture.h"
#include "protocol/ByteOrder.h"
#include "records/FileNames.h"

namespace tesselo::testing {

using records::HostFileRef;

inline HostFileRef Ref(const std::string& text, SHORT drive = 0) {
    HostFileRef reference{};
    reference.format = 1;
    reference.drive = drive;
    std::memcpy(reference.text, text.data(), std::min(text.size(), sizeof reference.text));
    return reference;
}

inline LONG* Arg(HostFileRef& reference) {
    return reinterpret_cast<LONG*>(&reference);
}

// The 52-byte wire file name.
inline Bytes Name(std::uint32_t drive, const std::string& path, const std::string& name) {
    return Words({drive}) + Text(path, 32) + Text(name, 16);
}

// A 60-byte file entry of commands 64 and 65.
inline Bytes FileEntry(std::uint32_t drive, const std::string& path, const std::string& name,
                       std::uint32_t size = 0) {
    return Name(drive, path, name) + Words({size, 0});
}

// A list reply's payload: the count, then the entries.
inline Bytes List(std::uint32_t count, const Bytes& entries = {}) {
    return Words({count}) + entries;
}

inline WORD CommandOf(const Bytes& write) {
    return protocol::ReadBE16(write.data(), 8);
}
inline std::uint32_t BE32At(const Bytes& bytes, size_t offset) {
    return protocol::ReadBE32(bytes.data(), offset);
}
inline Bytes Slice(const Bytes& bytes, size_t offset, size_t count) {
    return Bytes(bytes.begin() + offset, bytes.begin() + offset + count);
}

// The texts of a host list, which is freed.
inline std::vector<std::string> TakeTexts(LONG_PTR list, LONG count) {
    std::vector<std::string> texts;
    const auto* records = reinterpret_cast<const HostFileRef*>(list);
    for (LONG i = 0; i < count; ++i) {
        EXPECT_EQ(1, records[i].format);
        texts.emplace_back(records[i].text, strnlen(records[i].text, sizeof records[i].text));
        EXPECT_LT(texts.back().size(), sizeof records[i].text) << "ends with its NUL";
    }
    CoTaskMemFree(reinterpret_cast<void*>(list));
    return texts;
}

// The bytes of a global block handed to the host, which is freed.
inline Bytes TakeBlock(LONG_PTR handle) {
    auto block = reinterpret_cast<HGLOBAL>(handle);
    Bytes bytes;
    if (auto* data = static_cast<const BYTE*>(GlobalLock(block))) {
        bytes.assign(data, data + GlobalSize(block));
        GlobalUnlock(block);
    }
    GlobalFree(block);
    return bytes;
}

inline Bytes Sequence(size_t count, BYTE start = 0) {
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<BYTE>(start + i * 7 + i / 251);
    }
    return bytes;
}

class FilesFixture : public ControlFixture {
  protected:
    size_t taskBlocksAtStart = platform::LiveTaskMemBlocks();
    size_t globalBlocksAtStart = platform::LiveGlobalBlocks();

    size_t indicatorMark = 0;

    // Hands the control the proxy and connects, forgetting the search's indicator calls.
    void ConnectWithProxy() {
        UseProxy();
        Connect();
        indicatorMark = indicator.Calls().size();
    }
    std::vector<IndicatorCall> IndicatorCalls() const {
        return std::vector<IndicatorCall>(indicator.Calls().begin() + indicatorMark,
                                          indicator.Calls().end());
    }
    std::vector<DISPID> IndicatorDispids() const {
        std::vector<DISPID> dispids;
        for (const auto& call : IndicatorCalls()) {
            dispids.push_back(call.dispid);
        }
        return dispids;
    }
    size_t IndicatorCount(DISPID dispid) const {
        auto dispids = IndicatorDispids();
        return static_cast<size_t>(std::count(dispids.begin(), dispids.end(), dispid));
    }

    // Nothing the call allocated is left over once the host has freed what it was given.
    void ExpectNoLeaks() const {
        EXPECT_EQ(taskBlocksAtStart, platform::LiveTaskMemBlocks());
        EXPECT_EQ(globalBlocksAtStart, platform::LiveGlobalBlocks());
        EXPECT_EQ(0, indicator.Live()) << "the indicator is closed";
    }
    static void FailTaskAllocationOf(size_t size) {
        platform::SetAllocationFailure([size](platform::Allocation kind, size_t bytes) {
            return kind == platform::Allocation::TaskMemory && bytes == size;
        });
    }
    static void FailGlobalAllocations() {
        platform::SetAllocationFailure([](platform::Allocation kind, size_t) {
            return kind == platform::Allocation::GlobalMemory;
        });
    }
    static ScriptedReply LinkFailure() {
        ScriptedReply reply;
        reply.failWrite = true;
        return reply;
    }
};

}  // namespace tesselo::testing
