/*
 * Shared helpers of the commands. Context starts the session on demand and reports failures on
 * stderr, with a JSON object as well when that is asked for. The rest converts between the
 * control's binary records and text: ReadFeatureValue and ReadTagList both produce
 * FeatureValueText, which FeatureValueJson prints, and BuildFeatureValue goes the other way. Sizes
 * and counts found in the data are checked against the bytes at hand before anything is copied.
 */
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>

#include "Cli.h"
#include "Members.h"
#include "Status.h"

namespace tesselo::cli {

// The session is started at the first call that needs it, and later calls return at once. On false
// the reason has already been printed.
bool Context::Ready() {
    if (session.Started()) {
        return true;
    }
    std::string error;
    if (!session.Start(sessionOptions, &error)) {
        std::cerr << "tesselo: " << error << "\n";
        return false;
    }
    return true;
}

void Context::Emit(const Json& value) {
    // A sink, when set, takes the value in place of standard output.
    if (sink) {
        sink(value);
        return;
    }
    std::cout << value.dump(2) << "\n";
}

int Context::Report(const std::string& what, LONG status) {
    std::string message = DescribeStatus(status);
    const std::string& refusal = session.Proxy().LastRefusal();
    // The proxy's refusal text is added to this message and then cleared, so that it doesn't turn
    // up again with a later, unrelated failure.
    if (!refusal.empty()) {
        message += ": " + refusal;
        session.Proxy().ClearRefusal();
    }
    if (status == kLinkFailed) {
        message +=
            "\n  the camera stopped answering: check that it is switched on and connected (with "
            "--device, that lumenod is running), then try again";
    }
    std::cerr << "tesselo: " << what << ": " << message << "\n";
    return ExitCodeFor(status);
}

int Context::Fail(const std::string& what, LONG status) {
    int exit = Report(what, status);
    if (json) {
        Emit(Json{{"error", StatusJson(status, what)}});
    }
    return exit;
}

// For failures that have no control status; the exit status is therefore always the generic one.
int Context::FailLocal(const std::string& what) {
    std::cerr << "tesselo: " << what << "\n";
    if (json) {
        Emit(Json{{"error", LocalFailureJson(what, "")}});
    }
    return kExitFailure;
}

HostFileRef MakeFileRef(const std::string& text) {
    HostFileRef ref{};
    ref.format = 1;
    ref.drive = 1;  // the user drive, for a text without "N:"
    // One byte less than the field is copied, so the zeroed structure keeps a terminating NUL;
    // longer text is cut.
    std::size_t length = std::min(text.size(), sizeof ref.text - 1);
    std::memcpy(ref.text, text.data(), length);
    return ref;
}

// A field that is full has no terminating NUL, so the search for one stops at the field's size.
std::string FieldText(const char* field, std::size_t size) {
    return std::string(field, strnlen(field, size));
}

std::string DateTimeText(const CameraDateTime& t) {
    char text[48];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return text;
}

namespace {

// One decimal digit per half byte: 0x47 gives 4 * 10 + 7 = 47.
std::uint16_t FromBcd(std::uint32_t byte) {
    return static_cast<std::uint16_t>(((byte >> 4) & 0xF) * 10 + (byte & 0xF));
}

}  // namespace

CameraDateTime CameraDateOfTags(std::uint32_t date, std::uint32_t time) {
    // The year is the lowest byte of the date, two digits only. 70 to 99 fall in 1970 to 1999 and
    // 00 to 69 in 2000 to 2069: 0x05 gives 1905, which is below 1970 and becomes 2005.
    auto year = static_cast<std::uint16_t>(1900 + FromBcd(date & 0xFF));
    year = static_cast<std::uint16_t>(year < 1970 ? year + 100 : year);
    return {year,
            FromBcd((date >> 16) & 0xFF),
            FromBcd((date >> 8) & 0xFF),
            FromBcd((time >> 16) & 0xFF),
            FromBcd((time >> 8) & 0xFF),
            FromBcd(time & 0xFF),
            0};
}

std::string FileRefText(const HostFileRef& ref) {
    return FieldText(ref.text, sizeof ref.text);
}

// Highest byte first, so 0x41424344 gives "ABCD". Unprintable bytes become '?', which keeps the
// text at four characters.
std::string FourCc(std::uint32_t code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = static_cast<char>((code >> shift) & 0xFF);
        text.push_back(std::isprint(static_cast<unsigned char>(c)) ? c : '?');
    }
    return text;
}

// Gives 0 when fewer than four bytes are left at the offset; ReadTagList relies on this to find no
// entries in an empty block.
std::uint32_t ReadBe32(std::span<const std::uint8_t> bytes, std::size_t at) {
    if (at + 4 > bytes.size()) {
        return 0;
    }
    return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
           (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
}

// The view points into the block and owns nothing, so it must not be used once the block is gone.
std::span<const std::uint8_t> TaskBlock::Bytes() const {
    if (block_ == nullptr) {
        return {};
    }
    return {static_cast<const std::uint8_t*>(block_), tesselo::platform::TaskMemSize(block_)};
}

// Takes the handle over: the contents are copied out and the block is freed even when it can't be
// locked, so the caller must not use the handle again.
std::vector<std::uint8_t> TakeGlobalBlock(LONG_PTR handle) {
    auto block = reinterpret_cast<HGLOBAL>(handle);
    std::vector<std::uint8_t> bytes;
    if (block == nullptr) {
        return bytes;
    }
    const auto* data = static_cast<const std::uint8_t*>(GlobalLock(block));
    if (data != nullptr) {
        bytes.assign(data, data + GlobalSize(block));
        GlobalUnlock(block);
    }
    GlobalFree(block);
    return bytes;
}

LONG ListRefs(Control& control, DISPID member, const HostFileRef* folder,
              std::vector<std::string>* texts) {
    LONG count = 0;
    LONG_PTR list = 0;
    std::vector<VARIANT> args;
    // Only this member takes a folder, and it comes before the two output addresses.
    if (member == dispid::kGetFileList) {
        args.push_back(AddressArg(folder));
    }
    args.push_back(AddressArg(&count));
    args.push_back(AddressArg(&list));
    LONG status = control.CallStatus(member, std::move(args));
    // Wrapped before the status is looked at, so that a list handed back along with an error is
    // held too.
    TaskBlock block(list);
    if (status != kOk) {
        return status;
    }
    std::span<const std::uint8_t> bytes = block.Bytes();
    // The reported count is limited to the whole 68-byte entries in the block, and a negative one
    // counts as 0: a count of 10 with 204 bytes reads 3. The loop steps by the structure's size,
    // which has to stay equal to 68.
    std::size_t usable = std::min<std::size_t>(count < 0 ? 0 : count, bytes.size() / 68);
    for (std::size_t i = 0; i < usable; ++i) {
        HostFileRef ref;
        std::memcpy(&ref, bytes.data() + i * sizeof ref, sizeof ref);
        texts->push_back(FileRefText(ref));
    }
    return kOk;
}

namespace {

// Any kind other than text or bytes is handled as a 4-byte number.
std::size_t ValueSize(std::uint32_t kind) {
    return kind == kKindText ? 32 : kind == kKindBytes ? 16 : 4;
}

}  // namespace

std::optional<FeatureValueText> ReadFeatureValue(std::span<const std::uint8_t> record) {
    // Makes sure of the head and the smallest value, so that the kind can be read; the second
    // check then uses the size that kind needs.
    if (record.size() < sizeof(FeatureValueHead) + 4) {
        return std::nullopt;
    }
    FeatureValueHead head;
    std::memcpy(&head, record.data(), sizeof head);
    std::size_t size = ValueSize(head.kind);
    if (record.size() < sizeof head + size) {
        return std::nullopt;
    }
    FeatureValueText value{head.code, head.kind, {}};
    value.value.assign(record.begin() + sizeof head, record.begin() + sizeof head + size);
    return value;
}

std::vector<FeatureValueText> ReadTagList(std::span<const std::uint8_t> bytes) {
    constexpr std::size_t kEntrySize = 40;
    // A big-endian count comes first, then 40-byte entries with the code at 0, the kind at 4 and
    // the value at 8. The count is limited to the entries that fit: 5 announced in 84 bytes gives
    // (84 - 4) / 40 = 2.
    std::size_t count = std::min<std::size_t>(
        ReadBe32(bytes, 0), bytes.size() < 4 ? 0 : (bytes.size() - 4) / kEntrySize);
    std::vector<FeatureValueText> tags;
    for (std::size_t i = 0; i < count; ++i) {
        std::span<const std::uint8_t> entry = bytes.subspan(4 + kEntrySize * i, kEntrySize);
        FeatureValueText value{ReadBe32(entry, 0), ReadBe32(entry, 4), {}};
        if (value.kind == kKindText || value.kind == kKindBytes) {
            value.value.assign(entry.begin() + 8,
                               entry.begin() + (value.kind == kKindText ? 40 : 24));
        } else {
            // Stored again in the host's byte order, because FeatureValueJson copies the four
            // bytes straight into an integer.
            std::uint32_t number = ReadBe32(entry, 8);
            value.value.resize(4);
            std::memcpy(value.value.data(), &number, 4);
        }
        tags.push_back(std::move(value));
    }
    return tags;
}

std::optional<std::vector<std::uint8_t>> BuildFeatureValue(std::uint32_t code, std::uint32_t kind,
                                                           const std::string& text) {
    FeatureValueHead head{code, kind};
    std::vector<std::uint8_t> record(sizeof head + ValueSize(kind), 0);
    std::memcpy(record.data(), &head, sizeof head);
    if (kind == kKindText) {
        // At most 31 characters leave a zero at the end of the 32-byte field; shorter values of
        // either kind are padded by the zeros the record starts with.
        if (text.size() > 31) {
            return std::nullopt;
        }
        std::memcpy(record.data() + sizeof head, text.data(), text.size());
    } else if (kind == kKindBytes) {
        auto bytes = ParseHex(text);
        if (!bytes || bytes->size() > 16) {
            return std::nullopt;
        }
        std::copy(bytes->begin(), bytes->end(), record.begin() + sizeof head);
    } else {
        std::optional<std::uint32_t> number = ParseCode(text);
        if (!number) {
            return std::nullopt;
        }
        std::memcpy(record.data() + sizeof head, &*number, 4);
    }
    return record;
}

Json FeatureValueJson(const FeatureValueText& value) {
    Json out{{"code", FourCc(value.code)}, {"kind", value.kind}};
    if (value.kind == kKindText) {
        out["value"] =
            FieldText(reinterpret_cast<const char*>(value.value.data()), value.value.size());
    } else if (value.kind == kKindBytes) {
        out["value"] = Hex(value.value);
    } else {
        // Read as signed, so the stored bits 0xFFFFFFFF come out as -1. The value must hold at
        // least four bytes, as both readers above ensure.
        std::int32_t number = 0;
        std::memcpy(&number, value.value.data(), 4);
        out["value"] = number;
    }
    return out;
}

}  // namespace tesselo::cli
