// The file store members against replies from the fuzz input, with the host's references,
// records, lists, data blocks, sizes and proxy answers from it too.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "ComponentCall.h"
#include "FuzzTargets.h"
#include "records/FileNames.h"

namespace tesselo::fuzz {

namespace {

constexpr size_t kReference = sizeof(records::HostFileRef);
constexpr size_t kFileInfo = 164;
constexpr size_t kBitmapHeader = 40;

// Packs a four-letter literal with its first character in the highest byte, so "file" becomes
// 0x66696C65. The parameter is an array of five, four letters and the NUL, so a literal of another
// length does not compile.
LONG Code(const char (&text)[5]) {
    return static_cast<LONG>((static_cast<DWORD>(text[0]) << 24) | (text[1] << 16) |
                             (text[2] << 8) | text[3]);
}

// One of the listed codes, or any.
template <size_t N>
LONG CodeOf(FuzzInput& input, const LONG (&codes)[N]) {
    // The byte is an index only below N: with seven codes, 0 to 6 pick one and the other 249
    // values take four more bytes as the code itself. An exhausted input reads as 0 and picks the
    // first code.
    const BYTE choice = input.Byte();
    return choice < N ? codes[choice] : static_cast<LONG>(input.Word32());
}

// A list the host must free: its count and address agree, and it holds its records.
void CheckList(LONG count, LONG_PTR list) {
    // An empty list must come with address 0 and a filled one with an address, so a count of 0
    // with a block fails just as a count of 3 without one does.
    if (count < 0 || (count == 0) != (list == 0)) {
        std::abort();
    }
    CheckAndFreeTaskBlock(list, static_cast<size_t>(count) * kReference);
}

// The bitmap size a 'thum' block states in its header.
std::optional<size_t> BitmapSize(LONG_PTR handle) {
    auto block = reinterpret_cast<HGLOBAL>(handle);
    // A block too short for the header gives 40, a size it cannot have, so the caller's checks
    // abort instead of the header being read past the block's end.
    if (GlobalSize(block) < kBitmapHeader) {
        return kBitmapHeader;
    }
    LONG width = 0;
    LONG height = 0;
    const auto* bytes = static_cast<const BYTE*>(GlobalLock(block));
    std::memcpy(&width, bytes + 4, sizeof width);
    std::memcpy(&height, bytes + 8, sizeof height);
    GlobalUnlock(block);
    // Rows are three bytes a pixel, rounded up to a multiple of four: width 5 gives 15 bytes,
    // stored as 16, and with height 2 the block is 40 + 32 = 72. A height below zero counts as no
    // rows.
    const size_t stride = (3 * static_cast<size_t>(width) + 3) / 4 * 4;
    return kBitmapHeader + stride * static_cast<size_t>(std::max<LONG>(height, 0));
}

void GetData(FuzzInput& input, CTesseloCtrl& c, HostRecords& h) {
    static const LONG kTypes[] = {Code("file"), Code("bkst"), Code("thum"), Code("snal"),
                                  Code("audo"), Code("rthm"), Code("rscn")};
    const LONG type = CodeOf(input, kTypes);
    LONG* file = h.Record(input.Record(kReference));
    LONG_PTR* data = h.Handed();
    LONG* size = input.Bool() ? nullptr : h.Record(input.Record(4));
    if (c.GetData(type, file, static_cast<LONG>(input.Word32()), data, size) != 0) {
        if (*data != 0) {
            std::abort();  // nothing is handed over on a failure
        }
        return;
    }
    // A converted block is the proxy's, of its own size; the others are as long as stated.
    std::optional<size_t> stated;
    // For 'thum' the size comes from the block's own header, so it is checked even when the host
    // passed no size. For 'bkst' and 'snal' nothing is stated, and the block is only read through,
    // checked for locks and freed.
    if (type == Code("thum")) {
        stated = BitmapSize(*data);
    } else if (type != Code("bkst") && type != Code("snal") && size != nullptr) {
        stated = static_cast<size_t>(static_cast<DWORD>(*size));
    }
    if (size != nullptr && stated && static_cast<size_t>(static_cast<DWORD>(*size)) != *stated) {
        std::abort();
    }
    CheckAndFreeGlobalBlock(*data, stated);
}

void SetData(FuzzInput& input, CTesseloCtrl& c, HostRecords& h) {
    static const LONG kTypes[] = {Code("file"), Code("bkst")};
    const LONG type = CodeOf(input, kTypes);
    LONG* file = h.Record(input.Record(kReference));
    const std::vector<std::uint8_t> contents = input.Record(input.Word16());
    HGLOBAL block = GlobalAlloc(GHND, contents.size());
    if (block != nullptr && !contents.empty()) {
        std::memcpy(GlobalLock(block), contents.data(), contents.size());
        GlobalUnlock(block);
    }
    // Any size at all: the block is the bound, whatever the host states.
    const auto stated = static_cast<LONG>(input.Word32());
    c.SetData(type, file, 0, reinterpret_cast<LONG*>(block), stated);
    if (block != nullptr) {
        const auto* bytes = static_cast<const BYTE*>(GlobalLock(block));
        // The unlock comes last because the comparison reads through this lock. It returns FALSE
        // once no lock remains, so a nonzero result means the call left one of its own.
        if (bytes == nullptr || GlobalSize(block) != contents.size() ||
            (!contents.empty() && std::memcmp(bytes, contents.data(), contents.size()) != 0) ||
            GlobalUnlock(block) != FALSE) {
            std::abort();  // the host's block stays as the host made it
        }
        GlobalFree(block);
    }
}

void CreateGroup(FuzzInput& input, CTesseloCtrl& c, HostRecords& h) {
    LONG* group = h.Record(input.Record(kReference));
    // A signed byte, so counts run from -128 to 127. A negative one gets a record of no bytes, and
    // a positive one may still come with a null list.
    const auto count = static_cast<signed char>(input.Byte());
    LONG* members = nullptr;
    if (input.Bool()) {
        members = h.Record(input.Record(static_cast<size_t>(std::max<int>(count, 0)) * kReference));
    }
    c.CreateGroup(group, count, members);
}

void Call(BYTE member, FuzzInput& input, CTesseloCtrl& c, HostRecords& h) {
    // Only the remainder counts, so bytes 3 and 13 both reach EraseFile.
    switch (member % 10) {
        case 0: {
            LONG* folder = input.Bool() ? nullptr : h.Record(input.Record(kReference));
            LONG* count = h.Record(input.Record(4));
            LONG_PTR* list = h.Handed();
            if (c.GetFileList(folder, count, list) == 0) {
                CheckList(*count, *list);
            }
            break;
        }
        case 1: {
            LONG* count = h.Record(input.Record(4));
            LONG_PTR* list = h.Handed();
            if (c.GetNewFileList(count, list) == 0) {
                CheckList(*count, *list);
            }
            break;
        }
        case 2: {
            LONG* file = h.Record(input.Record(kReference));
            c.GetFileInfo(file, h.Record(input.Record(kFileInfo)));
            break;
        }
        case 3:
            c.EraseFile(h.Record(input.Record(kReference)));
            break;
        case 4:
            GetData(input, c, h);
            break;
        case 5:
            SetData(input, c, h);
            break;
        case 6:
            c.CreateDirectory(h.Record(input.Record(kReference)));
            break;
        case 7:
            CreateGroup(input, c, h);
            break;
        case 8: {
            static const LONG kTags[] = {-1,           Code("imwd"), Code("imcn"),
                                         Code("date"), Code("sdss"), 0};
            const LONG tag = CodeOf(input, kTags);
            LONG* file = h.Record(input.Record(kReference));
            LONG_PTR* block = h.Handed();
            if (c.GetFileTag(file, tag, block) == 0) {
                // All tags: at least the word that starts them.
                CheckAndFreeTaskBlock(*block, tag == -1 ? 4 : FeatureValueNeeds(*block));
            }
            break;
        }
        case 9: {
            static const LONG kTags[] = {Code("sdss"), Code("imwd"), Code("ownr")};
            LONG* file = h.Record(input.Record(kReference));
            const auto type = static_cast<LONG>(input.Word32());
            // The tag code is drawn before FeatureRecord starts reading, so the input holds the
            // file, the type, the code and then the record.
            c.SetFileTag(file, type, h.Record(FeatureRecord(input, CodeOf(input, kTags))));
            break;
        }
    }
}

}  // namespace

int FilesTarget(const std::uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    // Read before anything else, so the first byte of an input picks the member under test.
    const BYTE member = input.Byte();
    // Lives outside the lambda, so the address given to Initialize stays valid until
    // RunComponentCall has returned.
    FuzzProxy proxy(input);
    RunComponentCall(input, [&](CTesseloCtrl& c, HostRecords& h) {
        if (input.Bool()) {
            // The cast to the interface comes first: reinterpret_cast does not adjust an address,
            // so it must start from the IQRVControlProxy part.
            c.Initialize(reinterpret_cast<LONG*>(static_cast<IQRVControlProxy*>(&proxy)));
        }
        Call(member, input, c, h);
    });
    return 0;
}

}  // namespace tesselo::fuzz

TESSELO_FUZZ_TARGET(FilesTarget)
