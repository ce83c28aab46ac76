// A minimal PNG writer: 8-bit RGB, the image data in stored (uncompressed) deflate blocks.
#include <cstdio>
#include <vector>

#include "Checks.h"

namespace container {
namespace {

// The CRC-32 that PNG uses, computed a bit at a time over the bytes from `from` to the end.
DWORD Crc(const std::vector<BYTE>& bytes, size_t from) {
    DWORD crc = 0xFFFFFFFFu;
    for (size_t i = from; i < bytes.size(); ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            // 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the
            // polynomial is applied without a branch.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

void Big32(std::vector<BYTE>* out, DWORD value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out->push_back(static_cast<BYTE>(value >> shift));
    }
}

void Chunk(std::vector<BYTE>* file, const char* type, const std::vector<BYTE>& data) {
    Big32(file, static_cast<DWORD>(data.size()));
    // Taken after the length is written, because the CRC covers the type and the data but not the
    // length.
    const size_t start = file->size();
    file->insert(file->end(), type, type + 4);
    file->insert(file->end(), data.begin(), data.end());
    Big32(file, Crc(*file, start));
}

// Wraps the bytes as a zlib stream: a two-byte header, stored blocks, then the Adler-32 sum of the
// raw bytes, high byte first.
std::vector<BYTE> Deflated(const std::vector<BYTE>& raw) {
    std::vector<BYTE> out{0x78, 0x01};
    DWORD a = 1;
    DWORD b = 0;
    for (BYTE byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    // A stored block's length has 16 bits, so 70000 bytes become blocks of 65535 and 4465, the
    // second marked final. The test for 0 gives empty input one empty final block.
    for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
        const size_t length = raw.size() - at < 65535 ? raw.size() - at : 65535;
        out.push_back(at + length >= raw.size() ? 1 : 0);
        out.push_back(static_cast<BYTE>(length));
        out.push_back(static_cast<BYTE>(length >> 8));
        // The length is repeated as its complement, as the format demands.
        out.push_back(static_cast<BYTE>(~length));
        out.push_back(static_cast<BYTE>(~length >> 8));
        out.insert(out.end(), raw.begin() + static_cast<long>(at),
                   raw.begin() + static_cast<long>(at + length));
        if (raw.empty()) {
            break;
        }
    }
    Big32(&out, (b << 16) | a);
    return out;
}

}  // namespace

bool WritePng(const wchar_t* path, const DWORD* pixels, int width, int height) {
    std::vector<BYTE> raw;
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);  // no filter
        for (int x = 0; x < width; ++x) {
            const DWORD pixel = pixels[y * width + x];
            raw.push_back(static_cast<BYTE>(pixel >> 16));
            raw.push_back(static_cast<BYTE>(pixel >> 8));
            raw.push_back(static_cast<BYTE>(pixel));
        }
    }
    std::vector<BYTE> header;
    Big32(&header, static_cast<DWORD>(width));
    Big32(&header, static_cast<DWORD>(height));
    // Eight bits a channel, colour type 2 for RGB, then the standard compression and filter
    // methods and no interlacing.
    header.insert(header.end(), {8, 2, 0, 0, 0});
    std::vector<BYTE> file{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Chunk(&file, "IHDR", header);
    Chunk(&file, "IDAT", Deflated(raw));
    Chunk(&file, "IEND", {});
    FILE* out = _wfopen(path, L"wb");
    if (out == nullptr) {
        return false;
    }
    const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    // fclose runs first, so the file is closed even after a short write; its result counts because
    // buffered bytes may fail only then.
    return std::fclose(out) == 0 && written;
}

}  // namespace container
