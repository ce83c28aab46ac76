#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "camera/VirtualCamera.h"
#include "driver/CameraDevice.h"
#include "platform/platform.h"

namespace lumeno {

// The in-process binding: a virtual camera as a driver in the platform's device namespace.
// Hosts on several threads may share it, so every request is serialised.
class CameraDeviceDriver : public tesselo::platform::DeviceDriver {
  public:
    explicit CameraDeviceDriver(std::shared_ptr<VirtualCamera> camera);

    bool Open() override;
    void Close() override;
    bool Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                 DWORD* returned) override;

    VirtualCamera& Camera() { return *camera_; }
    bool IsOpen();

  private:
    std::shared_ptr<VirtualCamera> camera_;
    std::mutex mutex_;
    CameraDevice device_;
};

// Serves `camera` as the device `name` until RemoveDevice(name); returns the driver.
std::shared_ptr<CameraDeviceDriver> InstallCameraDevice(
    std::shared_ptr<VirtualCamera> camera, const std::string& name = std::string(kDeviceName));

}  // namespace lumeno
