/*
 * Runs one fixed camera session over an IDispatch and prints its transcript. Calls to the control
 * pass through one helper that looks the member up by name, puts the arguments in COM order and
 * hands back an SCODE. A call that cannot be made ends the chain of later calls, while an SCODE
 * other than zero is printed and the session goes on. Memory the control hands out for a list or a
 * file is freed here once it has been printed.
 */
#include "CameraSession.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "automation/Arguments.h"
#include "control/HostProxy.h"

namespace tesselo::session {

namespace {

// The control ignores the locale.
constexpr LCID kLocale = 0;
constexpr LONG kFile = 0x66696C65;       // 'file'
constexpr LONG kThumbnail = 0x7468756D;  // 'thum'
constexpr std::size_t kClockSize = 14;
constexpr std::size_t kSpecificationSize = 276;
// A file reference is 4 bytes of head followed by a 64-byte text field: 4 + 64 = 68.
constexpr std::size_t kFileRefSize = 68;
constexpr std::size_t kFileRefTextOffset = 4;
constexpr std::size_t kFileRefTextSize = 64;
constexpr char kPicture[] = "1:DCIM/100LUMNO/LUMN0001.JPG";
constexpr char kNote[] = "1:MISC/NOTE0001.TXT";

// The host's side of the control: this session asks for no conversion (its picture is a JPEG
// and its upload plain text), but a control without a proxy shows no progress indicator.
class SessionProxy : public IQRVControlProxy {
  public:
    LONG ConvertData(LONG, HGLOBAL, LONG, LONG_PTR*, LONG) override { return -1; }
};

using tesselo::host::AddressArg;
using tesselo::host::BoolArg;
using tesselo::host::LongArg;

// Exclusive-or comes before the multiplication, and the 32-bit product wraps by design. Empty
// input never touches `bytes` and gives the start value, printed as 811c9dc5.
std::uint32_t Digest(const BYTE* bytes, std::size_t size) {
    std::uint32_t hash = 2166136261u;  // FNV-1a
    for (std::size_t i = 0; i < size; ++i) {
        hash = (hash ^ bytes[i]) * 16777619u;
    }
    return hash;
}

std::string Hex(const BYTE* bytes, std::size_t size) {
    std::string text;
    // Two digits and the terminating zero; a BYTE never needs more than two, and 10 gives "0a".
    char pair[3];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        text += pair;
    }
    return text;
}

// The text must fit the 64-byte field, as its length is not checked here; the two paths in use
// have 28 and 19 characters. The zero fill ends the text for a reader that stops at the first zero
// byte, as List does.
std::vector<BYTE> FileRef(const char* text) {
    std::vector<BYTE> reference(kFileRefSize, 0);
    reference[0] = 1;  // the format word, little-endian
    std::memcpy(reference.data() + kFileRefTextOffset, text, std::strlen(text));
    return reference;
}

class Session {
  public:
    explicit Session(IDispatch* control) : control_(control) {}

    // Calls `name` with `args` in declaration order; the SCODE result in *status.
    bool Call(const char* name, std::vector<VARIANT> args, LONG* status) {
        // Widens character by character, which is enough for ASCII member names. The copy is also
        // needed because GetIDsOfNames takes pointers to non-const text.
        std::basic_string<OLECHAR> wide(name, name + std::strlen(name));
        DISPID dispid = DISPID_UNKNOWN;
        LPOLESTR names[] = {wide.data()};
        if (FAILED(control_->GetIDsOfNames(IID_NULL, names, 1, kLocale, &dispid))) {
            std::printf("%s: no such member\n", name);
            return false;
        }
        // IDispatch wants the last argument first: GetData's {type, reference, 0, &data, &size}
        // goes out with &size in front.
        std::vector<VARIANT> reversed(args.rbegin(), args.rend());
        DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr,
                          static_cast<UINT>(reversed.size()), 0};
        VARIANT result;
        VariantInit(&result);
        // Only a VT_ERROR result counts as an answer; another type is treated like a failed
        // Invoke. In both cases *status is left as it was.
        if (FAILED(control_->Invoke(dispid, IID_NULL, kLocale, DISPATCH_METHOD, &params, &result,
                                    nullptr, nullptr)) ||
            result.vt != VT_ERROR) {
            std::printf("%s: the call failed\n", name);
            return false;
        }
        *status = result.scode;
        return true;
    }

    bool Run() {
        // Lives on the stack of Run, so it outlasts every call made below.
        SessionProxy proxy;
        LONG status = 0;
        bool ok = Call("Initialize", {AddressArg(&proxy)}, &status);
        std::printf("Initialize %ld\n", static_cast<long>(status));
        ok = ok && Call("Connect", {BoolArg(true)}, &status);
        std::printf("Connect %ld\n", static_cast<long>(status));

        // Zeroed because the line below prints it even when the call was skipped.
        BYTE clock[kClockSize] = {};
        ok = ok && Call("GetClock", {AddressArg(clock)}, &status);
        std::printf("GetClock %ld %s\n", static_cast<long>(status),
                    Hex(clock, sizeof clock).c_str());

        std::vector<BYTE> specification(kSpecificationSize, 0);
        ok = ok && Call("GetSpecification", {AddressArg(specification.data())}, &status);
        std::printf("GetSpecification %ld %s\n", static_cast<long>(status),
                    Hex(specification.data(), 64).c_str());
        // Covers all 276 bytes, so a difference beyond the 64 shown in hex still changes the
        // transcript.
        std::printf("  digest %08x\n", Digest(specification.data(), specification.size()));

        ok = ok && List();
        ok = ok && Download("GetData file", kFile, kPicture);
        ok = ok && Download("GetData thum", kThumbnail, kPicture, 40);

        const char note[] = "A note written by the host.\r\n";
        // Leaves out the terminating zero of the literal: 29 bytes are sent, not 30.
        ok = ok && Upload(kNote, reinterpret_cast<const BYTE*>(note), sizeof note - 1);
        ok = ok && Download("read back", kFile, kNote);
        std::vector<BYTE> reference = FileRef(kNote);
        ok = ok && Call("EraseFile", {AddressArg(reference.data())}, &status);
        std::printf("EraseFile %ld\n", static_cast<long>(status));
        // Asks for the file just erased. A status other than zero is only printed and Download
        // still returns true, so the disconnect below is reached.
        ok = ok && Download("after erase", kFile, kNote);
        ok = ok && Call("Connect", {BoolArg(false)}, &status);
        std::printf("Disconnect %ld\n", static_cast<long>(status));
        return ok;
    }

  private:
    bool List() {
        LONG count = 0;
        LONG_PTR list = 0;
        LONG status = 0;
        if (!Call("GetFileList", {AddressArg(nullptr), AddressArg(&count), AddressArg(&list)},
                  &status)) {
            return false;
        }
        std::printf("GetFileList %ld count %ld\n", static_cast<long>(status),
                    static_cast<long>(count));
        const auto* entries = reinterpret_cast<const BYTE*>(list);
        // Entries are read only when the status is zero; otherwise the loop is passed over and the
        // list is still freed.
        for (LONG i = 0; status == 0 && i < count; ++i) {
            const BYTE* entry = entries + i * kFileRefSize;
            // The field may fill all 64 bytes without a zero, so it is copied at full length first
            // and then cut at the first zero; the string's own terminator stops strlen at 64 at
            // the latest.
            std::string text(reinterpret_cast<const char*>(entry + kFileRefTextOffset),
                             kFileRefTextSize);
            text.resize(std::strlen(text.c_str()));
            std::printf("  %s\n", text.c_str());
        }
        // Frees the whole list as one block; a list still at zero is a null pointer, which
        // CoTaskMemFree accepts.
        CoTaskMemFree(reinterpret_cast<void*>(list));
        return true;
    }

    // Prints the block's size, digest and its first `headBytes` bytes in hex.
    bool Download(const char* label, LONG type, const char* file, std::size_t headBytes = 0) {
        std::vector<BYTE> reference = FileRef(file);
        LONG_PTR data = 0;
        LONG size = 0;
        LONG status = 0;
        if (!Call("GetData",
                  {LongArg(type), AddressArg(reference.data()), LongArg(0), AddressArg(&data),
                   AddressArg(&size)},
                  &status)) {
            return false;
        }
        std::printf("%s %s %ld", label, file, static_cast<long>(status));
        if (status == 0) {
            HGLOBAL block = reinterpret_cast<HGLOBAL>(data);
            const auto* bytes = static_cast<const BYTE*>(GlobalLock(block));
            // The digest runs over the size of the global block, not over the count the control
            // reported; both are printed.
            const std::size_t blockSize = GlobalSize(block);
            std::printf(" size %ld block %lu digest %08x", static_cast<long>(size),
                        static_cast<unsigned long>(blockSize), Digest(bytes, blockSize));
            // A block shorter than the requested head prints none, which keeps Hex inside the
            // block.
            if (headBytes != 0 && blockSize >= headBytes) {
                std::printf(" head %s", Hex(bytes, headBytes).c_str());
            }
            GlobalUnlock(block);
            // The block belongs to this function once the status is zero, and must be unlocked
            // before it is freed.
            GlobalFree(block);
        }
        std::printf("\n");
        return true;
    }

    bool Upload(const char* file, const BYTE* content, std::size_t size) {
        std::vector<BYTE> reference = FileRef(file);
        // GHND gives movable memory, so the bytes are reached through GlobalLock, and the control
        // receives the handle rather than a pointer.
        HGLOBAL block = GlobalAlloc(GHND, size);
        std::memcpy(GlobalLock(block), content, size);
        GlobalUnlock(block);
        LONG status = 0;
        const bool ok = Call("SetData",
                             {LongArg(kFile), AddressArg(reference.data()), LongArg(0),
                              AddressArg(block), LongArg(static_cast<LONG>(size))},
                             &status);
        // The block stays this function's own and is freed whether or not the call could be made.
        GlobalFree(block);
        std::printf("SetData %s %ld digest %08x\n", file, static_cast<long>(status),
                    Digest(content, size));
        return ok;
    }

    IDispatch* control_;
};

}  // namespace

bool RunCameraSession(IDispatch* control) {
    return Session(control).Run();
}

}  // namespace tesselo::session
