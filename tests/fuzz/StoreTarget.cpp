// The host-folder store on arbitrary files: up to five files, each under a name from a small
// table (pictures, notes beside them, a subfolder, names the camera cannot hold), are written
// into a scratch folder and loaded as a camera store, and each one's bytes also go straight
// through the Exif reader and the JPEG decoder that loading uses.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "FuzzTargets.h"
#include "camera/ExifDate.h"
#include "camera/ImageFileBuilder.h"
#include "camera/JpegCodec.h"
#include "camera/StoreLoader.h"

namespace tesselo::fuzz {

namespace {

namespace fs = std::filesystem;

constexpr const char* kNames[] = {
    "PIC00001.JPG",          "PIC00001.WAV",       "100LUMNO/PIC00002.JPG",
    "100LUMNO/PIC00002.WAV", "IMAGE.BKS",          "NOTES.TXT",
    "LONGFILENAME.JPG",      "100LUMNO/SUB/X.JPE", "ABCDEFGHIJKLMNOPQRSTUVWXYZ/ABCDEFGH/P.JPG",
};
constexpr size_t kMaxFiles = 5;

// One scratch folder per process, emptied before every run.
const fs::path& Scratch() {
    static const fs::path folder = [] {
        const fs::path shm = "/dev/shm";
        const fs::path base = fs::is_directory(shm) ? shm : fs::temp_directory_path();
        return base / ("tesselo-fuzz-store-" + std::to_string(::getpid()));
    }();
    return folder;
}

void Require(bool condition, const char* what) {
    fuzz::Require(condition, "store", what);
}

void Decode(const std::vector<std::uint8_t>& bytes) {
    const std::span<const std::uint8_t> view(bytes);
    lumeno::ExifDate::FromJpeg(view);
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    const bool sized = lumeno::JpegCodec::ReadSize(view, &width, &height);
    if (auto image = lumeno::JpegCodec::Decode(view)) {
        Require(sized && image->width == width && image->height == height,
                "a decoded picture has the size its header gives");
    }
    lumeno::ImageFileBuilder::FromBytes({1, "DCIM/", "PIC00001.JPG"}, bytes,
                                        lumeno::CameraDateTime::FromSeconds(0));
}

}  // namespace

int StoreTarget(const std::uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    std::error_code ignored;
    fs::remove_all(Scratch(), ignored);
    fs::create_directories(Scratch());
    const size_t count = input.Byte() % (kMaxFiles + 1);
    for (size_t i = 0; i < count; ++i) {
        const fs::path path = Scratch() / kNames[input.Byte() % std::size(kNames)];
        const std::vector<std::uint8_t> bytes = input.Bytes(input.Word16());
        Decode(bytes);
        fs::create_directories(path.parent_path(), ignored);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<std::string> skipped;
    auto store = lumeno::StoreLoader::LoadFolder(Scratch().string(), 1, &skipped);
    Require(store.has_value(), "a readable folder loads");
    fs::remove_all(Scratch(), ignored);
    return 0;
}

}  // namespace tesselo::fuzz

TESSELO_FUZZ_TARGET(StoreTarget)
