/*
 * Computes synthetic media purely from its arguments, so equal arguments give equal pictures and
 * sounds. A picture is built in one pass over its pixels, with bars in the upper half and noisy
 * gradients in the lower, both steered by the shot number. A sound is a WAVE header put together
 * field by field with the little-endian helpers, followed by one byte per sample.
 */
#include "camera/PictureGenerator.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace lumeno {

namespace {

// RIFF is little-endian by definition.
void PutLE32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

void PutLE16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void PutText(std::vector<std::uint8_t>& out, std::string_view text) {
    // One byte at a time: GCC 12 at -O2 mistakes a range insert here for an overflow.
    for (char c : text) {
        out.push_back(static_cast<std::uint8_t>(c));
    }
}

}  // namespace

RgbImage PictureGenerator::Chart(std::uint32_t width, std::uint32_t height, std::uint32_t shot) {
    static constexpr std::uint8_t kBars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255},
                                                 {0, 255, 0},     {255, 0, 255}, {255, 0, 0},
                                                 {0, 0, 255},     {0, 0, 0}};
    RgbImage image(width, height);
    // The noise state is carried from pixel to pixel, so the grain depends on the order of these
    // loops as well as on the shot.
    std::uint32_t noise = shot;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* pixel = image.At(x, y);
            if (y < height / 2) {
                // Colour bars, shifted by the shot number.
                std::uint32_t bar = (x * 8 / width + shot) % 8;
                pixel[0] = kBars[bar][0];
                pixel[1] = kBars[bar][1];
                pixel[2] = kBars[bar][2];
            } else {
                // Gradients with sensor noise, so a picture compresses like
                // a photograph rather than like a flat drawing.
                noise = noise * 1103515245u + 12345u;
                // Gives -20 to 20. The sum can leave the byte range at either end of a gradient,
                // hence the clamp in channel.
                int grain = static_cast<int>((noise >> 16) % 41) - 20;
                auto channel = [grain](std::uint32_t value) {
                    return static_cast<std::uint8_t>(
                        std::clamp(static_cast<int>(value) + grain, 0, 255));
                };
                // Dividing by width - 1 lets the last column reach 255; a picture one pixel wide
                // divides by 1 instead of 0.
                pixel[0] = channel(x * 255 / (width > 1 ? width - 1 : 1));
                pixel[1] = channel((y - height / 2) * 255 / (height - height / 2));
                // Bars repeat every eight shots, but this level still differs: shot 3 gives 111,
                // shot 11 gives 407 % 256 = 151.
                pixel[2] = channel(shot * 37 % 256);
            }
        }
    }
    return image;
}

std::vector<std::uint8_t> PictureGenerator::Tone(std::uint32_t samples, std::uint32_t pitch) {
    constexpr std::uint32_t kRate = 8000;
    std::vector<std::uint8_t> wave;
    PutText(wave, "RIFF");
    // The RIFF size leaves out its own first 8 bytes: it counts 4 for WAVE, 24 for the fmt chunk,
    // 8 for the data header, then the samples.
    PutLE32(wave, 36 + samples);
    PutText(wave, "WAVEfmt ");
    PutLE32(wave, 16);
    PutLE16(wave, 1);  // PCM
    PutLE16(wave, 1);  // mono
    PutLE32(wave, kRate);
    PutLE32(wave, kRate);
    PutLE16(wave, 1);
    PutLE16(wave, 8);
    PutText(wave, "data");
    PutLE32(wave, samples);
    for (std::uint32_t i = 0; i < samples; ++i) {
        double phase = 2.0 * 3.14159265358979 * pitch * i / kRate;
        // 8-bit WAVE samples are unsigned with silence at 128, so the values run from 28 to 228.
        wave.push_back(static_cast<std::uint8_t>(128 + std::lround(100 * std::sin(phase))));
    }
    return wave;
}

}  // namespace lumeno
