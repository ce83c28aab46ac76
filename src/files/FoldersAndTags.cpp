// Folders and file tags: creating a folder (command 69) or a group of files (70), reading
// one or all tags of a file (72) and writing one (73).
#include <cstring>

#include "control/TesseloCtrl.h"
#include "protocol/ByteOrder.h"
#include "protocol/CommandHeader.h"
#include "protocol/CommandWriter.h"
#include "protocol/Commands.h"
#include "protocol/ListReply.h"
#include "protocol/StatusCodes.h"
#include "records/FeatureValue.h"
#include "records/FileNames.h"
#include "records/FileReference.h"
#include "records/TaggedValue.h"
#include "records/TaskMemBlock.h"

using namespace tesselo::protocol;
using namespace tesselo::records;

namespace {

constexpr DWORD kCreateDirectoryRequestSize = 48;

// Create-group request: the group's name (16) at 12, the member count at 28, then one
// CameraFileName per member.
constexpr size_t kGroupNameOffset = 12;
constexpr size_t kGroupCountOffset = 28;
constexpr size_t kGroupMembersOffset = 32;
// The request's length travels as a signed 16-bit quantity: (32767 - 32) / 52 members.
constexpr LONG kMaxGroupMembers = 629;

// Get-tag and set-tag requests: the file at 12, the tag code at 64, a value to set at 68.
constexpr DWORD kTagRequestSize = 68;
constexpr size_t kTagCodeOffset = 64;
constexpr size_t kTagValueOffset = 68;
constexpr LONG kAllTags = -1;
constexpr DWORD kAllTagsCode = 0;
// One-tag reply: 4 bytes not read, then the TaggedValue entry.
constexpr size_t kTagEntryOffset = 16;
// All-tags reply: the tag data the host receives begins after the header.
constexpr size_t kAllTagsDataOffset = 12;
constexpr size_t kAllTagsWordSize = 4;

}  // namespace

SCODE CTesseloCtrl::CreateDirectory(LONG* pFolder) {
    if (pFolder == nullptr) {
        return kStatusInvalidArgument;
    }
    CameraFileName folder;
    if (LONG status = ConnectForFile(pFolder, NameRule::Folder, &folder); status != kStatusOk) {
        return status;
    }
    FixedCommand<kCreateDirectoryRequestSize> request(kCommandCreateDirectory,
                                                      kCreateDirectoryRequestSize);
    PutFileName(request, kCommandHeaderSize, folder, kDriveAndPathSize);
    return RunCommand(request, kHeaderOnlyReply);
}

SCODE CTesseloCtrl::CreateGroup(LONG* pFolder, LONG lNumOfFiles, LONG* pFileList) {
    if (pFolder == nullptr || lNumOfFiles < 0 || lNumOfFiles > kMaxGroupMembers ||
        (lNumOfFiles == 0) != (pFileList == nullptr)) {
        return kStatusInvalidArgument;
    }
    if (LONG status = ConnectOnDemand(); status < 0) {
        return status;
    }
    const auto length = static_cast<DWORD>(kGroupMembersOffset + kCameraFileNameSize * lNumOfFiles);
    TaskMemCommand request(kCommandCreateGroup, length, length);
    if (!request.Allocated()) {
        return kStatusOutOfMemory;
    }
    CameraFileName group;
    if (ParseReference(pFolder, NameRule::File, &group) != kStatusOk) {
        return kStatusInvalidArgument;
    }
    request.Put(kGroupNameOffset, group.name, sizeof group.name);
    request.BE32(kGroupCountOffset, static_cast<DWORD>(lNumOfFiles));
    const auto* members = reinterpret_cast<const HostFileRef*>(pFileList);
    for (LONG i = 0; i < lNumOfFiles; ++i) {
        CameraFileName member;
        if (ParseReference(members + i, NameRule::Any, &member) != kStatusOk) {
            return kStatusInvalidArgument;
        }
        PutFileName(request, kGroupMembersOffset + kCameraFileNameSize * i, member);
    }
    return RunCommand(request, kHeaderOnlyReply);
}

SCODE CTesseloCtrl::GetFileTag(LONG* pFile, LONG lFeatureType, LONG_PTR* pDeviceData) {
    if (pFile == nullptr || pDeviceData == nullptr || lFeatureType == 0) {
        return kStatusInvalidArgument;
    }
    CameraFileName file;
    if (LONG status = ConnectForFile(pFile, NameRule::File, &file); status != kStatusOk) {
        return status;
    }
    FixedCommand<kTagRequestSize> request(kCommandGetTag, kTagRequestSize);
    PutFileName(request, kCommandHeaderSize, file);
    const bool allTags = lFeatureType == kAllTags;
    request.BE32(kTagCodeOffset, allTags ? kAllTagsCode : static_cast<DWORD>(lFeatureType));
    if (LONG status = RunCommand(request, 0); status != kStatusOk) {
        return status;
    }

    const ReplyView reply = Reply();
    if (!allTags) {
        auto entry = ReadTaggedValue(reply, kTagEntryOffset);
        if (!entry) {
            return kStatusUnexpectedReply;
        }
        FeatureValue* value = BuildFeatureValue(entry->tag, entry->kind, entry->value);
        *pDeviceData = reinterpret_cast<LONG_PTR>(value);
        return value != nullptr ? kStatusOk : kStatusOutOfMemory;
    }
    // The tag data run from offset 12 to the end of the reply; the host reads them from the
    // word at their start, so a reply without that word has nothing to hand over.
    const size_t extent = reply.Remaining(kAllTagsDataOffset);
    if (extent < kAllTagsWordSize) {
        return kStatusUnexpectedReply;
    }
    TaskMemBlock tags(extent);
    if (tags.Bytes() == nullptr) {
        *pDeviceData = 0;
        return kStatusOutOfMemory;
    }
    reply.CopyOut(kAllTagsDataOffset, tags.Bytes(), extent);
    *pDeviceData = reinterpret_cast<LONG_PTR>(tags.Release());
    return kStatusOk;
}

SCODE CTesseloCtrl::SetFileTag(LONG* pFile, LONG lFeatureType, LONG* pDeviceData) {
    if (pFile == nullptr || lFeatureType == 0 || pDeviceData == nullptr) {
        return kStatusInvalidArgument;
    }
    // The host's record is only as long as its kind needs: read the kind before the value.
    const auto& record = *reinterpret_cast<const FeatureValue*>(pDeviceData);
    const DWORD length = kTagRequestSize + static_cast<DWORD>(ValueSizeOfKind(record.kind));
    CameraFileName file;
    if (LONG status = ConnectForFile(pFile, NameRule::File, &file); status != kStatusOk) {
        return status;
    }
    FixedCommand<kTagRequestSize + ValueSizeOfKind(kKindText)> request(kCommandSetTag, length);
    PutFileName(request, kCommandHeaderSize, file);
    request.BE32(kTagCodeOffset, static_cast<DWORD>(record.code));
    if (BYTE* value = request.Room(kTagValueOffset, length - kTagValueOffset)) {
        WriteWireValue(record, value);
    }
    return RunCommand(request, kHeaderOnlyReply);
}
