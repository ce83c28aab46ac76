/*
 * Converts between the host's date record and the camera's eight BCD clock bytes. Decoding and
 * encoding check nothing themselves; IsValidCameraClock is the separate range test, and its year
 * limits are the hundred years that two digits can tell apart.
 */
#include "records/CameraDateTime.h"

namespace tesselo::records {

namespace {
constexpr WORD kFirstYear = 1970;
constexpr WORD kLastYear = 2069;
}  // namespace

BYTE BcdToBinary(BYTE bcd) {
    return static_cast<BYTE>((bcd & 15) + 10 * ((bcd >> 4) & 15));
}

BYTE BinaryToBcd(unsigned value) {
    // 59 becomes 5 * 16 + 9 = 0x59; a hundreds digit is dropped.
    return static_cast<BYTE>(((value / 10) % 10) * 16 + value % 10);
}

WORD YearFromBcd(BYTE bcdYear) {
    // 0x69 gives 1969, which lies before the first year and so becomes 2069; 0x70 stays 1970.
    WORD year = static_cast<WORD>(BcdToBinary(bcdYear) + 1900);
    return year < kFirstYear ? static_cast<WORD>(year + 100) : year;
}

CameraDateTime DecodeCameraClock(const BYTE* clock) {
    return CameraDateTime{YearFromBcd(clock[3]),
                          BcdToBinary(clock[1]),
                          BcdToBinary(clock[2]),
                          BcdToBinary(clock[5]),
                          BcdToBinary(clock[6]),
                          BcdToBinary(clock[7]),
                          0};
}

void EncodeCameraClock(const CameraDateTime& time, BYTE* clock) {
    // 2024 gives 124, then 24, stored as 0x24. For years 1970 to 2069 a single subtraction of 100
    // is enough.
    unsigned twoDigitYear = time.year - 1900u;
    if (twoDigitYear >= 100) {
        twoDigitYear -= 100;
    }
    clock[0] = 0;
    clock[1] = BinaryToBcd(time.month);
    clock[2] = BinaryToBcd(time.day);
    clock[3] = BinaryToBcd(twoDigitYear);
    clock[4] = 0;
    clock[5] = BinaryToBcd(time.hour);
    clock[6] = BinaryToBcd(time.minute);
    clock[7] = BinaryToBcd(time.second);
}

// Day 31 passes for every month, so 31 February counts as valid here.
bool IsValidCameraClock(const CameraDateTime& time) {
    return time.year >= kFirstYear && time.year <= kLastYear && time.day >= 1 && time.day <= 31 &&
           time.month >= 1 && time.month <= 12 && time.second <= 59 && time.minute <= 59 &&
           time.hour <= 23 && time.reserved == 0;
}

}  // namespace tesselo::records
