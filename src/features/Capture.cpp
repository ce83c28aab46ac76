// Capture and the shutter's half-press (S1) mode: one command each; the 'TLAP' capture first
// reads its three parameters from the camera's own features.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "control/TesseloCtrl.h"
#include "features/FeatureCommand.h"
#include "protocol/Commands.h"
#include "protocol/FourCharCode.h"
#include "protocol/StatusCodes.h"
#include "records/FeatureValue.h"

using namespace tesselo::protocol;

namespace {

constexpr DWORD kS1ModeReply = 16;
constexpr size_t kS1ModeOffset = 12;

constexpr LONG kCaptureStill = FourCharLong("stil");
constexpr LONG kCaptureThumbnail = FourCharLong("thum");
constexpr LONG kCaptureTimer = FourCharLong("timr");
constexpr LONG kCaptureTimeLapse = FourCharLong("tlap");        // parameters packed by the host
constexpr LONG kCaptureCameraTimeLapse = FourCharLong("TLAP");  // parameters from the camera
constexpr DWORD kFeatureTimeLapseSize = FourCharCode("tsiz");
constexpr DWORD kFeatureTimeLapseCount = FourCharCode("tcnt");
constexpr DWORD kFeatureTimeLapseDelay = FourCharCode("tldy");

constexpr DWORD kModeStill = 0;
constexpr DWORD kModeThumbnail = 1;
constexpr DWORD kModeTimeLapse = 3;

// The three words of a time-lapse capture, named after the camera features that fill them.
struct TimeLapse {
    DWORD count;
    DWORD delay;
    DWORD size;
};

void TimeLapseRequest(FeatureCommand& request, const TimeLapse& lapse) {
    request.Word(kModeTimeLapse)
        .Word(static_cast<DWORD>(kCaptureTimeLapse))
        .Word(lapse.count)
        .Word(lapse.delay)
        .Word(lapse.size);
}

}  // namespace

SCODE CTesseloCtrl::StartCapture(LONG lDataType, LONG* pCaptureParam) {
    // The control connects before it looks at the type, so an unknown type still connects.
    if (LONG status = ConnectOnDemand(); status < 0) {
        return status;
    }
    FeatureCommand request(kCommandStartCapture);
    switch (lDataType) {
        case kCaptureStill:
            request.Word(kModeStill);
            break;
        case kCaptureThumbnail:
            request.Word(kModeThumbnail).Word(1);
            break;
        case kCaptureTimer:
            TimeLapseRequest(request, {1, 10, 1});
            break;
        case kCaptureTimeLapse: {
            // Not an address: the pointer's value is the packed parameter.
            const auto packed = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(pCaptureParam));
            TimeLapseRequest(request, {packed >> 24, packed & 0xFFFF, (packed >> 16) & 0xFF});
            break;
        }
        case kCaptureCameraTimeLapse: {
            // A parameter the camera cannot give is sent as 0; the capture goes ahead.
            auto read = [this](DWORD feature) -> DWORD {
                LONG_PTR address = 0;
                if (GetFeature(static_cast<LONG>(feature), &address) != kStatusOk) {
                    return 0;
                }
                return tesselo::records::TakeRecordValue(address);
            };
            TimeLapse lapse{};
            lapse.size = read(kFeatureTimeLapseSize);
            lapse.count = read(kFeatureTimeLapseCount);
            lapse.delay = read(kFeatureTimeLapseDelay);
            // A failed read disconnects; the capture itself gets one more search.
            if (LONG status = ConnectOnDemand(); status < 0) {
                return status;
            }
            TimeLapseRequest(request, lapse);
            break;
        }
        default:
            return kStatusInvalidArgument;
    }
    return RunCommand(request, kHeaderOnlyReply);
}

SCODE CTesseloCtrl::StopCapture(LONG /*lDataType*/, LONG* pCaptureParam) {
    if (pCaptureParam != nullptr) {
        return kStatusInvalidArgument;
    }
    if (LONG status = ConnectOnDemand(); status < 0) {
        return status;
    }
    return RunCommand(kCommandStopCapture, kHeaderOnlyReply);
}

SCODE CTesseloCtrl::GetS1Mode(LONG* pS1) {
    if (pS1 == nullptr) {
        return kStatusInvalidArgument;
    }
    if (LONG status = ConnectOnDemand(); status < 0) {
        return status;
    }
    if (LONG status = RunCommand(kCommandGetS1Mode, kS1ModeReply); status != kStatusOk) {
        return status;
    }
    const auto mode = Reply().BE32(kS1ModeOffset);
    if (!mode) {
        return kStatusUnexpectedReply;
    }
    *pS1 = static_cast<LONG>(*mode);
    return kStatusOk;
}

SCODE CTesseloCtrl::SetS1Mode(LONG s1) {
    if (s1 < 0 || s1 > 1) {
        return kStatusInvalidArgument;
    }
    if (LONG status = ConnectOnDemand(); status < 0) {
        return status;
    }
    FeatureCommand request(kCommandSetS1Mode);
    request.Word(static_cast<DWORD>(s1));
    return RunCommand(request, kHeaderOnlyReply);
}
