// The feature catalogue: the camera's feature codes followed by the component's own, and one
// feature's capability, built in memory for an own feature or converted from the camera's.
#include <algorithm>
#include <cstring>

#include "control/TesseloCtrl.h"
#include "features/FeatureCapability.h"
#include "features/FeatureCommand.h"
#include "features/OwnFeatureTable.h"
#include "protocol/Commands.h"
#include "protocol/ListReply.h"
#include "protocol/StatusCodes.h"
#include "records/TaggedValue.h"
#include "records/TaskMemBlock.h"

using namespace tesselo::protocol;
using namespace tesselo::features;
using tesselo::records::kKindBytes16;
using tesselo::records::kKindText;
using tesselo::records::kTaggedValueSize;
using tesselo::records::TaskMemBlock;
using tesselo::records::ValueSizeOfKind;

namespace {

// The catalogue reads only the tags of the feature list's entries.
constexpr size_t kTagSize = 4;

// Capability reply: the capability from 16 (code, form, name), the form's part from 56.
constexpr size_t kCapabilityStart = 16;
constexpr size_t kCameraFormOffset = 20;
constexpr size_t kCameraPartOffset = 56;
constexpr DWORD kCameraFormList = 1;
constexpr DWORD kCameraFormRange = 2;
constexpr DWORD kCameraFormSingle = 3;
// The header and the word before the capability that the length field also counts.
constexpr LONGLONG kLengthBeforeCapability = 12;
// A single value's kind word, which lies in the reply but not in the record.
constexpr size_t kSingleKindSize = 4;

LONG HostLong(const BYTE* block, size_t offset) {
    return static_cast<LONG>(ReadBE32(block, offset));
}
void StoreLong(BYTE* block, size_t offset, LONG value) {
    std::memcpy(block + offset, &value, sizeof value);
}
// A field of the record that still holds the camera's big-endian bytes, turned around.
void ToHostOrder(BYTE* block, size_t offset) {
    StoreLong(block, offset, HostLong(block, offset));
}

// Whether a record of `recordSize` bytes holds what its form promises: a list its entries,
// a range its three values, a single value its kind's bytes. -100008 when it does not.
LONG CheckCapabilityParts(const ReplyView& reply, DWORD form, size_t recordSize) {
    if (form == kCameraFormList) {
        const bool fits = recordSize >= kCapabilityEntriesOffset &&
                          *reply.BE32(kCameraPartOffset) <=
                              (recordSize - kCapabilityEntriesOffset) / sizeof(CapabilityListEntry);
        return fits ? kStatusOk : kStatusInvalidArgument;
    }
    if (form == kCameraFormRange) {
        return recordSize >= kRangeCapabilitySize ? kStatusOk : kStatusInvalidArgument;
    }
    if (recordSize < kCapabilityPartOffset ||
        recordSize < kCapabilityPartOffset + ValueSizeOfKind(*reply.BE32(kCameraPartOffset))) {
        return kStatusInvalidArgument;
    }
    return kStatusOk;
}

// The record's form part from the camera's byte order into the host's, with the host's form.
void ConvertListPart(BYTE* bytes) {
    StoreLong(bytes, offsetof(CapabilityHead, form), kFormList);
    ToHostOrder(bytes, kCapabilityPartOffset + offsetof(CapabilityListHead, count));
    ToHostOrder(bytes, kCapabilityPartOffset + offsetof(CapabilityListHead, defaultValue));
    LONG count = 0;
    std::memcpy(&count, bytes + kCapabilityPartOffset, sizeof count);
    for (DWORD i = 0; i < static_cast<DWORD>(count); ++i) {
        ToHostOrder(bytes, kCapabilityEntriesOffset + i * sizeof(CapabilityListEntry) +
                               offsetof(CapabilityListEntry, value));
    }
}

void ConvertRangePart(BYTE* bytes) {
    CapabilityRange range{HostLong(bytes, kCapabilityPartOffset),
                          HostLong(bytes, kCapabilityPartOffset + 4),
                          HostLong(bytes, kCapabilityPartOffset + 8)};
    std::memcpy(bytes + kCapabilityPartOffset, &range, sizeof range);
    const bool negative = range.minimum < 0 && range.minimum <= range.maximum;
    StoreLong(bytes, offsetof(CapabilityHead, form), negative ? kFormNegativeRange : kFormRange);
}

void ConvertSinglePart(BYTE* bytes, DWORD kind) {
    StoreLong(bytes, offsetof(CapabilityHead, form), static_cast<LONG>(kind));
    if (kind != kKindBytes16 && kind != kKindText) {
        ToHostOrder(bytes, kCapabilityPartOffset);
    }
}

// The camera's capability at the start of the reply, converted into a new record. The
// reply must have held at least up to its form word.
LONG ConvertCameraCapability(const ReplyView& reply, LONG_PTR* pCapability) {
    const DWORD form = *reply.BE32(kCameraFormOffset);
    if (form != kCameraFormList && form != kCameraFormRange && form != kCameraFormSingle) {
        return kStatusUnexpectedReply;
    }
    // The bytes the length field counts from the capability's start; a single value's kind
    // word among them is not part of the record.
    const LONGLONG stated =
        static_cast<LONGLONG>(*reply.BE32(kHeaderLengthOffset)) - kLengthBeforeCapability;
    const LONGLONG size = form == kCameraFormSingle ? stated - kSingleKindSize : stated;
    if (size == 0) {
        return kStatusNotAvailable;
    }
    if (size < 0 || !reply.Holds(kCapabilityStart, static_cast<size_t>(stated))) {
        return kStatusUnexpectedReply;
    }
    const auto recordSize = static_cast<size_t>(size);
    if (LONG status = CheckCapabilityParts(reply, form, recordSize); status != kStatusOk) {
        return status;
    }

    TaskMemBlock record(recordSize);
    BYTE* bytes = record.Bytes();
    if (bytes == nullptr) {
        return kStatusOutOfMemory;
    }
    if (form == kCameraFormSingle) {
        reply.CopyOut(kCapabilityStart, bytes, kCapabilityPartOffset);
        reply.CopyOut(kCameraPartOffset + kSingleKindSize, bytes + kCapabilityPartOffset,
                      recordSize - kCapabilityPartOffset);
    } else {
        reply.CopyOut(kCapabilityStart, bytes, recordSize);
    }
    bytes[kCapabilityPartOffset - 1] = 0;
    ToHostOrder(bytes, offsetof(CapabilityHead, code));
    if (form == kCameraFormList) {
        ConvertListPart(bytes);
    } else if (form == kCameraFormRange) {
        ConvertRangePart(bytes);
    } else {
        ConvertSinglePart(bytes, *reply.BE32(kCameraPartOffset));
    }
    *pCapability = reinterpret_cast<LONG_PTR>(record.Release());
    return kStatusOk;
}

}  // namespace

SCODE CTesseloCtrl::GetFeatureList(LONG* pNumOfFeatures, LONG_PTR* pTypeList) {
    if (pNumOfFeatures == nullptr || pTypeList == nullptr) {
        return kStatusInvalidArgument;
    }
    if (LONG status = ConnectOnDemand(); status < 0) {
        return status;
    }
    *pNumOfFeatures = 0;
    if (LONG status = RunCommand(kCommandFeatureValues, 0); status != kStatusOk) {
        return status;
    }
    const ReplyView reply = Reply();
    const auto stated = reply.BE32(kListCountOffset);
    if (!stated || *stated == 0) {
        return kStatusUnexpectedReply;
    }
    // Only the tags are read, so an entry counts once its tag lies within the reply.
    const size_t cameraCount =
        std::min<size_t>(*stated, EntriesWithin(reply, kTaggedValueSize, kTagSize));
    const auto own = OwnFeatureTable::Rows();
    const size_t total = cameraCount + own.size();

    *pNumOfFeatures = static_cast<LONG>(total);
    TaskMemBlock block(total * sizeof(LONG));
    auto* codes = block.As<LONG>();
    if (codes == nullptr) {
        return kStatusOutOfMemory;
    }
    for (size_t i = 0; i < cameraCount; ++i) {
        codes[i] = static_cast<LONG>(ReadBE32(ListEntry(reply, kTaggedValueSize, i), 0));
    }
    for (size_t i = 0; i < own.size(); ++i) {
        codes[cameraCount + i] = own[i].code;
    }
    *pTypeList = reinterpret_cast<LONG_PTR>(block.Release());
    return kStatusOk;
}

SCODE CTesseloCtrl::GetFeatureCapability(LONG lFeatureType, LONG_PTR* pCapability) {
    if (lFeatureType == 0 || pCapability == nullptr) {
        return kStatusInvalidArgument;
    }
    *pCapability = 0;
    if (const auto* own = OwnFeatureTable::Find(lFeatureType); own != nullptr) {
        void* record = OwnFeatureTable::BuildCapability(*own);
        if (record == nullptr) {
            return kStatusOutOfMemory;
        }
        *pCapability = reinterpret_cast<LONG_PTR>(record);
        return kStatusOk;
    }
    if (LONG status = ConnectOnDemand(); status < 0) {
        return status;
    }
    FeatureCommand request(kCommandCapability);
    request.Word(static_cast<DWORD>(lFeatureType));
    if (LONG status = RunCommand(request, 0); status != kStatusOk) {
        return status;
    }
    const ReplyView reply = ArrivedReply();
    // A camera that has nothing to say about the feature stops after the header's word.
    if (!reply.Holds(kCapabilityStart, 1)) {
        return kStatusNotAvailable;
    }
    if (!reply.Holds(kCameraFormOffset, 4)) {
        return kStatusUnexpectedReply;
    }
    return ConvertCameraCapability(reply, pCapability);
}
