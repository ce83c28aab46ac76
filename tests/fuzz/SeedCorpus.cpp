// Writes the seed corpora of the fuzz targets from real exchanges with the virtual camera:
// each component seed is a member's arguments followed by the camera's replies to what the
// member sent, in the input's own form; the camera and daemon seeds are those commands.
//
//   fuzz_seeds <tests/fuzz/corpus>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "FuzzDevice.h"
#include "FuzzTargets.h"
#include "camera/ByteOrder.h"
#include "camera/CameraProfile.h"
#include "camera/ExifDate.h"
#include "camera/JpegWriter.h"
#include "camera/PictureGenerator.h"
#include "driver/DaemonFrame.h"
#include "module/ModuleEntryPoints.h"
#include "tesselo/JpegProxy.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using tesselo::fuzz::SeedRecorder;

// The name becomes the seed's file name under its target's folder. The arguments are the front
// part of an input, in the order the target reads its fields; the camera's replies are not among
// them, because Record adds those after a run.
struct Seed {
    const char* name;
    Bytes arguments;
};

// The setup byte of a component seed: the control connected before the member runs.
constexpr std::uint8_t kConnected = 0x80;

Bytes Zeros(size_t count) {
    return Bytes(count, 0);
}
// Takes the left side by value and appends to it, so a chain of + lays the fields out from left to
// right, which is the order a target reads them in.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Bytes BE32(std::uint32_t value) {
    Bytes bytes(4);
    lumeno::WriteBE32(bytes.data(), 0, value);
    return bytes;
}
// Fits text into a field of fixed size: longer text is cut, shorter text is padded with zeros.
// Text that fills the field exactly gets no terminating zero.
Bytes Text(const std::string& text, size_t field) {
    Bytes bytes(field, 0);
    std::copy(text.begin(),
              text.begin() + static_cast<std::ptrdiff_t>(std::min(field, text.size())),
              bytes.begin());
    return bytes;
}
// A 68-byte file reference: four bytes holding 1 with the low byte first, unlike the BE32 fields
// around it, then 64 bytes of text. The text must be 63 characters or fewer to keep a zero after
// it.
Bytes HostRef(const std::string& text) {
    return Bytes{1, 0, 0, 0} + Text(text, 64);
}

// Makes missing folders on the way and replaces a file of the same name, so running the tool again
// refreshes the corpus in place.
void Write(const fs::path& path, const Bytes& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// Builds one daemon frame: the magic at offset 0, the type at 4, the code at 8 and the payload's
// length at 12, with the numbers big-endian. Bytes 5 to 7 stay zero here; the daemon client seeds
// set 5 and 6 for their replies.
Bytes Frame(std::uint8_t type, std::uint32_t code, const Bytes& payload) {
    Bytes frame(lumeno::DaemonFrame::kHeaderSize, 0);
    lumeno::WriteBE32(frame.data(), 0, lumeno::DaemonFrame::kMagic);
    frame[4] = type;
    lumeno::WriteBE32(frame.data(), 8, code);
    lumeno::WriteBE32(frame.data(), 12, static_cast<std::uint32_t>(payload.size()));
    return frame + payload;
}

// One member run against the camera; its seed, and the commands it sent for the other targets.
void Record(const fs::path& corpus, const char* target, const Seed& seed,
            int (*entry)(const std::uint8_t*, size_t)) {
    // Each seed gets a camera of its own with the default store and a clock that stands still. A
    // seed that erases or uploads files therefore cannot change what a later one records, and the
    // recorded times do not depend on when the tool runs.
    lumeno::VirtualCamera camera(lumeno::CameraProfile::Default(),
                                 lumeno::VirtualCamera::DefaultStore(),
                                 [] { return std::int64_t{1084797045}; });
    SeedRecorder recorder{&camera, {}, {}};
    // The recorder has to be in place before the target runs and taken out afterwards, since it is
    // a local that points at this call's camera. The target is given the arguments alone; the
    // replies come from the camera through the recorder.
    tesselo::fuzz::SetSeedRecorder(&recorder);
    entry(seed.arguments.data(), seed.arguments.size());
    tesselo::fuzz::SetSeedRecorder(nullptr);
    // The replies go straight after the arguments, where the target continues reading once it has
    // taken the member's own fields. Arguments shorter or longer than the target reads would shift
    // each reply that follows.
    Write(corpus / target / seed.name, seed.arguments + recorder.recorded);

    Bytes commands{0};
    // The same commands as a client's whole session with the daemon: an open (type 1) carrying the
    // device name, control requests (type 2), and a close (type 3) after the loop.
    Bytes frames = Frame(1, 0, Bytes{'\\', '\\', '.', '\\', 'L', 'U', 'M', 'E', 'N', 'O'});
    for (const Bytes& command : recorder.commands) {
        commands = commands +
                   Bytes{3, static_cast<std::uint8_t>(command.size() >> 8),
                         static_cast<std::uint8_t>(command.size())} +
                   command;
        // Each command becomes three control requests, whose payload starts with the output size
        // the client allows. The first carries the command and wants no output, the second asks
        // for the reply state with room for 8 bytes, and the third has room for 65540, one less
        // than the size the daemon robustness test expects to be refused.
        frames = frames + Frame(2, 0x22200C, BE32(0) + command) +
                 Frame(2, 0x222008, BE32(8) + Bytes{1, 0, 0, 0, 0, 0}) +
                 Frame(2, 0x222010, BE32(65540));
    }
    frames = frames + Frame(3, 0, {});
    // A member that sent nothing leaves only its component seed. The target's name goes in front
    // because these two folders collect seeds from several targets: the system target's "clock"
    // becomes "system-clock".
    if (!recorder.commands.empty()) {
        const std::string name = std::string(target) + "-" + seed.name;
        Write(corpus / "camera" / name, commands);
        Write(corpus / "daemonframe" / name, frames);
    }
}

Bytes TextBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

Bytes WholeFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

// A registry as registration writes it, and the forms regedit writes.
void WriteRegistrySeeds(const fs::path& corpus) {
    const fs::path file =
        fs::temp_directory_path() / ("tesselo-seed-registry-" + std::to_string(::getpid()));
    // Registration must start from no file, so that a leftover from an earlier process with the
    // same id does not end up in the seed.
    fs::remove(file);
    ::setenv("TESSELO_REGISTRY", file.c_str(), 1);
    // Writes into the scratch file only because TESSELO_REGISTRY names it at this moment; the
    // variable is removed again right after the call.
    DllRegisterServer();
    ::unsetenv("TESSELO_REGISTRY");
    // The seed names the server where an installation puts it, not this program's build tree.
    const Bytes registered = WholeFile(file);
    std::string text(registered.begin(), registered.end());
    const fs::path program = fs::read_symlink("/proc/self/exe");
    // The program's full path has to be replaced before its folder. The other way round, the
    // folder's replacement would change the start of the full path, which would then no longer be
    // found and would keep this program's file name.
    for (const auto& [from, to] :
         {std::pair{program.string(), std::string("/usr/local/lib/libtesselo.so")},
          std::pair{program.parent_path().string() + "/", std::string("/usr/local/lib/")}}) {
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
            text.replace(at, from.size(), to);
        }
    }
    Write(corpus / "registry" / "registered", TextBytes(text));
    fs::remove(file);
    fs::remove(file.string() + ".lock");
    // Forms a reader must cope with: CRLF line ends, a default value with escaped quotes, binary
    // data continued on a second line (the three bytes 00, ff, 10), a typed hex value, and a
    // dword, here 42.
    Write(corpus / "registry" / "regedit-forms",
          TextBytes("REGEDIT4\r\n\r\n[HKEY_CLASSES_ROOT\\A\\B]\r\n@=\"x \\\"y\\\"\"\r\n"
                    "\"Bin\"=hex:00,ff,\\\r\n  10\r\n\"Multi\"=hex(7):61,00,00\r\n"
                    "\"N\"=dword:0000002a\r\n"));
}

// Up to five files of a host folder: a count, then per file a name (by its number in the
// target's table), a 16-bit size and the bytes.
Bytes StoreFile(std::uint8_t name, const Bytes& bytes) {
    // The size goes high byte first and has 16 bits, so contents must stay below 65536 bytes. The
    // text "hi" under name 5 becomes 5, 0, 2, 'h', 'i', which the store target writes as
    // NOTES.TXT.
    return Bytes{name, static_cast<std::uint8_t>(bytes.size() >> 8),
                 static_cast<std::uint8_t>(bytes.size())} +
           bytes;
}

void WritePictureSeeds(const fs::path& corpus) {
    const lumeno::RgbImage chart = lumeno::PictureGenerator::Chart(24, 16, 3);
    // Only this encoding is given a time; the plain one below is made without it, so the seeds
    // cover pictures both with and without an Exif date.
    const Bytes exifJpeg =
        lumeno::JpegWriter::Encode(chart, 75, lumeno::CameraDateTime::FromSeconds(1084797045));
    const Bytes plainJpeg = lumeno::JpegWriter::Encode(chart, 40);
    const Bytes wave = TextBytes("RIFF\x24\0\0\0WAVEfmt ");
    // Names 0 and 1 are PIC00001.JPG and PIC00001.WAV, a picture and the note that belongs to it.
    Write(corpus / "store" / "picture-with-note",
          Bytes{2} + StoreFile(0, exifJpeg) + StoreFile(1, wave));
    // Names 2 and 3 are such a pair inside a subfolder, 5 is a text file, and 6 is
    // LONGFILENAME.JPG, whose base name has twelve letters.
    Write(corpus / "store" / "folders", Bytes{4} + StoreFile(2, plainJpeg) + StoreFile(3, wave) +
                                            StoreFile(5, TextBytes("hi")) +
                                            StoreFile(6, plainJpeg));
    tesselo::cli::RgbPicture picture{chart.width, chart.height, chart.pixels};
    // The first byte picks the direction: 1 gives the proxy a backstore picture to turn into JPEG,
    // and 0 in the next seed gives it a JPEG.
    Write(corpus / "jpegproxy" / "backstore-to-jpeg",
          Bytes{1} + tesselo::cli::BuildBackstore(picture));
    Write(corpus / "jpegproxy" / "jpeg-to-backstore", Bytes{0} + exifJpeg);
}

// The host's requests (a count, then per request a code, its input and the size of its
// output buffer), then the daemon's reply frames.
void WriteDaemonClientSeeds(const fs::path& corpus) {
    // A reply's type is the request's with the top bit set, so the answer to an open (1) is 0x81.
    // Byte 5 tells the outcome: 1 for success, 0 for a refusal, and 2, set by hand further down,
    // for a handle taken back.
    auto reply = [](std::uint8_t type, bool ok, const Bytes& payload) {
        Bytes frame = Frame(type | 0x80, 0, payload);
        frame[5] = ok ? 1 : 0;
        return frame;
    };
    // Two requests. The first has 4 input bytes and 0x0010 = 16 bytes of output room; the second
    // has no input and 0x0100 = 256 bytes of room, enough for the 64-byte replies below.
    const Bytes requests = Bytes{2} + BE32(0x22200C) + Bytes{4, 0, 0, 0, 8} + Bytes{0x00, 0x10} +
                           BE32(0x222010) + Bytes{0} + Bytes{0x01, 0x00};
    Write(corpus / "daemonclient" / "open-control-close",
          requests + reply(1, true, {}) + reply(2, true, {}) + reply(2, true, Bytes(64, 0x5A)) +
              reply(3, true, {}));
    Write(corpus / "daemonclient" / "refused-open", Bytes{0} + reply(1, false, {}));
    // Answers the first request with 17 bytes, one more than the 16 it has room for.
    Write(corpus / "daemonclient" / "reply-too-long",
          requests + reply(1, true, {}) + reply(2, true, Bytes(17, 1)));
    // The first close held ahead, the second exchange's first request told it was taken back,
    // its open made again.
    Bytes heldAhead = reply(3, true, {});
    heldAhead[6] = 1;
    Bytes takenBack = reply(2, true, {});
    takenBack[5] = 2;
    // The second exchange begins with a request, not an open, because the first close was held.
    // That request is answered twice: once as taken back, and again after the new open.
    Write(corpus / "daemonclient" / "held-ahead-taken-back",
          requests + reply(1, true, {}) + reply(2, true, {}) + reply(2, true, Bytes(64, 0x5A)) +
              heldAhead + takenBack + reply(1, true, {}) + reply(2, true, {}) +
              reply(2, true, Bytes(64, 0x5A)) + reply(3, true, {}));
}

void WriteTextSeeds(const fs::path& corpus) {
    Write(corpus / "profile" / "default",
          TextBytes(std::string(lumeno::CameraProfile::DefaultProfileText())));
    // Characters other than letters and digits become underscores in the file name, so "-17" is
    // stored as "arg_17" and "42" as "arg42". A new text must not map to a name already used, or
    // it would overwrite that seed.
    for (const char* text : {"42", "-17", "0x4A504547", "'JPEG'", "bkst", "de:ad be-ef_01"}) {
        std::string name = "arg";
        for (const char* c = text; *c != 0; ++c) {
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        }
        Write(corpus / "arguments" / name, TextBytes(text));
    }
}

// The file store members' seeds.
void WriteFilesSeeds(const fs::path& corpus) {
    // After the member and the setup: whether the host passed its proxy.
    const std::string jpeg = "1:DCIM/100LUMNO/LUMN0001.JPG";
    const std::string pano = "1:DCIM/100LUMNO/PANO0001.BKS";
    // Member 4 with a data type and a file; the types 0 to 6 are the ones the seed names below
    // spell out.
    auto getData = [&](std::uint8_t type, std::uint8_t proxy, const std::string& file) {
        return Bytes{4, kConnected, proxy, type} + HostRef(file) + Bytes{0} + Zeros(4) + BE32(0);
    };
    // Member 5. The size appears twice: as two bytes before the contents and as a 32-bit number
    // after them. For 20000 that is 4E 20, the contents, then 00 00 4E 20. The two-byte form
    // limits a seed to 65535 bytes.
    auto setData = [&](std::uint8_t type, std::uint8_t proxy, size_t size) {
        return Bytes{5, kConnected, proxy, type} + HostRef("1:MISC/NOTES.TXT") +
               Bytes{static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)} +
               Bytes(size, 0x3C) + BE32(static_cast<std::uint32_t>(size));
    };
    const Seed files[] = {
        {"folder-list", Bytes{0, kConnected, 0, 0} + HostRef("1:DCIM/100LUMNO/") + Zeros(4)},
        {"camera-list", Bytes{0, kConnected, 0, 1} + Zeros(4)},
        {"new-files", Bytes{1, kConnected, 0} + Zeros(4)},
        {"file-info", Bytes{2, kConnected, 0} + HostRef(jpeg) + Zeros(164)},
        {"erase-file", Bytes{3, kConnected, 0} + HostRef("1:MISC/README.TXT")},
        {"erase-folder", Bytes{3, kConnected, 0} + HostRef("1:MISC/")},
        {"data-file", getData(0, 0, "1:MISC/MEMO0001.WAV")},
        {"data-bkst", getData(1, 1, pano)},
        {"data-thum", getData(2, 0, jpeg)},
        {"data-snal", getData(3, 1, pano)},
        {"data-audo", getData(4, 0, "1:DCIM/100LUMNO/LUMN0002.JPG")},
        {"data-rthm", getData(5, 0, jpeg)},
        {"data-rscn", getData(6, 0, pano)},
        {"upload-file", setData(0, 0, 20000)},
        // The proxy answers before the upload: success and a block of 300 bytes.
        {"upload-bkst", setData(1, 1, 500) + Bytes{0, 0x01, 0x2C}},
        {"create-folder", Bytes{6, kConnected, 0} + HostRef("1:NEW/")},
        {"create-group", Bytes{7, kConnected, 0} + HostRef("1:DCIM/100LUMNO/GROUP") + Bytes{2, 1} +
                             HostRef(jpeg) + HostRef(pano)},
        {"tags-all", Bytes{8, kConnected, 0, 0} + HostRef(jpeg)},
        {"tag-imwd", Bytes{8, kConnected, 0, 1} + HostRef(jpeg)},
        {"tag-date", Bytes{8, kConnected, 0, 3} + HostRef(jpeg)},
        {"set-tag", Bytes{9, kConnected, 0} + HostRef(jpeg) + BE32(1) +
                        Bytes{0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}},
    };
    for (const Seed& seed : files) {
        Record(corpus, "files", seed, tesselo::fuzz::FilesTarget);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <corpus folder>\n");
        return 2;
    }
    const fs::path corpus = argv[1];
    // Members are numbered as the targets number them; arguments as they read them.
    const Seed features[] = {
        {"connect", {0, kConnected, 1}},
        {"specification", Bytes{1, kConnected} + Zeros(276)},
        {"status", Bytes{2, kConnected} + Zeros(76)},
        {"error", Bytes{3, kConnected} + Zeros(84)},
        {"feature-list", Bytes{4, kConnected} + Zeros(4)},
        {"capability-zoom", {5, kConnected, 0}},
        {"capability-qual", {5, kConnected, 1}},
        {"capability-ownr", {5, kConnected, 3}},
        {"capability-ckey", {5, kConnected, 4}},
        {"feature-zoom", {6, kConnected, 0}},
        {"feature-ownr", {6, kConnected, 3}},
        {"set-feature", Bytes{7, kConnected, 0} + Zeros(4) + Bytes{1, 0, 0, 0, 40, 0, 0, 0}},
        {"feature-default", {8, kConnected, 1, 1}},
        {"set-default", Bytes{9, kConnected, 0} + Zeros(4) + Bytes{1, 0, 0, 0, 10, 0, 0, 0}},
        {"restore-default", {10, kConnected, 0, 1}},
        {"capture-still", Bytes{11, kConnected, 0} + Zeros(4)},
        {"capture-camera-lapse", Bytes{11, kConnected, 4} + Zeros(4)},
        {"stop-capture", Bytes{12, kConnected} + Zeros(4)},
        {"s1-mode", Bytes{13, kConnected} + Zeros(4)},
        {"set-s1-mode", Bytes{14, kConnected} + BE32(1)},
    };
    // One seed for each of the ten cases of the system target. Record lengths have to match what
    // that target reads: 14 bytes for a clock, 68 for a file reference, 32 for a script name.
    // Buffers follow their stated size, so "read-pram" gives offset 8, size 16 and then 16 bytes.
    const Seed system[] = {
        {"clock", Bytes{0, kConnected} + Zeros(14)},
        {"set-clock", Bytes{1, kConnected, 0xD4, 0x07, 5, 0, 17, 0, 12, 0, 30, 0, 45, 0, 0, 0}},
        {"power", Bytes{2, kConnected} + Zeros(4)},
        {"set-power", Bytes{3, kConnected} + BE32(1)},
        {"read-pram", Bytes{4, kConnected} + BE32(8) + BE32(16) + Zeros(16)},
        {"write-pram", Bytes{5, kConnected} + BE32(8) + BE32(4) + Bytes{1, 2, 3, 4}},
        {"system-files", Bytes{6, kConnected} + Zeros(4)},
        {"run-app", Bytes{7, kConnected} + HostRef("2:SYSTEM/SLIDESHO.APP")},
        {"script-name", Bytes{8, kConnected} + HostRef("2:SYSTEM/NIGHTLAP.SCR") + Zeros(32)},
        {"pass-through", Bytes{9, kConnected} + BE32(12) +
                             Bytes{0, 0, 0, 8, 1, 0, 0, 0, 0, 3, 0, 0} + BE32(64) + Zeros(64)},
    };
    WriteFilesSeeds(corpus);
    // Component seeds go through Record because their replies exist only once the member has run.
    // The seeds from here on that need no camera's answers are written directly.
    for (const Seed& seed : features) {
        Record(corpus, "features", seed, tesselo::fuzz::FeaturesTarget);
    }
    for (const Seed& seed : system) {
        Record(corpus, "system", seed, tesselo::fuzz::SystemTarget);
    }
    // File references as hosts write them, followed by a camera file name.
    const Bytes name = Bytes{0, 0, 0, 1} + Text("DCIM/100LUMNO/", 32) + Text("LUMN0001.JPG", 16);
    for (const char* text : {"1:DCIM/100LUMNO/LUMN0001.JPG", "2:SYSTEM/NIGHTLAP.SCR", "1:DCIM/",
                             "1:A.B", "0:/X/Y/Z/"}) {
        // The file is named by the reference's first digit and its length, "ref-1-28" for the
        // first text and "ref-1-7" for "1:DCIM/". Two texts with the same digit and length would
        // overwrite each other. Each seed is 68 bytes of reference and 52 of camera file name.
        Write(corpus / "fileref" /
                  (std::string("ref-") + std::to_string(text[0] - '0') + "-" +
                   std::to_string(std::string(text).size())),
              HostRef(text) + name);
    }
    WriteRegistrySeeds(corpus);
    WritePictureSeeds(corpus);
    WriteDaemonClientSeeds(corpus);
    WriteTextSeeds(corpus);
    return 0;
}
