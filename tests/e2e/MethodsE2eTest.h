// The fixture of the end-to-end tests of the component's methods: a control against the
// virtual camera (in process or through lumenod) and the host's side of the calls.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "CameraFixture.h"
#include "camera/ByteOrder.h"
#include "protocol/StatusCodes.h"
#include "records/FeatureValue.h"
#include "records/FileNames.h"

namespace lumeno::testing {

constexpr LONG kFile = 0x66696C65;  // 'file'
constexpr LONG kCameraNoSuchFile = tesselo::protocol::kStatusCameraResultBase - 4;

// The status of a camera result word.
constexpr LONG CameraResult(LONG word) {
    return tesselo::protocol::kStatusCameraResultBase - word;
}

constexpr LONG Code(const char (&text)[5]) {
    return static_cast<LONG>(FourCc(text));
}

template <typename T>
LONG* Address(T* record) {
    return reinterpret_cast<LONG*>(record);
}

inline tesselo::records::HostFileRef Ref(const std::string& text) {
    tesselo::records::HostFileRef reference{};
    reference.format = 1;
    std::memcpy(reference.text, text.data(), std::min(text.size(), sizeof reference.text));
    return reference;
}

// The bytes of a global block the host received; the block is freed.
inline std::vector<BYTE> TakeGlobal(LONG_PTR handle) {
    HGLOBAL block = reinterpret_cast<HGLOBAL>(handle);
    const auto* start = static_cast<const BYTE*>(GlobalLock(block));
    std::vector<BYTE> bytes(start, start + GlobalSize(block));
    GlobalUnlock(block);
    GlobalFree(block);
    return bytes;
}

// The bytes of a task-memory block the host received; the block is freed.
inline std::vector<BYTE> TakeTaskMem(LONG_PTR address) {
    auto* start = reinterpret_cast<BYTE*>(address);
    std::vector<BYTE> bytes(start, start + tesselo::platform::TaskMemSize(start));
    CoTaskMemFree(start);
    return bytes;
}

// The texts of a host array of file references; the array is freed.
inline std::vector<std::string> TakeReferences(LONG count, LONG_PTR list) {
    std::vector<std::string> texts;
    const auto* references = reinterpret_cast<const tesselo::records::HostFileRef*>(list);
    for (LONG i = 0; i < count; ++i) {
        EXPECT_EQ(1, references[i].format);
        texts.emplace_back(references[i].text,
                           strnlen(references[i].text, sizeof references[i].text));
    }
    if (list != 0) {
        CoTaskMemFree(reinterpret_cast<void*>(list));
    }
    return texts;
}

class MethodsE2eTest : public CameraTest {
  protected:
    // What GetData handed over: the status, the block's bytes (freed) and the size output.
    struct Data {
        LONG status = 0;
        std::vector<BYTE> bytes;
        LONG size = 0;
    };
    Data Get(LONG type, const std::string& name) {
        tesselo::records::HostFileRef file = Ref(name);
        LONG_PTR handle = 0;
        Data data;
        data.status = control.GetData(type, Address(&file), 0, &handle, &data.size);
        if (data.status == tesselo::protocol::kStatusOk) {
            data.bytes = TakeGlobal(handle);
        } else {
            EXPECT_EQ(0, handle) << "nothing handed over on failure";
        }
        return data;
    }
    // The whole of a file downloaded, or nothing when the download fails (status in *status).
    std::vector<BYTE> Download(const std::string& name, LONG* status) {
        Data data = Get(kFile, name);
        *status = data.status;
        if (data.status == tesselo::protocol::kStatusOk) {
            EXPECT_EQ(static_cast<LONG>(data.bytes.size()), data.size);
        }
        return data.bytes;
    }
    LONG Upload(const std::string& name, const std::vector<BYTE>& content) {
        tesselo::records::HostFileRef file = Ref(name);
        HGLOBAL block = GlobalAlloc(GHND, content.size());
        std::memcpy(GlobalLock(block), content.data(), content.size());
        GlobalUnlock(block);
        const LONG status =
            control.SetData(kFile, Address(&file), 0, reinterpret_cast<LONG*>(block),
                            static_cast<LONG>(content.size()));
        GlobalFree(block);
        return status;
    }
    // GetFileList of a folder, or of the whole camera for an empty text.
    std::vector<std::string> List(const std::string& folder) {
        tesselo::records::HostFileRef reference = Ref(folder);
        LONG count = 0;
        LONG_PTR list = 0;
        EXPECT_EQ(
            tesselo::protocol::kStatusOk,
            control.GetFileList(folder.empty() ? nullptr : Address(&reference), &count, &list));
        return TakeReferences(count, list);
    }
    std::vector<std::string> NewFiles() {
        LONG count = 0;
        LONG_PTR list = 0;
        EXPECT_EQ(tesselo::protocol::kStatusOk, control.GetNewFileList(&count, &list));
        return TakeReferences(count, list);
    }
    bool Connected() {
        BOOL connected = FALSE;
        control.IsConnected(&connected);
        return connected != FALSE;
    }
};

}  // namespace lumeno::testing
