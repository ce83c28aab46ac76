/*
 * Checks the picture formats by encoding small images and looking at exact bytes or at what
 * decodes back. Filled and PictureGenerator::Chart supply the input; Backstore and JpegWriter
 * output goes through the matching decoder, while thumbnails are compared with hand-computed
 * colour groups. Damaged copies of valid data check that the decoders return nothing for them.
 * Dates are followed through the Exif block of a JPEG and through the packed tags and seconds of
 * CameraDateTime.
 */
#include "CameraTestSupport.h"

#include "camera/Backstore.h"
#include "camera/ExifDate.h"
#include "camera/JpegCodec.h"
#include "camera/JpegWriter.h"
#include "camera/PictureGenerator.h"
#include "camera/Thumbnail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace lumeno::testing {
namespace {

// One colour throughout makes every expected output value computable by hand, wherever in the
// picture it is sampled.
RgbImage Filled(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g,
                std::uint8_t b) {
    RgbImage image(width, height);
    for (std::size_t i = 0; i < image.pixels.size(); i += 3) {
        image.pixels[i] = r;
        image.pixels[i + 1] = g;
        image.pixels[i + 2] = b;
    }
    return image;
}

// A 2 x 1 picture has different width and height, so swapping the two fields would show. The
// header is 16 bytes with width at 8 and height at 12, followed by the pixels without padding: 22
// bytes in all.
TEST(Backstore, LayoutIsMagicSizeAndRows) {
    RgbImage image(2, 1);
    image.pixels = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(Backstore::Encode(image), (Bytes{0x62, 0x6B, 0x73, 0x74, 0, 1, 0, 1, 0, 0, 0,
                                               2,    0,    0,    0,    1, 1, 2, 3, 4, 5, 6}));
    auto decoded = Backstore::Decode(Backstore::Encode(image));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->pixels, image.pixels);
}

TEST(Backstore, RefusesWhatIsNotAWholePicture) {
    Bytes good = Backstore::Encode(Filled(4, 3, 9, 9, 9));
    // Copies the valid picture and changes one byte, so a refusal can only be due to that byte.
    auto with = [&](std::size_t offset, std::uint8_t value) {
        Bytes bad = good;
        bad[offset] = value;
        return bad;
    };
    Bytes shorter(good.begin(), good.end() - 1);
    Bytes longer = good;
    longer.push_back(0);
    // The valid picture has 4 x 3 x 3 = 36 bytes of pixels. Setting byte 8 to 0x40 claims a width
    // of 1,073,741,828, which those bytes can't fill. Sizes must match exactly, so one byte less
    // or more is refused, as is input shorter than the 16-byte header.
    const Bytes refused[] = {with(0, 'B'),  with(5, 2), with(7, 2), with(11, 0), with(15, 0),
                             with(8, 0x40), shorter,    longer,     Bytes(15, 0)};
    for (const auto& bytes : refused) {
        EXPECT_FALSE(Backstore::Decode(bytes));
    }
}

TEST(Thumbnail, GroupsOfFullRangeYCbCr) {
    struct Case {
        std::uint8_t r, g, b;
        Bytes group;
    };
    // A group is Cb, Y, Cr, Y for two neighbouring pixels. Full range means that white has Y 255
    // and black 0. Pure red works out at Cr 255.5 and pure blue at Cb 255.5; both are held to 255
    // and must not wrap to 0.
    const Case cases[] = {
        {255, 255, 255, {128, 255, 128, 255}},
        {0, 0, 0, {128, 0, 128, 0}},
        {255, 0, 0, {85, 76, 255, 76}},
        {0, 0, 255, {255, 29, 107, 29}},
    };
    for (const auto& c : cases) {
        Bytes groups = Thumbnail::FromImage(Filled(160, 120, c.r, c.g, c.b));
        ASSERT_EQ(groups.size(), Thumbnail::kBytes);
        EXPECT_EQ(Slice(groups, 0, 4), c.group) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        // The last group is checked as well, so a fill that stops early can't pass.
        EXPECT_EQ(Slice(groups, groups.size() - 4, 4), c.group);
    }
    // An odd width: the last group repeats the last pixel.
    EXPECT_EQ(Thumbnail::EncodeGroups(Filled(5, 2, 255, 255, 255)).size(), 3u * 4 * 2);
}

// The camera's own encoder against libjpeg's decoder: a valid baseline file, with pixels
// close to the picture's, for sizes that do and do not fill whole blocks.
TEST(Jpeg, WrittenPicturesDecodeCloseToTheirPixels) {
    struct Case {
        RgbImage image;
        int quality;
        int meanError;  // per channel, in hundredths
        int worstError;
    };
    // 320 x 240 divides evenly into 8 x 8 blocks and 37 x 21 doesn't. A mean of 400 allows 4
    // levels per channel. At quality 1 the worst error is allowed to be 255, so only the mean is
    // really tested there.
    const Case cases[] = {
        {PictureGenerator::Chart(320, 240, 1), 75, 400, 80},
        {PictureGenerator::Chart(37, 21, 2), 90, 400, 60},
        {Filled(64, 48, 200, 100, 50), 90, 100, 3},
        {Filled(1, 1, 0, 255, 0), 100, 200, 3},
        {PictureGenerator::Chart(40, 24, 3), 1, 4000, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.image.width << "x" << c.image.height << " q" << c.quality);
        Bytes jpeg = JpegWriter::Encode(c.image, c.quality);
        ASSERT_TRUE(JpegCodec::LooksLikeJpeg(jpeg));
        // The start marker, the segment marker and the segment length take two bytes each, so the
        // JFIF name begins at byte 6. The file has to close with the end-of-image marker FF D9.
        EXPECT_EQ(Slice(jpeg, 6, 5), (Bytes{'J', 'F', 'I', 'F', 0}));
        EXPECT_EQ(Slice(jpeg, jpeg.size() - 2, 2), (Bytes{0xFF, 0xD9}));
        std::uint32_t width = 0, height = 0;
        ASSERT_TRUE(JpegCodec::ReadSize(jpeg, &width, &height));
        EXPECT_EQ(width, c.image.width);
        EXPECT_EQ(height, c.image.height);
        auto decoded = JpegCodec::Decode(jpeg);
        ASSERT_TRUE(decoded);
        ASSERT_EQ(decoded->pixels.size(), c.image.pixels.size());
        long total = 0;
        int worst = 0;
        for (std::size_t i = 0; i < c.image.pixels.size(); ++i) {
            int error = std::abs(int{decoded->pixels[i]} - int{c.image.pixels[i]});
            total += error;
            worst = std::max(worst, error);
        }
        // Multiplying by 100 before the division keeps two decimals: a mean of 3.99 gives 399, not
        // 3.
        EXPECT_LE(total * 100 / static_cast<long>(c.image.pixels.size()), c.meanError);
        EXPECT_LE(worst, c.worstError);
    }
}

TEST(Jpeg, EncodingIsDeterministicAndRefusesEmptyPictures) {
    RgbImage chart = PictureGenerator::Chart(64, 40, 1);
    EXPECT_EQ(JpegWriter::Encode(chart, 75), JpegWriter::Encode(chart, 75));
    EXPECT_LT(JpegWriter::Encode(chart, 50).size(), JpegWriter::Encode(chart, 90).size());
    EXPECT_TRUE(JpegWriter::Encode(RgbImage(), 75).empty());
    // 4 x 4 pixels need 48 bytes and only 47 are left. The encoder has to compare the buffer with
    // the size instead of reading past its end.
    RgbImage torn(4, 4);
    torn.pixels.pop_back();
    EXPECT_TRUE(JpegWriter::Encode(torn, 75).empty());
}

TEST(Jpeg, BrokenInputDoesNotDecode) {
    Bytes jpeg = JpegWriter::Encode(Filled(64, 48, 200, 100, 50), 90);
    // Starts with valid JPEG markers, so the decoder gets past the signature before it meets bytes
    // that make no sense.
    Bytes garbage = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x02, 0x12, 0x34, 0x56};
    EXPECT_FALSE(JpegCodec::Decode(garbage));
    EXPECT_FALSE(JpegCodec::Decode(Bytes(jpeg.begin(), jpeg.begin() + 20)));
    EXPECT_FALSE(JpegCodec::Decode(Bytes{}));
}

TEST(Exif, DateTravelsInTheJpeg) {
    // Day, hour, minute and second have one digit each, which would expose missing zero padding in
    // the date text.
    CameraDateTime when{2003, 11, 9, 7, 5, 3};
    Bytes jpeg = JpegWriter::Encode(Filled(16, 16, 1, 2, 3), 75, when);
    EXPECT_EQ(ExifDate::FromJpeg(jpeg), when);
    EXPECT_TRUE(JpegCodec::Decode(jpeg)) << "libjpeg skips the Exif block";
    EXPECT_FALSE(ExifDate::FromJpeg(JpegWriter::Encode(Filled(16, 16, 1, 2, 3), 75)));
}

TEST(Exif, MalformedBlocksHaveNoDate) {
    Bytes tiff = ExifDate::BuildTiff({2003, 11, 9, 7, 5, 3});
    ASSERT_TRUE(ExifDate::FromTiff(tiff));
    auto with = [&](std::size_t offset, std::uint8_t value) {
        Bytes bad = tiff;
        bad[offset] = value;
        return bad;
    };
    // The two date texts start at 56 and 76, and offset 4 in each is the separator after the year.
    // Both have to be broken here because one readable text is enough to give a date.
    Bytes bothTextsBroken = with(56 + 4, '-');
    bothTextsBroken[76 + 4] = '-';
    Bytes originalBroken = with(76 + 5, '9');  // month 19: falls back to DateTime
    const Bytes refused[] = {
        with(0, 'X'),                            // no byte order mark
        with(3, 43),                             // not TIFF
        with(7, 200),                            // IFD0 past the end
        with(9, 0xFF),                           // entry count past the end
        Bytes(tiff.begin(), tiff.begin() + 70),  // both texts cut short
        bothTextsBroken,
    };
    for (const auto& bytes : refused) {
        EXPECT_FALSE(ExifDate::FromTiff(bytes));
    }
    EXPECT_EQ(ExifDate::FromTiff(originalBroken), (CameraDateTime{2003, 11, 9, 7, 5, 3}));
}

TEST(DateTime, SecondsAndTagsAgree) {
    // The last second of a leap day: one more and the count is 1078099200, midnight on 1 March.
    // The tags hold decimal digits as hex digits, the date as month, day, year (02 29 04) and the
    // time as 23 59 59.
    CameraDateTime when{2004, 2, 29, 23, 59, 59};
    EXPECT_EQ(CameraDateTime::FromSeconds(when.ToSeconds()), when);
    EXPECT_EQ(when.ToSeconds(), 1078099199);
    EXPECT_EQ(when.DateTag(), 0x00022904u);
    EXPECT_EQ(when.TimeTag(), 0x00235959u);
}

}  // namespace
}  // namespace lumeno::testing
