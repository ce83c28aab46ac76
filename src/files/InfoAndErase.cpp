// A file's information, from seven of its tags and the size request (command 64), and the
// erasing of a file (command 67) or a folder (82, then 80 when the camera refuses 82).
#include <cstring>

#include "control/TesseloCtrl.h"
#include "files/HostFileInfo.h"
#include "protocol/ByteOrder.h"
#include "protocol/CommandHeader.h"
#include "protocol/CommandWriter.h"
#include "protocol/Commands.h"
#include "protocol/FourCharCode.h"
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

namespace {

constexpr DWORD kSizeRequestSize = 68;
constexpr DWORD kSelectorOneFile = 0;
constexpr size_t kSizeRequestNameOffset = 16;
constexpr size_t kSizeReplySizeOffset = 68;  // the size field of the reply's first entry
constexpr DWORD kEraseFileRequestSize = 64;
constexpr DWORD kEraseFolderRequestSize = 48;

constexpr DWORD kTagCodec = FourCharCode("imcn");
constexpr DWORD kTagWidth = FourCharCode("imwd");
constexpr DWORD kTagHeight = FourCharCode("imht");
constexpr DWORD kTagPlanes = FourCharCode("impn");
constexpr DWORD kTagDate = FourCharCode("date");
constexpr DWORD kTagTime = FourCharCode("time");
constexpr DWORD kTagSound = FourCharCode("sdss");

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
    *value = TakeRecordValue(address);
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
    FixedCommand<kSizeRequestSize> request(kCommandFileEntries, kSizeRequestSize);
    request.BE32(kCommandHeaderSize, kSelectorOneFile);
    PutFileName(request, kSizeRequestNameOffset, name);
    // A link failure on the 'sdss' read has disconnected the control: connect again first.
    if (LONG status = ConnectOnDemand(); status < 0) {
        return status;
    }
    if (LONG status = RunCommand(request, 0); status != kStatusOk) {
        return status;
    }
    const ReplyView reply = Reply();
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
    CameraFileName name;
    if (LONG status = ConnectForFile(file, NameRule::Any, &name); status != kStatusOk) {
        return status;
    }
    if (name.name[0] != 0) {
        FixedCommand<kEraseFileRequestSize> request(kCommandEraseFile, kEraseFileRequestSize);
        PutFileName(request, kCommandHeaderSize, name);
        return RunCommand(request, kHeaderOnlyReply);
    }
    if (name.path[0] == 0) {
        return kStatusInvalidArgument;  // a drive's root is not erased
    }
    FixedCommand<kEraseFolderRequestSize> request(kCommandEraseFolder, kEraseFolderRequestSize);
    PutFileName(request, kCommandHeaderSize, name, kDriveAndPathSize);
    if (LONG status = RunTransaction(request, kHeaderOnlyReply);
        status != kStatusOk || ReplyResultValue() == 0) {
        return status;
    }
    // The camera refused the first folder erase; the second decides, and the first's result
    // is not reported.
    FixedCommand<kEraseFolderRequestSize> again(kCommandEraseFolderAgain, kEraseFolderRequestSize);
    PutFileName(again, kCommandHeaderSize, name, kDriveAndPathSize);
    return RunCommand(again, kHeaderOnlyReply);
}
