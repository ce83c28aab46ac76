/*
 * Plays both ends of a fuzzed call: the device below the component and the host above it. A
 * written command makes the driver take one reply, with its faults, from the input and hold it as
 * pending; the state request then announces its size and the read request copies it out. When the
 * input is exhausted and a recorder is set, the virtual camera answers instead, encoded so that
 * the same reader decodes it. On the host's side, records and slots stay alive for the call, and
 * blocks handed over are checked, read through and freed.
 */
#include "FuzzDevice.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "protocol/ByteOrder.h"
#include "records/FeatureValue.h"

namespace tesselo::fuzz {

namespace {

constexpr char kDeviceName[] = "\\\\.\\LUMENO";
constexpr DWORD kWrite = 0x22200C;
constexpr DWORD kReplyState = 0x222008;
constexpr DWORD kRead = 0x222010;
// Larger than the transport's reply buffer, so that its bound is met too.
constexpr size_t kMaxReply = 65600;

// Mode bits.
constexpr BYTE kModeResultWord = 0x01;   // a result word follows (else 0)
constexpr BYTE kModeRawBytes = 0x02;     // the reply is raw input bytes, no header built
constexpr BYTE kModeBadLength = 0x04;    // the header's length field comes from the input
constexpr BYTE kModeLongPayload = 0x08;  // the payload size is 16-bit (else 8-bit)
constexpr BYTE kModeFault = 0x10;        // a fault byte follows
// Fault bits.
constexpr BYTE kFailWrite = 0x01;
// This bit and those below are kept with the reply and strike at the later state and read
// requests; kFailWrite alone fails the write itself, and then none of them is looked at.
constexpr BYTE kFailControl = 0x02;
constexpr BYTE kAnnounceZero = 0x04;
constexpr BYTE kFailRead = 0x08;
constexpr BYTE kDeliverShort = 0x10;
constexpr BYTE kNotReady = 0x20;

SeedRecorder* seedRecorder = nullptr;

// The camera's answer to a command, in the input's form that gives the same reply.
std::vector<BYTE> RecordReply(SeedRecorder& recorder, const BYTE* command, DWORD size) {
    recorder.commands.emplace_back(command, command + size);
    const lumeno::CameraReply reply = recorder.camera->Handle({command, size});
    const size_t payload = reply.bytes.size() > 12 ? reply.bytes.size() - 12 : 0;
    const WORD result = reply.bytes.size() >= 12 ? protocol::ReadBE16(reply.bytes.data(), 10) : 0;
    std::vector<BYTE> encoded;
    // The size is always written in its 16-bit form and the fault bit stays clear, so no fault
    // byte follows. A 300-byte payload with result 0 becomes 08 01 2C and then the payload.
    encoded.push_back(static_cast<BYTE>(kModeLongPayload | (result != 0 ? kModeResultWord : 0)));
    if (result != 0) {
        encoded.push_back(static_cast<BYTE>(result >> 8));
        encoded.push_back(static_cast<BYTE>(result));
    }
    encoded.push_back(static_cast<BYTE>(payload >> 8));
    encoded.push_back(static_cast<BYTE>(payload));
    encoded.insert(encoded.end(), reply.bytes.end() - static_cast<std::ptrdiff_t>(payload),
                   reply.bytes.end());
    recorder.recorded.insert(recorder.recorded.end(), encoded.begin(), encoded.end());
    return encoded;
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

}  // namespace

void SetSeedRecorder(SeedRecorder* recorder) {
    seedRecorder = recorder;
}

// Takes the input as a parameter so that recorded replies pass through the same decoding. The
// order of the reads is the input's format: RecordReply and the kept inputs depend on it.
bool FuzzDevice::TakeReply(FuzzInput& input, const BYTE* command) {
    const BYTE mode = input.Byte();
    Pending reply;
    if ((mode & kModeRawBytes) != 0) {
        reply.bytes = input.Bytes((mode & kModeLongPayload) != 0 ? input.Word16() : input.Byte());
    } else {
        const WORD result = (mode & kModeResultWord) != 0 ? input.Word16() : 0;
        const size_t payload = (mode & kModeLongPayload) != 0 ? input.Word16() : input.Byte();
        reply.bytes.assign(12, 0);
        // May come back shorter than asked when the input runs out; the built length below is
        // taken from the bytes really held, so it still agrees with them.
        std::vector<BYTE> bytes = input.Bytes(std::min(payload, kMaxReply - 12));
        reply.bytes.insert(reply.bytes.end(), bytes.begin(), bytes.end());
        // The length field counts what follows it: a payload of 20 makes 32 bytes and a length of
        // 28.
        const DWORD length = (mode & kModeBadLength) != 0
                                 ? input.Word32()
                                 : static_cast<DWORD>(reply.bytes.size() - 4);
        protocol::WriteBE32(reply.bytes.data(), 0, length);
        reply.bytes[4] = 1;
        std::memcpy(reply.bytes.data() + 8, command + 8, 2);
        protocol::WriteBE16(reply.bytes.data(), 10, result);
    }
    const BYTE fault = (mode & kModeFault) != 0 ? input.Byte() : 0;
    if ((fault & kFailWrite) != 0) {
        return false;
    }
    reply.failControl = (fault & kFailControl) != 0;
    reply.announceZero = (fault & kAnnounceZero) != 0;
    reply.failRead = (fault & kFailRead) != 0;
    reply.notReadyPolls = (fault & kNotReady) != 0 ? input.Byte() : 0;
    if ((fault & kDeliverShort) != 0) {
        reply.deliver = input.Word16();
    }
    pending_ = std::move(reply);
    return true;
}

bool FuzzDevice::Open() {
    if (open_) {
        return false;
    }
    open_ = true;
    return true;
}

void FuzzDevice::Close() {
    open_ = false;
}

bool FuzzDevice::Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                         DWORD* returned) {
    *returned = 0;
    switch (code) {
        case kWrite: {
            // Dropped before the checks, so a write that fails cannot leave the previous command's
            // reply to be read.
            pending_.reset();
            if (in == nullptr || inSize < 12) {
                return false;
            }
            const auto* command = static_cast<const BYTE*>(in);
            if (input_.Empty() && seedRecorder != nullptr) {
                const std::vector<BYTE> encoded = RecordReply(*seedRecorder, command, inSize);
                FuzzInput recorded(encoded.data(), encoded.size());
                return TakeReply(recorded, command);
            }
            // An exhausted input unplugs the camera: every method then ends.
            return !input_.Empty() && TakeReply(input_, command);
        }
        case kReplyState: {
            if (!pending_ || pending_->failControl || out == nullptr || outSize < 8) {
                return false;
            }
            auto* status = static_cast<BYTE*>(out);
            std::memset(status, 0, 8);
            // Each state request uses up one poll: with a count of 2, two answers say 1 and the
            // third says 3 with the size.
            if (pending_->notReadyPolls > 0) {
                --pending_->notReadyPolls;
                status[0] = 1;
            } else {
                status[0] = 3;
                protocol::WriteBE32(
                    status, 4,
                    pending_->announceZero ? 0 : static_cast<DWORD>(pending_->bytes.size()));
            }
            *returned = 8;
            return true;
        }
        case kRead: {
            if (!pending_ || pending_->failRead || (out == nullptr && outSize != 0)) {
                return false;
            }
            // The smallest of the buffer, the reply and the delivery limit wins: 100 bytes held,
            // room for 64 and a limit of 10 give 10. The reply stays pending, so another read
            // starts again from its first byte.
            DWORD count = std::min<DWORD>(outSize, static_cast<DWORD>(pending_->bytes.size()));
            if (pending_->deliver) {
                count = std::min(count, *pending_->deliver);
            }
            if (count > 0) {
                std::memcpy(out, pending_->bytes.data(), count);
            }
            *returned = count;
            return true;
        }
        default:
            return false;
    }
}

FuzzSession::FuzzSession(FuzzInput& input) {
    platform::SetDaemonFallback(false);
    platform::InstallDevice(kDeviceName, std::make_shared<FuzzDevice>(input));
    // The clock captures this session and the device refers to the input, so the destructor must
    // remove both and the input must outlive the session. The first reading is 1050.
    platform::SetMillisecondClock([this] { return now_ += 50; });
}

FuzzSession::~FuzzSession() {
    platform::RemoveDevice(kDeviceName);
    platform::SetMillisecondClock({});
    platform::SetAllocationFailure({});
}

LONG* HostRecords::Record(std::vector<std::uint8_t> contents) {
    // Never a zero-size block: a record of no bytes is still an address of its own.
    auto block = std::make_unique<std::uint8_t[]>(std::max<size_t>(contents.size(), 1));
    if (!contents.empty()) {
        std::memcpy(block.get(), contents.data(), contents.size());
    }
    // The vector holds pointers, so its growth moves those and not the blocks; addresses given out
    // earlier stay valid as long as this object lives.
    records_.push_back(std::move(block));
    return reinterpret_cast<LONG*>(records_.back().get());
}

LONG_PTR* HostRecords::Handed() {
    handed_.push_back(std::make_unique<LONG_PTR>(0));
    return handed_.back().get();
}

std::vector<LONG_PTR> HostRecords::HandedBlocks() const {
    std::vector<LONG_PTR> blocks;
    for (const auto& slot : handed_) {
        blocks.push_back(*slot);
    }
    return blocks;
}

void CheckAndFreeTaskBlock(LONG_PTR address, size_t needed) {
    if (address == 0) {
        return;
    }
    // Volatile, so the compiler must make the reads even though their sum is not used.
    auto* block = reinterpret_cast<volatile BYTE*>(address);
    const size_t size = platform::TaskMemSize(const_cast<BYTE*>(block));
    if (size < needed) {
        Fail("a block handed to the host is smaller than what it says it holds");
    }
    BYTE sum = 0;
    for (size_t i = 0; i < size; ++i) {
        sum = static_cast<BYTE>(sum + block[i]);
    }
    (void)sum;
    CoTaskMemFree(const_cast<BYTE*>(block));
}

size_t FeatureValueNeeds(LONG_PTR block) {
    // Too short to hold a kind: asking for 8 bytes makes CheckAndFreeTaskBlock abort on the block,
    // instead of the kind being read past its end here.
    if (platform::TaskMemSize(reinterpret_cast<void*>(block)) < 8) {
        return 8;
    }
    DWORD kind = 0;
    std::memcpy(&kind, reinterpret_cast<const BYTE*>(block) + 4, sizeof kind);
    return records::FeatureValueSize(kind);
}

std::vector<std::uint8_t> FeatureRecord(FuzzInput& input, LONG code) {
    std::vector<std::uint8_t> record = input.Record(8);
    std::memcpy(record.data(), &code, sizeof code);
    DWORD kind = 0;
    std::memcpy(&kind, record.data() + 4, sizeof kind);
    // FeatureValueSize counts the first 8 bytes too, so a size of 20 takes 12 more.
    const std::vector<std::uint8_t> value = input.Record(records::FeatureValueSize(kind) - 8);
    record.insert(record.end(), value.begin(), value.end());
    return record;
}

// Every byte of a global block, read through a lock; false when the handle cannot be locked
// or was locked already.
static bool ReadUnlockedGlobalBlock(HGLOBAL block) {
    auto* bytes = static_cast<volatile BYTE*>(GlobalLock(block));
    if (bytes == nullptr) {
        return false;
    }
    BYTE sum = 0;
    for (size_t i = 0; i < GlobalSize(block); ++i) {
        sum = static_cast<BYTE>(sum + bytes[i]);
    }
    (void)sum;
    return GlobalUnlock(block) == FALSE;  // the last lock was ours
}

void CheckAndFreeGlobalBlock(LONG_PTR handle, std::optional<size_t> size) {
    auto block = reinterpret_cast<HGLOBAL>(handle);
    if (!ReadUnlockedGlobalBlock(block)) {
        Fail("a global block handed to the host is no block or still locked");
    }
    if (size && GlobalSize(block) != *size) {
        Fail("a global block handed to the host is not of the size stated");
    }
    GlobalFree(block);
}

LONG FuzzProxy::ConvertData(LONG wanted, HGLOBAL data, LONG given, LONG_PTR* converted,
                            LONG reserved) {
    constexpr LONG kJpeg = 0x4A504547;
    constexpr LONG kBackstore = 0x626B7374;
    const bool download = wanted == kJpeg && given == kBackstore;
    if ((!download && !(wanted == kBackstore && given == kJpeg)) || reserved != -1 ||
        converted == nullptr || !ReadUnlockedGlobalBlock(data)) {
        Fail("the proxy is asked for a conversion it does not offer, or given no block");
    }
    const BYTE answer = input_.Byte();
    // The top bit makes it a failure, from -1 for 0x80 to -128 for 0xFF, with *converted untouched
    // and the given block left to the caller. Otherwise the answer, 0 to 127, is returned as it
    // is.
    if ((answer & 0x80) != 0) {
        return -static_cast<LONG>(answer & 0x7F) - 1;
    }
    HGLOBAL block = GlobalAlloc(GHND, input_.Word16());
    if (block == nullptr) {
        return -1;
    }
    *converted = reinterpret_cast<LONG_PTR>(block);
    // Freed only once the new block exists, since on a failure the caller still owns the one it
    // gave.
    if (download) {
        GlobalFree(data);
    }
    return answer;
}

void CheckNothingLeft(size_t taskBlocksBefore, size_t globalBlocksBefore) {
    // The counts are compared with those from before the run, so blocks that were already alive do
    // not fail it; open device handles must be down to zero.
    if (platform::LiveTaskMemBlocks() != taskBlocksBefore ||
        platform::LiveGlobalBlocks() != globalBlocksBefore) {
        Fail("a block is left allocated");
    }
    if (platform::OpenDeviceHandles() != 0) {
        Fail("the device is left open");
    }
}

}  // namespace tesselo::fuzz
