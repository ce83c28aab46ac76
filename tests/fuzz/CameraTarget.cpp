// The virtual camera against a run of arbitrary commands (and, when the input asks, an
// arbitrary fault plan): every reply opens with a whole header, and nothing is read past a
// command or written past a reply.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "FuzzInput.h"
#include "FuzzTargets.h"
#include "camera/ByteOrder.h"
#include "camera/VirtualCamera.h"

namespace tesselo::fuzz {

namespace {

constexpr size_t kMaxCommands = 16;

// A command framed around its payload (so handlers are reached), or raw bytes.
std::vector<std::uint8_t> NextCommand(FuzzInput& input) {
    const std::uint8_t mode = input.Byte();
    const size_t size = (mode & 0x02) != 0 ? input.Word16() : input.Byte();
    if ((mode & 0x01) != 0) {
        return input.Bytes(size);
    }
    std::vector<std::uint8_t> command(12, 0);
    const std::uint16_t number = input.Word16();
    std::vector<std::uint8_t> payload = input.Bytes(size);
    command.insert(command.end(), payload.begin(), payload.end());
    lumeno::WriteBE32(command.data(), 0, static_cast<std::uint32_t>(command.size() - 4));
    command[4] = 1;
    lumeno::WriteBE16(command.data(), 8, number);
    return command;
}

}  // namespace

int CameraTarget(const std::uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    lumeno::VirtualCamera camera(lumeno::CameraProfile::Default(),
                                 lumeno::VirtualCamera::DefaultStore(),
                                 [] { return std::int64_t{1084797045}; });
    const std::uint8_t setup = input.Byte();
    if ((setup & 0x01) != 0) {
        const std::vector<std::uint8_t> text = input.Bytes(input.Byte());
        std::string error;
        camera.SetFaults(std::string(text.begin(), text.end()), &error);
    }
    for (size_t i = 0; i < kMaxCommands && !input.Empty(); ++i) {
        // An exact-size heap copy, so the camera cannot read past the command.
        const std::vector<std::uint8_t> bytes = NextCommand(input);
        auto command = std::make_unique<std::uint8_t[]>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), command.get());
        const lumeno::CameraReply reply = camera.Handle({command.get(), bytes.size()});
        // A reply the plan loses or cuts on its way may be shorter; any other has its header.
        if ((reply.delivery.IsNormal() && reply.bytes.size() < 12) ||
            reply.Delivered().size() > reply.bytes.size()) {
            std::abort();
        }
    }
    return 0;
}

}  // namespace tesselo::fuzz

TESSELO_FUZZ_TARGET(CameraTarget)
