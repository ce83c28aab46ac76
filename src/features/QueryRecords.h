// The host records that GetSpecification, GetStatus and GetError fill. The host owns them and
// passes their addresses; numbers are in the host's byte order.
#pragma once

#include <cstddef>

#include "platform/platform.h"
#include "records/CameraDateTime.h"

namespace tesselo::features {

constexpr size_t kSpecificationTextSize = 32;
constexpr size_t kErrorTextSize = 64;
// The records' first word: the bytes 00 00 00 02 in the host's memory.
constexpr DWORD kRecordVersion = 0x02000000;

// The camera's product information, each field named after the tag it is read from.
//
//   0    4   version 0x02000000     140  32  cacn text
//   4    4   hwrv                   172  32  ipcn text
//   8    4   fwrv                   204  36  ucrv ccsv carv iprn pcnt scnt rams hprs sern
//   12   32  vdid text              240  4   identification word, 2 when refused
//   44   32  ptid text              244  32  identification text (no NUL when 32 bytes)
//   76   32  fwcn text
//   108  32  cccn text
struct CameraSpecification {
    DWORD version;
    DWORD hwrv;
    DWORD fwrv;
    char vdid[kSpecificationTextSize];
    char ptid[kSpecificationTextSize];
    char fwcn[kSpecificationTextSize];
    char cccn[kSpecificationTextSize];
    char cacn[kSpecificationTextSize];
    char ipcn[kSpecificationTextSize];
    DWORD ucrv;
    DWORD ccsv;
    DWORD carv;
    DWORD iprn;
    DWORD pcnt;
    DWORD scnt;
    DWORD rams;
    DWORD hprs;
    DWORD sern;
    DWORD identificationWord;
    char identificationText[kSpecificationTextSize];
};
static_assert(sizeof(CameraSpecification) == 276);
static_assert(offsetof(CameraSpecification, vdid) == 12);
static_assert(offsetof(CameraSpecification, ipcn) == 172);
static_assert(offsetof(CameraSpecification, ucrv) == 204);
static_assert(offsetof(CameraSpecification, sern) == 236);
static_assert(offsetof(CameraSpecification, identificationWord) == 240);
static_assert(offsetof(CameraSpecification, identificationText) == 244);

// The camera's state from two status commands: P0..P2 are the words of the command-3 reply,
// Q0 and Q1 the first two of the command-68 reply. A flag is 0 or 1.
//
//   0   4   version 0x02000000      36  28  flags: P1 bits 31, 30, 29; P0 bits 20, 24, 21, 25
//   4   4   Q1                      64  12  P0, P1, P2 whole
//   8   4   Q0
//   12  4   1 (P0 bit 26) or 255, negated when P0 bit 16 is set
//   16  20  zeros
struct CameraStatus {
    DWORD version;
    DWORD q1;
    DWORD q0;
    LONG signedState;
    DWORD zeros[5];
    DWORD p1Bit31;
    DWORD p1Bit30;
    DWORD p1Bit29;
    DWORD p0Bit20;
    DWORD p0Bit24;
    DWORD p0Bit21;
    DWORD p0Bit25;
    DWORD p0;
    DWORD p1;
    DWORD p2;
};
static_assert(sizeof(CameraStatus) == 76);
static_assert(offsetof(CameraStatus, signedState) == 12);
static_assert(offsetof(CameraStatus, p1Bit31) == 36);
static_assert(offsetof(CameraStatus, p0Bit25) == 60);
static_assert(offsetof(CameraStatus, p0) == 64);

// The camera's last error, or its current time with error number 0 when it has none.
//
//   0   14  CameraDateTime          16  4   error number
//   14  2   never written           20  64  error text, NUL-terminated
struct CameraErrorReport {
    records::CameraDateTime time;
    BYTE unused[2];
    DWORD errorNumber;
    char errorText[kErrorTextSize];
};
static_assert(sizeof(CameraErrorReport) == 84);
static_assert(offsetof(CameraErrorReport, errorNumber) == 16);
static_assert(offsetof(CameraErrorReport, errorText) == 20);

}  // namespace tesselo::features
