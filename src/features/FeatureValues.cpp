// Feature values and defaults: the camera's features travel to and from the camera, the
// component's own are answered from the control or refused, without connecting.
#include <cstring>

#include "control/TesseloCtrl.h"
#include "features/FeatureCommand.h"
#include "features/OwnFeatureTable.h"
#include "protocol/Commands.h"
#include "protocol/StatusCodes.h"
#include "records/FeatureValue.h"
#include "records/TaggedValue.h"

using namespace tesselo::protocol;
using tesselo::records::BuildFeatureValue;
using tesselo::records::FeatureValue;
using tesselo::records::kKindInteger;

namespace {

constexpr DWORD kSetDefaultSelector = 2;
// Value replies carry one tagged value after a word the component does not read.
constexpr size_t kValueEntryOffset = 16;

LONG StoreRecord(FeatureValue* record, LONG_PTR* destination) {
    if (record == nullptr) {
        return kStatusOutOfMemory;
    }
    *destination = reinterpret_cast<LONG_PTR>(record);
    return kStatusOk;
}

// An own feature's integer value, as a new record for the host.
LONG StoreOwnValue(LONG code, LONG value, LONG_PTR* destination) {
    BYTE wire[4];
    WriteBE32(wire, 0, static_cast<DWORD>(value));
    return StoreRecord(BuildFeatureValue(static_cast<DWORD>(code), kKindInteger, wire),
                       destination);
}

// The tagged value of a value reply as a new record; it carries the code the camera
// answered, whichever was asked for.
LONG StoreReplyValue(const ReplyView& reply, LONG_PTR* destination) {
    const auto entry = tesselo::records::ReadTaggedValue(reply, kValueEntryOffset);
    if (!entry) {
        return kStatusUnexpectedReply;
    }
    return StoreRecord(BuildFeatureValue(entry->tag, entry->kind, entry->value), destination);
}

// The host's record, read no further than its kind says it reaches.
const FeatureValue& HostRecord(const LONG* record) {
    return *reinterpret_cast<const FeatureValue*>(record);
}

}  // namespace

SCODE CTesseloCtrl::GetFeature(LONG lFeatureType, LONG_PTR* pFeature) {
    if (lFeatureType == 0 || pFeature == nullptr) {
        return kStatusInvalidArgument;
    }
    *pFeature = 0;
    if (const auto* own = OwnFeatureTable::Find(lFeatureType); own != nullptr) {
        if (own->setting == nullptr) {
            return kStatusNotAvailable;
        }
        return StoreOwnValue(own->code, this->*own->setting, pFeature);
    }
    if (LONG status = ConnectOnDemand(); status < 0) {
        return status;
    }
    FeatureCommand request(kCommandFeatureValues);
    request.Word(static_cast<DWORD>(lFeatureType));
    if (LONG status = RunCommand(request, 0); status != kStatusOk) {
        return status;
    }
    return StoreReplyValue(Reply(), pFeature);
}

SCODE CTesseloCtrl::SetFeature(LONG* lFeature) {
    if (lFeature == nullptr || lFeature[0] == 0) {
        return kStatusInvalidArgument;
    }
    const FeatureValue& record = HostRecord(lFeature);
    if (const auto* own = OwnFeatureTable::Find(record.code); own != nullptr) {
        if (!own->resettable) {
            return kStatusNotAvailable;
        }
        // Whatever the kind, only the number at offset 8 is looked at.
        if (lFeature[2] != 0) {
            return kStatusInvalidArgument;
        }
        this->*own->setting = 0;
        return kStatusOk;
    }
    if (LONG status = ConnectOnDemand(); status < 0) {
        return status;
    }
    FeatureCommand request(kCommandSetFeatureValue);
    request.Word(static_cast<DWORD>(record.code)).Value(record);
    return RunCommand(request, kHeaderOnlyReply);
}

SCODE CTesseloCtrl::GetFeatureDefault(LONG lFeatureType, BOOL bDefaultType, LONG_PTR* pDeviceData) {
    if (lFeatureType == 0 || pDeviceData == nullptr) {
        return kStatusInvalidArgument;
    }
    *pDeviceData = 0;
    if (const auto* own = OwnFeatureTable::Find(lFeatureType); own != nullptr) {
        if (!own->resettable) {
            return kStatusNotAvailable;
        }
        return StoreOwnValue(own->code, 0, pDeviceData);
    }
    if (LONG status = ConnectOnDemand(); status < 0) {
        return status;
    }
    FeatureCommand request(kCommandGetDefault);
    request.Word(static_cast<DWORD>(bDefaultType)).Word(static_cast<DWORD>(lFeatureType));
    if (LONG status = RunCommand(request, 0); status != kStatusOk) {
        return status;
    }
    return StoreReplyValue(Reply(), pDeviceData);
}

SCODE CTesseloCtrl::SetFeatureDefault(LONG* pFeatureData) {
    if (pFeatureData == nullptr || pFeatureData[0] == 0) {
        return kStatusInvalidArgument;
    }
    const FeatureValue& record = HostRecord(pFeatureData);
    if (OwnFeatureTable::Find(record.code) != nullptr) {
        return kStatusNotAvailable;
    }
    if (LONG status = ConnectOnDemand(); status < 0) {
        return status;
    }
    FeatureCommand request(kCommandSetDefault);
    request.Word(kSetDefaultSelector).Word(static_cast<DWORD>(record.code)).Value(record);
    return RunCommand(request, kHeaderOnlyReply);
}

SCODE CTesseloCtrl::RestoreFeatureDefault(LONG lFeatureType, BOOL bDefaultType) {
    if (const auto* own = OwnFeatureTable::Find(lFeatureType); own != nullptr) {
        if (!own->resettable) {
            return kStatusNotAvailable;
        }
        this->*own->setting = 0;
        return kStatusOk;
    }
    if (LONG status = ConnectOnDemand(); status < 0) {
        return status;
    }
    FeatureCommand request(kCommandRestoreDefault);
    request.Word(static_cast<DWORD>(bDefaultType));
    // Code 0 names no feature: the selector alone goes out.
    if (lFeatureType != 0) {
        request.Word(static_cast<DWORD>(lFeatureType));
    }
    return RunCommand(request, kHeaderOnlyReply);
}
