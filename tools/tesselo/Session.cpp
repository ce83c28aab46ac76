#include "Session.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <thread>

#include "DebugTrace.h"
#include "Members.h"
#include "camera/SampleStore.h"
#include "camera/StoreLoader.h"
#include "camera/VirtualCamera.h"
#include "driver/CameraDeviceDriver.h"

namespace tesselo::cli {
namespace {

const std::string kDeviceName = "\\\\.\\LUMENO";

// For the tests of this tool: a device that takes this long over every command, so that a
// transfer lasts long enough to be interrupted (TESSELO_DEVICE_DELAY_MS).
class SlowDevice final : public tesselo::platform::DeviceDriver {
  public:
    SlowDevice(std::shared_ptr<tesselo::platform::DeviceDriver> inner, int milliseconds)
        : inner_(std::move(inner)), delay_(milliseconds) {}
    bool Open() override { return inner_->Open(); }
    void Close() override { inner_->Close(); }
    bool Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                 DWORD* returned) override {
        constexpr DWORD kWriteCommand = 0x22200C;
        if (code == kWriteCommand) {
            std::this_thread::sleep_for(delay_);
        }
        return inner_->Control(code, in, inSize, out, outSize, returned);
    }

  private:
    std::shared_ptr<tesselo::platform::DeviceDriver> inner_;
    std::chrono::milliseconds delay_;
};

// The store's rules, as the loader applies them: an 8.3 name, a camera path of at most 31
// characters, at most kMaxFileSize bytes; anything else the store itself refused.
std::string WhyLeftOut(const std::string& root, const std::string& path) {
    namespace fs = std::filesystem;
    std::string name = fs::path(path).filename().string();
    std::size_t dot = name.rfind('.');
    std::size_t stem = dot == std::string::npos ? name.size() : dot;
    if (stem == 0 || stem > 8 || (dot != std::string::npos && name.size() - dot - 1 > 3)) {
        return "not an 8.3 name";
    }
    std::error_code error;
    std::string relative = fs::relative(fs::path(path).parent_path(), root, error).string();
    if (!error && relative != "." && relative.size() + 1 > 31) {
        return "its folder's path is longer than 31 characters";
    }
    if (fs::file_size(path, error) > lumeno::StoreLoader::kMaxFileSize && !error) {
        return "larger than " + std::to_string(lumeno::StoreLoader::kMaxFileSize) + " bytes";
    }
    return "unreadable, or the camera's store is full";
}

int EnvironmentNumber(const char* name) {
    const char* text = std::getenv(name);
    return text == nullptr ? 0 : std::atoi(text);
}

}  // namespace

Session::~Session() {
    if (traced_) {
        StopDebugTrace(*control_);
    }
    if (installedDevice_) {
        // The control goes first, so that no handle outlives the device.
        control_.reset();
        tesselo::platform::RemoveDevice(kDeviceName);
    }
}

bool Session::Start(const SessionOptions& options, std::string* error) {
    lumeno::CameraClock::TimeSource cameraTime;
    if (EnvironmentNumber("TESSELO_FAST_CLOCK") != 0) {
        // For tests: time runs one millisecond per reading, so the component's waits cost
        // nothing real; the embedded camera's clock runs on it too, so that a time-lapse
        // takes its pictures while the host waits for them.
        auto now = std::make_shared<std::atomic<DWORD>>(0);
        tesselo::platform::SetMillisecondClock([now] { return now->fetch_add(1); });
        std::int64_t start = std::time(nullptr);
        cameraTime = [now, start] { return start + now->load() / 1000; };
    }
    if (options.device) {
        tesselo::platform::SetDaemonFallback(true);
    } else {
        lumeno::FileStore store = lumeno::SampleStore::Build();
        if (!options.store.empty()) {
            std::vector<std::string> skipped;
            auto loaded = lumeno::StoreLoader::LoadFolder(options.store, 1, &skipped);
            if (!loaded) {
                *error = "cannot read the folder " + options.store;
                return false;
            }
            for (const std::string& path : skipped) {
                std::cerr << "tesselo: left out of the store: " << path << " ("
                          << WhyLeftOut(options.store, path) << ")\n";
            }
            store = std::move(*loaded);
        }
        camera_ = std::make_shared<lumeno::VirtualCamera>(lumeno::CameraProfile::Default(),
                                                          std::move(store), std::move(cameraTime));
        if (!options.faults.empty() && !camera_->SetFaults(options.faults, error)) {
            *error = "bad fault rules: " + *error;
            return false;
        }
        // An embedded camera never falls through to a daemon.
        tesselo::platform::SetDaemonFallback(false);
        std::shared_ptr<tesselo::platform::DeviceDriver> driver =
            std::make_shared<lumeno::CameraDeviceDriver>(camera_);
        if (int delay = EnvironmentNumber("TESSELO_DEVICE_DELAY_MS"); delay > 0) {
            driver = std::make_shared<SlowDevice>(driver, delay);
        }
        tesselo::platform::InstallDevice(kDeviceName, driver);
        installedDevice_ = true;
    }
    RegisterProgressIndicator(indicators_);
    if (!control_->Create(error)) {
        return false;
    }
    if (options.debug || !options.debugLog.empty()) {
        if (!StartDebugTrace(*control_, options.debugLog, error)) {
            return false;
        }
        traced_ = true;
    }
    LONG status = control_->CallStatus(dispid::kInitialize,
                                       {AddressArg(static_cast<IQRVControlProxy*>(&proxy_))});
    if (status != 0) {
        *error = "the control refused its initialisation";
        return false;
    }
    started_ = true;
    return true;
}

LONG Session::Transfer(const std::function<LONG()>& call) {
    BOOL connected = FALSE;
    control_->CallStatus(dispid::kIsConnected, {BoolRefArg(&connected)});
    if (!connected) {
        // A failure here comes back from the transfer's own connection on demand.
        control_->CallStatus(dispid::kConnect, {BoolArg(true)});
    }
    indicators_.enabled = true;
    LONG status = call();
    indicators_.enabled = false;
    return status;
}

}  // namespace tesselo::cli
