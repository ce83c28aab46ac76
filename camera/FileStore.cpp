/*
 * Keeps drives, folders and files in plain vectors, with a hash index from file name to position,
 * and answers changes with result words. Files enter through AddFile, which checks folder, name
 * and room in that order, and leave through EraseFiles, which keeps the index and the groups in
 * step. Lookups by name use the index, while listings and counts scan the vectors. File pointers
 * handed out point into the file vector, so adding or erasing a file can invalidate them.
 */
#include "camera/FileStore.h"

#include <algorithm>

namespace lumeno {

namespace {

// A plain prefix test: a folder counts as inside itself, and an empty folder path holds
// everything.
bool IsInside(std::string_view path, std::string_view folder) {
    return path.size() >= folder.size() && path.substr(0, folder.size()) == folder;
}

}  // namespace

void FileStore::AddDrive(std::int32_t drive, bool system) {
    // A number that is already known is ignored, so its first system flag stands.
    if (!HasDrive(drive)) {
        drives_.push_back({drive, system});
    }
}

bool FileStore::HasDrive(std::int32_t drive) const {
    return std::any_of(drives_.begin(), drives_.end(),
                       [&](const Drive& d) { return d.number == drive; });
}

bool FileStore::IsSystemDrive(std::int32_t drive) const {
    return std::any_of(drives_.begin(), drives_.end(),
                       [&](const Drive& d) { return d.number == drive && d.system; });
}

std::uint64_t FileStore::BytesUsed() const {
    // Only file data and audio count against the capacity; thumbnails, screennails and tags do
    // not.
    std::uint64_t used = 0;
    for (const auto& file : files_) {
        used += file.data.size() + file.audio.size();
    }
    return used;
}

std::uint64_t FileStore::BytesFree() const {
    std::uint64_t used = BytesUsed();
    // SetCapacity may go below what is stored, and the unsigned difference would then wrap to a
    // huge number.
    return used >= capacity_ ? 0 : capacity_ - used;
}

bool FileStore::FolderExists(std::int32_t drive, std::string_view path) const {
    if (!HasDrive(drive)) {
        return false;
    }
    // The root has no entry in folders_; the empty path stands for it.
    if (path.empty()) {
        return true;
    }
    return std::any_of(folders_.begin(), folders_.end(),
                       [&](const Folder& f) { return f.drive == drive && f.path == path; });
}

ResultWord FileStore::CreateFolder(std::int32_t drive, const std::string& path) {
    if (!HasDrive(drive)) {
        return ResultWord::kNotFound;
    }
    if (path.empty() || !IsValidFolderPath(path)) {
        return ResultWord::kBadParameter;
    }
    if (FolderExists(drive, path)) {
        return ResultWord::kAlreadyExists;
    }
    if (!FolderExists(drive, ParentPath(path))) {
        return ResultWord::kNotFound;
    }
    if (folders_.size() >= kMaxFolders ||
        EntryCount(drive, ParentPath(path)) >= kMaxFolderEntries) {
        return ResultWord::kStoreFull;
    }
    folders_.push_back({drive, path});
    return ResultWord::kOk;
}

ResultWord FileStore::EnsureFolder(std::int32_t drive, const std::string& path) {
    if (!IsValidFolderPath(path) || !HasDrive(drive)) {
        return ResultWord::kBadParameter;
    }
    if (FolderExists(drive, path)) {
        return ResultWord::kOk;
    }
    // Parents come first because CreateFolder refuses a folder without one; the recursion stops at
    // the first ancestor that exists. If a deeper level then fails, the folders already made stay.
    if (auto parent = EnsureFolder(drive, ParentPath(path)); parent != ResultWord::kOk) {
        return parent;
    }
    return CreateFolder(drive, path);
}

ResultWord FileStore::EraseFolder(std::int32_t drive, const std::string& path, bool withContents) {
    if (path.empty()) {
        return ResultWord::kBadParameter;
    }
    if (!FolderExists(drive, path)) {
        return ResultWord::kNotFound;
    }
    // Leaves out the folder itself, which IsInside counts, so an empty folder can be erased
    // without withContents.
    auto holds = [&](std::string_view other) { return other != path && IsInside(other, path); };
    bool hasFolders = std::any_of(folders_.begin(), folders_.end(), [&](const Folder& f) {
        return f.drive == drive && holds(f.path);
    });
    bool hasFiles = std::any_of(files_.begin(), files_.end(), [&](const CameraFile& f) {
        return f.name.drive == drive && IsInside(f.name.path, path);
    });
    if (!withContents && (hasFolders || hasFiles)) {
        return ResultWord::kNotEmpty;
    }
    // Files in the folder and below it go through EraseFiles so that the index and the groups
    // follow.
    EraseFiles(
        [&](const CameraFile& f) { return f.name.drive == drive && IsInside(f.name.path, path); });
    std::erase_if(folders_,
                  [&](const Folder& f) { return f.drive == drive && IsInside(f.path, path); });
    return ResultWord::kOk;
}

bool FileStore::Fits(const CameraFileName& name, std::uint64_t bytes) const {
    std::uint64_t used = BytesUsed();
    if (const CameraFile* existing = FindFile(name)) {
        // A replacement releases the old file's bytes: with capacity 100, 90 used and an old file
        // of 30, a new one of 40 just fits. The count limits matter only for a new name, as a
        // replacement adds no entry.
        used -= existing->data.size() + existing->audio.size();
    } else if (files_.size() >= kMaxFiles ||
               EntryCount(name.drive, name.path) >= kMaxFolderEntries) {
        return false;
    }
    return used + bytes <= capacity_;
}

ResultWord FileStore::AddFile(CameraFile file) {
    if (!FolderExists(file.name.drive, file.name.path)) {
        return ResultWord::kNotFound;
    }
    if (!IsValidFileName(file.name.name)) {
        return ResultWord::kBadParameter;
    }
    if (!Fits(file.name, file.data.size() + file.audio.size())) {
        return ResultWord::kStoreFull;
    }
    // A replaced file keeps its slot, so its index entry and its place in the listings stay right.
    if (CameraFile* existing = FindFile(file.name)) {
        *existing = std::move(file);
    } else {
        files_.push_back(std::move(file));
        // file has been moved from, so the key is read from the stored element.
        index_.emplace(files_.back().name, files_.size() - 1);
    }
    return ResultWord::kOk;
}

std::size_t FileStore::NameHash::operator()(const CameraFileName& name) const noexcept {
    const std::hash<std::string> text;
    // The factor keeps equal name and path texts from cancelling out in the XOR.
    return text(name.name) ^ (text(name.path) * 31) ^ static_cast<std::size_t>(name.drive);
}

CameraFile* FileStore::FindFile(const CameraFileName& name) {
    auto found = index_.find(name);
    return found == index_.end() ? nullptr : &files_[found->second];
}

const CameraFile* FileStore::FindFile(const CameraFileName& name) const {
    auto found = index_.find(name);
    return found == index_.end() ? nullptr : &files_[found->second];
}

// The predicate runs over the files twice, once to collect names and once to erase, so it must
// give the same answer both times.
template <typename Pick>
std::size_t FileStore::EraseFiles(Pick erased) {
    // Names are copied because the groups are cleaned up after the files themselves are gone.
    std::vector<CameraFileName> names;
    for (const auto& file : files_) {
        if (erased(file)) {
            names.push_back(file.name);
        }
    }
    if (names.empty()) {
        return 0;
    }
    std::erase_if(files_, erased);
    // Erasing moves later files down, so the stored positions may be stale and the index is
    // rebuilt from scratch.
    index_.clear();
    for (std::size_t i = 0; i < files_.size(); ++i) {
        index_.emplace(files_[i].name, i);
    }
    // A group names its members; an erased file leaves every group it was in.
    for (auto& [groupName, members] : groups_) {
        std::erase_if(members, [&](const CameraFileName& member) {
            return std::find(names.begin(), names.end(), member) != names.end();
        });
    }
    return names.size();
}

ResultWord FileStore::EraseFile(const CameraFileName& name) {
    const bool erased = EraseFiles([&](const CameraFile& f) { return f.name == name; }) != 0;
    return erased ? ResultWord::kOk : ResultWord::kNotFound;
}

std::vector<const CameraFile*> FileStore::Files(bool includeSystem) const {
    std::vector<const CameraFile*> result;
    for (const auto& file : files_) {
        if (includeSystem || !IsSystemDrive(file.name.drive)) {
            result.push_back(&file);
        }
    }
    return result;
}

// Callers may change contents through these pointers but not a file's name, since the index is
// keyed by it.
std::vector<CameraFile*> FileStore::MutableFiles() {
    std::vector<CameraFile*> result;
    for (auto& file : files_) {
        result.push_back(&file);
    }
    return result;
}

std::vector<FileStore::Folder> FileStore::Folders() const {
    std::vector<Folder> result;
    for (const auto& folder : folders_) {
        if (!IsSystemDrive(folder.drive)) {
            result.push_back(folder);
        }
    }
    return result;
}

std::vector<FileStore::Child> FileStore::Children(std::int32_t drive, std::string_view path) const {
    std::vector<Child> children;
    for (const auto& folder : folders_) {
        if (folder.drive == drive && ParentPath(folder.path) == path) {
            children.push_back({LastFolderName(folder.path), true, nullptr});
        }
    }
    for (const auto& file : files_) {
        if (file.name.drive == drive && file.name.path == path) {
            children.push_back({file.name.name, false, &file});
        }
    }
    return children;
}

// Must count by the same rule as Children, since it enforces the limit on that listing.
std::size_t FileStore::EntryCount(std::int32_t drive, std::string_view path) const {
    auto folders = std::count_if(folders_.begin(), folders_.end(), [&](const Folder& folder) {
        return folder.drive == drive && ParentPath(folder.path) == path;
    });
    auto files = std::count_if(files_.begin(), files_.end(), [&](const CameraFile& file) {
        return file.name.drive == drive && file.name.path == path;
    });
    return static_cast<std::size_t>(folders + files);
}

ResultWord FileStore::CreateGroup(const std::string& name, std::vector<CameraFileName> members) {
    if (!IsValidFileName(name)) {
        return ResultWord::kBadParameter;
    }
    if (groups_.contains(name)) {
        return ResultWord::kAlreadyExists;
    }
    // All members are checked before anything is stored, so a missing file leaves no partial
    // group. An empty list is accepted.
    for (const auto& member : members) {
        if (FindFile(member) == nullptr) {
            return ResultWord::kNotFound;
        }
    }
    groups_.emplace(name, std::move(members));
    return ResultWord::kOk;
}

}  // namespace lumeno
