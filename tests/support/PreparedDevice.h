// A device whose replies are prepared before the exchange starts: whole-file downloads in
// pieces, uploads, and listings of a chosen size. Serving a command allocates nothing and
// copies each reply once into the caller's buffer, as a kernel driver copies a transfer, so
// what a measurement around the component sees is the component and the platform layer.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/platform.h"

namespace tesselo::testing {

class PreparedDevice : public platform::DeviceDriver {
  public:
    // Files of `fileSize` bytes sent in pieces of `pieceSize`, every listing `entries` long.
    PreparedDevice(std::size_t fileSize, std::size_t pieceSize, std::size_t entries);

    bool Open() override;
    void Close() override;
    bool Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                 DWORD* returned) override;

    // The content of every downloaded file.
    const std::vector<BYTE>& FileBytes() const { return file_; }
    // The payload bytes of the set-data requests written so far.
    std::uint64_t UploadedBytes() const { return uploaded_; }

    // Installs a new device of this kind as "\\.\LUMENO" and returns it.
    static std::shared_ptr<PreparedDevice> Install(std::size_t fileSize, std::size_t pieceSize,
                                                   std::size_t entries);

  private:
    void Answer(const BYTE* command, DWORD size);

    std::vector<BYTE> file_;
    std::size_t pieceSize_;
    std::vector<BYTE> folderList_;  // command 74
    std::vector<BYTE> allFiles_;    // commands 64 and 65
    std::vector<BYTE> folders_;     // command 81
    BYTE header_[24] = {};          // the header, and a piece's offset, length and total
    DWORD headerSize_ = 0;
    const BYTE* body_ = nullptr;  // what follows the header
    DWORD bodySize_ = 0;
    std::uint64_t uploaded_ = 0;
    bool open_ = false;
};

}  // namespace tesselo::testing
