// The camera's system files, its applications and the names its scripts carry. Files on the
// wire are named by their 16-byte name alone; drive and folder stay with the host.
#include <cstring>

#include "control/TesseloCtrl.h"
#include "protocol/ByteOrder.h"
#include "protocol/CommandHeader.h"
#include "protocol/CommandWriter.h"
#include "protocol/Commands.h"
#include "protocol/ListReply.h"
#include "protocol/StatusCodes.h"
#include "records/FieldText.h"
#include "records/FileNames.h"
#include "records/FileReference.h"
#include "records/TaskMemBlock.h"

using namespace tesselo::protocol;
using tesselo::records::CameraFileName;
using tesselo::records::HostFileRef;
using tesselo::records::NameRule;
using tesselo::records::ParseReference;
using tesselo::records::TaskMemBlock;

namespace {

constexpr SHORT kSystemDrive = 2;
constexpr char kSystemFolder[] = "SYSTEM/";
// System file list reply: the count at 12, then one 16-byte name per file from 16.
constexpr size_t kSystemNameSize = 16;

constexpr DWORD kRunAppRequestSize = 28;
constexpr size_t kRunAppNameOffset = 12;
constexpr DWORD kScriptRequestSize = 32;
constexpr size_t kScriptSelectorOffset = 12;
constexpr DWORD kScriptSelector = 1;
constexpr size_t kScriptNameOffset = 16;
constexpr DWORD kScriptReplySize = 56;
constexpr size_t kScriptReplyNameOffset = 16;
constexpr size_t kScriptNameSize = 32;

}  // namespace

SCODE CTesseloCtrl::GetSystemFileList(LONG* lpNumOfFiles, LONG_PTR* pFileList) {
    if (lpNumOfFiles == nullptr || pFileList == nullptr) {
        return kStatusInvalidArgument;
    }
    if (LONG status = ConnectOnDemand(); status < 0) {
        return status;
    }
    *lpNumOfFiles = 0;
    *pFileList = 0;
    if (LONG status = RunCommand(kCommandSystemFiles, 0); status != kStatusOk) {
        return status;
    }
    const ReplyView reply = Reply();
    // A count that is missing or negative is an empty list; one past the stated reply is cut
    // to the names that lie within it whole.
    const size_t files = ListCount(reply, kSystemNameSize);
    *lpNumOfFiles = static_cast<LONG>(files);
    if (files == 0) {
        return kStatusOk;
    }
    TaskMemBlock block(files * sizeof(HostFileRef));
    auto* list = block.As<HostFileRef>();
    if (list == nullptr) {
        return kStatusOutOfMemory;
    }
    for (size_t i = 0; i < files; ++i) {
        const auto* field = reinterpret_cast<const char*>(ListEntry(reply, kSystemNameSize, i));
        // A name that fills its field without a NUL is taken as its 16 bytes.
        tesselo::records::FormatHostText(kSystemDrive, kSystemFolder,
                                         tesselo::records::FieldText(field, kSystemNameSize),
                                         &list[i]);
    }
    *pFileList = reinterpret_cast<LONG_PTR>(block.Release());
    return kStatusOk;
}

SCODE CTesseloCtrl::RunApp(LONG* pFile, LONG* /*pParam*/) {
    if (pFile == nullptr) {
        return kStatusInvalidArgument;
    }
    CameraFileName name;
    if (LONG status = ConnectForFile(pFile, NameRule::File, &name); status != kStatusOk) {
        return status;
    }
    FixedCommand<kRunAppRequestSize> request(kCommandRunApp, kRunAppRequestSize);
    request.Put(kRunAppNameOffset, name.name, sizeof name.name);
    return RunCommand(request, kHeaderOnlyReply);
}

SCODE CTesseloCtrl::GetScriptName(LONG* pFile, LONG* pName) {
    if (pFile == nullptr || pName == nullptr) {
        return kStatusInvalidArgument;
    }
    CameraFileName name;
    if (LONG status = ConnectForFile(pFile, NameRule::File, &name); status != kStatusOk) {
        return status;
    }
    FixedCommand<kScriptRequestSize> request(kCommandScriptName, kScriptRequestSize);
    request.BE32(kScriptSelectorOffset, kScriptSelector);
    request.Put(kScriptNameOffset, name.name, sizeof name.name);
    if (LONG status = RunCommand(request, kScriptReplySize); status != kStatusOk) {
        return status;
    }
    const ReplyView reply = Reply();
    if (!reply.Holds(kScriptReplyNameOffset, kScriptNameSize)) {
        return kStatusUnexpectedReply;
    }
    auto* scriptName = reinterpret_cast<char*>(pName);
    tesselo::records::CopyToField(
        scriptName, kScriptNameSize,
        tesselo::records::FieldText(
            reinterpret_cast<const char*>(reply.Data() + kScriptReplyNameOffset), kScriptNameSize));
    // At most 31 characters reach the host, always followed by a NUL.
    scriptName[kScriptNameSize - 1] = 0;
    return kStatusOk;
}
