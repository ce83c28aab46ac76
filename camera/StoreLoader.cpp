/*
 * Turns a host folder into a store by walking it recursively. LoadFolder prepares a store with one
 * drive, and FolderWalk fills it, creating each camera folder before the files inside it. Sound
 * files that belong to a picture are held back until the other entries of their folder are done,
 * then attached to that picture. An entry that is refused is noted in the optional skipped list
 * and the walk goes on.
 */
#include "camera/StoreLoader.h"

#include "camera/BoundedFile.h"

#include "camera/CameraDateTime.h"
#include "camera/ImageFileBuilder.h"
#include "camera/JpegCodec.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <sys/stat.h>

namespace lumeno {

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kLastCameraSecond = 3155759999;  // 2069-12-31 23:59:59

// Changes ASCII letters only, so the result does not depend on the locale.
std::string Upper(std::string text) {
    for (auto& c : text) {
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    }
    return text;
}

// Base and extension split at the first dot, and a name without a dot is all base: img1.jpg gives
// IMG1 and JPG.
std::string BaseOf(const std::string& name) {
    return Upper(name.substr(0, name.find('.')));
}

std::string ExtensionOf(const std::string& name) {
    auto dot = name.find('.');
    return dot == std::string::npos ? std::string() : Upper(name.substr(dot + 1));
}

// A failed stat leaves 0, the start of 1970. The clamp keeps host times outside 1970 to 2069 from
// reaching FromSeconds.
CameraDateTime ModificationTime(const fs::path& path) {
    struct stat info {};
    std::int64_t seconds = 0;
    if (::stat(path.c_str(), &info) == 0) {
        seconds = static_cast<std::int64_t>(info.st_mtime);
    }
    return CameraDateTime::FromSeconds(std::clamp<std::int64_t>(seconds, 0, kLastCameraSecond));
}

// The size was looked at when the folder was listed; the file may have grown since.
std::optional<std::vector<std::uint8_t>> ReadWhole(const fs::path& path) {
    return ReadBoundedFile(path.string(), StoreLoader::kMaxFileSize, nullptr);
}

// The order of directory_iterator is unspecified, so sorting makes the load order repeatable. If
// the folder cannot be opened, the error code keeps the iterator from throwing and the list is
// empty.
std::vector<fs::directory_entry> SortedEntries(const fs::path& folder) {
    std::vector<fs::directory_entry> entries;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        entries.push_back(entry);
    }
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.path().filename() < b.path().filename();
    });
    return entries;
}

class FolderWalk {
  public:
    FolderWalk(FileStore& store, std::int32_t drive, std::vector<std::string>* skipped)
        : store_(store), drive_(drive), skipped_(skipped) {}

    // cameraPath is empty at the top and otherwise ends in a slash, so DCIM/ plus 100LUMNO becomes
    // DCIM/100LUMNO/.
    void Load(const fs::path& folder, const std::string& cameraPath) {
        auto entries = SortedEntries(folder);
        std::vector<fs::path> audioNotes;
        for (const auto& entry : entries) {
            std::string name = entry.path().filename().string();
            std::error_code error;
            if (entry.is_directory(error)) {
                std::string path = cameraPath + name + "/";
                if (!IsValidFileName(name) || !IsValidFolderPath(path) ||
                    store_.CreateFolder(drive_, path) != ResultWord::kOk) {
                    // The walk does not descend here, so the folder's whole contents are left out
                    // under this single entry in skipped.
                    Skip(entry.path());
                    continue;
                }
                Load(entry.path(), path);
                continue;
            }
            if (!entry.is_regular_file(error)) {
                continue;
            }
            // If the size cannot be read, file_size returns the largest uintmax_t, so the file is
            // skipped by the same test.
            if (!IsValidFileName(name) || entry.file_size(error) > StoreLoader::kMaxFileSize) {
                Skip(entry.path());
                continue;
            }
            // A WAV with no matching picture falls through and becomes a file of its own.
            if (ExtensionOf(name) == "WAV" && HasPictureBeside(entries, name)) {
                audioNotes.push_back(entry.path());
                continue;
            }
            auto bytes = ReadWhole(entry.path());
            if (!bytes) {
                Skip(entry.path());
                continue;
            }
            CameraFile file = ImageFileBuilder::FromBytes(
                {drive_, cameraPath, name}, std::move(*bytes), ModificationTime(entry.path()));
            if (store_.AddFile(std::move(file)) != ResultWord::kOk) {
                Skip(entry.path());
            }
        }
        // Runs last because a picture may sort after its note: IMG1.WAV comes before img1.jpg,
        // though their bases match once upper-cased.
        for (const auto& note : audioNotes) {
            AttachNote(note, cameraPath);
        }
    }

  private:
    static bool IsPicture(const std::string& name) {
        std::string extension = ExtensionOf(name);
        return extension == "JPG" || extension == "JPE" || extension == "BKS";
    }

    // Asks for a valid picture name too, so a picture that the walk refuses by name does not claim
    // the sound file.
    static bool HasPictureBeside(const std::vector<fs::directory_entry>& entries,
                                 const std::string& audio) {
        return std::any_of(entries.begin(), entries.end(), [&](const auto& entry) {
            std::string name = entry.path().filename().string();
            return name != audio && IsValidFileName(name) && IsPicture(name) &&
                   BaseOf(name) == BaseOf(audio);
        });
    }

    // Searches the store and not the folder listing, so a picture that failed to load is not found
    // and the note is skipped. If several pictures share the base, the first one in the store's
    // order gets the note.
    void AttachNote(const fs::path& note, const std::string& cameraPath) {
        std::string base = BaseOf(note.filename().string());
        for (CameraFile* file : store_.MutableFiles()) {
            if (file->name.drive == drive_ && file->name.path == cameraPath &&
                BaseOf(file->name.name) == base && IsPicture(file->name.name)) {
                if (auto bytes = ReadWhole(note)) {
                    ImageFileBuilder::AttachAudio(*file, std::move(*bytes));
                    return;
                }
            }
        }
        Skip(note);
    }

    void Skip(const fs::path& path) {
        if (skipped_ != nullptr) {
            skipped_->push_back(path.string());
        }
    }

    // Held by reference, so the store must outlive the walk.
    FileStore& store_;
    std::int32_t drive_;
    std::vector<std::string>* skipped_;
};

}  // namespace

std::optional<FileStore> StoreLoader::LoadFolder(const std::string& folder, std::int32_t drive,
                                                 std::vector<std::string>* skipped) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        return std::nullopt;
    }
    FileStore store;
    store.AddDrive(drive, false);
    // A host folder may hold more than the default capacity; the store is as
    // large as it needs to be, and a profile's capacity applies on top.
    store.SetCapacity(UINT64_MAX);
    // The empty path stands for the drive's root, so files directly in the host folder land there.
    FolderWalk(store, drive, skipped).Load(folder, "");
    return store;
}

}  // namespace lumeno
