// A file's information, from seven of its tags and the size request (command 64), and the
// erasing of a file (command 67) or a folder (82, then 80 when the camera refuses 82).
#include <cstring>

#include "control/TesseloCtrl.h"
#include "files/FileReference.h"
#include "files/HostFileInfo.h"
#include "files/ListReply.h"
#include "protocol/ByteOrder.h"
#include "protocol/CommandHeader.h"
#include "protocol/StatusCodes.h"
#include "records/CameraDateTime.h"
#include "records/FeatureValue.h"
#include "records/FieldText.h"
#include "records/FileNames.h"

using namespace tesselo::protocol;
using namespace tesselo::records;
using tesselo::files::HostFileInfo;
using tesselo::files::kDriveAndPathSize;
using tesselo::files::NameRule;
using tesselo::files::ParseReference;
using tesselo::files::PutFileName;
using tesselo::files::StatedReply;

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
    if (LONG status = ReadTag(*this, file, kTagCodec, &value); status < 0) {
        return status;
    }
    info->codec = value;
    for (int i = 0; i < 4 && ByteOf(value, 24 - 8 * i) != 0; ++i) {
        info->codecText[i] = static_cast<char>(ByteOf(value, 24 - 8 * i));
    }
    if (LONG status = ReadTag(*this, file, kTagWidth, &info->width); status < 0) {
        return status;
    }
    if (LONG status = ReadTag(*this, file, kTagHeight, &info->height); status < 0) {
        return status;
    }
    if (LONG status = ReadTag(*this, file, kTagPlanes, &value); status < 0) {
        return status;
    }
    info->depth = value == 1 ? kDepthColour : kDepthOther;
    if (LONG status = ReadTag(*this, file, kTagDate, &value); status < 0) {
        return status;
    }
    info->created.year = YearFromBcd(ByteOf(value, 0));
    info->created.month = BcdToBinary(ByteOf(value, 16));
    info->created.day = BcdToBinary(ByteOf(value, 8));
    if (LONG status = ReadTag(*this, file, kTagTime, &value); status < 0) {
        return status;
    }
    info->created.hour = BcdToBinary(ByteOf(value, 16));
    info->created.minute = BcdToBinary(ByteOf(value, 8));
    info->created.second = BcdToBinary(ByteOf(value, 0));
    info->modified = info->created;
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
