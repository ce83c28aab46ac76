/*
 * Exercises file download (command 66) and upload (command 71) against a new TestCamera for each
 * case. DownloadAll and UploadAll loop over single-piece requests built by Download and Upload, so
 * a round trip covers both the offsets the camera reports and the way it joins pieces. The camera
 * remembers an upload between requests: pieces must follow one another with the same name and
 * total, and the file can't be found in the store until the last one has arrived. Refusals are
 * checked through the result word of the reply.
 */
#include "CameraTestSupport.h"

#include "camera/Backstore.h"
#include "camera/JpegCodec.h"
#include "camera/JpegWriter.h"
#include "camera/Thumbnail.h"

#include <gtest/gtest.h>

namespace lumeno::testing {
namespace {

constexpr std::uint32_t kFile = 0;
constexpr std::uint32_t kThumbnail = 1;
constexpr std::uint32_t kAudio = 2;
constexpr std::uint32_t kScreennail = 3;
constexpr std::size_t kUploadPiece = 17920;

// The kind picks which part of the stored file is sent. The two closing zero words belong to the
// request's fixed size; without them it would be refused.
Request Download(std::string_view path, std::string_view name, std::uint32_t kind,
                 std::uint32_t offset) {
    return Request(66).Name(1, path, name).U32(kind).U32(offset).U32(0).U32(0);
}

// Downloads in pieces as a host does, checking each piece's fields.
Bytes DownloadAll(TestCamera& test, std::string_view path, std::string_view name,
                  std::uint32_t kind) {
    // An audio reply has one more word ahead of its data than the other kinds.
    std::size_t dataAt = kind == kAudio ? 28 : 24;
    Bytes data;
    std::uint32_t offset = 0;
    std::uint32_t total = 0;
    do {
        Bytes reply = test.Send(Download(path, name, kind, offset));
        EXPECT_EQ(ResultOf(reply), kOk);
        // EXPECT_EQ only records a failure, and ASSERT_EQ can't be used in a function that returns
        // a value. A refusal is a bare 12-byte header, so the fields read below would lie past its
        // end.
        if (ResultOf(reply) != kOk) {
            break;
        }
        std::uint32_t length = Word(reply, 16);
        total = Word(reply, 20);
        EXPECT_EQ(Word(reply, 12), offset);
        // The last piece is short: 6044 bytes of audio come as 4096 and then 1948.
        EXPECT_EQ(length, std::min<std::uint32_t>(4096, total - offset));
        EXPECT_EQ(reply.size(), dataAt + length);
        data.insert(data.end(), reply.begin() + static_cast<std::ptrdiff_t>(dataAt), reply.end());
        offset += length;
    } while (offset < total);
    return data;
}

// Offset and total are sent as given, not derived from the piece, so a test can build a piece that
// contradicts the upload in progress.
Bytes Upload(std::string_view path, std::string_view name, std::uint32_t offset, const Bytes& piece,
             std::uint32_t total) {
    return Request(71)
        .Name(1, path, name)
        .U32(0)
        .U32(offset)
        .U32(static_cast<std::uint32_t>(piece.size()))
        .U32(total)
        .Raw(piece)
        .Build();
}

// Uploads in pieces as a host does: 17,920 bytes each, and an empty last
// piece when the size is a whole number of pieces.
void UploadAll(TestCamera& test, std::string_view path, std::string_view name, const Bytes& data) {
    std::size_t offset = 0;
    while (true) {
        // After two full pieces of a 35,840-byte file the offset equals the size, so the length is
        // 0 and a third, empty piece goes out. An empty file is sent as one empty piece.
        std::size_t length = std::min(kUploadPiece, data.size() - offset);
        Bytes piece = Slice(data, offset, length);
        EXPECT_EQ(test.Send(Upload(path, name, static_cast<std::uint32_t>(offset), piece,
                                   static_cast<std::uint32_t>(data.size()))),
                  HeaderOf(71, kOk))
            << "piece at " << offset;
        offset += length;
        // Only a short piece ends the loop. Stopping as soon as the offset reaches the size would
        // leave out the empty closing piece.
        if (length < kUploadPiece) {
            break;
        }
    }
}

Bytes Pattern(std::size_t size) {
    Bytes data(size);
    for (std::size_t i = 0; i < size; ++i) {
        // i * 7 alone repeats every 256 bytes, and 17,920 is 70 times 256, so all full pieces
        // would be equal and a swap would go unnoticed. With i / 251 added, byte 0 is 0 but byte
        // 17,920 is 71.
        data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    }
    return data;
}

TEST(Download, FileComesInPiecesOf4096) {
    TestCamera test;
    const CameraFile* file = test.camera.Store().FindFile({1, "DCIM/100LUMNO/", "LUMN0001.JPG"});
    ASSERT_NE(file, nullptr);
    // More than two full pieces, so the download has to cross at least two piece boundaries.
    ASSERT_GT(file->data.size(), 8192u);
    EXPECT_EQ(DownloadAll(test, "DCIM/100LUMNO/", "LUMN0001.JPG", kFile), file->data);
    EXPECT_EQ(DownloadAll(test, "DCIM/100LUMNO/", "LUMN0002.JPG", kAudio).size(), 6044u);
}

TEST(Download, PieceAtTheEndAndBeyond) {
    TestCamera test;
    // README.TXT is 44 bytes long. Offset 44 is accepted and yields a reply without data; offset
    // 45 is refused.
    Bytes atEnd = test.Send(Download("MISC/", "README.TXT", kFile, 44));
    EXPECT_EQ(atEnd, [] {
        Bytes r = HeaderOf(66, kOk, 20);
        r.insert(r.end(), {0, 0, 0, 44, 0, 0, 0, 0, 0, 0, 0, 44});
        return r;
    }());
    EXPECT_EQ(ResultOf(test.Send(Download("MISC/", "README.TXT", kFile, 45))),
              Word16(ResultWord::kBadParameter));
    EXPECT_EQ(ResultOf(test.Send(Download("MISC/", "README.TXT", kAudio, 0))),
              Word16(ResultWord::kNotFound));
    EXPECT_EQ(ResultOf(test.Send(Download("MISC/", "README.TXT", kThumbnail, 0))),
              Word16(ResultWord::kNotFound));
    // A known kind that the file lacks is "not found", while a kind outside the known ones is a
    // bad parameter.
    EXPECT_EQ(ResultOf(test.Send(Download("MISC/", "README.TXT", 4, 0))),
              Word16(ResultWord::kBadParameter));
}

TEST(Download, ThumbnailIs80By60YCbCrGroups) {
    TestCamera test;
    Bytes reply = test.Send(Download("DCIM/100LUMNO/", "LUMN0001.JPG", kThumbnail, 0));
    // The header's 12 bytes and seven words make 40; 80 x 60 pixels at two bytes each make 9600.
    ASSERT_EQ(reply.size(), 40u + 9600);
    EXPECT_EQ(Slice(reply, 0, 40), [] {
        // The length field doesn't count its own four bytes, hence the 4 taken off.
        Bytes r = HeaderOf(66, kOk, 40 - 4 + 9600);
        for (std::uint32_t w : {1u, 0u, 0u, 9600u, 60u, 80u, FourCc("Y422")}) {
            r.resize(r.size() + 4);
            WriteBE32(r.data(), r.size() - 4, w);
        }
        return r;
    }());
    // The chart's first bar is yellow (255, 255, 0): Cb 1, Y 226, Cr 149, Y 226.
    EXPECT_EQ(Slice(reply, 40, 4), (Bytes{1, 226, 149, 226}));
}

TEST(Download, ScreennailIsABackstorePicture) {
    TestCamera test;
    Bytes reply = test.Send(Download("DCIM/100LUMNO/", "LUMN0001.JPG", kScreennail, 0));
    ASSERT_EQ(ResultOf(reply), kOk);
    std::uint32_t size = Word(reply, 24);
    // A 16-byte picture header and three bytes per pixel give 57,616 bytes, all sent in one reply
    // of 57,656.
    EXPECT_EQ(size, 16u + 160 * 120 * 3);
    EXPECT_EQ(Word(reply, 28), 120u);
    EXPECT_EQ(Word(reply, 32), 160u);
    ASSERT_EQ(reply.size(), 40u + size);
    auto picture = Backstore::Decode(Slice(reply, 40, size));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 160u);
    EXPECT_LE(reply.size(), 65540u);
}

TEST(Upload, PiecesAssembleIntoAFileThatDownloadsBack) {
    // These sizes take 1, 1, 3, 3 and 2 pieces. The last two are whole numbers of pieces and so
    // end with an empty one.
    for (std::size_t size : {0u, 1u, 40000u, 35840u, 17920u}) {
        TestCamera test;
        Bytes data = Pattern(size);
        UploadAll(test, "MISC/", "DATA.BIN", data);
        const CameraFile* file = test.camera.Store().FindFile({1, "MISC/", "DATA.BIN"});
        ASSERT_NE(file, nullptr) << size;
        EXPECT_TRUE(file->isNew);
        if (size > 0) {
            EXPECT_EQ(DownloadAll(test, "MISC/", "DATA.BIN", kFile), data) << size;
        }
        // The date is the camera's, one decimal digit to each hex digit: month 05, day 17, year
        // 04.
        EXPECT_EQ(Word(test.Send(Request(72).Name(1, "MISC/", "DATA.BIN").U32(FourCc("date"))), 24),
                  0x00051704u);
    }
}

TEST(Upload, AJpegBecomesAPicture) {
    TestCamera test;
    Bytes jpeg = JpegWriter::Encode(RgbImage(96, 64), 80);
    UploadAll(test, "MISC/", "UP.JPG", jpeg);
    EXPECT_EQ(Word(test.Send(Request(72).Name(1, "MISC/", "UP.JPG").U32(FourCc("imwd"))), 24), 96u);
    EXPECT_EQ(Word(test.Send(Request(72).Name(1, "MISC/", "UP.JPG").U32(FourCc("imcn"))), 24),
              FourCc("JPEG"));
    // README.TXT has no thumbnail, so getting one here shows that the camera recognised the
    // uploaded bytes as a picture.
    EXPECT_EQ(test.Send(Download("MISC/", "UP.JPG", kThumbnail, 0)).size(),
              40u + Thumbnail::kBytes);
}

TEST(Upload, PiecesThatDoNotContinueAreRefused) {
    Bytes data = Pattern(40000);
    Bytes first = Slice(data, 0, kUploadPiece);
    Bytes second = Slice(data, kUploadPiece, kUploadPiece);
    struct Case {
        const char* what;
        Bytes piece;
        ResultWord result;
    };
    // Each piece is sent after the same first piece of a 40,000-byte DATA.BIN. The first case is
    // the control: it shows that the setup itself would let an upload continue.
    const Case cases[] = {
        {"the next piece", Upload("MISC/", "DATA.BIN", kUploadPiece, second, 40000),
         ResultWord::kOk},
        {"a gap", Upload("MISC/", "DATA.BIN", kUploadPiece + 1, second, 40000),
         ResultWord::kUploadMismatch},
        {"another total", Upload("MISC/", "DATA.BIN", kUploadPiece, second, 50000),
         ResultWord::kUploadMismatch},
        {"another file", Upload("MISC/", "OTHER.BIN", kUploadPiece, second, 40000),
         ResultWord::kUploadMismatch},
        {"past the total", Upload("MISC/", "DATA.BIN", kUploadPiece, second, kUploadPiece + 10),
         ResultWord::kUploadMismatch},
        {"no such folder", Upload("NONE/", "DATA.BIN", 0, first, 40000), ResultWord::kNotFound},
        {"not an 8.3 name", Upload("MISC/", "TOOLONGNAME.BIN", 0, first, 40000),
         ResultWord::kBadParameter},
        {"larger than the store", Upload("MISC/", "DATA.BIN", 0, first, 0xFFFFFFF0),
         ResultWord::kStoreFull},
    };
    for (const auto& c : cases) {
        TestCamera test;
        ASSERT_EQ(ResultOf(test.Send(Upload("MISC/", "DATA.BIN", 0, first, 40000))), kOk);
        EXPECT_EQ(ResultOf(test.Send(c.piece)), Word16(c.result)) << c.what;
        // This holds for the accepted piece too: 35,840 of 40,000 bytes have arrived, so the file
        // is still incomplete.
        EXPECT_EQ(test.camera.Store().FindFile({1, "MISC/", "DATA.BIN"}), nullptr) << c.what;
    }
}

TEST(Upload, ErasingAPartialUploadAbandonsIt) {
    TestCamera test;
    Bytes data = Pattern(40000);
    test.Send(Upload("MISC/", "DATA.BIN", 0, Slice(data, 0, kUploadPiece), 40000));
    // The erase succeeds although the store doesn't show the partial file yet. The piece sent next
    // would have been accepted without it.
    EXPECT_EQ(test.Send(Request(67).Name(1, "MISC/", "DATA.BIN")), HeaderOf(67, kOk));
    EXPECT_EQ(ResultOf(test.Send(Upload("MISC/", "DATA.BIN", kUploadPiece,
                                        Slice(data, kUploadPiece, kUploadPiece), 40000))),
              Word16(ResultWord::kUploadMismatch));
}

TEST(Upload, ReplacesAFileOfTheSameName) {
    TestCamera test;
    UploadAll(test, "MISC/", "README.TXT", Pattern(10));
    EXPECT_EQ(DownloadAll(test, "MISC/", "README.TXT", kFile), Pattern(10));
    // The listing still counts five files; a second README.TXT beside the old one would raise the
    // count.
    EXPECT_EQ(Word(test.Send(Request(64).U32(1).Name(0, "", "")), 12), 5u);
}

}  // namespace
}  // namespace lumeno::testing
