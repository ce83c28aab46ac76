#pragma once

#include "camera/CameraFile.h"
#include "camera/CameraFileName.h"
#include "camera/ResultWord.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lumeno {

// The camera's drives, folders and files, in the order they came into being
// (listings answer in that order). A drive's root always exists; every other
// folder is created explicitly, and a file lives only in an existing folder.
class FileStore {
  public:
    // Every listing fits one reply of at most 65,540 bytes, 16 of them before
    // the entries: the store holds as many files as the whole-store listing
    // carries (60 bytes an entry), a folder as many files and folders as its
    // listing carries (48 bytes an entry). Past that the store is full.
    static constexpr std::size_t kMaxReplySize = 65540;
    static constexpr std::size_t kListHeaderSize = 16;
    static constexpr std::size_t kMaxFiles = (kMaxReplySize - kListHeaderSize) / 60;
    static constexpr std::size_t kMaxFolderEntries = (kMaxReplySize - kListHeaderSize) / 48;
    static constexpr std::size_t kMaxFolders = 300;
    static_assert(kMaxFiles == 1092 && kMaxFolderEntries == 1365);

    struct Folder {
        std::int32_t drive = 0;
        std::string path;
    };

    struct Child {
        std::string name;
        bool isFolder = false;
        const CameraFile* file = nullptr;
    };

    // The system drive is left out of the whole-store listings and protected
    // against changes from the host.
    void AddDrive(std::int32_t drive, bool system);
    bool HasDrive(std::int32_t drive) const;
    bool IsSystemDrive(std::int32_t drive) const;

    void SetCapacity(std::uint64_t bytes) { capacity_ = bytes; }
    std::uint64_t Capacity() const { return capacity_; }
    std::uint64_t BytesUsed() const;
    std::uint64_t BytesFree() const;

    bool FolderExists(std::int32_t drive, std::string_view path) const;
    // One new folder whose parent exists.
    ResultWord CreateFolder(std::int32_t drive, const std::string& path);
    // The folder and all folders above it; for loaders, not for the host.
    ResultWord EnsureFolder(std::int32_t drive, const std::string& path);
    // withContents false refuses a folder that holds anything.
    ResultWord EraseFolder(std::int32_t drive, const std::string& path, bool withContents);

    // Adds or replaces the file of the same name.
    ResultWord AddFile(CameraFile file);
    CameraFile* FindFile(const CameraFileName& name);
    const CameraFile* FindFile(const CameraFileName& name) const;
    ResultWord EraseFile(const CameraFileName& name);
    // Whether replacing (or adding) a file of this size would fit.
    bool Fits(const CameraFileName& name, std::uint64_t bytes) const;

    // Files of every drive but the system drive, unless includeSystem.
    std::vector<const CameraFile*> Files(bool includeSystem = false) const;
    std::vector<CameraFile*> MutableFiles();
    // Folders of every drive but the system drive.
    std::vector<Folder> Folders() const;
    // Folders first, then files, each in creation order.
    std::vector<Child> Children(std::int32_t drive, std::string_view path) const;
    std::size_t FileCount() const { return files_.size(); }
    // Files and folders directly in one folder.
    std::size_t EntryCount(std::int32_t drive, std::string_view path) const;

    ResultWord CreateGroup(const std::string& name, std::vector<CameraFileName> members);
    const std::map<std::string, std::vector<CameraFileName>>& Groups() const { return groups_; }

  private:
    struct Drive {
        std::int32_t number = 0;
        bool system = false;
    };

    std::vector<Drive> drives_;
    std::vector<Folder> folders_;
    std::vector<CameraFile> files_;
    // Where each file is in files_: every download piece and tag request finds its file by
    // name, and a store holds a thousand files.
    struct NameHash {
        std::size_t operator()(const CameraFileName& name) const noexcept;
    };
    std::unordered_map<CameraFileName, std::size_t, NameHash> index_;
    // Erases the files `erased` picks; they leave every group they were in. How many went.
    template <typename Pick>
    std::size_t EraseFiles(Pick erased);
    std::map<std::string, std::vector<CameraFileName>> groups_;
    std::uint64_t capacity_ = 16 * 1024 * 1024;
};

}  // namespace lumeno
