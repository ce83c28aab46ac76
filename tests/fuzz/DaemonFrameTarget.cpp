// lumenod's request headers and its camera device against arbitrary frames: each frame's
// header is parsed as the daemon parses it and, when it passes, its request is served by the
// device as the daemon serves it, with output buffers exactly as large as the frame asks.
#include <cstdlib>
#include <memory>

#include "FuzzInput.h"
#include "FuzzTargets.h"
#include "camera/VirtualCamera.h"
#include "driver/CameraDevice.h"
#include "driver/DaemonFrame.h"

namespace tesselo::fuzz {

namespace {

constexpr size_t kMaxFrames = 16;

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

int DaemonFrameTarget(const std::uint8_t* data, size_t size) {
    using lumeno::DaemonFrame;
    FuzzInput input(data, size);
    lumeno::VirtualCamera camera(lumeno::CameraProfile::Default(),
                                 lumeno::VirtualCamera::DefaultStore(),
                                 [] { return std::int64_t{1084797045}; });
    lumeno::CameraDevice device(camera);
    for (size_t i = 0; i < kMaxFrames && !input.Empty(); ++i) {
        const std::vector<std::uint8_t> header = input.Record(DaemonFrame::kHeaderSize);
        const auto frame = DaemonFrame::ParseRequestHeader(header);
        if (!frame) {
            continue;  // the daemon ends the connection: the next frame is a new client
        }
        const std::vector<std::uint8_t> payload = input.Bytes(frame->payloadSize);
        if (payload.size() < frame->payloadSize) {
            break;  // cut short: the connection ends
        }
        switch (frame->type) {
            case DaemonFrame::kOpen:
                device.Open();
                break;
            case DaemonFrame::kClose:
                device.Close();
                break;
            case DaemonFrame::kControl: {
                const std::uint32_t outputSize = (std::uint32_t{payload[0]} << 24) |
                                                 (std::uint32_t{payload[1]} << 16) |
                                                 (std::uint32_t{payload[2]} << 8) | payload[3];
                if (outputSize > DaemonFrame::kMaxControlOutput) {
                    continue;
                }
                auto in = std::make_unique<std::uint8_t[]>(payload.size() - 4);
                std::copy(payload.begin() + 4, payload.end(), in.get());
                auto out = std::make_unique<std::uint8_t[]>(outputSize);
                std::uint32_t returned = 0;
                const bool served = device.Control(frame->code, {in.get(), payload.size() - 4},
                                                   {out.get(), outputSize}, &returned);
                Require(returned <= outputSize && (served || returned == 0));
                const auto reply =
                    DaemonFrame::BuildReply(frame->type, served, {out.get(), returned});
                Require(reply.size() == DaemonFrame::kHeaderSize + returned);
                break;
            }
        }
    }
    return 0;
}

}  // namespace tesselo::fuzz

TESSELO_FUZZ_TARGET(DaemonFrameTarget)
