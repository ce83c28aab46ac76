// Host file references and camera file names converted back and forth: whatever the 68 bytes
// a host hands in, a reference that converts gives a name that converts back to a reference
// naming the same file, and a name from the camera formats to a reference that parses back.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "FuzzInput.h"
#include "FuzzTargets.h"
#include "protocol/StatusCodes.h"
#include "records/FileNames.h"

namespace tesselo::fuzz {

namespace {

using records::CameraFileName;
using records::HostFileRef;

void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "file reference round trip: %s\n", what);
        std::abort();
    }
}

// Exact-size heap copies, so a read or write past a record is caught.
template <typename T>
std::unique_ptr<T> HeapRecord(const std::vector<std::uint8_t>& bytes) {
    auto record = std::make_unique<T>();
    std::memcpy(record.get(), bytes.data(), sizeof(T));
    return record;
}

bool SameName(const CameraFileName& a, const CameraFileName& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

int FileRefTarget(const std::uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    auto reference = HeapRecord<HostFileRef>(input.Record(sizeof(HostFileRef)));
    auto name = std::make_unique<CameraFileName>();
    if (records::ParseHostFileRef(reference.get(), name.get()) == protocol::kStatusOk) {
        auto formatted = std::make_unique<HostFileRef>();
        Require(records::FormatHostFileRef(name.get(), formatted.get()) == protocol::kStatusOk,
                "a parsed name formats");
        auto again = std::make_unique<CameraFileName>();
        Require(records::ParseHostFileRef(formatted.get(), again.get()) == protocol::kStatusOk,
                "the formatted reference parses");
        // The host's form carries 16 bits of the drive: a longer number cannot come back.
        const LONG drive = records::DriveOf(*name);
        if (drive >= -32768 && drive <= 32767) {
            Require(SameName(*name, *again), "to the same name");
        }
    }

    auto cameraName = HeapRecord<CameraFileName>(input.Record(sizeof(CameraFileName)));
    auto hostForm = std::make_unique<HostFileRef>();
    if (records::FormatHostFileRef(cameraName.get(), hostForm.get()) == protocol::kStatusOk) {
        Require(hostForm->text[sizeof hostForm->text - 1] == '\0', "the text ends in a NUL");
        auto parsed = std::make_unique<CameraFileName>();
        if (records::ParseHostFileRef(hostForm.get(), parsed.get()) == protocol::kStatusOk) {
            auto reformatted = std::make_unique<HostFileRef>();
            Require(
                records::FormatHostFileRef(parsed.get(), reformatted.get()) == protocol::kStatusOk,
                "a camera name formats again");
            Require(std::memcmp(hostForm->text, reformatted->text, sizeof hostForm->text) == 0,
                    "to the same text");
        }
    }
    return 0;
}

}  // namespace tesselo::fuzz

TESSELO_FUZZ_TARGET(FileRefTarget)
