#pragma once

#include <cstdint>
#include <optional>

namespace lumeno {

// A civil date and time as the camera keeps it, with the two-digit-year BCD
// forms that travel on the wire. The camera's years run from 1970 to 2069.
struct CameraDateTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;

    bool IsValid() const;

    // Seconds since 1970-01-01 00:00:00, and back. The camera has no time zone.
    std::int64_t ToSeconds() const;
    static CameraDateTime FromSeconds(std::int64_t seconds);

    // Clock data: 8 bytes 00 MM DD YY 00 hh mm ss, each digit pair BCD.
    void WriteClockData(std::uint8_t* buffer, std::size_t offset) const;
    // Refuses non-BCD digits, impossible dates and times.
    static std::optional<CameraDateTime> FromClockData(const std::uint8_t* buffer,
                                                       std::size_t offset);

    // File tag forms: 'date' = month, day, year BCD in bits 16..23, 8..15, 0..7;
    // 'time' = hour, minute, second likewise.
    std::uint32_t DateTag() const;
    std::uint32_t TimeTag() const;

    bool operator==(const CameraDateTime&) const = default;
};

std::uint8_t ToBcd(int value);
// nullopt for a nibble above 9.
std::optional<int> FromBcd(std::uint8_t bcd);

}  // namespace lumeno
