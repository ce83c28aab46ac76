// Listing: one folder (command 74), the whole camera (commands 64 and 81) and the files the
// camera reports as new (command 65), each answered with an array of host file references.
#include <cstdint>
#include <cstring>
#include <string_view>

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
using namespace tesselo::records;

namespace {

constexpr DWORD kFolderListRequestSize = 48;
constexpr DWORD kAllFilesRequestSize = 68;
constexpr DWORD kSelectorAllFiles = 1;

// Folder-list entry: name (16), 28 bytes not read, flags at 44.
constexpr size_t kFolderListEntrySize = 48;
constexpr size_t kEntryNameSize = 16;
constexpr size_t kEntryFlagsOffset = 44;
constexpr DWORD kEntryIsFolder = 0x80000000u;
// File entry: CameraFileName (52), size, 4 bytes not read.
constexpr size_t kFileEntrySize = 60;
// Folders-reply entry: drive (4), path (32).
constexpr size_t kFolderEntrySize = 36;
constexpr size_t kFolderPathOffset = 4;
constexpr size_t kFolderPathSize = 32;

constexpr size_t kMaxTopFolders = 100;

// A folder path from the folders reply, adjusted to the host's form: a leading "/" dropped
// (the next 31 bytes of the field kept) and a "/" put at the end if it had none.
struct FolderPath {
    char text[kFolderPathSize + 1];
    size_t length;
    std::string_view View() const { return std::string_view(text, length); }
};

FolderPath AdjustFolderPath(const BYTE* field) {
    FolderPath adjusted{};
    const auto* path = reinterpret_cast<const char*>(field);
    if (path[0] != '/') {
        std::string_view asItStands = FieldText(path, kFolderPathSize);
        std::memcpy(adjusted.text, asItStands.data(), asItStands.size());
        adjusted.length = asItStands.size();
        return adjusted;
    }
    std::string_view rest = FieldText(path + 1, kFolderPathSize - 1);
    std::memcpy(adjusted.text, rest.data(), rest.size());
    adjusted.length = rest.size();
    if (rest.empty() || rest.back() != '/') {
        adjusted.text[adjusted.length++] = '/';
    }
    return adjusted;
}

// The top folders of one whole-camera listing, in the order they were first met. Every file
// and folder of the camera asks for its top folder, so the table finds one through a hash
// index rather than by comparing it with every entry.
class TopFolderTable {
  public:
    TopFolderTable() { std::memset(index_, kEmptySlot, sizeof index_); }
    void Add(LONG drive, const char* path, size_t pathSize) {
        if (count_ == kMaxTopFolders) {
            return;  // a full table leaves further top folders out of the answer
        }
        Entry entry{drive, {}};
        TopFolderOfPath(path, pathSize, entry.topFolder);
        const std::string_view topFolder(entry.topFolder);
        size_t slot = Hash(drive, topFolder) % kIndexSlots;
        for (; index_[slot] != kEmptySlot; slot = (slot + 1) % kIndexSlots) {
            const Entry& held = entries_[index_[slot]];
            if (held.drive == drive && topFolder == held.topFolder) {
                return;
            }
        }
        index_[slot] = static_cast<std::uint8_t>(count_);
        entries_[count_++] = entry;
    }
    size_t Count() const { return count_; }
    void Format(size_t index, HostFileRef* reference) const {
        FormatHostText(static_cast<SHORT>(entries_[index].drive), entries_[index].topFolder, "",
                       reference);
    }

  private:
    struct Entry {
        LONG drive;
        char topFolder[kTopFolderSize];
    };
    // More than twice the entries, so that a probe ends soon at a free slot.
    static constexpr size_t kIndexSlots = 256;
    static constexpr std::uint8_t kEmptySlot = 0xFF;
    static_assert(kMaxTopFolders < kEmptySlot && kIndexSlots > 2 * kMaxTopFolders);

    // FNV-1a over the drive's bytes and the folder's text.
    static size_t Hash(LONG drive, std::string_view topFolder) {
        std::uint32_t hash = 2166136261u;
        auto mix = [&hash](std::uint8_t byte) { hash = (hash ^ byte) * 16777619u; };
        for (int shift = 0; shift < 32; shift += 8) {
            mix(static_cast<std::uint8_t>(static_cast<std::uint32_t>(drive) >> shift));
        }
        for (char c : topFolder) {
            mix(static_cast<std::uint8_t>(c));
        }
        return hash;
    }

    Entry entries_[kMaxTopFolders];
    std::uint8_t index_[kIndexSlots];
    size_t count_ = 0;
};

CameraFileName FileNameOfEntry(const ReplyView& reply, size_t index) {
    CameraFileName name;
    std::memcpy(&name, ListEntry(reply, kFileEntrySize, index), sizeof name);
    return name;
}

// The host records of the first `files` file entries of the reply, in reply order.
LONG FormatFileEntries(const ReplyView& reply, size_t files, TaskMemBlock* records) {
    *records = TaskMemBlock(files * kHostFileRefSize);
    if (records->Bytes() == nullptr) {
        return kStatusOutOfMemory;
    }
    for (size_t i = 0; i < files; ++i) {
        const CameraFileName file = FileNameOfEntry(reply, i);
        FormatHostFileRef(&file, records->As<HostFileRef>() + i);
    }
    return kStatusOk;
}

}  // namespace

SCODE CTesseloCtrl::GetFileList(LONG* pFolder, LONG* pNumOfFileAndDirectories,
                                LONG_PTR* pFileDirList) {
    if (pNumOfFileAndDirectories == nullptr || pFileDirList == nullptr) {
        return kStatusInvalidArgument;
    }
    if (LONG status = ConnectOnDemand(); status < 0) {
        return status;
    }
    *pNumOfFileAndDirectories = 0;
    *pFileDirList = 0;
    return pFolder != nullptr ? ListFolder(pFolder, pNumOfFileAndDirectories, pFileDirList)
                              : ListWholeCamera(pNumOfFileAndDirectories, pFileDirList);
}

LONG CTesseloCtrl::ListFolder(const LONG* pFolder, LONG* count, LONG_PTR* list) {
    CameraFileName folder;
    if (ParseReference(pFolder, NameRule::Any, &folder) != kStatusOk) {
        return kStatusInvalidArgument;
    }
    FixedCommand<kFolderListRequestSize> request(kCommandFolderList, kFolderListRequestSize);
    PutFileName(request, kCommandHeaderSize, folder, tesselo::records::kDriveAndPathSize);
    if (LONG status = RunCommand(request, 0); status != kStatusOk) {
        return status;
    }

    const ReplyView reply = Reply();
    const size_t entries = ListCount(reply, kFolderListEntrySize);
    if (entries == 0) {
        return kStatusOk;
    }
    TaskMemBlock records(entries * kHostFileRefSize);
    if (records.Bytes() == nullptr) {
        return kStatusOutOfMemory;
    }
    const SHORT drive = HostDriveOf(folder);
    const std::string_view path = FieldText(folder.path, sizeof folder.path);
    for (size_t i = 0; i < entries; ++i) {
        const BYTE* entry = ListEntry(reply, kFolderListEntrySize, i);
        std::string_view name = FieldText(reinterpret_cast<const char*>(entry), kEntryNameSize);
        // A folder's "/" goes after its name even when the name fills its 16-byte field.
        char nameWithSlash[kEntryNameSize + 1];
        std::memcpy(nameWithSlash, name.data(), name.size());
        size_t nameLength = name.size();
        if ((ReadBE32(entry, kEntryFlagsOffset) & kEntryIsFolder) != 0) {
            nameWithSlash[nameLength++] = '/';
        }
        FormatHostText(drive, path, std::string_view(nameWithSlash, nameLength),
                       records.As<HostFileRef>() + i);
    }
    *count = static_cast<LONG>(entries);
    *list = reinterpret_cast<LONG_PTR>(records.Release());
    return kStatusOk;
}

LONG CTesseloCtrl::ListWholeCamera(LONG* count, LONG_PTR* list) {
    FixedCommand<kAllFilesRequestSize> request(kCommandFileEntries, kAllFilesRequestSize);
    request.BE32(kCommandHeaderSize, kSelectorAllFiles);
    if (LONG status = RunCommand(request, 0); status != kStatusOk) {
        return status;
    }

    // The files are formatted at once: the folders reply overwrites this one.
    TopFolderTable topFolders;
    const size_t files = ListCount(Reply(), kFileEntrySize);
    TaskMemBlock fileRecords;
    if (files > 0) {
        if (LONG status = FormatFileEntries(Reply(), files, &fileRecords); status != kStatusOk) {
            return status;
        }
    }
    for (size_t i = 0; i < files; ++i) {
        const CameraFileName file = FileNameOfEntry(Reply(), i);
        topFolders.Add(DriveOf(file), file.path, sizeof file.path);
    }

    if (LONG status = RunCommand(kCommandFolders, 0); status != kStatusOk) {
        return status;
    }
    const ReplyView reply = Reply();
    const size_t folders = ListCount(reply, kFolderEntrySize);
    for (size_t i = 0; i < folders; ++i) {
        const BYTE* entry = ListEntry(reply, kFolderEntrySize, i);
        const FolderPath path = AdjustFolderPath(entry + kFolderPathOffset);
        topFolders.Add(static_cast<LONG>(ReadBE32(entry, 0)), path.text, path.length);
    }

    const size_t total = topFolders.Count() + folders + files;
    if (total == 0) {
        return kStatusOk;
    }
    TaskMemBlock records(total * kHostFileRefSize);
    if (records.Bytes() == nullptr) {
        return kStatusOutOfMemory;
    }
    auto* next = records.As<HostFileRef>();
    for (size_t i = 0; i < topFolders.Count(); ++i) {
        topFolders.Format(i, next++);
    }
    for (size_t i = 0; i < folders; ++i) {
        const BYTE* entry = ListEntry(reply, kFolderEntrySize, i);
        FormatHostText(static_cast<SHORT>(ReadBE32(entry, 0)),
                       AdjustFolderPath(entry + kFolderPathOffset).View(), "", next++);
    }
    if (files > 0) {
        std::memcpy(next, fileRecords.Bytes(), files * kHostFileRefSize);
    }
    *count = static_cast<LONG>(total);
    *list = reinterpret_cast<LONG_PTR>(records.Release());
    return kStatusOk;
}

SCODE CTesseloCtrl::GetNewFileList(LONG* pNumberFiles, LONG_PTR* pFileList) {
    if (pNumberFiles == nullptr || pFileList == nullptr) {
        return kStatusInvalidArgument;
    }
    if (LONG status = ConnectOnDemand(); status < 0) {
        return status;
    }
    *pNumberFiles = 0;
    *pFileList = 0;
    if (LONG status = RunCommand(kCommandNewFiles, 0); status != kStatusOk) {
        return status;
    }
    const size_t files = ListCount(Reply(), kFileEntrySize);
    if (files == 0) {
        return kStatusOk;
    }
    TaskMemBlock records;
    if (LONG status = FormatFileEntries(Reply(), files, &records); status != kStatusOk) {
        return status;
    }
    *pNumberFiles = static_cast<LONG>(files);
    *pFileList = reinterpret_cast<LONG_PTR>(records.Release());
    return kStatusOk;
}
