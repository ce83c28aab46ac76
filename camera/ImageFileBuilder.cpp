/*
 * Builds camera files from raw bytes by trying the formats in turn: JPEG, then backstore, then
 * plain file. Both picture formats meet in FromPicture, which derives the thumbnail and screennail
 * from the decoded pixels, and each path ends in SetStandardTags. AttachAudio works on a finished
 * file and renews the one tag that depends on its audio.
 */
#include "camera/ImageFileBuilder.h"

#include "camera/Backstore.h"
#include "camera/ByteOrder.h"
#include "camera/ExifDate.h"
#include "camera/JpegCodec.h"
#include "camera/Thumbnail.h"

namespace lumeno {

namespace {

std::uint32_t CompressionOfPlainFile(const CameraFileName& name) {
    // The part after the last dot decides, in either letter case: clip.wav gives 'WAVE', while
    // clip.wav.txt or a name without a dot gives 'DATA'.
    auto dot = name.name.rfind('.');
    std::string extension = dot == std::string::npos ? std::string() : name.name.substr(dot + 1);
    for (auto& c : extension) {
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    }
    if (extension == "WAV") {
        return FourCc("WAVE");
    }
    return FourCc("DATA");
}

}  // namespace

void ImageFileBuilder::SetStandardTags(CameraFile& file, std::uint32_t compression,
                                       std::uint32_t width, std::uint32_t height, bool colour,
                                       const CameraDateTime& when) {
    file.SetTag(TaggedValue::Integer(FourCc("imcn"), compression));
    file.SetTag(TaggedValue::Integer(FourCc("imwd"), width));
    file.SetTag(TaggedValue::Integer(FourCc("imht"), height));
    file.SetTag(TaggedValue::Integer(FourCc("impn"), colour ? 1 : 0));
    file.SetTag(TaggedValue::Integer(FourCc("date"), when.DateTag()));
    file.SetTag(TaggedValue::Integer(FourCc("time"), when.TimeTag()));
    file.SetTag(TaggedValue::Integer(FourCc("sdss"), file.audio.empty() ? 0 : 1));
}

CameraFile ImageFileBuilder::FromPicture(const CameraFileName& name, std::vector<std::uint8_t> data,
                                         const RgbImage& picture, std::uint32_t compression,
                                         const CameraDateTime& when) {
    CameraFile file;
    file.name = name;
    file.data = std::move(data);
    file.thumbnail = Thumbnail::FromImage(picture);
    file.screennail = Backstore::Encode(picture.Resized(kScreennailWidth, kScreennailHeight));
    file.screennailWidth = kScreennailWidth;
    file.screennailHeight = kScreennailHeight;
    // The size tags describe the full picture, not the screennail.
    SetStandardTags(file, compression, picture.width, picture.height, true, when);
    return file;
}

CameraFile ImageFileBuilder::FromBytes(const CameraFileName& name, std::vector<std::uint8_t> data,
                                       const CameraDateTime& when) {
    if (JpegCodec::LooksLikeJpeg(data)) {
        if (auto picture = JpegCodec::Decode(data)) {
            // The date has to be read before data is moved into the new file.
            CameraDateTime taken = ExifDate::FromJpeg(data).value_or(when);
            return FromPicture(name, std::move(data), *picture, FourCc("JPEG"), taken);
        }
    }
    // A JPEG that could not be decoded also arrives here and, if this fails too, is stored as a
    // plain file.
    if (auto picture = Backstore::Decode(data)) {
        return FromPicture(name, std::move(data), *picture, FourCc("bkst"), when);
    }
    CameraFile file;
    file.name = name;
    std::uint32_t compression = CompressionOfPlainFile(name);
    file.data = std::move(data);
    SetStandardTags(file, compression, 0, 0, false, when);
    return file;
}

void ImageFileBuilder::AttachAudio(CameraFile& file, std::vector<std::uint8_t> audio) {
    file.audio = std::move(audio);
    // An empty vector takes the annotation away and sets the tag back to 0.
    file.SetTag(TaggedValue::Integer(FourCc("sdss"), file.audio.empty() ? 0 : 1));
}

}  // namespace lumeno
