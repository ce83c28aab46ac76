#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "camera/CameraReply.h"
#include "camera/VirtualCamera.h"

namespace lumeno {

// The name the component opens.
inline constexpr std::string_view kDeviceName = "\\\\.\\LUMENO";

// The driver's side of the device "\\.\LUMENO" for one virtual camera: the one-open rule and
// the device requests of the driver contract (driver/README.md), with the camera's delivery
// faults carried out. Every binding (in process, the daemon, a kernel-mode driver) keeps its
// own transport and hands the requests to this class, so that the contract is written once.
// Not thread-safe: a binding serialises its requests.
class CameraDevice {
  public:
    // Buffered requests of device type 0x22, functions 0x802 to 0x804.
    static constexpr std::uint32_t kRequestReplyState = 0x222008;
    static constexpr std::uint32_t kRequestWrite = 0x22200C;
    static constexpr std::uint32_t kRequestRead = 0x222010;
    static constexpr std::size_t kReplyStateSize = 8;
    static constexpr std::uint8_t kReplyWaiting = 3;
    static constexpr std::uint8_t kNoReplyWaiting = 1;

    // The camera must outlive the device.
    explicit CameraDevice(VirtualCamera& camera) : camera_(camera) {}

    // False while a handle is held: the device is exclusive.
    bool Open();
    // Ends the handle; a reply nobody read goes with it.
    void Close();
    bool IsOpen() const { return open_; }

    // One device I/O control request on the open handle. `returned` (never null) gets the
    // output bytes written, never more than out.size(). False, with nothing written, for a
    // request the contract does not know or cannot serve, and always while no handle is open.
    bool Control(std::uint32_t code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                 std::uint32_t* returned);

    VirtualCamera& Camera() { return camera_; }

  private:
    bool Write(std::span<const std::uint8_t> command);
    bool ReplyState(std::span<const std::uint8_t> requestBlock, std::span<std::uint8_t> out,
                    std::uint32_t* returned) const;
    bool Read(std::span<std::uint8_t> out, std::uint32_t* returned);

    VirtualCamera& camera_;
    bool open_ = false;
    // The camera's answer to the last command written, until a read takes it.
    std::optional<CameraReply> waiting_;
};

}  // namespace lumeno
