/*
 * Converts camera dates between fields, seconds since 1970, 8-byte clock data and packed tags. The
 * wire forms go through ToBcd and FromBcd and carry two year digits, which the 1970 to 2069 window
 * makes unambiguous. Only FromClockData validates its result; the other conversions rely on the
 * caller for sensible fields.
 */
#include "camera/CameraDateTime.h"

#include <chrono>

namespace lumeno {

namespace {

int TwoDigitYear(int year) {
    return year % 100;
}

int YearFromTwoDigits(int twoDigits) {
    // 70 to 99 become 1970 to 1999, and 0 to 69 become 2000 to 2069.
    return twoDigits >= 70 ? 1900 + twoDigits : 2000 + twoDigits;
}

}  // namespace

bool CameraDateTime::IsValid() const {
    using namespace std::chrono;
    if (year < 1970 || year > 2069 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59) {
        return false;
    }
    year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                        std::chrono::day{static_cast<unsigned>(day)}};
    // date.ok() knows month lengths and leap years, so 29 February passes in 2024 but not in 2023.
    return month >= 1 && month <= 12 && day >= 1 && date.ok();
}

// Needs a real calendar date. 1970-01-02 00:01:00 gives 1 * 86400 + 60 = 86460.
std::int64_t CameraDateTime::ToSeconds() const {
    using namespace std::chrono;
    year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                        std::chrono::day{static_cast<unsigned>(day)}};
    std::int64_t days = sys_days{date}.time_since_epoch().count();
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

CameraDateTime CameraDateTime::FromSeconds(std::int64_t seconds) {
    using namespace std::chrono;
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    // Division rounds toward zero, so times before 1970 need a borrowed day: -1 gives day 0, rest
    // -1, which becomes day -1, rest 86399, or 1969-12-31 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    year_month_day date{sys_days{std::chrono::days{days}}};
    CameraDateTime when;
    when.year = static_cast<int>(date.year());
    when.month = static_cast<int>(static_cast<unsigned>(date.month()));
    when.day = static_cast<int>(static_cast<unsigned>(date.day()));
    when.hour = static_cast<int>(rest / 3600);
    when.minute = static_cast<int>(rest / 60 % 60);
    when.second = static_cast<int>(rest % 60);
    return when;
}

// Each decimal digit takes one nibble, so 59 becomes 0x59. Values must lie in 0 to 99, since a
// hundreds digit would be dropped.
std::uint8_t ToBcd(int value) {
    return static_cast<std::uint8_t>((value / 10 % 10) << 4 | value % 10);
}

std::optional<int> FromBcd(std::uint8_t bcd) {
    int high = bcd >> 4;
    int low = bcd & 0x0F;
    if (high > 9 || low > 9) {
        return std::nullopt;
    }
    return high * 10 + low;
}

// The caller provides 8 writable bytes from offset on.
void CameraDateTime::WriteClockData(std::uint8_t* buffer, std::size_t offset) const {
    buffer[offset] = 0;
    buffer[offset + 1] = ToBcd(month);
    buffer[offset + 2] = ToBcd(day);
    buffer[offset + 3] = ToBcd(TwoDigitYear(year));
    buffer[offset + 4] = 0;
    buffer[offset + 5] = ToBcd(hour);
    buffer[offset + 6] = ToBcd(minute);
    buffer[offset + 7] = ToBcd(second);
}

// Needs 8 readable bytes from offset on. Bytes 0 and 4 are not looked at, so nonzero values there
// do not cause a refusal.
std::optional<CameraDateTime> CameraDateTime::FromClockData(const std::uint8_t* buffer,
                                                            std::size_t offset) {
    auto month = FromBcd(buffer[offset + 1]);
    auto day = FromBcd(buffer[offset + 2]);
    auto year = FromBcd(buffer[offset + 3]);
    auto hour = FromBcd(buffer[offset + 5]);
    auto minute = FromBcd(buffer[offset + 6]);
    auto second = FromBcd(buffer[offset + 7]);
    if (!month || !day || !year || !hour || !minute || !second) {
        return std::nullopt;
    }
    CameraDateTime when{YearFromTwoDigits(*year), *month, *day, *hour, *minute, *second};
    if (!when.IsValid()) {
        return std::nullopt;
    }
    return when;
}

// 2024-03-15 gives 0x031524. The year sits lowest, so these numbers do not sort by date.
std::uint32_t CameraDateTime::DateTag() const {
    return static_cast<std::uint32_t>(ToBcd(month)) << 16 |
           static_cast<std::uint32_t>(ToBcd(day)) << 8 | ToBcd(TwoDigitYear(year));
}

std::uint32_t CameraDateTime::TimeTag() const {
    return static_cast<std::uint32_t>(ToBcd(hour)) << 16 |
           static_cast<std::uint32_t>(ToBcd(minute)) << 8 | ToBcd(second);
}

}  // namespace lumeno
