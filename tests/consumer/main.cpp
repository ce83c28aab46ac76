// An outside host: its own driver for "\\.\LUMENO" and its own clock, installed through
// platform/platform.h; it checks the bytes, waits and statuses the component produces.
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "control/TesseloCtrl.h"
#include "platform/platform.h"
#include "protocol/CommandHeader.h"
#include "transport/UsbTransport.h"

namespace {

// The installed clock's reading, which goes up by one whenever the clock is asked. A wait that
// polls the clock thus ends without real time passing, and the result doesn't depend on the
// machine's speed.
DWORD gNow = 0;
int gFailures = 0;

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "FAILED: %s\n", what);
        ++gFailures;
    }
}

// Answers busy twice, then success; remembers what was written and when.
class BusyTwiceDriver : public tesselo::platform::DeviceDriver {
  public:
    std::vector<std::vector<BYTE>> writes;
    std::vector<DWORD> writeTimes;
    int opens = 0;
    bool open = false;

    // Serves one handle at a time: a second open fails until Close, so a caller that keeps the
    // device open is noticed.
    bool Open() override {
        if (open) {
            return false;
        }
        open = true;
        ++opens;
        return true;
    }
    void Close() override { open = false; }
    bool Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                 DWORD* returned) override {
        *returned = 0;
        if (code == 0x22200C) {
            const auto* bytes = static_cast<const BYTE*>(in);
            writes.emplace_back(bytes, bytes + inSize);
            // Reads gNow directly, since asking the clock would advance it.
            writeTimes.push_back(gNow);
            return true;
        }
        if (code == 0x222008 && outSize == 8) {
            BYTE status[8] = {3, 0, 0, 0, 0, 0, 0, 12};
            std::memcpy(out, status, 8);
            *returned = 8;
            return true;
        }
        if (code == 0x222010 && outSize >= 12) {
            BYTE reply[12] = {0, 0, 0, 8, 1, 0, 0, 0, 0, 7, 0, 0};
            // The write being answered is already counted, so sizes 1 and 2 give result 12, busy,
            // and size 3 gives 0.
            reply[11] = writes.size() <= 2 ? 12 : 0;
            std::memcpy(out, reply, 12);
            *returned = 12;
            return true;
        }
        return false;
    }
};

}  // namespace

int main() {
    tesselo::platform::SetMillisecondClock([] { return gNow++; });
    // The pointer is kept here too, so the checks can look at what the driver recorded.
    auto driver = std::make_shared<BusyTwiceDriver>();
    tesselo::platform::InstallDevice("\\\\.\\LUMENO", driver);

    UsbTransport transport;
    // Two bytes more than the 64 handed to Transact: the command goes out as 66 bytes, and the
    // buffer must hold them.
    std::vector<BYTE> command(64 + 2, 0xEE);
    BuildCommandHeader(command.data(), 64, 7);
    LONG status = transport.Transact(7, command.data(), 64, transport.replyBuffer, 0);
    Check(status == 0, "Transact succeeds after two busy replies");
    Check(driver->writes.size() == 3, "three exchanges");
    Check(driver->writes[0].size() == 66, "a 64-byte command goes out as 66 bytes");
    // The length leaves out its own four bytes, 64 - 4 = 60, and the two added bytes don't change
    // it.
    Check(driver->writes[0][3] == 60, "its length field stays 60");
    // Both times come from the counting clock, so this means at least 300 clock readings, not 300
    // real milliseconds.
    Check(driver->writeTimes[1] - driver->writeTimes[0] >= 300, "300 ms after a busy reply");
    Check(transport.replyLength == 12, "the reply's length is kept");
    Check(transport.deviceHandle == nullptr && !driver->open, "the device is closed");

    CTesseloCtrl control;
    Check(control.GetVersion() == 105, "GetVersion is 105");
    Check(control.Connect(TRUE) == 0, "Connect finds the camera");
    // The three are Transact's writes from above; Connect must add none.
    Check(driver->writes.size() == 3, "a search sends nothing");
    Check(control.Connect(FALSE) == 0, "Connect(FALSE)");

    tesselo::platform::RemoveDevice("\\\\.\\LUMENO");
    Check(control.Connect(TRUE) == -100002, "no camera without the device");
    tesselo::platform::SetMillisecondClock({});
    std::printf(gFailures == 0 ? "consumer: all checks passed\n" : "consumer: %d failures\n",
                gFailures);
    return gFailures == 0 ? 0 : 1;
}
