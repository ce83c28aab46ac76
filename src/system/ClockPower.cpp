// The camera's real-time clock and its power state: one command each. The clock travels as
// packed BCD with a two-digit year; the host sees a CameraDateTime of binary fields.
#include <cstring>

#include "control/TesseloCtrl.h"
#include "protocol/CommandHeader.h"
#include "protocol/CommandWriter.h"
#include "protocol/Commands.h"
#include "protocol/StatusCodes.h"
#include "records/CameraDateTime.h"

using namespace tesselo::protocol;
using tesselo::records::CameraDateTime;

namespace {

constexpr size_t kClockOffset = 12;
constexpr size_t kClockSize = 8;
constexpr DWORD kGetClockReplySize = 20;
constexpr DWORD kSetClockRequestSize = kCommandHeaderSize + kClockSize;
constexpr size_t kPowerStateOffset = 12;
constexpr DWORD kGetPowerReplySize = 16;

}  // namespace

SCODE CTesseloCtrl::GetClock(LONG* pDataAndTime) {
    if (pDataAndTime == nullptr) {
        return kStatusInvalidArgument;
    }
    LONG status = ConnectOnDemand();
    if (status != kStatusOk) {
        return status;
    }
    status = RunCommand(kCommandGetClock, kGetClockReplySize);
    if (status != kStatusOk) {
        return status;
    }
    BYTE clock[kClockSize];
    if (!Reply().CopyOut(kClockOffset, clock, sizeof clock)) {
        return kStatusUnexpectedReply;
    }
    const CameraDateTime time = tesselo::records::DecodeCameraClock(clock);
    std::memcpy(pDataAndTime, &time, sizeof time);
    return kStatusOk;
}

SCODE CTesseloCtrl::SetClock(LONG* pDataAndTime) {
    if (pDataAndTime == nullptr) {
        return kStatusInvalidArgument;
    }
    CameraDateTime time;
    std::memcpy(&time, pDataAndTime, sizeof time);
    // A time the camera could not hold is refused before any search for the camera.
    if (!tesselo::records::IsValidCameraClock(time)) {
        return kStatusInvalidArgument;
    }
    LONG status = ConnectOnDemand();
    if (status != kStatusOk) {
        return status;
    }
    FixedCommand<kSetClockRequestSize> request(kCommandSetClock, kSetClockRequestSize);
    if (BYTE* clock = request.Room(kClockOffset, kClockSize)) {
        tesselo::records::EncodeCameraClock(time, clock);
    }
    return RunCommand(request, kHeaderOnlyReply);
}

SCODE CTesseloCtrl::GetPower(LONG* pPowerState) {
    if (pPowerState == nullptr) {
        return kStatusInvalidArgument;
    }
    LONG status = ConnectOnDemand();
    if (status != kStatusOk) {
        return status;
    }
    status = RunCommand(kCommandGetPower, kGetPowerReplySize);
    if (status != kStatusOk) {
        return status;
    }
    const auto powerState = Reply().BE32(kPowerStateOffset);
    if (!powerState) {
        return kStatusUnexpectedReply;
    }
    *pPowerState = static_cast<LONG>(*powerState);
    return kStatusOk;
}

// The power command carries no payload, so the requested state cannot reach the camera.
SCODE CTesseloCtrl::SetPower(LONG /*lPowerState*/) {
    LONG status = ConnectOnDemand();
    if (status != kStatusOk) {
        return status;
    }
    status = RunTransaction(kCommandSetPower, kHeaderOnlyReply);
    if (status != kStatusOk) {
        return status;
    }
    // Hosts have always been told a refused power change as a link failure, whatever the
    // camera's reason; the link itself stands, so the connection is kept.
    return ReplyResultValue() != 0 ? kStatusLinkFailed : kStatusOk;
}
