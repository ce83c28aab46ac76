/*
 * Acts out a device one written command at a time, following what the test prepared. A write picks
 * the current reply, from the script first and then from the responder; later status and read
 * requests are judged by that reply's switches until the next write replaces it. The requests it
 * knows are logged through Record with the fake clock's time, and EventsOf and Writes give tests
 * copies of that log. DeviceFixture puts such a device in place and takes it away again.
 */
#include "ScriptedDevice.h"

#include <algorithm>
#include <cstring>

#include "protocol/ByteOrder.h"

namespace tesselo::testing {

namespace {
constexpr char kDeviceName[] = "\\\\.\\LUMENO";
}

Bytes ReplyBytes(WORD command, WORD result, const Bytes& payload) {
    Bytes reply(12 + payload.size());
    // The length field does not count itself: a reply without payload is 12 bytes and states 8.
    protocol::WriteBE32(reply.data(), 0, static_cast<std::uint32_t>(reply.size() - 4));
    reply[4] = 1;
    protocol::WriteBE16(reply.data(), 8, command);
    protocol::WriteBE16(reply.data(), 10, result);
    std::copy(payload.begin(), payload.end(), reply.begin() + 12);
    return reply;
}

Bytes Words(std::initializer_list<std::uint32_t> words) {
    Bytes bytes(words.size() * 4);
    size_t offset = 0;
    for (std::uint32_t word : words) {
        protocol::WriteBE32(bytes.data(), offset, word);
        offset += 4;
    }
    return bytes;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes Text(const std::string& text, size_t field) {
    Bytes bytes(field, 0);
    // Text longer than the field is cut and then has no NUL at the end.
    std::memcpy(bytes.data(), text.data(), std::min(field, text.size()));
    return bytes;
}

Bytes Repeat(BYTE value, size_t count) {
    return Bytes(count, value);
}

ScriptedReply Reply(WORD command, WORD result, const Bytes& payload) {
    ScriptedReply reply;
    reply.bytes = ReplyBytes(command, result, payload);
    return reply;
}

void ScriptedDevice::Record(DeviceEvent::Kind kind, Bytes bytes, DWORD size) {
    events_.push_back(
        DeviceEvent{kind, clock_ != nullptr ? clock_->Now() : 0, std::move(bytes), size});
}

bool ScriptedDevice::Open() {
    // A device that is already open refuses a second open, as does one told to by RefuseOpen.
    if (refuseOpen_ || open_) {
        Record(DeviceEvent::Kind::OpenRefused);
        return false;
    }
    open_ = true;
    Record(DeviceEvent::Kind::Open);
    return true;
}

void ScriptedDevice::Close() {
    open_ = false;
    Record(DeviceEvent::Kind::Close);
}

bool ScriptedDevice::Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                             DWORD* returned) {
    *returned = 0;
    const auto* input = static_cast<const BYTE*>(in);
    switch (code) {
        case 0x22200C: {  // write
            Bytes command(input, input + inSize);
            Record(DeviceEvent::Kind::Write, command);
            // Dropping the old reply first means that a write nobody answers leaves nothing for
            // later status or read requests, which then fail.
            current_.reset();
            pollsAnswered_ = 0;
            if (!script_.empty()) {
                current_ = std::move(script_.front());
                script_.pop_front();
            } else if (responder_) {
                current_ = responder_(command);
            } else {
                return false;
            }
            // A reply with `failWrite` is taken off the script all the same.
            return !current_->failWrite;
        }
        case 0x222008: {  // reply state
            Record(DeviceEvent::Kind::Control, Bytes(input, input + inSize), outSize);
            if (!current_ || current_->failControl || outSize < 8) {
                return false;
            }
            auto* status = static_cast<BYTE*>(out);
            // With `notReadyPolls` at 2, the first two requests answer 1 and the third answers 3.
            // A write sets the count back to 0.
            if (current_->neverReady || pollsAnswered_ < current_->notReadyPolls) {
                ++pollsAnswered_;
                status[0] = 1;
                *returned = 8;
                return true;
            }
            status[0] = 3;
            status[1] = status[2] = status[3] = 0;
            // The announced size need not match what a read can deliver, so a test can make the
            // two disagree.
            protocol::WriteBE32(
                status, 4,
                current_->announcedSize.value_or(static_cast<DWORD>(current_->bytes.size())));
            *returned = 8;
            return true;
        }
        case 0x222010: {  // read
            if (!current_ || current_->failRead) {
                Record(DeviceEvent::Kind::Read, {}, outSize);
                return false;
            }
            DWORD count = std::min<DWORD>(outSize, static_cast<DWORD>(current_->bytes.size()));
            if (current_->deliver) {
                // `deliver` can only shorten the read: 100 bytes, room for 64 and `deliver` 10
                // give 10.
                count = std::min(count, *current_->deliver);
            }
            std::memcpy(out, current_->bytes.data(), count);
            Record(DeviceEvent::Kind::Read,
                   Bytes(current_->bytes.begin(), current_->bytes.begin() + count), outSize);
            *returned = count;
            return true;
        }
        default:
            return false;
    }
}

std::vector<DeviceEvent> ScriptedDevice::EventsOf(DeviceEvent::Kind kind) const {
    std::vector<DeviceEvent> matching;
    std::copy_if(events_.begin(), events_.end(), std::back_inserter(matching),
                 [kind](const DeviceEvent& event) { return event.kind == kind; });
    return matching;
}

std::vector<Bytes> ScriptedDevice::Writes() const {
    std::vector<Bytes> writes;
    for (const auto& event : EventsOf(DeviceEvent::Kind::Write)) {
        writes.push_back(event.bytes);
    }
    return writes;
}

DeviceFixture::DeviceFixture() : device(std::make_shared<ScriptedDevice>(&clock)) {
    // "No device" in a test never depends on a daemon running on the machine.
    platform::SetDaemonFallback(false);
    platform::InstallDevice(kDeviceName, device);
}

DeviceFixture::~DeviceFixture() {
    // The device holds a pointer to `clock`, so it is removed here, before the members are
    // destroyed.
    Uninstall();
    platform::SetAllocationFailure({});
}

void DeviceFixture::Uninstall() {
    platform::RemoveDevice(kDeviceName);
}

}  // namespace tesselo::testing
