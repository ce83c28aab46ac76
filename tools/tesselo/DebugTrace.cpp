/*
 * Writes a timestamped text log through two hooks, one for member calls on the control and one for
 * the platform's device calls. Both print to one shared stream, which StartDebugTrace opens before
 * it installs them and StopDebugTrace closes after it has removed them. Neither hook checks the
 * stream for null, so that order must hold. Commands and replies are shown twice, as decoded
 * header fields and as raw hex.
 */
#include "DebugTrace.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "Cli.h"
#include "Members.h"
#include "Status.h"
#include "driver/CameraDevice.h"

namespace tesselo::cli {
namespace {

using lumeno::CameraDevice;

std::FILE* gLog = nullptr;

std::string Timestamp() {
    auto now = std::chrono::system_clock::now();
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[48];
    std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    // Padding keeps the digits' place value: 42 ms gives ".042", appended right after what
    // strftime wrote.
    std::snprintf(text + length, sizeof text - length, ".%03d", static_cast<int>(millis.count()));
    return text;
}

std::string MemberName(DISPID dispid) {
    for (const Member& member : Members()) {
        if (member.dispid == dispid) {
            return std::string(member.name);
        }
    }
    return "DISPID " + std::to_string(dispid);
}

std::string ArgumentText(const VARIANT& arg) {
    char text[48];
    switch (arg.vt) {
        case VT_I4:
            return std::to_string(arg.lVal);
        case VT_BOOL:
            return arg.boolVal ? "TRUE" : "FALSE";
        case VT_I8:
            // 64-bit arguments print in hex as bare numbers; nothing they may point to is read.
            std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(arg.llVal));
            return text;
        default:
            std::snprintf(text, sizeof text, "<vt %u>", static_cast<unsigned>(arg.vt));
            return text;
    }
}

void TraceCall(DISPID dispid, const std::vector<VARIANT>& args, HRESULT invoked,
               const VARIANT& result) {
    std::string line = MemberName(dispid) + "(";
    for (std::size_t i = 0; i < args.size(); ++i) {
        line += (i == 0 ? "" : ", ") + ArgumentText(args[i]);
    }
    line += ")";
    // The result is read only when Invoke itself gave S_OK. It carries a status as VT_ERROR or
    // VT_I4; with another type the line ends after the closing parenthesis.
    if (invoked != S_OK) {
        line += " -> Invoke failed (HRESULT " + std::to_string(invoked) + ")";
    } else if (result.vt == VT_ERROR || result.vt == VT_I4) {
        LONG status = result.vt == VT_ERROR ? result.scode : result.lVal;
        line += " -> " + std::to_string(status) + " (" + StatusMeaning(status) + ")";
    }
    std::fprintf(gLog, "%s call %s\n", Timestamp().c_str(), line.c_str());
}

// "length 20, version 1, command 64, result 0 (success)" of a message's first 12 bytes.
std::string HeaderText(std::span<const std::uint8_t> bytes, bool reply) {
    // The fields below reach up to byte 11, so a shorter message is not indexed at all.
    if (bytes.size() < 12) {
        return "shorter than a header";
    }
    // Both are big-endian 16-bit numbers: bytes 00 40 give 64.
    unsigned command = (bytes[8] << 8) | bytes[9];
    unsigned result = (bytes[10] << 8) | bytes[11];
    std::string text = "length " + std::to_string(ReadBe32(bytes, 0)) + ", version " +
                       std::to_string(bytes[4]) + ", command " + std::to_string(command);
    if (reply) {
        // Camera results count down from kCameraResultBase: result 5 becomes kCameraResultBase -
        // 5, whose meaning is looked up. From 1000 on, the number is printed without a lookup, as
        // out of range.
        LONG status = result == 0 ? 0 : kCameraResultBase - static_cast<LONG>(result);
        text += ", result " + std::to_string(result) + " (" +
                (result == 0     ? "success"
                 : result < 1000 ? StatusMeaning(status)
                                 : "out of range") +
                ")";
    }
    return text;
}

const char* RequestName(DWORD code) {
    switch (code) {
        case CameraDevice::kRequestWrite:
            return "write command";
        case CameraDevice::kRequestReplyState:
            return "reply state";
        case CameraDevice::kRequestRead:
            return "read reply";
        default:
            return "control";
    }
}

void TraceDevice(const tesselo::platform::DeviceCall& call) {
    using Kind = tesselo::platform::DeviceCall::Kind;
    std::string when = Timestamp();
    auto handle = reinterpret_cast<unsigned long long>(call.handle);
    if (call.kind == Kind::Open) {
        std::fprintf(gLog, "%s device open %s%s -> %s 0x%llx\n", when.c_str(), call.name,
                     call.daemon ? " (through lumenod)" : "", call.ok ? "handle" : "failed",
                     handle);
        return;
    }
    if (call.kind == Kind::Close) {
        std::fprintf(gLog, "%s device close 0x%llx\n", when.c_str(), handle);
        return;
    }
    std::fprintf(gLog, "%s device %s (0x%06X) on 0x%llx: %s, %u bytes back\n", when.c_str(),
                 RequestName(call.code), static_cast<unsigned>(call.code), handle,
                 call.ok ? "ok" : "failed", static_cast<unsigned>(call.returned));
    std::span<const std::uint8_t> sent(static_cast<const std::uint8_t*>(call.in),
                                       call.in == nullptr ? 0 : call.inSize);
    // Only the bytes the call returned are shown, not the whole output buffer.
    std::span<const std::uint8_t> received(static_cast<const std::uint8_t*>(call.out),
                                           call.out == nullptr ? 0 : call.returned);
    // A command is decoded whether or not the write succeeded, a reply only after a successful
    // read. Bytes from other requests, or from a failed read, appear as plain hex.
    if (call.code == CameraDevice::kRequestWrite) {
        std::fprintf(gLog, "    command: %s\n    %s\n", HeaderText(sent, false).c_str(),
                     Hex(sent).c_str());
    } else if (call.code == CameraDevice::kRequestRead && call.ok) {
        std::fprintf(gLog, "    reply: %s\n    %s\n", HeaderText(received, true).c_str(),
                     Hex(received).c_str());
    } else if (!received.empty()) {
        std::fprintf(gLog, "    %s\n", Hex(received).c_str());
    }
}

}  // namespace

bool StartDebugTrace(Control& control, const std::string& logFile, std::string* error) {
    gLog = logFile.empty() ? stderr : std::fopen(logFile.c_str(), "w");
    if (gLog == nullptr) {
        *error = "cannot open the debug log " + logFile;
        return false;
    }
    // Line buffering passes each finished line on at once, so the log is there up to its last line
    // if the program dies. On a newly opened file setvbuf has to precede the first write, hence
    // its place before the hooks.
    std::setvbuf(gLog, nullptr, _IOLBF, 0);
    control.SetTrace(TraceCall);
    tesselo::platform::SetDeviceTrace(TraceDevice);
    return true;
}

void StopDebugTrace(Control& control) {
    control.SetTrace({});
    tesselo::platform::SetDeviceTrace({});
    // stderr stays open for the program's other messages. Clearing the pointer afterwards means a
    // second stop finds nothing to close.
    if (gLog != nullptr && gLog != stderr) {
        std::fclose(gLog);
    }
    gLog = nullptr;
}

}  // namespace tesselo::cli
