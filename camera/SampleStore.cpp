/*
 * Fills a store with generated pictures, sounds and a text file. Generate starts from the empty
 * store, makes the folders, then adds files whose content comes from the picture and tone
 * generators and whose dates are constants, so the result does not depend on the clock or the
 * disk. Build runs it once and hands out copies of the result.
 */
#include "camera/SampleStore.h"

#include "camera/Backstore.h"
#include "camera/ByteOrder.h"
#include "camera/ImageFileBuilder.h"
#include "camera/JpegWriter.h"
#include "camera/PictureGenerator.h"

#include <string_view>

namespace lumeno {

namespace {

CameraFileName Name(std::string path, std::string name) {
    return CameraFileName{SampleStore::kUserDrive, std::move(path), std::move(name)};
}

FileStore Generate() {
    FileStore store = SampleStore::Empty();
    store.EnsureFolder(SampleStore::kUserDrive, "DCIM/100LUMNO/");
    store.EnsureFolder(SampleStore::kUserDrive, "MISC/");

    const CameraDateTime first{2004, 5, 17, 10, 15, 0};
    const CameraDateTime second{2004, 5, 17, 10, 16, 30};
    RgbImage chart1 = PictureGenerator::Chart(320, 240, 1);
    // The same date goes into the Exif block and the camera file, so the two agree. The chart is
    // passed next to its encoded form, so the builder has the pixels without decoding.
    store.AddFile(ImageFileBuilder::FromPicture(Name("DCIM/100LUMNO/", "LUMN0001.JPG"),
                                                JpegWriter::Encode(chart1, 75, first), chart1,
                                                FourCc("JPEG"), first));

    RgbImage chart2 = PictureGenerator::Chart(320, 240, 2);
    CameraFile withAudio = ImageFileBuilder::FromPicture(Name("DCIM/100LUMNO/", "LUMN0002.JPG"),
                                                         JpegWriter::Encode(chart2, 75, second),
                                                         chart2, FourCc("JPEG"), second);
    // The note is attached before the file is moved into the store, since withAudio must not be
    // used after that. At 8000 samples a second, 6000 samples last 0.75 seconds.
    ImageFileBuilder::AttachAudio(withAudio, PictureGenerator::Tone(6000, 440));
    store.AddFile(std::move(withAudio));

    RgbImage panorama = PictureGenerator::Chart(200, 75, 3);
    store.AddFile(ImageFileBuilder::FromPicture(
        Name("DCIM/100LUMNO/", "PANO0001.BKS"), Backstore::Encode(panorama), panorama,
        FourCc("bkst"), CameraDateTime{2004, 5, 18, 9, 0, 0}));

    store.AddFile(ImageFileBuilder::FromBytes(Name("MISC/", "MEMO0001.WAV"),
                                              PictureGenerator::Tone(12000, 660),
                                              CameraDateTime{2004, 5, 18, 9, 30, 0}));
    std::string_view readme = "Sample store of the Lumeno virtual camera.\r\n";
    // The bytes come from a string_view, so the literal's closing NUL does not end up in the file.
    store.AddFile(ImageFileBuilder::FromBytes(
        Name("MISC/", "README.TXT"), std::vector<std::uint8_t>(readme.begin(), readme.end()),
        CameraDateTime{2004, 5, 1, 8, 0, 0}));
    return store;
}

}  // namespace

FileStore SampleStore::Empty() {
    FileStore store;
    store.AddDrive(kUserDrive, false);
    return store;
}

FileStore SampleStore::Build() {
    // Initialised on the first call, and by one thread only if several arrive together. It is
    // const and returned by value, so a caller changes its own copy and not the sample.
    static const FileStore sample = Generate();
    return sample;
}

}  // namespace lumeno
