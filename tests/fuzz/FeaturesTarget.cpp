// The queries, feature catalogue, feature values and capture members against replies from the
// fuzz input, with the host's records and arguments from it too.
#include <algorithm>
#include <cstring>

#include "ComponentCall.h"
#include "FuzzTargets.h"
#include "features/FeatureCapability.h"
#include "records/FeatureValue.h"
#include "records/TaggedValue.h"

namespace tesselo::fuzz {

namespace {

using features::CapabilityHead;

LONG HostLong(LONG_PTR block, size_t offset) {
    LONG value = 0;
    std::memcpy(&value, reinterpret_cast<const BYTE*>(block) + offset, sizeof value);
    return value;
}

// A capability record holds what its form says: a list its entries, a range its three
// values, a single value its kind's bytes. A camera's single value whose kind is 1, 2 or 9
// carries that kind as its form, like a range or a list, in a record of 44 bytes: the host
// cannot tell them apart, so such a record need only hold the single value.
size_t CapabilityNeeds(LONG_PTR block) {
    if (platform::TaskMemSize(reinterpret_cast<void*>(block)) < features::kCapabilityPartOffset) {
        return features::kCapabilityPartOffset;
    }
    const LONG form = HostLong(block, offsetof(CapabilityHead, form));
    constexpr size_t kSingleInteger = features::kCapabilityPartOffset + 4;
    if (form == features::kFormList) {
        const LONG count = HostLong(block, features::kCapabilityPartOffset);
        return std::min(kSingleInteger,
                        features::ListCapabilitySize(count > 0 ? static_cast<size_t>(count) : 0));
    }
    if (form == features::kFormRange || form == features::kFormNegativeRange) {
        return kSingleInteger;
    }
    return features::kCapabilityPartOffset + records::ValueSizeOfKind(static_cast<DWORD>(form));
}

// A feature code: one of the camera's, one of the component's own, or any.
LONG FeatureCode(FuzzInput& input) {
    static const char* const kCodes[] = {"zoom", "qual", "flsh", "ownr", "ckey", "cnam", "expc",
                                         "baud", "cmpt", "cmpc", "eras", "dtyp", "stdl", "tsiz"};
    const BYTE choice = input.Byte();
    if (choice < std::size(kCodes)) {
        const char* code = kCodes[choice];
        return static_cast<LONG>((static_cast<DWORD>(code[0]) << 24) | (code[1] << 16) |
                                 (code[2] << 8) | code[3]);
    }
    return static_cast<LONG>(input.Word32());
}

void Call(BYTE member, FuzzInput& input, CTesseloCtrl& c, HostRecords& h) {
    switch (member % 15) {
        case 0:
            c.Connect(input.Bool());
            break;
        case 1:
            c.GetSpecification(h.Record(input.Record(276)));
            break;
        case 2:
            c.GetStatus(h.Record(input.Record(76)));
            break;
        case 3:
            c.GetError(h.Record(input.Record(84)));
            break;
        case 4: {
            LONG* count = h.Record(input.Record(4));
            LONG_PTR* list = h.Handed();
            if (c.GetFeatureList(count, list) == 0) {
                if (*count < 0) {
                    std::abort();
                }
                CheckAndFreeTaskBlock(*list, static_cast<size_t>(*count) * sizeof(LONG));
            }
            break;
        }
        case 5: {
            LONG_PTR* record = h.Handed();
            if (c.GetFeatureCapability(FeatureCode(input), record) == 0) {
                CheckAndFreeTaskBlock(*record, CapabilityNeeds(*record));
            }
            break;
        }
        case 6: {
            LONG_PTR* record = h.Handed();
            if (c.GetFeature(FeatureCode(input), record) == 0) {
                CheckAndFreeTaskBlock(*record, FeatureValueNeeds(*record));
            }
            break;
        }
        case 7:
            c.SetFeature(h.Record(FeatureRecord(input, FeatureCode(input))));
            break;
        case 8: {
            const LONG code = FeatureCode(input);
            LONG_PTR* record = h.Handed();
            if (c.GetFeatureDefault(code, input.Bool(), record) == 0) {
                CheckAndFreeTaskBlock(*record, FeatureValueNeeds(*record));
            }
            break;
        }
        case 9:
            c.SetFeatureDefault(h.Record(FeatureRecord(input, FeatureCode(input))));
            break;
        case 10: {
            const LONG code = FeatureCode(input);
            c.RestoreFeatureDefault(code, input.Bool());
            break;
        }
        case 11: {
            static const LONG kTypes[] = {0x7374696C, 0x7468756D, 0x74696D72, 0x746C6170,
                                          0x544C4150};
            const BYTE choice = input.Byte();
            const LONG type =
                choice < std::size(kTypes) ? kTypes[choice] : static_cast<LONG>(input.Word32());
            // 'tlap' takes the pointer's value, not what it points to.
            const auto packed = static_cast<std::uintptr_t>(input.Word32());
            c.StartCapture(type, reinterpret_cast<LONG*>(packed));
            break;
        }
        case 12:
            c.StopCapture(static_cast<LONG>(input.Word32()), nullptr);
            break;
        case 13:
            c.GetS1Mode(h.Record(input.Record(4)));
            break;
        case 14:
            c.SetS1Mode(static_cast<LONG>(input.Word32()));
            break;
    }
}

}  // namespace

int FeaturesTarget(const std::uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const BYTE member = input.Byte();
    RunComponentCall(input, [&](CTesseloCtrl& c, HostRecords& h) { Call(member, input, c, h); });
    return 0;
}

}  // namespace tesselo::fuzz

TESSELO_FUZZ_TARGET(FeaturesTarget)
