// The cost of the component's hot paths: one transaction, a download in pieces, the thumbnail
// turned into a bitmap, and listings of a folder and of the whole camera, against the virtual
// camera in process; the thumbnail's conversion also beside libyuv's.
#include <benchmark/benchmark.h>
#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "camera/VirtualCamera.h"
#include "control/TesseloCtrl.h"
#include "driver/CameraDeviceDriver.h"
#include "files/ThumbnailBitmap.h"
#include "platform/platform.h"
#include "protocol/CommandHeader.h"
#include "records/FileNames.h"
#include "transport/UsbTransport.h"

namespace {

// Waits cost nothing here: every read of the clock moves it on by a second.
void FastClock() {
    // Static, so the count carries on from one Camera to the next and the lambda needs no capture.
    static DWORD now = 0;
    // A 300 ms wait that starts at 1000 reads 2000 next and ends at once. A 5000 ms timeout still
    // allows several polls, since it takes six further readings to pass it.
    tesselo::platform::SetMillisecondClock([] { return now += 1000; });
}

// Sets up the process-wide state a benchmark needs: clock, daemon setting and device. Declare it
// before the transport or control, so that it is destroyed after them and the device outlives its
// users. The destructor removes only the device; the clock and the daemon setting stay as they
// were set.
struct Camera {
    explicit Camera(lumeno::FileStore store = lumeno::VirtualCamera::DefaultStore())
        : camera(std::make_shared<lumeno::VirtualCamera>(lumeno::CameraProfile::Default(),
                                                         std::move(store))) {
        FastClock();
        tesselo::platform::SetDaemonFallback(false);
        lumeno::InstallCameraDevice(camera);
    }
    // The path must be the one UsbTransport opens.
    ~Camera() { tesselo::platform::RemoveDevice("\\\\.\\LUMENO"); }
    std::shared_ptr<lumeno::VirtualCamera> camera;
};

void BM_StatusTransaction(benchmark::State& state) {
    Camera camera;
    UsbTransport transport;
    for (auto _ : state) {
        // The capacity of 24 makes the reply be read without polling for its state, so a pass is
        // open, write, read and close. The null buffer sends only the header.
        LONG status = transport.Transact(3, nullptr, 0, transport.replyBuffer, 24);
        benchmark::DoNotOptimize(status);
    }
}
BENCHMARK(BM_StatusTransaction);

void BM_DownloadThumbnailBitmap(benchmark::State& state) {
    Camera camera;
    CTesseloCtrl control;
    tesselo::records::HostFileRef file{1, 1, {}};
    std::strcpy(file.text, "1:DCIM/100LUMNO/LUMN0001.JPG");
    for (auto _ : state) {
        LONG_PTR data = 0;
        LONG size = 0;
        LONG status = control.GetData(0x7468756D, reinterpret_cast<LONG*>(&file), 0, &data, &size);
        if (status != 0) {
            state.SkipWithError("thumbnail download failed");
            break;
        }
        // The caller owns the returned block. Freeing it inside the loop keeps memory level over
        // many iterations, and its cost is part of the time measured.
        GlobalFree(reinterpret_cast<HGLOBAL>(data));
    }
}
BENCHMARK(BM_DownloadThumbnailBitmap);

void BM_DownloadFileInPieces(benchmark::State& state) {
    Camera camera;
    CTesseloCtrl control;
    tesselo::records::HostFileRef file{1, 1, {}};
    std::strcpy(file.text, "1:DCIM/100LUMNO/LUMN0001.JPG");
    // Kept outside the loop because the throughput below is worked out from the last download's
    // size; each iteration fetches the same file.
    LONG bytes = 0;
    for (auto _ : state) {
        LONG_PTR data = 0;
        LONG status = control.GetData(0x66696C65, reinterpret_cast<LONG*>(&file), 0, &data, &bytes);
        if (status != 0) {
            state.SkipWithError("file download failed");
            break;
        }
        GlobalFree(reinterpret_cast<HGLOBAL>(data));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}
BENCHMARK(BM_DownloadFileInPieces);

// A store whose folder A/ holds `entries` entries (files, and past the most files the store
// holds, folders as well), ten files a subfolder of B/ besides.
lumeno::FileStore ListingStore(std::size_t folderEntries, std::size_t files) {
    lumeno::FileStore store;
    store.AddDrive(1, false);
    store.EnsureFolder(1, "A/");
    char name[24];
    // With 5000 entries wanted and 3000 files, 2000 folders make up the rest, A/S0000/ to
    // A/S1999/. With no more entries than files, there are none.
    const std::size_t folders =
        folderEntries > files ? folderEntries - files : 0;  // what files cannot fill
    for (std::size_t i = 0; i < folders; ++i) {
        std::snprintf(name, sizeof name, "A/S%04u/", static_cast<unsigned>(i));
        store.CreateFolder(1, name);
    }
    for (std::size_t i = 0; i < files; ++i) {
        lumeno::CameraFile file;
        std::snprintf(name, sizeof name, "F%07u.JPG", static_cast<unsigned>(i));
        // The first folderEntries files go into A/ and the others into B/. With folderEntries 0,
        // file 25 becomes B/0002/F0000025.JPG, and A/ stays empty.
        const bool inA = i < folderEntries;
        std::string path = "A/";
        if (!inA) {
            char folder[16];
            std::snprintf(folder, sizeof folder, "B/%04u/", static_cast<unsigned>(i / 10));
            path = folder;
            store.EnsureFolder(1, path);
        }
        file.name = {1, path, name};
        file.data = {0xFF, 0xD8};
        store.AddFile(std::move(file));
    }
    return store;
}

// Lists `folder` (null: the whole camera) on every iteration; `items` entries each time.
void RunListings(benchmark::State& state, LONG* folder, std::size_t items) {
    CTesseloCtrl control;
    for (auto _ : state) {
        // Reset on every pass, because failure is recognised from these two values and not from
        // the call's return value.
        LONG count = 0;
        LONG_PTR list = 0;
        control.GetFileList(folder, &count, &list);
        if (count <= 0 || list == 0) {
            state.SkipWithError("listing failed");
            break;
        }
        CoTaskMemFree(reinterpret_cast<void*>(list));
    }
    // The rate uses the caller's `items`, not the returned count, so the caller must pass the
    // number of entries its store really yields.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * items));
    // Gives the Complexity fit its N. It reads the benchmark's first argument, so a benchmark that
    // calls this function must be registered with one.
    state.SetComplexityN(state.range(0));
}

void BM_FolderListing(benchmark::State& state) {
    const auto entries = static_cast<std::size_t>(state.range(0));
    // Files fill the folder up to the store's limit, and ListingStore adds subfolders for what is
    // left, so the folder reaches `entries` either way.
    Camera camera(ListingStore(entries, std::min(entries, lumeno::FileStore::kMaxFiles)));
    tesselo::records::HostFileRef folder{1, 1, {}};
    std::strcpy(folder.text, "1:A/");
    RunListings(state, reinterpret_cast<LONG*>(&folder), entries);
}
BENCHMARK(BM_FolderListing)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(lumeno::FileStore::kMaxFolderEntries)
    ->Complexity(benchmark::oN);

void BM_WholeCameraListing(benchmark::State& state) {
    const auto files = static_cast<std::size_t>(state.range(0));
    // Puts all the files under B/: 1000 files make 100 subfolders of ten. Only the files are
    // counted as items.
    Camera camera(ListingStore(0, files));
    RunListings(state, nullptr, files);
}
BENCHMARK(BM_WholeCameraListing)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(lumeno::FileStore::kMaxFiles)
    ->Complexity(benchmark::oN);

// The camera's usual 80 x 60 thumbnail, converted into a buffer of its own size.
constexpr int kThumbnailWidth = 80;
constexpr int kThumbnailHeight = 60;
// Rounds a row of 3-byte pixels up to a multiple of 4 bytes. For 80 pixels it stays 240; 81 would
// need 243 and get 244.
constexpr int kBitmapStride = (3 * kThumbnailWidth + 3) / 4 * 4;

std::vector<BYTE> ThumbnailImage() {
    std::vector<BYTE> image(kThumbnailWidth * 2 * kThumbnailHeight);
    for (std::size_t i = 0; i < image.size(); ++i) {
        // A repeatable pattern cut to the low 8 bits: index 3 gives 291, stored as 35. The shifted
        // term changes every 128 bytes, so the pattern does not simply repeat every 256.
        image[i] = static_cast<BYTE>(i * 97 + (i >> 7) * 13);
    }
    return image;
}

void BM_ThumbnailRows(benchmark::State& state) {
    const std::vector<BYTE> image = ThumbnailImage();
    std::vector<BYTE> rows(kBitmapStride * kThumbnailHeight);
    for (auto _ : state) {
        tesselo::files::WriteBitmapRows(image.data(), kThumbnailWidth, kThumbnailHeight,
                                        rows.data(), kBitmapStride);
        benchmark::DoNotOptimize(rows.data());
    }
    // Items are pixels, 4800 an iteration, counted the same way in the libyuv benchmark so that
    // the two rates compare directly.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kThumbnailWidth *
                            kThumbnailHeight);
}
BENCHMARK(BM_ThumbnailRows);

// libyuv's SIMD path for the same conversion: UYVY to planes, then the planes to RGB24 with
// the JPEG (full-range BT.601) constants, bottom-up.
void BM_LibyuvThumbnailRows(benchmark::State& state) {
    const std::vector<BYTE> image = ThumbnailImage();
    std::vector<BYTE> y(kThumbnailWidth * kThumbnailHeight);
    // Chroma is halved across but not down: 40 x 60 = 2400 bytes for each of u and v, against 4800
    // for y.
    std::vector<BYTE> u(kThumbnailWidth / 2 * kThumbnailHeight);
    std::vector<BYTE> v(kThumbnailWidth / 2 * kThumbnailHeight);
    std::vector<BYTE> rows(kBitmapStride * kThumbnailHeight);
    for (auto _ : state) {
        libyuv::UYVYToI422(image.data(), kThumbnailWidth * 2, y.data(), kThumbnailWidth, u.data(),
                           kThumbnailWidth / 2, v.data(), kThumbnailWidth / 2, kThumbnailWidth,
                           kThumbnailHeight);
        // The negative height is what turns the rows over; the stride stays positive and matches
        // the one WriteBitmapRows is given.
        libyuv::I422ToRGB24Matrix(y.data(), kThumbnailWidth, u.data(), kThumbnailWidth / 2,
                                  v.data(), kThumbnailWidth / 2, rows.data(), kBitmapStride,
                                  &libyuv::kYuvJPEGConstants, kThumbnailWidth, -kThumbnailHeight);
        benchmark::DoNotOptimize(rows.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kThumbnailWidth *
                            kThumbnailHeight);
}
BENCHMARK(BM_LibyuvThumbnailRows);

}  // namespace

BENCHMARK_MAIN();
