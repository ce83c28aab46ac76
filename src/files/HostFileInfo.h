// The host's file information record, filled by GetFileInfo; every field in the host's
// byte order:
//
//   offset 0    4   signature   always 0x02000000
//   offset 4    4   codec       the 'imcn' tag, a four-character code
//   offset 8    4   size        bytes, or -1 when the camera's answer carries none
//   offset 12   14  created     date and time from the 'date' and 'time' tags
//   offset 26   14  modified    the same values again
//   offset 40   4   depth       24 when 'impn' is 1, otherwise 8
//   offset 44   4   width       the 'imwd' tag
//   offset 48   4   height      the 'imht' tag
//   offset 52   8   reserved    0, 0
//   offset 60   4   planes      always 1
//   offset 64   4   hasSound    1 when the 'sdss' tag is non-zero
//   offset 68   32  codecText   the codec's four characters, most significant first
//   offset 100  64  text        the host reference's text
#pragma once

#include <cstddef>

#include "platform/platform.h"
#include "records/CameraDateTime.h"

namespace tesselo::files {

struct HostFileInfo {
    DWORD signature;
    DWORD codec;
    LONG size;
    records::CameraDateTime created;
    records::CameraDateTime modified;
    DWORD depth;
    DWORD width;
    DWORD height;
    DWORD reserved[2];
    DWORD planes;
    DWORD hasSound;
    char codecText[32];
    char text[64];
};
static_assert(offsetof(HostFileInfo, codec) == 4);
static_assert(offsetof(HostFileInfo, size) == 8);
static_assert(offsetof(HostFileInfo, created) == 12);
static_assert(offsetof(HostFileInfo, modified) == 26);
static_assert(offsetof(HostFileInfo, depth) == 40);
static_assert(offsetof(HostFileInfo, width) == 44);
static_assert(offsetof(HostFileInfo, height) == 48);
static_assert(offsetof(HostFileInfo, reserved) == 52);
static_assert(offsetof(HostFileInfo, planes) == 60);
static_assert(offsetof(HostFileInfo, hasSound) == 64);
static_assert(offsetof(HostFileInfo, codecText) == 68);
static_assert(offsetof(HostFileInfo, text) == 100);
static_assert(sizeof(HostFileInfo) == 164);

}  // namespace tesselo::files
