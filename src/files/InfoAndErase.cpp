// A file's information, from seven of its tags and the size request (command 64), and the
// erasing of a file (command 67) or a folder (82, then 80 when the camera refuses 82).
#include <cstring>

#include "control/TesseloCtrl.h"
#include "files/HostFileInfo.h"
#include "protocol/ByteOrder.h"
#include "protocol/CommandHeader.h"
#include "protocol/ListReply.h"
#include "protocol/StatusCodes.h"
#include "records/CameraDateTime.h"
#include "records/FeatureValue.h"
#include "records/FieldText.h"
#include "records/FileNames.h"
#include "records/FileReference.h"

using namespace tesselo::protocol;
using namespace tesselo::records;
using tesselo::files::HostFileInfo;
using tesselo::protocol::StatedReply;
using tesselo::records::kDriveAndPathSize;
using tesselo::records::NameRule;
using tesselo::records::ParseReference;
using tesselo::records::PutFileName;

namespace {

constexpr WORD kCommandFileEntry = 64;
constexpr WORD kCommandEraseFile = 67;
constexpr WORD kCommandEraseFolder = 82;
constexpr WORD kCommandEraseFolderAgain = 80;

constexpr DWORD kSizeRequestSize = 68;
constexpr DWORD kSelectorOneFile = 0;
constexpr size_t kSizeRequestNameOffset = 16;
constexpr size_t kSizeReplySizeOffset = 68;  // the size field of the reply's first entry
constexpr DWORD kEraseFileRequestSize = 64;
constexpr DWORD kEraseFolderRequestSize = 48;
constexpr DWORD kHeaderOnlyReply = 12;

constexpr DWORD kTagCodec = 0x696D636E;   // 'imcn'
constexpr DWORD kTagWidth = 0x696D7764;   // 'imwd'
constexpr DWORD kTagHeight = 0x696D6874;  // 'imht'
constexpr DWORD kTagPlanes = 0x696D706E;  // 'impn'
constexpr DWORD kTagDate = 0x64617465;    // 'date'
constexpr DWORD kTagTime = 0x74696D65;    // 'time'
constexpr DWORD kTagSound = 0x73647373;   // 'sdss'

constexpr DWORD kInfoSignature = 0x02000000;
constexpr DWORD kDepthColour = 24;
constexpr DWORD kDepthOther = 8;
constexpr DWORD kPlanesColour = 1;

// The tag's 32-bit value as GetFileTag hands it over; the record is released at once.
LONG ReadTag(CTesseloCtrl& control, LONG* file, DWORD tag, DWORD* value) {
    LONG_PTR address = 0;
    LONG status = control.GetFileTag(file, static_cast<LONG>(tag), &address);
    if (status < 0) {
        return status;
    }
    auto* record = reinterpret_cast<FeatureValue*>(address);
    std::memcpy(value, reinterpret_cast<const BYTE*>(record) + offsetof(FeatureValue, value),
                sizeof *value);
    CoTaskMemFree(record);
    return kStatusOk;
}

BYTE ByteOf(DWORD value, int shift) {
    return static_cast<BYTE>(value >> shift);
}

void StoreCodec(DWORD value, HostFileInfo* info) {
    info->codec = value;
    for (int i = 0; i < 4 && ByteOf(value, 24 - 8 * i) != 0; ++i) {
        info->codecText[i] = static_cast<char>(ByteOf(value, 24 - 8 * i));
    }
}

// The date and the time go into both copies the record holds as each arrives, so a failing
// later read leaves the two copies alike.
void StoreDate(DWORD value, HostFileInfo* info) {
    for (CameraDateTime* copy : {&info->created, &info->modified}) {
        copy->year = YearFromBcd(ByteOf(value, 0));
        copy->month = BcdToBinary(ByteOf(value, 16));
        copy->day = BcdToBinary(ByteOf(value, 8));
    }
}

void StoreTime(DWORD value, HostFileInfo* info) {
    for (CameraDateTime* copy : {&info->created, &info->modified}) {
        copy->hour = BcdToBinary(ByteOf(value, 16));
        copy->minute = BcdToBinary(ByteOf(value, 8));
        copy->second = BcdToBinary(ByteOf(value, 0));
    }
}

// The tags the record is filled from, in the order they are read; the first that fails ends
// the method with its status.
struct InfoTag {
    DWORD tag;
    void (*store)(DWORD value, HostFileInfo* info);
};
constexpr InfoTag kInfoTags[] = {
    {kTagCodec, StoreCodec},
    {kTagWidth, [](DWORD value, HostFileInfo* info) { info->width = value; }},
    {kTagHeight, [](DWORD value, HostFileInfo* info) { info->height = value; }},
    {kTagPlanes, [](DWORD value,
                    HostFileInfo* info) { info->depth = value == 1 ? kDepthColour : kDepthOther; }},
    {kTagDate, StoreDate},
    {kTagTime, StoreTime},
};

void StartingValues(const HostFileRef& reference, HostFileInfo* info) {
    std::memset(info, 0, sizeof *info);
    info->signature = kInfoSignature;
    info->size = -1;
    info->depth = kDepthColour;
    info->planes = kPlanesColour;
    CopyToField(info->text, sizeof info->text - 1,
                FieldText(reference.text, sizeof reference.text));
}

}  // namespace

SCODE CTesseloCtrl::GetFileInfo(LONG* file, LONG* pFileInfo) {
    if (file == nullptr || pFileInfo == nullptr) {
        return kStatusInvalidArgument;
    }
    if (LONG status = ConnectOnDemand(); status < 0) {
        return status;
    }
    // The record is the host's and is filled as the tags arrive: a failing read leaves the
    // fields written before it.
    auto* info = reinterpret_cast<HostFileInfo*>(pFileInfo);
    StartingValues(*reinterpret_cast<const HostFileRef*>(file), info);

    DWORD value = 0;
    for (const InfoTag& step : kInfoTags) {
        if (LONG status = ReadTag(*this, file, step.tag, &value); status < 0) {
            return status;
        }
        step.store(value, info);
    }
    // A file without sound has no 'sdss' tag: its failure is no failure of the method.
    if (ReadTag(*this, file, kTagSound, &value) == kStatusOk) {
        info->hasSound = value != 0 ? 1 : 0;
    }

    CameraFileName name;
    if (ParseReference(file, NameRule::File, &name) != kStatusOk) {
        return kStatusInvalidArgument;
    }
    BYTE request[kSizeRequestSize + kCommandSpareBytes] = {};
    BuildCommandHeader(request, kSizeRequestSize, kCommandFileEntry);
    WriteBE32(request, kCommandHeaderSize, kSelectorOneFile);
    PutFileName(request, kSizeRequestNameOffset, name);
    // A link failure on the 'sdss' read has disconnected the control: connect again first.
    if (LONG status = ConnectOnDemand(); status < 0) {
        return status;
    }
    if (LONG status = RunCommand(kCommandFileEntry, request, kSizeRequestSize, 0);
        status != kStatusOk) {
        return status;
    }
    const ReplyView reply = StatedReply(Reply());
    if (reply.Size() <= kCommandHeaderSize) {
        return kStatusOk;
    }
    auto size = reply.BE32(kSizeReplySizeOffset);
    if (!size) {
        return kStatusUnexpectedReply;
    }
    info->size = static_cast<LONG>(*size);
    return kStatusOk;
}

SCODE CTesseloCtrl::EraseFile(LONG* file) {
    if (file == nullptr) {
        return kStatusInvalidArgument;
    }
    if (LONG status = ConnectOnDemand(); status < 0) {
        return status;
    }
    CameraFileName name;
    if (ParseReference(file, NameRule::Any, &name) != kStatusOk) {
        return kStatusInvalidArgument;
    }
    if (name.name[0] != 0) {
        BYTE request[kEraseFileRequestSize + kCommandSpareBytes] = {};
        BuildCommandHeader(request, kEraseFileRequestSize, kCommandEraseFile);
        PutFileName(request, kCommandHeaderSize, name);
        return RunCommand(kCommandEraseFile, request, kEraseFileRequestSize, kHeaderOnlyReply);
    }
    if (name.path[0] == 0) {
        return kStatusInvalidArgument;  // a drive's root is not erased
    }
    BYTE request[kEraseFolderRequestSize + kCommandSpareBytes] = {};
    BuildCommandHeader(request, kEraseFolderRequestSize, kCommandEraseFolder);
    PutFileName(request, kCommandHeaderSize, name, kDriveAndPathSize);
    if (LONG status =
            RunTransaction(kCommandEraseFolder, request, kEraseFolderRequestSize, kHeaderOnlyReply);
        status != kStatusOk || ReplyResultValue() == 0) {
        return status;
    }
    // The camera refused the first folder erase; the second decides, and the first's result
    // is not reported.
    BuildCommandHeader(request, kEraseFolderRequestSize, kCommandEraseFolderAgain);
    return RunCommand(kCommandEraseFolderAgain, request, kEraseFolderRequestSize, kHeaderOnlyReply);
}
