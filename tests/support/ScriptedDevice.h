// A scripted driver for "\\.\LUMENO": it records every open, control request, write, read and
// close with the fake clock's time, and answers each written command from a script.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FakeClock.h"
#include "platform/platform.h"

namespace tesselo::testing {

using Bytes = std::vector<BYTE>;

// A reply of `command` with `result` and `payload` after the 12-byte header.
Bytes ReplyBytes(WORD command, WORD result, const Bytes& payload = {});
// Big-endian words, for building payloads.
Bytes Words(std::initializer_list<std::uint32_t> words);
Bytes operator+(Bytes a, const Bytes& b);
Bytes Text(const std::string& text, size_t field);  // NUL-padded to the field
Bytes Repeat(BYTE value, size_t count);

// How the device answers one written command.
struct ScriptedReply {
    Bytes bytes;
    std::optional<DWORD> announcedSize;  // what the reply state reports; default bytes.size()
    int notReadyPolls = 0;               // reply-state requests that answer "not yet" first
    bool neverReady = false;             // every reply-state request answers "not yet"
    bool failControl = false;            // every reply-state request fails
    bool failWrite = false;              // the write request fails
    bool failRead = false;               // the read request fails
    std::optional<DWORD> deliver;        // bytes the read delivers; default all that fit
};

ScriptedReply Reply(WORD command, WORD result, const Bytes& payload = {});

struct DeviceEvent {
    enum class Kind { Open, OpenRefused, Control, Write, Read, Close } kind;
    DWORD time;
    Bytes bytes;     // what was written, or what a read delivered
    DWORD size = 0;  // the output size of a control request or read
};

class ScriptedDevice : public platform::DeviceDriver {
  public:
    explicit ScriptedDevice(const FakeClock* clock) : clock_(clock) {}

    // Replies are taken in order, one per written command; with the script exhausted the
    // responder answers, and without one the write fails.
    void Push(ScriptedReply reply) { script_.push_back(std::move(reply)); }
    void Push(const Bytes& bytes) {
        ScriptedReply reply;
        reply.bytes = bytes;
        script_.push_back(std::move(reply));
    }
    void SetResponder(std::function<ScriptedReply(const Bytes& command)> responder) {
        responder_ = std::move(responder);
    }
    void RefuseOpen(bool refuse) { refuseOpen_ = refuse; }

    bool Open() override;
    void Close() override;
    bool Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                 DWORD* returned) override;

    const std::vector<DeviceEvent>& Events() const { return events_; }
    std::vector<DeviceEvent> EventsOf(DeviceEvent::Kind kind) const;
    std::vector<Bytes> Writes() const;
    size_t Count(DeviceEvent::Kind kind) const { return EventsOf(kind).size(); }
    size_t Pending() const { return script_.size(); }
    bool IsOpen() const { return open_; }
    void ClearEvents() { events_.clear(); }

  private:
    void Record(DeviceEvent::Kind kind, Bytes bytes = {}, DWORD size = 0);

    const FakeClock* clock_;
    std::deque<ScriptedReply> script_;
    std::function<ScriptedReply(const Bytes&)> responder_;
    std::optional<ScriptedReply> current_;
    int pollsAnswered_ = 0;
    bool refuseOpen_ = false;
    bool open_ = false;
    std::vector<DeviceEvent> events_;
};

// Installs a ScriptedDevice as "\\.\LUMENO" and a fake clock for a test's lifetime, and
// leaves nothing installed or hooked afterwards.
class DeviceFixture {
  public:
    DeviceFixture();
    ~DeviceFixture();
    FakeClock clock;
    std::shared_ptr<ScriptedDevice> device;
    void Uninstall();  // the device is absent from then on
};

}  // namespace tesselo::testing
