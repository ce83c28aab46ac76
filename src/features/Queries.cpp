// What the camera is and how it is doing: its specification (product information and the
// identification exchange), its status words, and its last error report.
#include <algorithm>
#include <array>
#include <cstring>

#include "control/TesseloCtrl.h"
#include "features/QueryRecords.h"
#include "protocol/ByteOrder.h"
#include "protocol/CommandHeader.h"
#include "protocol/CommandWriter.h"
#include "protocol/Commands.h"
#include "protocol/FourCharCode.h"
#include "protocol/ListReply.h"
#include "protocol/StatusCodes.h"
#include "records/CameraDateTime.h"
#include "records/FieldText.h"
#include "records/TaggedValue.h"
#include "records/TaskMemBlock.h"

using namespace tesselo::protocol;
using namespace tesselo::records;
using tesselo::features::CameraErrorReport;
using tesselo::features::CameraSpecification;
using tesselo::features::CameraStatus;
using tesselo::features::kErrorTextSize;
using tesselo::features::kRecordVersion;
using tesselo::features::kSpecificationTextSize;

namespace {

constexpr DWORD kStatusReplySize = 24;
constexpr DWORD kClockReplySize = 20;
constexpr size_t kPayloadOffset = 12;
constexpr size_t kFirstEntryOffset = 16;
constexpr size_t kClockSize = 8;

// The identification request: a count, two text entries of 40 bytes and two integer entries
// of only 12, unlike the fixed stride of the replies.
constexpr DWORD kIdentificationRequestSize = 120;
constexpr DWORD kIdentificationReplySize = 52;
constexpr size_t kIdentificationTextOffset = 16;
constexpr DWORD kIdentificationEntries = 4;
constexpr DWORD kTagVdid = FourCharCode("vdid");
constexpr DWORD kTagPtid = FourCharCode("ptid");
constexpr DWORD kTagSern = FourCharCode("sern");
constexpr DWORD kTagCrst = FourCharCode("crst");
constexpr DWORD kCrstValue = 2;
// What the record shows when the camera refuses to identify itself.
constexpr DWORD kIdentificationRefused = 2;

// A reply whose length field is no more than this carries no error report.
constexpr DWORD kNoReportLength = 12;
constexpr size_t kErrorReportSize = 88;
constexpr size_t kErrorNumberOffset = 20;
constexpr size_t kErrorTextOffset = 24;

struct TextField {
    DWORD tag;
    char (CameraSpecification::*field)[kSpecificationTextSize];
};
constexpr TextField kTextFields[] = {
    {kTagVdid, &CameraSpecification::vdid},
    {kTagPtid, &CameraSpecification::ptid},
    {FourCharCode("fwcn"), &CameraSpecification::fwcn},
    {FourCharCode("cccn"), &CameraSpecification::cccn},
    {FourCharCode("cacn"), &CameraSpecification::cacn},
    {FourCharCode("ipcn"), &CameraSpecification::ipcn},
};

struct IntegerField {
    DWORD tag;
    DWORD CameraSpecification::*field;
};
constexpr IntegerField kIntegerFields[] = {
    {FourCharCode("hwrv"), &CameraSpecification::hwrv},
    {FourCharCode("fwrv"), &CameraSpecification::fwrv},
    {FourCharCode("ucrv"), &CameraSpecification::ucrv},
    {FourCharCode("ccsv"), &CameraSpecification::ccsv},
    {FourCharCode("carv"), &CameraSpecification::carv},
    {FourCharCode("iprn"), &CameraSpecification::iprn},
    {FourCharCode("pcnt"), &CameraSpecification::pcnt},
    {FourCharCode("scnt"), &CameraSpecification::scnt},
    {FourCharCode("rams"), &CameraSpecification::rams},
    {FourCharCode("hprs"), &CameraSpecification::hprs},
    {kTagSern, &CameraSpecification::sern},
};

// The record as it stands before the product information is read; bytes behind each text's
// first NUL keep what the host had there.
void ResetSpecification(CameraSpecification& spec) {
    spec.version = kRecordVersion;
    spec.hwrv = spec.fwrv = 0;
    for (const auto& text : kTextFields) {
        (spec.*text.field)[0] = '\0';
    }
    for (const auto& integer : kIntegerFields) {
        spec.*integer.field = 0;
    }
    spec.identificationWord = 0;
    spec.identificationText[0] = '\0';
}

// Stores the entries that arrived, at most `count`, each only into a field of its own kind;
// a later entry with the same tag wins.
void StoreProductInformation(const ReplyView& reply, DWORD count, CameraSpecification& spec) {
    for (size_t index = 0; index < count; ++index) {
        const auto entry = ReadTaggedValue(reply, kFirstEntryOffset + index * kTaggedValueSize);
        if (!entry) {
            break;
        }
        if (entry->kind == kKindText) {
            const auto* text =
                std::find_if(std::begin(kTextFields), std::end(kTextFields),
                             [&](const TextField& f) { return f.tag == entry->tag; });
            if (text != std::end(kTextFields)) {
                // The host expects a terminated text, so a full value area loses its last byte.
                char value[kSpecificationTextSize];
                std::memcpy(value, entry->value, sizeof value);
                value[sizeof value - 1] = '\0';
                CopyToField(spec.*text->field, kSpecificationTextSize,
                            FieldText(value, sizeof value));
            }
        } else if (entry->kind == kKindInteger) {
            const auto* integer =
                std::find_if(std::begin(kIntegerFields), std::end(kIntegerFields),
                             [&](const IntegerField& f) { return f.tag == entry->tag; });
            if (integer != std::end(kIntegerFields)) {
                spec.*integer->field = entry->Integer();
            }
        }
    }
}

void AppendTextEntry(CommandWriter& request, DWORD tag, const char* field) {
    request.Append32(tag);
    request.Append32(kKindText);
    if (BYTE* value = request.AppendRoom(kSpecificationTextSize)) {
        CopyToField(reinterpret_cast<char*>(value), kSpecificationTextSize,
                    FieldText(field, kSpecificationTextSize));
    }
}

void AppendIntegerEntry(CommandWriter& request, DWORD tag, DWORD value) {
    request.Append32(tag);
    request.Append32(kKindInteger);
    request.Append32(value);
}

// The identification request from the record's vendor, product and serial number.
void WriteIdentificationRequest(const CameraSpecification& spec, CommandWriter& request) {
    request.Append32(kIdentificationEntries);
    AppendTextEntry(request, kTagVdid, spec.vdid);
    AppendTextEntry(request, kTagPtid, spec.ptid);
    AppendIntegerEntry(request, kTagSern, spec.sern);
    AppendIntegerEntry(request, kTagCrst, kCrstValue);
}

constexpr DWORD Bit(DWORD word, int bit) {
    return (word >> bit) & 1u;
}

// P0..P2 from the command-3 reply, Q0 and Q1 from the command-68 reply.
CameraStatus DecodeStatus(const std::array<DWORD, 3>& p, const std::array<DWORD, 2>& q) {
    CameraStatus status{};
    status.version = kRecordVersion;
    status.q1 = q[1];
    status.q0 = q[0];
    status.signedState = Bit(p[0], 26) ? 1 : 255;
    if (Bit(p[0], 16)) {
        status.signedState = -status.signedState;
    }
    status.p1Bit31 = Bit(p[1], 31);
    status.p1Bit30 = Bit(p[1], 30);
    status.p1Bit29 = Bit(p[1], 29);
    status.p0Bit20 = Bit(p[0], 20);
    status.p0Bit24 = Bit(p[0], 24);
    status.p0Bit21 = Bit(p[0], 21);
    status.p0Bit25 = Bit(p[0], 25);
    status.p0 = p[0];
    status.p1 = p[1];
    status.p2 = p[2];
    return status;
}

// The payload's first words, when they all arrived.
template <size_t N>
bool ReadPayloadWords(const ReplyView& reply, std::array<DWORD, N>& words) {
    for (size_t i = 0; i < N; ++i) {
        const auto word = reply.BE32(kPayloadOffset + 4 * i);
        if (!word) {
            return false;
        }
        words[i] = *word;
    }
    return true;
}

}  // namespace

SCODE CTesseloCtrl::GetSpecification(LONG* pSpecifications) {
    if (pSpecifications == nullptr) {
        return kStatusInvalidArgument;
    }
    LONG status = ConnectOnDemand();
    if (status != kStatusOk) {
        return status;
    }
    status = RunCommand(kCommandProductInformation, 0);
    if (status != kStatusOk) {
        return status;
    }
    const ReplyView information = Reply();
    const auto count = information.BE32(kPayloadOffset);
    if (!count) {
        return kStatusUnexpectedReply;
    }
    CameraSpecification spec;
    std::memcpy(&spec, pSpecifications, sizeof spec);
    ResetSpecification(spec);
    // A count with its top bit set lists nothing, but the camera is still asked to identify.
    if (static_cast<LONG>(*count) > 0) {
        StoreProductInformation(information, *count, spec);
    }
    std::memcpy(pSpecifications, &spec, sizeof spec);
    if (*count == 0) {
        return kStatusOk;
    }

    {
        TaskMemCommand request(kCommandIdentification, kIdentificationRequestSize);
        if (!request.Allocated()) {
            return kStatusOutOfMemory;
        }
        WriteIdentificationRequest(spec, request);
        status = RunTransaction(request, kIdentificationReplySize);
    }
    if (status != kStatusOk) {
        return status;
    }
    // Cameras that take no part in identification refuse it; that is no failure for the host.
    if (ReplyResultValue() != 0) {
        spec.identificationWord = kIdentificationRefused;
        spec.identificationText[0] = '\0';
    } else {
        const ReplyView reply = Reply();
        const auto word = reply.BE32(kPayloadOffset);
        if (!word) {
            return kStatusUnexpectedReply;
        }
        spec.identificationWord = *word;
        const size_t textSize =
            std::min(kSpecificationTextSize, reply.Remaining(kIdentificationTextOffset));
        CopyToField(
            spec.identificationText, kSpecificationTextSize,
            FieldText(reinterpret_cast<const char*>(reply.Data()) + kIdentificationTextOffset,
                      textSize));
    }
    std::memcpy(pSpecifications, &spec, sizeof spec);
    return kStatusOk;
}

SCODE CTesseloCtrl::GetStatus(LONG* pStatus) {
    if (pStatus == nullptr) {
        return kStatusInvalidArgument;
    }
    LONG status = ConnectOnDemand();
    if (status != kStatusOk) {
        return status;
    }
    status = RunCommand(kCommandStatus, kStatusReplySize);
    if (status != kStatusOk) {
        return status;
    }
    std::array<DWORD, 3> p{};
    if (!ReadPayloadWords(Reply(), p)) {
        return kStatusUnexpectedReply;
    }
    status = RunCommand(kCommandSecondStatus, kStatusReplySize);
    if (status != kStatusOk) {
        return status;
    }
    std::array<DWORD, 2> q{};
    if (!ReadPayloadWords(Reply(), q)) {
        return kStatusUnexpectedReply;
    }
    const CameraStatus record = DecodeStatus(p, q);
    std::memcpy(pStatus, &record, sizeof record);
    return kStatusOk;
}

SCODE CTesseloCtrl::GetError(LONG* pError) {
    if (pError == nullptr) {
        return kStatusInvalidArgument;
    }
    LONG status = ConnectOnDemand();
    if (status != kStatusOk) {
        return status;
    }
    status = RunCommand(kCommandErrorReport, 0);
    if (status != kStatusOk) {
        return status;
    }
    const auto length = Reply().BE32(kHeaderLengthOffset);
    if (!length) {
        return kStatusUnexpectedReply;
    }
    CameraErrorReport record;
    std::memcpy(&record, pError, sizeof record);
    if (*length > kNoReportLength) {
        // A report that promises more than arrived is read as it lies: the bytes that did not
        // arrive read as zeros, so the error number and date that did arrive reach the host.
        const ReplyView report = Reply();
        BYTE reportBytes[kErrorReportSize] = {};
        report.CopyOut(0, reportBytes, std::min(report.Size(), sizeof reportBytes));
        record.time = DecodeCameraClock(reportBytes + kPayloadOffset);
        record.errorNumber = ReadBE32(reportBytes, kErrorNumberOffset);
        CopyToField(record.errorText, kErrorTextSize,
                    FieldText(reinterpret_cast<const char*>(reportBytes + kErrorTextOffset),
                              kErrorTextSize));
        record.errorText[kErrorTextSize - 1] = '\0';
    } else {
        // No error to report: the host gets the camera's current time instead.
        status = RunCommand(kCommandGetClock, kClockReplySize);
        if (status != kStatusOk) {
            return status;
        }
        BYTE clock[kClockSize];
        if (!Reply().CopyOut(kPayloadOffset, clock, sizeof clock)) {
            return kStatusUnexpectedReply;
        }
        record.time = DecodeCameraClock(clock);
        record.errorNumber = 0;
        record.errorText[0] = '\0';
    }
    std::memcpy(pError, &record, sizeof record);
    return kStatusOk;
}
