/*
 * Plays a device driver whose answers cost almost nothing at the time they are asked for. The
 * constructor builds the file content and the three listings; a write request then goes through
 * Answer, which only fills a small header and points at bytes that already exist. Status requests
 * report the size of that pending reply and reads copy it out, so a write has to come before
 * either has anything to give. The pointers reach into the object's own vectors, which must not be
 * resized after construction.
 */
#include "PreparedDevice.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tesselo::testing {
namespace {

constexpr DWORD kControlStatus = 0x222008;
constexpr DWORD kControlWrite = 0x22200C;
constexpr DWORD kControlRead = 0x222010;
constexpr BYTE kReplyWaiting = 3;
constexpr size_t kHeaderSize = 12;

void PutBE32(BYTE* bytes, size_t offset, std::uint32_t value) {
    for (size_t i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<BYTE>(value >> (24 - 8 * i));
    }
}

std::uint32_t BE32(const BYTE* bytes, size_t offset) {
    return (std::uint32_t{bytes[offset]} << 24) | (std::uint32_t{bytes[offset + 1]} << 16) |
           (std::uint32_t{bytes[offset + 2]} << 8) | bytes[offset + 3];
}

// The length field leaves out its own four bytes: a 160-byte reply states 156. Bytes 5 to 7, 10
// and 11 are not written here, so callers pass a zeroed buffer.
void PutHeader(BYTE* bytes, size_t total, std::uint16_t command) {
    PutBE32(bytes, 0, static_cast<std::uint32_t>(total - 4));
    bytes[4] = 1;
    bytes[8] = static_cast<BYTE>(command >> 8);
    bytes[9] = static_cast<BYTE>(command);
}

// A list reply: header, count, then `entries` entries that `fill` writes.
template <typename Fill>
std::vector<BYTE> ListReply(std::uint16_t command, size_t entries, size_t entrySize, Fill fill) {
    // Twelve bytes of header and four of count come before the entries, so three 48-byte entries
    // make 160 bytes.
    std::vector<BYTE> reply(16 + entries * entrySize, 0);
    PutHeader(reply.data(), reply.size(), command);
    PutBE32(reply.data(), 12, static_cast<std::uint32_t>(entries));
    for (size_t i = 0; i < entries; ++i) {
        fill(reply.data() + 16 + i * entrySize, i);
    }
    return reply;
}

// Folder-list entry: a name, and every fourth entry a folder.
void FolderListEntry(BYTE* entry, size_t i) {
    std::snprintf(reinterpret_cast<char*>(entry), 16, "P%07u.JPG",
                  static_cast<unsigned>(i % 10000000));
    PutBE32(entry, 44, i % 4 == 0 ? 0x80000000u : 0);
}

// File entry: drive 1, ten files a folder, a hundred a top folder.
void FileEntry(BYTE* entry, size_t i) {
    PutBE32(entry, 0, 1);
    // Entry 1234 gets folder T012/S00123/ and name P0001234.JPG.
    std::snprintf(reinterpret_cast<char*>(entry + 4), 32, "T%03u/S%05u/",
                  static_cast<unsigned>(i / 100 % 1000), static_cast<unsigned>(i / 10 % 100000));
    std::snprintf(reinterpret_cast<char*>(entry + 36), 16, "P%07u.JPG",
                  static_cast<unsigned>(i % 10000000));
    PutBE32(entry, 52, 4096);
}

// Folders-reply entry: drive 1, ten folders a top folder.
void FolderEntry(BYTE* entry, size_t i) {
    PutBE32(entry, 0, 1);
    // Entry 123 gives /T012/S00123; here the folder starts with a slash and ends without one,
    // unlike in FileEntry.
    std::snprintf(reinterpret_cast<char*>(entry + 4), 32, "/T%03u/S%05u",
                  static_cast<unsigned>(i / 10 % 1000), static_cast<unsigned>(i % 100000));
}

}  // namespace

PreparedDevice::PreparedDevice(std::size_t fileSize, std::size_t pieceSize, std::size_t entries)
    : file_(fileSize),
      pieceSize_(pieceSize),
      folderList_(ListReply(74, entries, 48, FolderListEntry)),
      allFiles_(ListReply(64, entries, 60, FileEntry)),
      folders_(ListReply(81, entries, 36, FolderEntry)) {
    for (size_t i = 0; i < file_.size(); ++i) {
        // 131 * i alone repeats every 256 bytes; adding i >> 12 shifts the pattern by one for each
        // 4096 bytes, so neighbouring 4096-byte blocks differ and a swapped piece shows up. Byte 0
        // is 0 and byte 4096 is 1.
        file_[i] = static_cast<BYTE>(i * 131 + (i >> 12));
    }
}

bool PreparedDevice::Open() {
    if (open_) {
        return false;
    }
    open_ = true;
    return true;
}

void PreparedDevice::Close() {
    open_ = false;
}

void PreparedDevice::Answer(const BYTE* command, DWORD size) {
    // Control has checked that the 12 header bytes are there; the longer size tests below guard
    // the fields past them.
    const auto number = static_cast<std::uint16_t>((command[8] << 8) | command[9]);
    body_ = nullptr;
    bodySize_ = 0;
    headerSize_ = kHeaderSize;
    std::memset(header_, 0, sizeof header_);
    const std::vector<BYTE>* list = nullptr;
    if (number == 66 && size >= 72) {
        const std::uint32_t offset = BE32(command, 68);
        // With a 10000-byte file and 4096-byte pieces, offset 8192 gives the last 1808 bytes; an
        // offset at or past the end gives an empty piece.
        const size_t length =
            offset < file_.size() ? std::min(pieceSize_, file_.size() - offset) : 0;
        headerSize_ = 24;
        PutBE32(header_, 12, offset);
        PutBE32(header_, 16, static_cast<std::uint32_t>(length));
        PutBE32(header_, 20, static_cast<std::uint32_t>(file_.size()));
        body_ = file_.data() + std::min<size_t>(offset, file_.size());
        bodySize_ = static_cast<DWORD>(length);
    } else if (number == 71 && size >= 76) {
        uploaded_ += BE32(command, 72);
    } else if (number == 74) {
        list = &folderList_;
    } else if (number == 64 || number == 65) {
        list = &allFiles_;
    } else if (number == 81) {
        list = &folders_;
    }
    if (list != nullptr) {
        // The list's own header goes out as it was prepared.
        std::memcpy(header_, list->data(), kHeaderSize);
        body_ = list->data() + kHeaderSize;
        bodySize_ = static_cast<DWORD>(list->size() - kHeaderSize);
        return;
    }
    // Commands without a body get a bare 12-byte header that echoes their number.
    PutHeader(header_, headerSize_ + bodySize_, number);
}

bool PreparedDevice::Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                             DWORD* returned) {
    *returned = 0;
    if (code == kControlWrite) {
        if (inSize < kHeaderSize) {
            return false;
        }
        Answer(static_cast<const BYTE*>(in), inSize);
        return true;
    }
    // Reading does not use up the reply: each read starts at its first byte again, and a short
    // buffer gets only the beginning.
    const DWORD replySize = headerSize_ + bodySize_;
    if (code == kControlStatus && outSize >= 8) {
        auto* status = static_cast<BYTE*>(out);
        status[0] = kReplyWaiting;
        PutBE32(status, 4, replySize);
        *returned = 8;
        return true;
    }
    if (code == kControlRead) {
        const DWORD count = std::min(outSize, replySize);
        auto* reply = static_cast<BYTE*>(out);
        const DWORD fromHeader = std::min(count, headerSize_);
        std::memcpy(reply, header_, fromHeader);
        if (count > fromHeader) {
            std::memcpy(reply + fromHeader, body_, count - fromHeader);
        }
        *returned = count;
        return true;
    }
    return false;
}

std::shared_ptr<PreparedDevice> PreparedDevice::Install(std::size_t fileSize, std::size_t pieceSize,
                                                        std::size_t entries) {
    auto device = std::make_shared<PreparedDevice>(fileSize, pieceSize, entries);
    platform::SetDaemonFallback(false);
    platform::InstallDevice("\\\\.\\LUMENO", device);
    return device;
}

}  // namespace tesselo::testing
