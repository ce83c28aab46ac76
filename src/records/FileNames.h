// How the camera and the host name a file or a folder, and the conversions between them.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/platform.h"

namespace tesselo::records {

// The protocol's file name, 52 bytes, part of request and reply payloads:
//
//   offset 0   4   drive  signed, big-endian
//   offset 4   32  path   NUL-terminated, at most 31 characters; empty or ending in "/"
//   offset 36  16  name   8.3 name, NUL-terminated, at most 12 characters; empty: a folder
struct CameraFileName {
    BYTE drive[4];
    char path[32];
    char name[16];
};
static_assert(sizeof(CameraFileName) == 52);
static_assert(offsetof(CameraFileName, path) == 4);
static_assert(offsetof(CameraFileName, name) == 36);

// The host's file reference, 68 bytes, in the host's byte order:
//
//   offset 0   2   format  always 1
//   offset 2   2   drive   signed
//   offset 4   64  text    "%d:%s%s": drive, ":", path, name, NUL-terminated
struct HostFileRef {
    WORD format;
    SHORT drive;
    char text[64];
};
static_assert(sizeof(HostFileRef) == 68);
static_assert(offsetof(HostFileRef, drive) == 2);
static_assert(offsetof(HostFileRef, text) == 4);

constexpr size_t kCameraFileNameSize = sizeof(CameraFileName);
constexpr size_t kHostFileRefSize = sizeof(HostFileRef);
// The longest top folder: a 32-byte path without NUL or "/", its "/" and a NUL.
constexpr size_t kTopFolderSize = 34;

// Host reference to protocol record: 0, or -100008 when the reference is refused (format
// not 1; a name over 12 characters, with more than one ".", a base of 0 or over 8
// characters or an extension over 3; a path over 31 characters; a last "/" before the first
// ":"). Every byte the texts do not use is 0. Callers add their own rules: an empty name
// for a file, an empty path for a folder.
LONG ParseHostFileRef(const HostFileRef* reference, CameraFileName* name);

// Protocol record to host reference; texts are taken up to their NUL or field end.
LONG FormatHostFileRef(const CameraFileName* name, HostFileRef* reference);

// The host reference for a drive, path and name given as texts; the text is cut to fit
// its field, which every text from the camera's 32- and 16-byte fields does with room.
void FormatHostText(SHORT drive, std::string_view path, std::string_view name,
                    HostFileRef* reference);

// The first folder of a path with its "/": the path up to its first "/", or the whole path
// followed by "/". `topFolder` holds kTopFolderSize bytes and ends in a NUL.
void TopFolderOfPath(const char* path, size_t pathSize, char* topFolder);

// The drive of a protocol record, decoded from big-endian.
LONG DriveOf(const CameraFileName& name);
// The 16-bit drive number that host references carry: the low half of the wire's drive.
SHORT HostDriveOf(const CameraFileName& name);

}  // namespace tesselo::records
