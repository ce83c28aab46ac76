// The host's date and time record, and the camera clock's packed BCD form with its
// two-digit year.
#pragma once

#include "platform/platform.h"

namespace tesselo::records {

// Seven unsigned 16-bit fields in the host's byte order, 14 bytes.
struct CameraDateTime {
    WORD year;
    WORD month;
    WORD day;
    WORD hour;
    WORD minute;
    WORD second;
    WORD reserved;
};
static_assert(sizeof(CameraDateTime) == 14);

// (b & 15) + 10 * ((b >> 4) & 15); the digits are not checked, so 0x1A gives 20.
BYTE BcdToBinary(BYTE bcd);
// v from 0 to 99 as two decimal digits.
BYTE BinaryToBcd(unsigned value);
// Two-digit years 70 to 99 are 1970 to 1999, 00 to 69 are 2000 to 2069.
WORD YearFromBcd(BYTE bcdYear);

// The camera clock's eight bytes: 0, month, day, year, 0, hour, minute, second (BCD). The
// two bytes written as 0 are ignored when read.
CameraDateTime DecodeCameraClock(const BYTE* clock);
void EncodeCameraClock(const CameraDateTime& time, BYTE* clock);

// Year 1970 to 2069, month 1 to 12, day 1 to 31, hour to 23, minute and second to 59,
// reserved 0. The day is not checked against the month.
bool IsValidCameraClock(const CameraDateTime& time);

}  // namespace tesselo::records
