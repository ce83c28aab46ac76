/*
 * Keeps one camera and its device on the heap and passes the driver's requests to them through
 * free functions. Start has to succeed before Open, Close or Control is called, and Stop ends
 * their use. The caller serialises the requests, so nothing here locks.
 */
#include "driver/win32/CameraService.h"

#include <memory>
#include <new>
#include <span>
#include <vector>

#include "camera/VirtualCamera.h"
#include "driver/CameraDevice.h"

namespace lumeno::service {

namespace {

struct Service {
    explicit Service(CameraClock::TimeSource source)
        : camera(CameraProfile::Default(), VirtualCamera::DefaultStore(), std::move(source)),
          device(camera) {}

    // Declared before the device, which is built on it and destroyed first.
    VirtualCamera camera;
    CameraDevice device;
};

// One camera per driver, made in DriverEntry and gone at unload; the I/O manager hands
// requests in one at a time (DriverEntry.cpp serialises them).
Service* service = nullptr;

}  // namespace

bool Start(std::uint32_t clockSeconds) {
    CameraClock::TimeSource source;
    if (clockSeconds != 0) {
        // A constant source, so the camera's time stands still.
        source = [clockSeconds] { return std::int64_t{clockSeconds}; };
    }
    service = new (std::nothrow) Service(std::move(source));
    return service != nullptr;
}

void Stop() {
    delete service;
    service = nullptr;
}

bool Open() {
    return service->device.Open();
}

void Close() {
    service->device.Close();
}

bool Control(std::uint32_t code, void* buffer, std::uint32_t inSize, std::uint32_t outSize,
             std::uint32_t* returned) {
    *returned = 0;
    // A null buffer is accepted only when both sizes are 0.
    if (buffer == nullptr && (inSize != 0 || outSize != 0)) {
        return false;
    }
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    const std::vector<std::uint8_t> input(bytes, bytes + inSize);
    return service->device.Control(code, input, std::span<std::uint8_t>(bytes, outSize), returned);
}

}  // namespace lumeno::service
