// The file store: listings, downloads, uploads, erase, folders, groups, tags.
#include "camera/VirtualCamera.h"

#include "camera/ByteOrder.h"
#include "camera/ImageFileBuilder.h"
#include "camera/SampleStore.h"

#include <algorithm>

namespace lumeno {

namespace {

// Turns host requests into calls on store_ and packs what it returns into replies. NameAt and
// FolderAt decode the names; a handler tests the length before the decoded name, so a short
// request and a malformed name get different results. An upload spans several requests: SetData
// gathers pieces in upload_, hands the complete file to the store and remembers it in lastUpload_,
// and the erase handlers drop a pending upload they affect. Uploads, erasures, new folders and tag
// changes are refused on a system drive.
constexpr std::uint32_t kSelectOneFile = 0;
constexpr std::uint32_t kSelectAllFiles = 1;
constexpr std::uint32_t kKindFile = 0;
constexpr std::uint32_t kKindThumbnail = 1;
constexpr std::uint32_t kKindAudio = 2;
constexpr std::uint32_t kKindScreennail = 3;
// The top bit, well clear of the bits FileFlags uses, so one flags field can serve both folders
// and files.
constexpr std::uint32_t kFolderFlag = 0x80000000;
// A host sends pieces of 17,920 bytes; anything up to this is taken.
constexpr std::uint32_t kMaxUploadPiece = 32768;
// The limit applies to adding a tag; SetTag still overwrites an existing one when a file has 64.
constexpr std::size_t kMaxTagsPerFile = 64;

// Flags of a file in the listings: what it carries and whether it is new.
std::uint32_t FileFlags(const CameraFile& file) {
    // Each property has its own bit, so they add up: a new file with a thumbnail and audio but no
    // screennail gives 1 + 4 + 8 = 13.
    return (file.thumbnail.empty() ? 0u : 1u) | (file.screennail.empty() ? 0u : 2u) |
           (file.audio.empty() ? 0u : 4u) | (file.isNew ? 8u : 0u);
}

void AppendFileEntry(ReplyWriter& reply, const CameraFile& file) {
    std::uint8_t wire[CameraFileName::kWireSize];
    file.name.WriteWire(wire, 0);
    reply.Bytes(wire);
    reply.U32(static_cast<std::uint32_t>(file.data.size()));
    reply.U32(FileFlags(file));
}

// Tags the camera derives from the picture; the host may not change them.
bool IsDerivedTag(std::uint32_t tag) {
    return tag == FourCc("imcn") || tag == FourCc("imwd") || tag == FourCc("imht") ||
           tag == FourCc("impn");
}

// An empty result means either that the bytes could not be read or that they form no valid name.
// Callers test request.Ok() first to tell a bad length from a bad parameter.
std::optional<CameraFileName> NameAt(ByteReader& request, std::size_t offset) {
    auto bytes = request.Bytes(offset, CameraFileName::kWireSize);
    return request.Ok() ? CameraFileName::FromWire(bytes) : std::nullopt;
}

// The drive and path of a folder request (drive, 32-byte path), in the form
// the store keeps.
std::optional<FileStore::Folder> FolderAt(ByteReader& request, std::size_t offset) {
    std::int32_t drive = static_cast<std::int32_t>(request.U32(offset));
    bool terminated = false;
    std::string path = request.Text(offset + 4, CameraFileName::kPathField, &terminated);
    // A path that fills its field without a terminator is refused rather than cut short.
    if (!request.Ok() || !terminated) {
        return std::nullopt;
    }
    return FileStore::Folder{drive, path};
}

// A piece of the file's data or audio from `offset`: offset, length, total (and the audio's
// format), then the bytes.
ResultWord ReplyPiece(const CameraFile& file, std::uint32_t kind, std::uint32_t offset,
                      ReplyWriter& reply) {
    // Any kind other than kKindFile selects the audio, so callers must pass only these two kinds;
    // GetData sees to that.
    const auto& source = kind == kKindFile ? file.data : file.audio;
    if (kind == kKindAudio && source.empty()) {
        return ResultWord::kNotFound;
    }
    // This keeps the subtraction below from wrapping. An offset equal to the size is allowed and
    // yields an empty piece: with 10 bytes, offset 10 returns length 0 and offset 11 is refused.
    if (offset > source.size()) {
        return ResultWord::kBadParameter;
    }
    std::size_t length = std::min(VirtualCamera::kPieceSize, source.size() - offset);
    reply.U32(offset);
    reply.U32(static_cast<std::uint32_t>(length));
    // The total goes out with every piece, so the host can tell from any reply how much is left to
    // fetch.
    reply.U32(static_cast<std::uint32_t>(source.size()));
    if (kind == kKindAudio) {
        reply.U32(FourCc("WAVE"));  // the audio's format
    }
    reply.Bytes(std::span<const std::uint8_t>(source).subspan(offset, length));
    return ResultWord::kOk;
}

// The thumbnail or screennail whole, after its kind, size, height, width and format.
ResultWord ReplyImage(const CameraFile& file, std::uint32_t kind, ReplyWriter& reply) {
    // Anything but a thumbnail is treated as a screennail; GetData lets only those two kinds
    // through.
    bool thumbnail = kind == kKindThumbnail;
    const auto& image = thumbnail ? file.thumbnail : file.screennail;
    if (image.empty()) {
        return ResultWord::kNotFound;
    }
    reply.U32(kind);
    reply.U32(0);
    reply.U32(0);
    reply.U32(static_cast<std::uint32_t>(image.size()));
    // A thumbnail always reports 60 by 80, while a screennail reports the dimensions stored with
    // the file.
    reply.U32(thumbnail ? 60 : file.screennailHeight);
    reply.U32(thumbnail ? 80 : file.screennailWidth);
    reply.U32(thumbnail ? FourCc("Y422") : FourCc("bkst"));
    reply.Bytes(image);
    return ResultWord::kOk;
}

}  // namespace

// The request has the same 68 bytes for both selectors. When all files are asked for, the name
// field must be present but its content is ignored.
ResultWord VirtualCamera::FileEntries(ByteReader& request, ReplyWriter& reply) {
    std::uint32_t selector = request.U32(12);
    auto name = NameAt(request, 16);
    if (request.Size() != 68 || !request.Ok()) {
        return ResultWord::kBadLength;
    }
    if (selector == kSelectAllFiles) {
        auto files = store_.Files();
        reply.U32(static_cast<std::uint32_t>(files.size()));
        for (const CameraFile* file : files) {
            AppendFileEntry(reply, *file);
        }
        return ResultWord::kOk;
    }
    if (selector != kSelectOneFile || !name) {
        return ResultWord::kBadParameter;
    }
    const CameraFile* file = store_.FindFile(*name);
    if (file == nullptr) {
        return ResultWord::kNotFound;
    }
    reply.U32(1);
    AppendFileEntry(reply, *file);
    return ResultWord::kOk;
}

ResultWord VirtualCamera::NewFileEntries(ByteReader& request, ReplyWriter& reply) {
    if (request.Size() != ReplyWriter::kHeaderSize) {
        return ResultWord::kBadLength;
    }
    // The count precedes the entries in the reply, so the new files are gathered before anything
    // is written. Files on a system drive are left out and keep their flag.
    std::vector<CameraFile*> fresh;
    for (CameraFile* file : store_.MutableFiles()) {
        if (file->isNew && !store_.IsSystemDrive(file->name.drive)) {
            fresh.push_back(file);
        }
    }
    reply.U32(static_cast<std::uint32_t>(fresh.size()));
    for (CameraFile* file : fresh) {
        // The entry is written before the flag is cleared, so this listing still shows the file as
        // new.
        AppendFileEntry(reply, *file);
        file->isNew = false;  // a file is new until a listing has shown it once
    }
    return ResultWord::kOk;
}

ResultWord VirtualCamera::GetData(ByteReader& request, ReplyWriter& reply) {
    auto name = NameAt(request, 12);
    std::uint32_t kind = request.U32(64);
    std::uint32_t offset = request.U32(68);
    if (request.Size() != 80 || !request.Ok()) {
        return ResultWord::kBadLength;
    }
    if (!name) {
        return ResultWord::kBadParameter;
    }
    const CameraFile* file = store_.FindFile(*name);
    if (file == nullptr) {
        return ResultWord::kNotFound;
    }
    // Only data and audio are sent in pieces; the offset has no effect on a thumbnail or
    // screennail, which goes out whole.
    if (kind == kKindFile || kind == kKindAudio) {
        return ReplyPiece(*file, kind, offset, reply);
    }
    if (kind == kKindThumbnail || kind == kKindScreennail) {
        return ReplyImage(*file, kind, reply);
    }
    return ResultWord::kBadParameter;
}

// Takes one piece of an upload. Pieces must arrive in order with the same name and total: 40,000
// bytes can come as 17,920 at offset 0, 17,920 at offset 17,920 and 4,160 at offset 35,840. The
// piece that reaches the total stores the file.
ResultWord VirtualCamera::SetData(ByteReader& request, ReplyWriter&) {
    auto name = NameAt(request, 12);
    std::uint32_t kind = request.U32(64);
    std::uint32_t offset = request.U32(68);
    std::uint32_t pieceLength = request.U32(72);
    std::uint32_t total = request.U32(76);
    // The length field must agree exactly with the bytes that follow the 80-byte head.
    if (!request.Ok() || pieceLength > kMaxUploadPiece ||
        request.Size() != 80 + std::size_t{pieceLength}) {
        return ResultWord::kBadLength;
    }
    if (!name || kind != kKindFile || !IsValidFileName(name->name)) {
        return ResultWord::kBadParameter;
    }
    if (store_.IsSystemDrive(name->drive)) {
        return ResultWord::kWriteProtected;
    }
    if (!store_.FolderExists(name->drive, name->path)) {
        return ResultWord::kNotFound;
    }
    // Written as a subtraction because offset + pieceLength could wrap in 32 bits; the first test
    // keeps total - offset from going below zero.
    if (offset > total || pieceLength > total - offset) {
        return ResultWord::kUploadMismatch;
    }
    if (offset == 0) {
        // A first piece starts the upload afresh, whatever was pending.
        if (!store_.Fits(*name, total)) {
            return ResultWord::kStoreFull;
        }
        upload_ = Upload{*name, total, {}};
        upload_->data.reserve(total);
    } else if (!upload_ || upload_->name != *name || upload_->total != total ||
               upload_->data.size() != offset) {
        // Once a file is stored, a host may still send an empty piece at the end offset. It
        // matches no pending upload, so it is checked against lastUpload_ and accepted without
        // storing anything. Any other stray piece is a mismatch and leaves a pending upload
        // unchanged.
        bool closingPiece = lastUpload_ && lastUpload_->first == *name &&
                            lastUpload_->second == total && offset == total && pieceLength == 0;
        return closingPiece ? ResultWord::kOk : ResultWord::kUploadMismatch;
    }
    auto piece = request.Bytes(80, pieceLength);
    upload_->data.insert(upload_->data.end(), piece.begin(), piece.end());
    if (upload_->data.size() < upload_->total) {
        return ResultWord::kOk;
    }
    // The gathered bytes are moved, not copied, into the file, so upload_ is of no further use and
    // is reset below.
    CameraFile file =
        ImageFileBuilder::FromBytes(upload_->name, std::move(upload_->data), clock_.Now());
    file.isNew = true;
    // Reset before the store answers, so if AddFile fails the host has to start again at offset 0.
    upload_.reset();
    ResultWord stored = store_.AddFile(std::move(file));
    // Only a stored file is remembered; after a failure, an empty closing piece is refused too.
    if (stored == ResultWord::kOk) {
        lastUpload_ = {*name, total};
    }
    return stored;
}

ResultWord VirtualCamera::EraseFile(ByteReader& request, ReplyWriter&) {
    auto name = NameAt(request, 12);
    if (request.Size() != 64 || !request.Ok()) {
        return ResultWord::kBadLength;
    }
    if (!name || name->name.empty()) {
        return ResultWord::kBadParameter;
    }
    if (store_.IsSystemDrive(name->drive)) {
        return ResultWord::kWriteProtected;
    }
    // Erasing a file that is being uploaded abandons the upload: this is how
    // a host cleans up after a cancelled transfer.
    bool abandoned = upload_ && upload_->name == *name;
    if (abandoned) {
        upload_.reset();
    }
    // Forget the finished upload as well, or a late closing piece would be accepted for a file
    // that has been erased.
    if (lastUpload_ && lastUpload_->first == *name) {
        lastUpload_.reset();
    }
    ResultWord result = store_.EraseFile(*name);
    // An abandoned upload has usually put nothing in the store, so kNotFound counts as success in
    // that case. Other results pass through unchanged.
    return abandoned && result == ResultWord::kNotFound ? ResultWord::kOk : result;
}

// Shared by the two erase requests, which differ only in withContents. An empty path is refused,
// so a drive's root cannot be erased this way.
ResultWord VirtualCamera::EraseFolder(ByteReader& request, bool withContents) {
    auto folder = FolderAt(request, 12);
    if (request.Size() != 48 || !request.Ok()) {
        return ResultWord::kBadLength;
    }
    if (!folder || folder->path.empty()) {
        return ResultWord::kBadParameter;
    }
    if (store_.IsSystemDrive(folder->drive)) {
        return ResultWord::kWriteProtected;
    }
    // An upload headed for this folder or one below it is dropped, because its target may be about
    // to go. The test is a plain prefix match on the path.
    if (upload_ && upload_->name.drive == folder->drive &&
        upload_->name.path.starts_with(folder->path)) {
        upload_.reset();
    }
    return store_.EraseFolder(folder->drive, folder->path, withContents);
}

ResultWord VirtualCamera::EraseFolderEmpty(ByteReader& request, ReplyWriter&) {
    return EraseFolder(request, false);
}

ResultWord VirtualCamera::EraseFolderAll(ByteReader& request, ReplyWriter&) {
    return EraseFolder(request, true);
}

ResultWord VirtualCamera::CreateFolder(ByteReader& request, ReplyWriter&) {
    auto folder = FolderAt(request, 12);
    if (request.Size() != 48 || !request.Ok()) {
        return ResultWord::kBadLength;
    }
    if (!folder) {
        return ResultWord::kBadParameter;
    }
    if (store_.IsSystemDrive(folder->drive)) {
        return ResultWord::kWriteProtected;
    }
    return store_.CreateFolder(folder->drive, folder->path);
}

ResultWord VirtualCamera::CreateGroup(ByteReader& request, ReplyWriter&) {
    bool terminated = false;
    std::string groupName = request.Text(12, CameraFileName::kNameField, &terminated);
    std::uint32_t count = request.U32(28);
    // The product is computed in 64 bits: in 32 bits a count of 82,595,525 names of 52 bytes would
    // wrap to 4 and match a 36-byte request. The exact match also bounds the loop below by the
    // request's real size.
    if (!request.Ok() || request.Size() != 32 + std::uint64_t{count} * CameraFileName::kWireSize) {
        return ResultWord::kBadLength;
    }
    if (!terminated) {
        return ResultWord::kBadParameter;
    }
    std::vector<CameraFileName> members;
    for (std::uint32_t i = 0; i < count; ++i) {
        auto member = NameAt(request, 32 + std::size_t{i} * CameraFileName::kWireSize);
        // One malformed name refuses the whole group, and the store is not called.
        if (!member) {
            return ResultWord::kBadParameter;
        }
        members.push_back(*member);
    }
    return store_.CreateGroup(groupName, std::move(members));
}

ResultWord VirtualCamera::GetTag(ByteReader& request, ReplyWriter& reply) {
    auto name = NameAt(request, 12);
    std::uint32_t tag = request.U32(64);
    if (request.Size() != 68 || !request.Ok()) {
        return ResultWord::kBadLength;
    }
    if (!name) {
        return ResultWord::kBadParameter;
    }
    const CameraFile* file = store_.FindFile(*name);
    if (file == nullptr) {
        return ResultWord::kNotFound;
    }
    std::uint8_t wire[TaggedValue::kWireSize];
    // Tag 0 is reserved for asking for all tags, which is why SetTag refuses it. A file without
    // tags gives a count of 0 and kOk.
    if (tag == 0) {
        // All tags: a count, then the entries at a stride of 40.
        reply.U32(static_cast<std::uint32_t>(file->tags.size()));
        for (const auto& entry : file->tags) {
            entry.WriteEntry(wire, 0);
            reply.Bytes(wire);
        }
        return ResultWord::kOk;
    }
    const TaggedValue* entry = file->FindTag(tag);
    if (entry == nullptr) {
        return ResultWord::kNotFound;
    }
    // A single tag has the same layout as the full list, a count and then entries.
    reply.U32(1);
    entry->WriteEntry(wire, 0);
    reply.Bytes(wire);
    return ResultWord::kOk;
}

ResultWord VirtualCamera::SetTag(ByteReader& request, ReplyWriter&) {
    auto name = NameAt(request, 12);
    std::uint32_t tag = request.U32(64);
    if (!request.Ok()) {
        return ResultWord::kBadLength;
    }
    // No kind on the wire: the value's size tells it (4, 16 or 32 bytes).
    std::size_t valueSize = request.Size() - 68;
    std::uint32_t kind = valueSize == 4    ? TaggedValue::kKindInteger
                         : valueSize == 16 ? TaggedValue::kKindBytes
                         : valueSize == 32 ? TaggedValue::kKindText
                                           : 0;
    // Other sizes leave kind at 0 and are refused, among them a request that ends right after the
    // tag.
    if (kind == 0) {
        return ResultWord::kBadLength;
    }
    if (!name || tag == 0) {
        return ResultWord::kBadParameter;
    }
    CameraFile* file = store_.FindFile(*name);
    if (file == nullptr) {
        return ResultWord::kNotFound;
    }
    if (store_.IsSystemDrive(name->drive)) {
        return ResultWord::kWriteProtected;
    }
    if (IsDerivedTag(tag)) {
        return ResultWord::kReadOnly;
    }
    const TaggedValue* existing = file->FindTag(tag);
    // An existing tag keeps its size: one holding 4 bytes cannot be replaced by a 16-byte value.
    if (existing != nullptr && existing->ValueSize() != valueSize) {
        return ResultWord::kBadParameter;
    }
    if (existing == nullptr && file->tags.size() >= kMaxTagsPerFile) {
        return ResultWord::kStoreFull;
    }
    // An existing tag also keeps its kind; the kind guessed from the size is used only for a new
    // tag.
    file->SetTag(TaggedValue::FromWireValue(tag, existing != nullptr ? existing->Kind() : kind,
                                            request.Bytes(68, valueSize)));
    return ResultWord::kOk;
}

// Lists what lies directly in one folder, files and subfolders together, in entries of 48 bytes.
ResultWord VirtualCamera::FolderEntries(ByteReader& request, ReplyWriter& reply) {
    auto folder = FolderAt(request, 12);
    if (request.Size() != 48 || !request.Ok()) {
        return ResultWord::kBadLength;
    }
    if (!folder) {
        return ResultWord::kBadParameter;
    }
    if (!store_.FolderExists(folder->drive, folder->path)) {
        return ResultWord::kNotFound;
    }
    auto children = store_.Children(folder->drive, folder->path);
    reply.U32(static_cast<std::uint32_t>(children.size()));
    for (const auto& child : children) {
        // name 16 | size 4 | 'date' 4 | 'time' 4 | 16 zero bytes | flags 4
        reply.Text(child.name, 16);
        // These stay 0 for a folder, and the date or time stays 0 for a file without that tag.
        std::uint32_t size = 0, date = 0, time = 0;
        if (child.file != nullptr) {
            size = static_cast<std::uint32_t>(child.file->data.size());
            const TaggedValue* dateTag = child.file->FindTag(FourCc("date"));
            const TaggedValue* timeTag = child.file->FindTag(FourCc("time"));
            date = dateTag != nullptr ? dateTag->IntegerValue() : 0;
            time = timeTag != nullptr ? timeTag->IntegerValue() : 0;
        }
        reply.U32(size);
        reply.U32(date);
        reply.U32(time);
        reply.Zeros(16);
        // A child that is not a folder must have a file, since it is dereferenced here without a
        // test.
        reply.U32(child.isFolder ? kFolderFlag : FileFlags(*child.file));
    }
    return ResultWord::kOk;
}

ResultWord VirtualCamera::AllFolders(ByteReader& request, ReplyWriter& reply) {
    if (request.Size() != ReplyWriter::kHeaderSize) {
        return ResultWord::kBadLength;
    }
    auto folders = store_.Folders();
    reply.U32(static_cast<std::uint32_t>(folders.size()));
    for (const auto& folder : folders) {
        // This listing names folders from the drive's root, without the
        // final slash: "DCIM/100LUMNO/" goes out as "/DCIM/100LUMNO".
        reply.U32(static_cast<std::uint32_t>(folder.drive));
        // The final character is dropped without checking that it is a slash, so paths from the
        // store must end in one. For an empty path the length wraps to the largest value, substr
        // returns an empty string and "/" goes out.
        reply.Text("/" + folder.path.substr(0, folder.path.size() - 1), 32);
    }
    return ResultWord::kOk;
}

}  // namespace lumeno
