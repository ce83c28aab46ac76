/*
 * Puts a lock and a raw-buffer interface around one CameraDevice. Each call on the handle takes
 * the mutex and forwards to the device; Control first turns its pointers and sizes into spans.
 */
#include "driver/CameraDeviceDriver.h"

namespace lumeno {

// The camera must not be null, as it is dereferenced here. camera_ is declared before device_, so
// it is set before *camera_ is read and destroyed after the device that refers to it.
CameraDeviceDriver::CameraDeviceDriver(std::shared_ptr<VirtualCamera> camera)
    : camera_(std::move(camera)), device_(*camera_) {}

bool CameraDeviceDriver::Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    return device_.Open();
}

void CameraDeviceDriver::Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    device_.Close();
}

bool CameraDeviceDriver::Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                                 DWORD* returned) {
    *returned = 0;
    // A size without its buffer would make the spans below lie about what they hold.
    if ((in == nullptr && inSize != 0) || (out == nullptr && outSize != 0)) {
        return false;
    }
    std::span<const std::uint8_t> input(static_cast<const std::uint8_t*>(in), inSize);
    std::span<std::uint8_t> output(static_cast<std::uint8_t*>(out), outSize);
    // Taken after the buffer checks, so a malformed request fails without waiting for another
    // thread's.
    std::lock_guard<std::mutex> lock(mutex_);
    std::uint32_t count = 0;
    const bool done = device_.Control(code, input, output, &count);
    *returned = count;
    return done;
}

// The answer can be outdated once the lock is released.
bool CameraDeviceDriver::IsOpen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return device_.IsOpen();
}

std::shared_ptr<CameraDeviceDriver> InstallCameraDevice(std::shared_ptr<VirtualCamera> camera,
                                                        const std::string& name) {
    auto driver = std::make_shared<CameraDeviceDriver>(std::move(camera));
    tesselo::platform::InstallDevice(name, driver);
    return driver;
}

}  // namespace lumeno
