// The cost of the component's hot paths: one transaction, and a download in pieces with the
// thumbnail turned into a bitmap, against the virtual camera in process.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "camera/VirtualCamera.h"
#include "control/TesseloCtrl.h"
#include "driver/CameraDeviceDriver.h"
#include "platform/platform.h"
#include "protocol/CommandHeader.h"
#include "records/FileNames.h"
#include "transport/UsbTransport.h"

namespace {

// Waits cost nothing here: every read of the clock moves it on by a second.
void FastClock() {
    static DWORD now = 0;
    tesselo::platform::SetMillisecondClock([] { return now += 1000; });
}

struct Camera {
    Camera() {
        FastClock();
        tesselo::platform::SetDaemonFallback(false);
        lumeno::InstallCameraDevice(camera);
    }
    ~Camera() { tesselo::platform::RemoveDevice("\\\\.\\LUMENO"); }
    std::shared_ptr<lumeno::VirtualCamera> camera = std::make_shared<lumeno::VirtualCamera>();
};

void BM_StatusTransaction(benchmark::State& state) {
    Camera camera;
    UsbTransport transport;
    for (auto _ : state) {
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
        GlobalFree(reinterpret_cast<HGLOBAL>(data));
    }
}
BENCHMARK(BM_DownloadThumbnailBitmap);

void BM_DownloadFileInPieces(benchmark::State& state) {
    Camera camera;
    CTesseloCtrl control;
    tesselo::records::HostFileRef file{1, 1, {}};
    std::strcpy(file.text, "1:DCIM/100LUMNO/LUMN0001.JPG");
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

}  // namespace

BENCHMARK_MAIN();
