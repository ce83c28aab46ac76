// The files a camera reported new that this host has not yet downloaded whole. The camera
// forgets its new-file marks as soon as it lists them, so without this record a listing, or a
// download that failed, would make new pictures look old for good.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tesselo::cli {

// A file as the camera described it: its reference ("1:DCIM/100LUMNO/LUMN0001.JPG"), its size
// and its date on the camera ("2004-05-17T10:15:00").
struct NewFileEntry {
    std::string name;
    std::int64_t size = 0;
    std::string date;
    bool operator==(const NewFileEntry&) const = default;
};

// Kept in memory, or in a file that every change rewrites atomically under a lock, so that
// two hosts updating one journal lose neither's entries.
class NewFileJournal {
  public:
    NewFileJournal() = default;  // in memory: lasts as long as the object
    explicit NewFileJournal(std::filesystem::path file) : file_(std::move(file)) {}

    // The journal file of one camera: under $XDG_STATE_HOME/tesselo/ (else
    // ~/.local/state/tesselo/), named after the camera's identification, its serial number
    // and the socket it is reached through.
    static std::filesystem::path FileFor(const std::string& identification, std::uint32_t serial,
                                         const std::string& socket);

    const std::filesystem::path& File() const { return file_; }
    // The entries as last read or written.
    const std::vector<NewFileEntry>& Entries() const { return entries_; }

    // Rereads the file; a journal that does not exist yet is empty. False with `error` set
    // when the file cannot be read or is not a journal.
    bool Load(std::string* error);
    // Records files the camera reported new; an entry already there is kept once.
    bool Add(const std::vector<NewFileEntry>& files, std::string* error);
    // Whole-file downloads of exactly these files (name, size and date) succeeded.
    bool Downloaded(const std::vector<NewFileEntry>& files, std::string* error);
    // Drops the entries whose file is not among `present` (no longer on the camera).
    bool KeepOnly(const std::vector<NewFileEntry>& present, std::string* error);

  private:
    template <typename Change>
    bool Update(Change change, std::string* error);
    bool Read(std::string* error);
    bool Write(std::string* error) const;

    std::filesystem::path file_;
    std::vector<NewFileEntry> entries_;
};

}  // namespace tesselo::cli
