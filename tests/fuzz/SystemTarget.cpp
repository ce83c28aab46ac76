// The clock, power, parameter memory, system file and pass-through members against replies
// from the fuzz input, with the host's records, sizes and buffers from it too.
#include <cstring>

#include "ComponentCall.h"
#include "FuzzTargets.h"
#include "records/FileNames.h"

namespace tesselo::fuzz {

namespace {

// Host buffers are exactly as long as the sizes the host states, up to this bound.
constexpr LONG kMaxHostBuffer = 70000;

// A size the host states: any negative number, or up to the bound.
LONG StatedSize(FuzzInput& input) {
    const std::uint32_t word = input.Word32();
    if ((word & 0x80000000u) != 0) {
        return static_cast<LONG>(word);
    }
    return static_cast<LONG>(word % (kMaxHostBuffer + 1));
}

// The bytes of a host buffer of a stated size (none for a negative one).
size_t BufferSize(LONG stated) {
    return stated > 0 ? static_cast<size_t>(stated) : 0;
}

std::vector<std::uint8_t> LongRecord(LONG value) {
    std::vector<std::uint8_t> record(sizeof value);
    std::memcpy(record.data(), &value, sizeof value);
    return record;
}

void Call(BYTE member, FuzzInput& input, CTesseloCtrl& c, HostRecords& h) {
    switch (member % 10) {
        case 0:
            c.GetClock(h.Record(input.Record(14)));
            break;
        case 1:
            c.SetClock(h.Record(input.Record(14)));
            break;
        case 2:
            c.GetPower(h.Record(input.Record(4)));
            break;
        case 3:
            c.SetPower(static_cast<LONG>(input.Word32()));
            break;
        case 4: {
            const auto offset = static_cast<LONG>(input.Word32());
            const LONG size = StatedSize(input);
            LONG* stated = h.Record(LongRecord(size));
            c.ReadHostPRAM(offset, stated, h.Record(input.Record(BufferSize(size))));
            break;
        }
        case 5: {
            const auto offset = static_cast<LONG>(input.Word32());
            const LONG size = StatedSize(input);
            LONG* stated = h.Record(LongRecord(size));
            c.WriteHostPRAM(offset, stated, h.Record(input.Record(BufferSize(size))));
            break;
        }
        case 6: {
            LONG* count = h.Record(input.Record(4));
            LONG_PTR* list = h.Handed();
            if (c.GetSystemFileList(count, list) == 0) {
                if (*count < 0 || (*count == 0) != (*list == 0)) {
                    std::abort();
                }
                CheckAndFreeTaskBlock(*list,
                                      static_cast<size_t>(*count) * sizeof(records::HostFileRef));
            }
            break;
        }
        case 7:
            c.RunApp(h.Record(input.Record(sizeof(records::HostFileRef))), nullptr);
            break;
        case 8: {
            LONG* file = h.Record(input.Record(sizeof(records::HostFileRef)));
            c.GetScriptName(file, h.Record(input.Record(32)));
            break;
        }
        case 9: {
            // The command buffer holds as many bytes as the size's low 16 bits say, which is
            // all the member may read of it.
            const auto sendSize = static_cast<LONG>(input.Word32());
            const auto used = static_cast<SHORT>(static_cast<DWORD>(sendSize) & 0xFFFF);
            LONG* stated = h.Record(LongRecord(sendSize));
            LONG* command = h.Record(input.Record(used > 0 ? static_cast<size_t>(used) : 0));
            const LONG receiveSize = StatedSize(input);
            LONG* receiveStated = h.Record(LongRecord(receiveSize));
            LONG* reply = h.Record(input.Record(BufferSize(receiveSize)));
            c.SendReceiveCameraDirect(stated, command, receiveStated, reply);
            if (receiveSize >= 0 && (*receiveStated < 0 || *receiveStated > receiveSize)) {
                std::abort();
            }
            break;
        }
    }
}

}  // namespace

int SystemTarget(const std::uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const BYTE member = input.Byte();
    RunComponentCall(input, [&](CTesseloCtrl& c, HostRecords& h) { Call(member, input, c, h); });
    return 0;
}

}  // namespace tesselo::fuzz

TESSELO_FUZZ_TARGET(SystemTarget)
