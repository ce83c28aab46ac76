/*
 * Encodes an RGB picture as a baseline JPEG with integer arithmetic. Encode writes the header
 * segments, then walks the picture in 8 x 8 blocks: SampleBlocks converts the colours, Transform
 * applies the DCT and quantises, and EncodeBlock turns the coefficients into Huffman codes that
 * BitWriter packs into bytes. The tables written in the headers are the ones used for coding,
 * which is what lets a decoder reverse the steps. Coefficients stay in natural order until they
 * are written, when kZigZag reorders them.
 */
#include "camera/JpegWriter.h"

#include "camera/ExifDate.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace lumeno {

namespace {

using Block = std::array<int, 64>;

// Where the n-th coefficient of the zig-zag sequence lies in the natural (row-major) order.
constexpr std::array<std::uint8_t, 64> kZigZag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The example tables of the JPEG standard, natural order.
constexpr std::array<std::uint8_t, 64> kLumaQuantiser = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::array<std::uint8_t, 64> kChromaQuantiser = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// cos((2x + 1) u pi / 16) * C(u) / 2 in units of 1/4096: literals rather than std::cos, so
// that no platform's libm can change a byte.
constexpr int kCosine[8][8] = {{1448, 1448, 1448, 1448, 1448, 1448, 1448, 1448},
                               {2009, 1703, 1138, 400, -400, -1138, -1703, -2009},
                               {1892, 784, -784, -1892, -1892, -784, 784, 1892},
                               {1703, -400, -2009, -1138, 1138, 2009, 400, -1703},
                               {1448, -1448, -1448, 1448, 1448, -1448, -1448, 1448},
                               {1138, -2009, 400, 1703, -1703, -400, 2009, -1138},
                               {784, -1892, 1892, -784, -784, 1892, -1892, 784},
                               {400, -1138, 1703, -2009, 2009, -1703, 1138, -400}};
// One DCT pass scales its values by 4096, or 12 bits; Transform makes two passes and takes both
// factors out together.
constexpr int kCosineShift = 12;

// A Huffman table as the DHT segment carries it: code counts per length 1..16, then values.
struct HuffmanSpec {
    std::uint8_t tableClass;  // 0 DC, 1 AC
    std::uint8_t id;
    std::array<std::uint8_t, 16> counts;
    std::vector<std::uint8_t> values;
};

// Built once, on the first call. The counts must add up to the number of values, 12 here, because
// HuffmanCodes walks the values by the counts.
const HuffmanSpec& LumaDc() {
    static const HuffmanSpec spec{0,
                                  0,
                                  {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
                                  {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
    return spec;
}

const HuffmanSpec& ChromaDc() {
    static const HuffmanSpec spec{0,
                                  1,
                                  {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
                                  {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
    return spec;
}

// A value in the AC tables holds a run of zeros in its high four bits and a coefficient's bit
// length in the low four, as EncodeBlock composes its symbols.
const HuffmanSpec& LumaAc() {
    static const HuffmanSpec spec{
        1,
        0,
        {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d},
        {0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
         0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
         0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
         0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
         0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
         0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
         0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
         0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
         0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
         0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
         0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa}};
    return spec;
}

const HuffmanSpec& ChromaAc() {
    static const HuffmanSpec spec{
        1,
        1,
        {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77},
        {0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61,
         0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33,
         0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18,
         0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44,
         0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63,
         0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
         0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
         0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4,
         0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca,
         0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7,
         0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa}};
    return spec;
}

// Codes by value, built from the counts as the decoder builds them (canonical codes).
struct HuffmanCodes {
    std::array<std::uint16_t, 256> code{};
    // A value missing from the table keeps length 0, and BitWriter would write nothing for it.
    std::array<std::uint8_t, 256> length{};

    // Codes of one length count upwards, and each step to the next length appends a zero bit. For
    // LumaDc, value 0 gets 00; next becomes 1, then 10 in binary, so values 1 to 5 get 010 to 110
    // and value 6 gets 1110.
    explicit HuffmanCodes(const HuffmanSpec& spec) {
        std::uint16_t next = 0;
        std::size_t index = 0;
        for (std::uint8_t bits = 1; bits <= 16; ++bits) {
            for (std::uint8_t n = 0; n < spec.counts[bits - 1]; ++n) {
                const std::uint8_t value = spec.values[index++];
                code[value] = next++;
                length[value] = bits;
            }
            next = static_cast<std::uint16_t>(next << 1);
        }
    }
};

class BitWriter {
  public:
    // Holds a reference, so out must outlive the writer, and nothing else may append to it before
    // Flush.
    explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}

    // Writes the low count bits, highest first. A count of 0 writes nothing, which EncodeBlock
    // relies on for a DC difference of 0.
    void Put(std::uint32_t bits, int count) {
        for (int i = count - 1; i >= 0; --i) {
            accumulator_ = static_cast<std::uint8_t>((accumulator_ << 1) | ((bits >> i) & 1));
            if (++filled_ == 8) {
                Emit();
            }
        }
    }
    // The last byte is padded with one bits, which no code can be mistaken for.
    void Flush() {
        // Emit sets filled_ back to 0, which ends the loop; on a byte boundary nothing is added.
        while (filled_ != 0) {
            Put(1, 1);
        }
    }

  private:
    void Emit() {
        out_.push_back(accumulator_);
        // A 0xFF in entropy-coded data would read as a marker: it is stuffed.
        if (accumulator_ == 0xFF) {
            out_.push_back(0);
        }
        accumulator_ = 0;
        filled_ = 0;
    }

    std::vector<std::uint8_t>& out_;
    std::uint8_t accumulator_ = 0;
    int filled_ = 0;
};

std::array<std::uint8_t, 64> ScaledQuantiser(const std::array<std::uint8_t, 64>& base,
                                             int quality) {
    // Quality must be at least 1 because it divides here. Quality 50 gives 100 percent and leaves
    // the table as it is; quality 90 gives 20, so 16 becomes (320 + 50) / 100 = 3. At quality 100
    // the scale is 0, and the clamp to 1 keeps Transform from dividing by zero.
    const int scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
    std::array<std::uint8_t, 64> table{};
    for (std::size_t i = 0; i < 64; ++i) {
        table[i] = static_cast<std::uint8_t>(std::clamp((base[i] * scale + 50) / 100, 1, 255));
    }
    return table;
}

// Division rounding half away from zero, for values of either sign.
int DivideRounded(std::int64_t value, std::int64_t divisor) {
    // Integer division truncates towards zero, so half the divisor is added to the magnitude and
    // the sign put back: 7 / 2 gives 4 and -7 / 2 gives -4.
    return static_cast<int>(value >= 0 ? (value + divisor / 2) / divisor
                                       : -((-value + divisor / 2) / divisor));
}

// Forward DCT of samples already shifted to -128..127, then quantised: natural order.
Block Transform(const Block& samples, const std::array<std::uint8_t, 64>& quantiser) {
    // The two-dimensional transform is split into a pass along the rows and one down the columns,
    // 1024 multiplications instead of 4096. Nothing is rounded in between, so the only rounding is
    // in the final division.
    std::int64_t rows[8][8];
    for (int y = 0; y < 8; ++y) {
        for (int u = 0; u < 8; ++u) {
            std::int64_t sum = 0;
            for (int x = 0; x < 8; ++x) {
                sum += std::int64_t{kCosine[u][x]} * samples[y * 8 + x];
            }
            rows[y][u] = sum;
        }
    }
    Block out{};
    for (int v = 0; v < 8; ++v) {
        for (int u = 0; u < 8; ++u) {
            std::int64_t sum = 0;
            for (int y = 0; y < 8; ++y) {
                sum += kCosine[v][y] * rows[y][u];
            }
            // Removes the 24-bit scale and quantises in one division. A flat block of 100 sums to
            // 13,418,905,600 at position 0, which needs 64 bits; with quantiser 16 the divisor is
            // 268,435,456 and the result 50.
            out[v * 8 + u] =
                DivideRounded(sum, std::int64_t{quantiser[v * 8 + u]} << (2 * kCosineShift));
        }
    }
    return out;
}

// The number of bits in the absolute value: 0 for 0, 3 for -5, 4 for 8.
int MagnitudeBits(int value) {
    int magnitude = value < 0 ? -value : value;
    int bits = 0;
    while (magnitude != 0) {
        ++bits;
        magnitude >>= 1;
    }
    return bits;
}

// A coefficient's extra bits: the value itself, or its ones' complement when negative.
std::uint32_t ExtraBits(int value, int bits) {
    // For -5 in 3 bits this is -5 + 8 - 1 = 2, or 010, the complement of 101. A leading 0 bit thus
    // tells the decoder that the value is negative.
    return static_cast<std::uint32_t>(value < 0 ? value + (1 << bits) - 1 : value);
}

void EncodeBlock(BitWriter& writer, const Block& coefficients, int* previousDc,
                 const HuffmanCodes& dc, const HuffmanCodes& ac) {
    // Only the change from the component's previous block is coded, so blocks must be encoded in
    // the order the decoder reads them.
    const int difference = coefficients[0] - *previousDc;
    *previousDc = coefficients[0];
    const int dcBits = MagnitudeBits(difference);
    writer.Put(dc.code[dcBits], dc.length[dcBits]);
    writer.Put(ExtraBits(difference, dcBits), dcBits);
    int zeros = 0;
    for (std::size_t k = 1; k < 64; ++k) {
        const int value = coefficients[kZigZag[k]];
        if (value == 0) {
            ++zeros;
            continue;
        }
        // The run has only four bits in a symbol, so 0xF0 stands for 16 zeros. Before a 3-bit
        // value, a run of 20 becomes one 0xF0 and then symbol 0x43. This waits for a nonzero
        // value, since trailing zeros need no run codes.
        while (zeros >= 16) {
            writer.Put(ac.code[0xF0], ac.length[0xF0]);
            zeros -= 16;
        }
        const int bits = MagnitudeBits(value);
        const int symbol = (zeros << 4) | bits;
        writer.Put(ac.code[symbol], ac.length[symbol]);
        writer.Put(ExtraBits(value, bits), bits);
        zeros = 0;
    }
    // Symbol 0x00 ends the block early; a block whose last coefficient is nonzero is already
    // complete without it.
    if (zeros != 0) {
        writer.Put(ac.code[0x00], ac.length[0x00]);
    }
}

void PutBE16(std::vector<std::uint8_t>& out, std::size_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void PutSegment(std::vector<std::uint8_t>& out, std::uint8_t marker,
                const std::vector<std::uint8_t>& payload) {
    out.push_back(0xFF);
    out.push_back(marker);
    // The length counts its own two bytes but not the marker: the 14-byte JFIF payload is
    // announced as 16. A payload may therefore hold at most 65,533 bytes.
    PutBE16(out, payload.size() + 2);
    out.insert(out.end(), payload.begin(), payload.end());
}

void PutHuffmanTable(std::vector<std::uint8_t>& out, const HuffmanSpec& spec) {
    std::vector<std::uint8_t> payload{static_cast<std::uint8_t>(spec.tableClass << 4 | spec.id)};
    payload.insert(payload.end(), spec.counts.begin(), spec.counts.end());
    payload.insert(payload.end(), spec.values.begin(), spec.values.end());
    PutSegment(out, 0xC4, payload);
}

// The three components of one 8 x 8 block, edge pixels repeated past the picture's border,
// converted with the JFIF equations in 16-bit fixed point and shifted to -128..127.
void SampleBlocks(const RgbImage& image, std::uint32_t left, std::uint32_t top,
                  std::array<Block, 3>* blocks) {
    for (std::uint32_t y = 0; y < 8; ++y) {
        for (std::uint32_t x = 0; x < 8; ++x) {
            // In a picture 10 pixels wide, the block at left 8 takes columns 8 and 9 and then
            // repeats column 9 six times. The picture must not be empty, or width - 1 would wrap.
            const std::uint8_t* pixel =
                image.At(std::min(left + x, image.width - 1), std::min(top + y, image.height - 1));
            const int r = pixel[0];
            const int g = pixel[1];
            const int b = pixel[2];
            constexpr int kHalf = 1 << 15;
            // The luma factors add up to 65536, so white stays 255. The factors of each chroma
            // line add up to 0, so any grey gives 128. Pure blue reaches 256 in the blue
            // component, which is why the results are clamped.
            const int luma = (19595 * r + 38470 * g + 7471 * b + kHalf) >> 16;
            const int blue = ((-11059 * r - 21709 * g + 32768 * b + kHalf) >> 16) + 128;
            const int red = ((32768 * r - 27439 * g - 5329 * b + kHalf) >> 16) + 128;
            const std::size_t at = y * 8 + x;
            (*blocks)[0][at] = std::clamp(luma, 0, 255) - 128;
            (*blocks)[1][at] = std::clamp(blue, 0, 255) - 128;
            (*blocks)[2][at] = std::clamp(red, 0, 255) - 128;
        }
    }
}

}  // namespace

std::vector<std::uint8_t> JpegWriter::Encode(const RgbImage& image, int quality,
                                             std::optional<CameraDateTime> taken) {
    std::vector<std::uint8_t> out;
    // The frame header stores each side in 16 bits. A picture that cannot be encoded gives an
    // empty vector.
    if (!image.IsWhole() || image.width == 0 || image.height == 0 || image.width > 0xFFFF ||
        image.height > 0xFFFF) {
        return out;
    }
    quality = std::clamp(quality, 1, 100);
    const std::array<std::array<std::uint8_t, 64>, 2> quantisers = {
        ScaledQuantiser(kLumaQuantiser, quality), ScaledQuantiser(kChromaQuantiser, quality)};

    out = {0xFF, 0xD8};
    // JFIF 1.01, no density unit, aspect 1:1, no thumbnail.
    PutSegment(out, 0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
    if (taken) {
        std::vector<std::uint8_t> exif = {'E', 'x', 'i', 'f', 0, 0};
        auto tiff = ExifDate::BuildTiff(*taken);
        exif.insert(exif.end(), tiff.begin(), tiff.end());
        PutSegment(out, 0xE1, exif);
    }
    for (std::uint8_t id = 0; id < 2; ++id) {
        std::vector<std::uint8_t> payload{id};
        for (std::size_t k = 0; k < 64; ++k) {
            // The file carries the table in zig-zag order, while Transform uses the same table in
            // natural order.
            payload.push_back(quantisers[id][kZigZag[k]]);
        }
        PutSegment(out, 0xDB, payload);
    }
    std::vector<std::uint8_t> frame{8};
    // The frame header wants the height before the width; the 8 already in place is the bits per
    // sample.
    PutBE16(frame, image.height);
    PutBE16(frame, image.width);
    // Three components, none subsampled; luma on table 0, chroma on table 1.
    frame.insert(frame.end(), {3, 1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1});
    PutSegment(out, 0xC0, frame);
    for (const HuffmanSpec* spec : {&LumaDc(), &LumaAc(), &ChromaDc(), &ChromaAc()}) {
        PutHuffmanTable(out, *spec);
    }
    // 0x00 and 0x11 select each component's DC and AC tables by the ids in their specs; 0, 63, 0
    // puts all coefficients at full precision into this one scan.
    PutSegment(out, 0xDA, {3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0});

    const HuffmanCodes codes[2][2] = {{HuffmanCodes(LumaDc()), HuffmanCodes(LumaAc())},
                                      {HuffmanCodes(ChromaDc()), HuffmanCodes(ChromaAc())}};
    BitWriter writer(out);
    // Each component has its own DC predictor, starting at 0 and running through the whole scan.
    int previousDc[3] = {0, 0, 0};
    std::array<Block, 3> blocks;
    for (std::uint32_t top = 0; top < image.height; top += 8) {
        for (std::uint32_t left = 0; left < image.width; left += 8) {
            SampleBlocks(image, left, top, &blocks);
            for (std::size_t c = 0; c < 3; ++c) {
                const std::size_t table = c == 0 ? 0 : 1;
                // Without subsampling, the scan interleaves one block of each component in turn:
                // luma, blue, red.
                EncodeBlock(writer, Transform(blocks[c], quantisers[table]), &previousDc[c],
                            codes[table][0], codes[table][1]);
            }
        }
    }
    // The last partial byte must be out before the end-of-image marker, which has to start on a
    // byte boundary.
    writer.Flush();
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

}  // namespace lumeno
