// A small host: creates the control, installs an in-process device that answers every
// command, and shows the control's identity and one transaction with that device.
// `register` and `unregister` [path to libtesselo.so] do what regsvr32 does on Windows: load
// the in-process server and call its DllRegisterServer or DllUnregisterServer.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "control/TesseloCtrl.h"
#include "protocol/ByteOrder.h"
#include "protocol/CommandHeader.h"
#include "transport/UsbTransport.h"

namespace {

// Answers each command with its own header and result word 0, after one "not yet" poll.
class EchoDevice : public tesselo::platform::DeviceDriver {
  public:
    // Exclusive: a second Open without a Close between them returns false.
    bool Open() override { return !open_ && (open_ = true); }
    void Close() override { open_ = false; }
    bool Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                 DWORD* returned) override {
        using namespace tesselo::protocol;
        *returned = 0;
        // A command is taken when it holds at least a whole header. The header is kept as the
        // reply, and resetting the poll count makes the next reply wait one poll again.
        if (code == kIoctlWriteCommand && inSize >= kCommandHeaderSize) {
            std::memcpy(reply_, in, kCommandHeaderSize);
            // The length word counts the bytes after itself, hence the header size less its own 4
            // bytes.
            WriteBE32(reply_, 0, kCommandHeaderSize - 4);
            WriteBE16(reply_, kHeaderResultOffset, 0);
            polls_ = 0;
            return true;
        }
        if (code == kIoctlReplyState && outSize >= 8) {
            auto* status = static_cast<BYTE*>(out);
            // The first poll after a command answers 1, later ones kReplyWaiting. The reply size
            // follows at offset 4, so the caller needs room for 8 bytes.
            status[0] = polls_++ == 0 ? 1 : kReplyWaiting;
            WriteBE32(status, 4, kCommandHeaderSize);
            *returned = 8;
            return true;
        }
        if (code == kIoctlReadReply) {
            // A short buffer gets the beginning of the reply and its own size as the count; a
            // longer one gets no more than the header.
            DWORD count = outSize < kCommandHeaderSize ? outSize : kCommandHeaderSize;
            std::memcpy(out, reply_, count);
            *returned = count;
            return true;
        }
        // Unknown codes end here, as do commands and polls whose buffer is too small; `returned`
        // is already 0.
        return false;
    }

  private:
    bool open_ = false;
    int polls_ = 0;
    BYTE reply_[tesselo::protocol::kCommandHeaderSize] = {};
};

using ServerEntryPoint = HRESULT (*)();

// Gives the process exit status: 0 for S_OK alone, 1 for other results or a library that does not
// load. A missing entry point counts as E_FAIL. The library stays loaded until the call has
// returned.
int RunServerEntryPoint(const char* entryPoint, const char* serverPath) {
    HMODULE server = LoadLibraryA(serverPath);
    if (server == nullptr) {
        std::fprintf(stderr, "cannot load %s\n", serverPath);
        return 1;
    }
    auto call = reinterpret_cast<ServerEntryPoint>(GetProcAddress(server, entryPoint));
    const HRESULT result = call != nullptr ? call() : E_FAIL;
    FreeLibrary(server);
    std::printf("%s %s: 0x%08X\n", entryPoint, serverPath, static_cast<unsigned>(result));
    return result == S_OK ? 0 : 1;
}

// Takes the highest byte first: 0x41424344 is shifted by 24, 16, 8 and 0 and gives "ABCD". The
// cast to DWORD keeps the shift unsigned.
std::string FourCc(LONG code) {
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i) {
        text[i] = static_cast<char>((static_cast<DWORD>(code) >> (24 - 8 * i)) & 0xFF);
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2) {
        const std::string action = argv[1];
        const char* serverPath = argc >= 3 ? argv[2] : TESSELO_SERVER_PATH;
        if (action == "register" || action == "unregister") {
            return RunServerEntryPoint(
                action == "register" ? "DllRegisterServer" : "DllUnregisterServer", serverPath);
        }
        std::fprintf(stderr, "usage: %s [register|unregister [libtesselo.so]]\n", argv[0]);
        return 2;
    }
    // Installed first, so that the transaction below finds a device under this path.
    tesselo::platform::InstallDevice("\\\\.\\LUMENO", std::make_shared<EchoDevice>());
    CTesseloCtrl control;
    control.Initialize(nullptr);

    BSTR caption = control.GetCaption();
    std::string captionText;
    for (UINT i = 0; i < SysStringLen(caption); ++i) {
        captionText.push_back(static_cast<char>(caption[i]));
    }
    // The caption belongs to the caller, who frees it.
    SysFreeString(caption);
    std::printf("caption       %s\n", captionText.c_str());
    std::printf("manufacturer  '%s'\n", FourCc(control.GetManufacturer()).c_str());
    std::printf("subtype       '%s'\n", FourCc(control.GetComponentSubType()).c_str());
    std::printf("version       %d\n", control.GetVersion());
    std::printf("flags         %d\n", control.GetFlags());

    UsbTransport transport;
    LONG status = transport.Transact(3, nullptr, 0, transport.replyBuffer, 0);
    WORD result = 0;
    // Copied byte by byte, since the offset need not be aligned, and left in the buffer's byte
    // order; the device's 0 reads the same in either order.
    std::memcpy(&result, transport.replyBuffer + tesselo::protocol::kHeaderResultOffset, 2);
    std::printf("command 3     status %d, %u reply bytes, result word status %d\n", status,
                transport.replyLength, StatusFromResult(result));
    // The exit status follows the transport alone, not the result word.
    return status == 0 ? 0 : 1;
}
