/*
 * Answers a camera's binary command protocol from memory. Handle counts each command and asks the
 * fault plan first; unless a fault takes its place, Execute checks the header, finds the handler
 * in kCommands, lets due time-lapse shots happen and runs it. Handlers read fields from the
 * request, write a payload and return a result word; anything but kOk turns the reply into a bare
 * header and queues an error report. They share the store, clock, parameter memory, power state
 * and error queue, so the reply to one command can depend on those before it.
 */
#include "camera/VirtualCamera.h"

#include "camera/ByteOrder.h"
#include "camera/ImageFileBuilder.h"
#include "camera/JpegWriter.h"
#include "camera/PictureGenerator.h"
#include "camera/SampleStore.h"

#include <algorithm>
#include <cstdio>

namespace lumeno {

namespace {

constexpr std::size_t kHeaderSize = ReplyWriter::kHeaderSize;
// What a status word calls "full": less room than one large picture needs.
constexpr std::uint64_t kFullThreshold = 256 * 1024;
// The average size the camera assumes when it estimates pictures remaining.
constexpr std::uint64_t kAveragePicture = 32 * 1024;

std::string_view Reason(ResultWord result) {
    switch (result) {
        case ResultWord::kUnknownCommand:
            return "unknown command";
        case ResultWord::kBadLength:
            return "request of the wrong size";
        case ResultWord::kBadParameter:
            return "parameter not accepted";
        case ResultWord::kNotFound:
            return "not found";
        case ResultWord::kAlreadyExists:
            return "already exists";
        case ResultWord::kStoreFull:
            return "store full";
        case ResultWord::kOutOfRange:
            return "outside parameter memory";
        case ResultWord::kNotEmpty:
            return "folder not empty";
        case ResultWord::kWrongState:
            return "not possible now";
        case ResultWord::kWriteProtected:
            return "write protected";
        case ResultWord::kReadOnly:
            return "read only";
        case ResultWord::kUploadMismatch:
            return "piece does not continue the upload";
        case ResultWord::kBadVersion:
            return "unknown protocol version";
        default:
            return "failed";
    }
}

std::vector<std::uint8_t> HeaderOnly(std::uint16_t command, ResultWord result) {
    return ReplyWriter(command, ToWord(result)).Finish();
}

std::vector<std::uint8_t> SystemFileData(const CameraProfile::SystemFile& file) {
    // A small image of the program: a signature, its kind and its name.
    std::string text = std::string(file.kind == CameraFile::SystemKind::kScript ? "LUMENO SCRIPT\n"
                                                                                : "LUMENO APP\n") +
                       file.displayName + "\n";
    std::vector<std::uint8_t> data(text.begin(), text.end());
    data.resize(512, 0);
    return data;
}

}  // namespace

// FindCommand scans this table from the top and Execute calls the handler through the member
// pointer, so a command exists for the host only once it has a row here.
const VirtualCamera::CommandEntry VirtualCamera::kCommands[] = {
    {1, &VirtualCamera::ProductInfo, "product information"},
    {3, &VirtualCamera::Status, "status"},
    {5, &VirtualCamera::Identify, "identification"},
    {16, &VirtualCamera::Capability, "feature capability"},
    {17, &VirtualCamera::FeatureValues, "feature value"},
    {18, &VirtualCamera::SetFeatureValue, "set feature"},
    {19, &VirtualCamera::GetDefault, "feature default"},
    {20, &VirtualCamera::SetDefault, "set feature default"},
    {21, &VirtualCamera::RestoreDefault, "restore feature default"},
    {25, &VirtualCamera::GetPower, "power state"},
    {26, &VirtualCamera::SetPower, "set power"},
    {29, &VirtualCamera::GetS1, "S1 mode"},
    {30, &VirtualCamera::SetS1, "set S1 mode"},
    {48, &VirtualCamera::StartCapture, "capture"},
    {49, &VirtualCamera::StopCapture, "stop capture"},
    {64, &VirtualCamera::FileEntries, "file list"},
    {65, &VirtualCamera::NewFileEntries, "new file list"},
    {66, &VirtualCamera::GetData, "download"},
    {67, &VirtualCamera::EraseFile, "erase file"},
    {68, &VirtualCamera::StoreStatus, "store status"},
    {69, &VirtualCamera::CreateFolder, "create folder"},
    {70, &VirtualCamera::CreateGroup, "create group"},
    {71, &VirtualCamera::SetData, "upload"},
    {72, &VirtualCamera::GetTag, "file tag"},
    {73, &VirtualCamera::SetTag, "set file tag"},
    {74, &VirtualCamera::FolderEntries, "folder list"},
    {80, &VirtualCamera::EraseFolderAll, "erase folder and contents"},
    {81, &VirtualCamera::AllFolders, "folders"},
    {82, &VirtualCamera::EraseFolderEmpty, "erase folder"},
    {112, &VirtualCamera::GetClock, "clock"},
    {113, &VirtualCamera::SetClock, "set clock"},
    {120, &VirtualCamera::ErrorReportReply, "error report"},
    {128, &VirtualCamera::ReadPram, "read parameter memory"},
    {129, &VirtualCamera::WritePram, "write parameter memory"},
    {176, &VirtualCamera::SystemFiles, "system files"},
    {177, &VirtualCamera::RunApp, "run application"},
    {182, &VirtualCamera::ScriptName, "script name"},
};

// The body runs after the members are set, because InstallSystemFiles needs both the profile and
// the store in place. Parameter memory starts as pramSize zero bytes, and features_ is a working
// copy, so changes to it leave the profile as it was.
VirtualCamera::VirtualCamera(const CameraProfile& profile, FileStore store,
                             CameraClock::TimeSource timeSource)
    : profile_(profile),
      store_(std::move(store)),
      clock_(std::move(timeSource)),
      features_(profile.features),
      pram_(profile.pramSize, 0),
      externalPower_(profile.externalPower) {
    store_.SetCapacity(profile_.capacity);
    InstallSystemFiles();
}

FileStore VirtualCamera::DefaultStore() {
    return SampleStore::Build();
}

// A store handed in with a file of the same name keeps its own; only absent ones are made. New
// files need their system kind, because FindSystemFile refuses a file of another kind.
void VirtualCamera::InstallSystemFiles() {
    store_.AddDrive(kSystemDrive, true);
    store_.EnsureFolder(kSystemDrive, std::string(kSystemFolder));
    for (const auto& systemFile : profile_.systemFiles) {
        CameraFileName name{kSystemDrive, std::string(kSystemFolder), systemFile.fileName};
        if (store_.FindFile(name) != nullptr) {
            continue;
        }
        CameraFile file = ImageFileBuilder::FromBytes(name, SystemFileData(systemFile),
                                                      CameraDateTime{2004, 4, 1, 0, 0, 0});
        file.systemKind = systemFile.kind;
        file.displayName = systemFile.displayName;
        store_.AddFile(std::move(file));
    }
}

bool VirtualCamera::SetFaults(std::string_view text, std::string* error) {
    return faults_.AddText(text, error);
}

std::uint32_t VirtualCamera::CallCount(std::uint16_t command) const {
    auto found = callCounts_.find(command);
    return found == callCounts_.end() ? 0 : found->second;
}

const VirtualCamera::CommandEntry* VirtualCamera::FindCommand(std::uint16_t command) {
    for (const auto& entry : kCommands) {
        if (entry.command == command) {
            return &entry;
        }
    }
    return nullptr;
}

// Reports leave from the front in ErrorReportReply, so the host reads them oldest first. The queue
// holds at most 8: a ninth report pushes out the first.
void VirtualCamera::QueueError(std::uint32_t number, std::string text) {
    if (errors_.size() >= kMaxErrorReports) {
        errors_.pop_front();  // the oldest report is the least useful one
    }
    errors_.push_back({clock_.Now(), number, std::move(text)});
}

CameraReply VirtualCamera::Handle(std::span<const std::uint8_t> command) {
    CameraReply reply;
    // The command number is in bytes 8 and 9, so at least 10 bytes must be there to read it.
    // Anything shorter is counted and matched against faults as command 0.
    std::uint16_t number = command.size() >= 10 ? ReadBE16(command.data(), 8) : 0;
    // Both counters go up before the plan decides, so calls that a fault swallows count too and
    // the first call is number 1.
    ++overallCalls_;
    std::uint32_t commandCall = ++callCounts_[number];
    auto fault = faults_.Decide(number, commandCall, overallCalls_);
    if (fault) {
        // These faults replace the command: no handler runs and no time-lapse shot is taken. Kinds
        // that only spoil the delivery fall to default and go on to Execute.
        switch (fault->kind) {
            case FaultPlan::Kind::kFailWrite:
                reply.delivery.failWrite = true;
                return reply;
            case FaultPlan::Kind::kNeverReady:
                reply.delivery.neverReady = true;
                return reply;
            case FaultPlan::Kind::kBusy:
                reply.bytes = HeaderOnly(number, ResultWord::kBusy);
                return reply;
            case FaultPlan::Kind::kResult:
                reply.bytes =
                    ReplyWriter(number, static_cast<std::uint16_t>(fault->argument)).Finish();
                return reply;
            default:
                break;
        }
    }
    reply.bytes = Execute(number, command);
    if (!fault) {
        return reply;
    }
    // By now the command has taken effect, and only the host's view of the reply changes. A
    // dropped reply to command 120, for example, still removes the error report it carried.
    switch (fault->kind) {
        case FaultPlan::Kind::kDropReply:
            reply.delivery.dropReply = true;
            break;
        case FaultPlan::Kind::kAnnounceZero:
            reply.delivery.announceZero = true;
            break;
        case FaultPlan::Kind::kDeliverNothing:
            reply.delivery.deliverNothing = true;
            break;
        case FaultPlan::Kind::kTruncate:
            reply.delivery.truncateTo = fault->argument;
            break;
        case FaultPlan::Kind::kCorruptLength:
            WriteBE32(reply.bytes.data(), 0, fault->argument);
            break;
        default:
            break;
    }
    return reply;
}

std::vector<std::uint8_t> VirtualCamera::Execute(std::uint16_t number,
                                                 std::span<const std::uint8_t> command) {
    if (command.size() < kHeaderSize) {
        return HeaderOnly(number, ResultWord::kBadLength);
    }
    // The length field must tell the bytes that arrived, except that a host
    // may send two spare bytes after a command whose size is a multiple of 64.
    std::uint64_t declared = std::uint64_t{ReadBE32(command.data(), 0)} + 4;
    bool exact = declared == command.size();
    bool padded = declared % 64 == 0 && declared + 2 == command.size();
    if (declared < kHeaderSize || !(exact || padded)) {
        return HeaderOnly(number, ResultWord::kBadLength);
    }
    if (command[4] != 1) {
        return HeaderOnly(number, ResultWord::kBadVersion);
    }
    const CommandEntry* entry = FindCommand(number);
    if (entry == nullptr) {
        return HeaderOnly(number, ResultWord::kUnknownCommand);
    }
    // Status (3) and the power commands (25 and 26) can be used without ending standby. Waking
    // comes after the header checks, so a malformed or unknown command leaves the camera asleep.
    if (power_ == PowerState::kStandby && number != 3 && number != 25 && number != 26) {
        power_ = PowerState::kAwake;
    }
    // Catching up before the handler means that its counts and status already include the shots
    // that fell due since the last command.
    AdvanceTimeLapse();

    // The reader gets only the declared bytes. Two spare bytes would otherwise make the handlers'
    // exact size checks fail.
    ByteReader request(command.first(static_cast<std::size_t>(declared)));
    ReplyWriter reply(number, 0);
    ResultWord result = (this->*entry->handler)(request, reply);
    if (result == ResultWord::kOk) {
        return reply.Finish();
    }
    // A failed handler's partial payload is dropped with reply, so the host gets the header and
    // result word only. The refusals above return earlier and queue no report.
    QueueError(ToWord(result), std::string(entry->name) + ": " + std::string(Reason(result)));
    return HeaderOnly(number, result);
}

// ---- pictures

std::optional<CameraFileName> VirtualCamera::TakePicture(std::uint32_t sizeChoice,
                                                         std::optional<std::int64_t> takenAt) {
    static constexpr std::uint32_t kSizes[][2] = {{320, 240}, {640, 480}, {1024, 768}};
    std::uint32_t index = sizeChoice >= 1 && sizeChoice <= 3 ? sizeChoice - 1 : 0;
    std::uint32_t width = kSizes[index][0];
    std::uint32_t height = kSizes[index][1];

    const std::string& folder = profile_.captureFolder;
    const std::string& prefix = profile_.capturePrefix;
    // Prefix and number together fill the eight characters before ".JPG": a prefix of four leaves
    // four digits.
    std::size_t digits = 8 - prefix.size();
    std::uint32_t highest = 0;
    // The next number is one above the highest in use, so gaps left by erased pictures are not
    // filled. The extension is not looked at, so a file of another type holds its number too.
    for (const auto& child : store_.Children(SampleStore::kUserDrive, folder)) {
        if (child.isFolder || child.name.size() < prefix.size() + digits ||
            child.name.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        std::uint32_t value = 0;
        bool numeric = true;
        for (std::size_t i = prefix.size(); i < prefix.size() + digits; ++i) {
            char c = child.name[i];
            numeric = numeric && c >= '0' && c <= '9';
            value = value * 10 + static_cast<std::uint32_t>(c - '0');
        }
        if (numeric) {
            highest = std::max(highest, value);
        }
    }
    std::uint32_t limit = 1;
    for (std::size_t i = 0; i < digits; ++i) {
        limit *= 10;
    }
    // With four digits limit is 10000: 9999 is the last number given out, and the next attempt
    // returns nullopt before anything is stored.
    if (highest + 1 >= limit ||
        store_.EnsureFolder(SampleStore::kUserDrive, folder) != ResultWord::kOk) {
        return std::nullopt;
    }
    char numberText[16];
    std::snprintf(numberText, sizeof numberText, "%0*u", static_cast<int>(digits), highest + 1);
    CameraFileName name{SampleStore::kUserDrive, folder, prefix + numberText + ".JPG"};

    int quality = 75;
    if (const Feature* qualityFeature = FindFeature(FourCc("qual"))) {
        static constexpr int kQualities[] = {50, 75, 90};
        std::uint32_t choice = qualityFeature->value.IntegerValue();
        quality = choice >= 1 && choice <= 3 ? kQualities[choice - 1] : 75;
    }
    CameraDateTime now = takenAt ? CameraDateTime::FromSeconds(*takenAt) : clock_.Now();
    // The chart is given the number this shot will have. shotsTaken_ itself goes up only once the
    // store has accepted the file, so a refused picture is not counted.
    RgbImage picture = PictureGenerator::Chart(width, height, shotsTaken_ + 1);
    CameraFile file = ImageFileBuilder::FromPicture(name, JpegWriter::Encode(picture, quality, now),
                                                    picture, FourCc("JPEG"), now);
    file.isNew = true;
    if (store_.AddFile(std::move(file)) != ResultWord::kOk) {
        return std::nullopt;
    }
    ++shotsTaken_;
    return name;
}

// Takes the shots that are due, one for each pass. With 5 remaining, a delay of 10 and nextShot at
// 100, a command at 125 takes the shots for 100, 110 and 120, leaving 2 and nextShot at 130.
// Adding the delay to the due time, not to the present, keeps late commands from shifting the
// schedule. A zero delay takes all that remain at once, since the count ends the loop.
void VirtualCamera::AdvanceTimeLapse() {
    while (timeLapse_.remaining > 0 && clock_.NowSeconds() >= timeLapse_.nextShot) {
        // A shot that fell due between two commands carries its due time.
        if (!TakePicture(timeLapse_.sizeChoice, timeLapse_.nextShot)) {
            timeLapse_.remaining = 0;
            QueueError(ToWord(ResultWord::kStoreFull), "time-lapse: store full");
            return;
        }
        --timeLapse_.remaining;
        timeLapse_.nextShot += timeLapse_.delaySeconds;
    }
}

// ---- camera state

std::uint32_t VirtualCamera::StatusWord0() const {
    bool anyNew = false;
    for (const CameraFile* file : store_.Files()) {
        anyNew = anyNew || file->isNew;
    }
    // Bits 0 to 7 carry the number of queued reports and the flags start at bit 16. Two reports, a
    // new file and external power, with nothing else set, give 0x04300002: 2 plus bits 20, 21 and
    // 26.
    std::uint32_t word = static_cast<std::uint32_t>(std::min<std::size_t>(errors_.size(), 0xFF));
    word |= batteryLow_ ? 1u << 16 : 0;
    word |= 1u << 20;  // the store's medium is always present
    word |= anyNew ? 1u << 21 : 0;
    word |= TimeLapseRunning() ? 1u << 24 : 0;
    word |= s1Mode_ != 0 ? 1u << 25 : 0;
    word |= externalPower_ ? 1u << 26 : 0;
    return word;
}

// Bits 0 to 15 estimate the pictures left, capped so that a large store cannot spill into the
// flags. The full bit is judged apart from the estimate: 200 KiB free gives 6 pictures and still
// sets bit 31, being below 256 KiB. Reaching kMaxFiles sets it as well, however many bytes are
// free.
std::uint32_t VirtualCamera::StatusWord1() const {
    std::uint64_t free = store_.BytesFree();
    bool full = free < kFullThreshold || store_.FileCount() >= FileStore::kMaxFiles;
    std::uint32_t word =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(free / kAveragePicture, 0xFFFF));
    word |= clock_.WasSet() ? 1u << 29 : 0;
    word |= errors_.empty() ? 0 : 1u << 30;
    word |= full ? 1u << 31 : 0;
    return word;
}

ResultWord VirtualCamera::Status(ByteReader& request, ReplyWriter& reply) {
    if (request.Size() != kHeaderSize) {
        return ResultWord::kBadLength;
    }
    reply.U32(StatusWord0());
    reply.U32(StatusWord1());
    reply.U32(static_cast<std::uint32_t>(std::min<std::uint64_t>(store_.BytesFree(), 0xFFFFFFFF)));
    return ResultWord::kOk;
}

ResultWord VirtualCamera::StoreStatus(ByteReader& request, ReplyWriter& reply) {
    if (request.Size() != kHeaderSize) {
        return ResultWord::kBadLength;
    }
    auto files = store_.Files();
    auto newFiles =
        std::count_if(files.begin(), files.end(), [](const CameraFile* f) { return f->isNew; });
    reply.U32(static_cast<std::uint32_t>(files.size()));
    reply.U32(static_cast<std::uint32_t>(newFiles));
    reply.U32(static_cast<std::uint32_t>(store_.Folders().size()));
    return ResultWord::kOk;
}

ResultWord VirtualCamera::ProductInfo(ByteReader& request, ReplyWriter& reply) {
    if (request.Size() != kHeaderSize) {
        return ResultWord::kBadLength;
    }
    auto files = store_.Files();
    auto pictures = std::count_if(files.begin(), files.end(), [](const CameraFile* f) {
        const TaggedValue* width = f->FindTag(FourCc("imwd"));
        return width != nullptr && width->IntegerValue() > 0;
    });
    reply.U32(static_cast<std::uint32_t>(profile_.productInfo.size()));
    // The loop takes a copy of each entry, so the live counts go into the reply and not into the
    // profile. Entries are replaced in place, never added or removed, so the count already written
    // stays right.
    for (TaggedValue entry : profile_.productInfo) {
        // Counts that the camera keeps live, not as the profile froze them.
        if (entry.Tag() == FourCc("pcnt") && entry.Kind() == TaggedValue::kKindInteger) {
            entry = TaggedValue::Integer(entry.Tag(), static_cast<std::uint32_t>(pictures));
        } else if (entry.Tag() == FourCc("scnt") && entry.Kind() == TaggedValue::kKindInteger) {
            entry = TaggedValue::Integer(entry.Tag(), shotsTaken_);
        } else if (entry.Tag() == FourCc("hprs") && entry.Kind() == TaggedValue::kKindInteger) {
            entry = TaggedValue::Integer(entry.Tag(), static_cast<std::uint32_t>(pram_.size()));
        }
        std::uint8_t wire[TaggedValue::kWireSize];
        entry.WriteEntry(wire, 0);
        reply.Bytes(wire);
    }
    return ResultWord::kOk;
}

ResultWord VirtualCamera::Identify(ByteReader& request, ReplyWriter& reply) {
    // Entries packed by their value size (tag, kind, 4/16/32 bytes), unlike
    // the fixed 40-byte stride of replies.
    std::uint32_t count = request.U32(12);
    if (!request.Ok()) {
        return ResultWord::kBadLength;
    }
    if (count == 0 || count > 16) {
        return ResultWord::kBadParameter;
    }
    // Entries begin after the 12-byte header and the count, and each moves at by 8 plus its value
    // size: two integers and a text end at 16 + 12 + 12 + 40 = 80.
    std::size_t at = 16;
    std::map<std::uint32_t, TaggedValue> offered;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t tag = request.U32(at);
        std::uint32_t kind = request.U32(at + 4);
        auto value = request.Bytes(at + 8, TaggedValue::ValueSizeOfKind(kind));
        if (!request.Ok()) {
            return ResultWord::kBadLength;
        }
        offered[tag] = TaggedValue::FromWireValue(tag, kind, value);
        at += 8 + TaggedValue::ValueSizeOfKind(kind);
    }
    // Every byte must belong to an entry, so trailing bytes are refused too.
    if (at != request.Size()) {
        return ResultWord::kBadLength;
    }
    // The host must name this camera as its product information describes it.
    for (std::uint32_t tag : {FourCc("vdid"), FourCc("ptid"), FourCc("sern")}) {
        auto mine = std::find_if(profile_.productInfo.begin(), profile_.productInfo.end(),
                                 [&](const TaggedValue& entry) { return entry.Tag() == tag; });
        auto theirs = offered.find(tag);
        if (mine == profile_.productInfo.end()) {
            continue;
        }
        // The kinds must agree before values are compared, since a text read as an integer would
        // yield its first four characters. Extra tags the host offers are ignored.
        if (theirs == offered.end() || theirs->second.Kind() != mine->Kind()) {
            return ResultWord::kBadParameter;
        }
        bool same = mine->Kind() == TaggedValue::kKindText
                        ? theirs->second.TextValue() == mine->TextValue()
                        : theirs->second.IntegerValue() == mine->IntegerValue();
        if (!same) {
            return ResultWord::kBadParameter;
        }
    }
    // Set only after all comparisons, so a failed attempt leaves an earlier identification in
    // force.
    identified_ = true;
    reply.U32(profile_.identificationWord);
    reply.Text(profile_.identificationText, 32);
    reply.U32(0);
    return ResultWord::kOk;
}

ResultWord VirtualCamera::GetPower(ByteReader& request, ReplyWriter& reply) {
    if (request.Size() != kHeaderSize) {
        return ResultWord::kBadLength;
    }
    reply.U32(static_cast<std::uint32_t>(power_));
    return ResultWord::kOk;
}

ResultWord VirtualCamera::SetPower(ByteReader& request, ReplyWriter&) {
    if (request.Size() != kHeaderSize) {
        return ResultWord::kBadLength;
    }
    // The command carries no state: it asks the camera to go to standby,
    // from which the next command (other than status and power) wakes it.
    power_ = PowerState::kStandby;
    return ResultWord::kOk;
}

ResultWord VirtualCamera::GetClock(ByteReader& request, ReplyWriter& reply) {
    if (request.Size() != kHeaderSize) {
        return ResultWord::kBadLength;
    }
    std::uint8_t data[8];
    clock_.Now().WriteClockData(data, 0);
    reply.Bytes(data);
    return ResultWord::kOk;
}

ResultWord VirtualCamera::SetClock(ByteReader& request, ReplyWriter&) {
    auto data = request.Bytes(12, 8);
    if (request.Size() != 20 || !request.Ok()) {
        return ResultWord::kBadLength;
    }
    auto when = CameraDateTime::FromClockData(data.data(), 0);
    if (!when) {
        return ResultWord::kBadParameter;
    }
    clock_.Set(*when);
    return ResultWord::kOk;
}

ResultWord VirtualCamera::ErrorReportReply(ByteReader& request, ReplyWriter& reply) {
    if (request.Size() != kHeaderSize) {
        return ResultWord::kBadLength;
    }
    if (errors_.empty()) {
        return ResultWord::kOk;  // header only: nothing to report
    }
    // Reading a report removes it, so a host empties the queue by asking until it gets a bare
    // header. The copy is needed because pop_front destroys the front element.
    ErrorReport report = errors_.front();
    errors_.pop_front();
    std::uint8_t data[8];
    report.when.WriteClockData(data, 0);
    reply.Bytes(data);
    reply.U32(report.number);
    // Cutting to 63 characters leaves one byte of the 64-byte field for a closing zero.
    reply.Text(report.text.substr(0, 63), 64);
    return ResultWord::kOk;
}

ResultWord VirtualCamera::ReadPram(ByteReader& request, ReplyWriter& reply) {
    std::uint32_t offset = request.U32(12);
    std::uint32_t count = request.U32(16);
    if (request.Size() != 20 || !request.Ok()) {
        return ResultWord::kBadLength;
    }
    // Checking offset first keeps size - offset from wrapping, and comparing count with the room
    // left avoids an offset + count that could overflow 32 bits. With 1,024 bytes, offset 1,000
    // allows count 24 but not 25, and offset 1,024 allows only count 0.
    if (offset > pram_.size() || count > pram_.size() - offset) {
        return ResultWord::kOutOfRange;
    }
    reply.U32(offset);
    reply.U32(count);
    reply.Bytes(std::span<const std::uint8_t>(pram_).subspan(offset, count));
    return ResultWord::kOk;
}

ResultWord VirtualCamera::WritePram(ByteReader& request, ReplyWriter& reply) {
    std::uint32_t offset = request.U32(12);
    std::uint32_t count = request.U32(16);
    // Ok comes first: once both fields were read the request has at least 20 bytes, so Size() - 20
    // cannot wrap. The data must then be exactly count bytes.
    if (!request.Ok() || request.Size() - 20 != count) {
        return ResultWord::kBadLength;
    }
    if (offset > pram_.size() || count > pram_.size() - offset) {
        return ResultWord::kOutOfRange;
    }
    auto bytes = request.Bytes(20, count);
    std::copy(bytes.begin(), bytes.end(), pram_.begin() + offset);
    reply.U32(offset);
    reply.U32(count);
    return ResultWord::kOk;
}

// ---- system folder

ResultWord VirtualCamera::SystemFiles(ByteReader& request, ReplyWriter& reply) {
    if (request.Size() != kHeaderSize) {
        return ResultWord::kBadLength;
    }
    auto children = store_.Children(kSystemDrive, kSystemFolder);
    // Folders go before the count is written, so that it equals the number of 16-byte names after
    // it: three files give 4 + 48 bytes.
    std::erase_if(children, [](const FileStore::Child& child) { return child.isFolder; });
    reply.U32(static_cast<std::uint32_t>(children.size()));
    for (const auto& child : children) {
        reply.Text(child.name, 16);
    }
    return ResultWord::kOk;
}

// Turns a fixed name field into a file of the system folder for RunApp and ScriptName. On failure
// it returns null and puts the reason in *failure, which the handler passes on; on success
// *failure is left alone.
const CameraFile* VirtualCamera::FindSystemFile(std::span<const std::uint8_t> nameField,
                                                CameraFile::SystemKind kind,
                                                ResultWord* failure) const {
    ByteReader field(nameField);
    bool terminated = false;
    std::string name = field.Text(0, CameraFileName::kNameField, &terminated);
    // The name needs a zero within its 16 bytes, which limits it to 15 characters.
    if (!terminated || name.empty()) {
        *failure = ResultWord::kBadParameter;
        return nullptr;
    }
    const CameraFile* file = store_.FindFile({kSystemDrive, std::string(kSystemFolder), name});
    if (file == nullptr) {
        *failure = ResultWord::kNotFound;
        return nullptr;
    }
    // A script asked for as an application exists but is of the wrong kind, hence kBadParameter
    // and not kNotFound.
    if (file->systemKind != kind) {
        *failure = ResultWord::kBadParameter;
        return nullptr;
    }
    return file;
}

ResultWord VirtualCamera::RunApp(ByteReader& request, ReplyWriter&) {
    auto nameField = request.Bytes(12, CameraFileName::kNameField);
    if (request.Size() != 28 || !request.Ok()) {
        return ResultWord::kBadLength;
    }
    ResultWord failure = ResultWord::kOk;
    const CameraFile* app =
        FindSystemFile(nameField, CameraFile::SystemKind::kApplication, &failure);
    if (app == nullptr) {
        return failure;
    }
    // Nothing is executed: running an application means remembering its display name, which
    // replaces the one before.
    runningApplication_ = app->displayName;
    return ResultWord::kOk;
}

ResultWord VirtualCamera::ScriptName(ByteReader& request, ReplyWriter& reply) {
    std::uint32_t selector = request.U32(12);
    auto nameField = request.Bytes(16, CameraFileName::kNameField);
    if (request.Size() != 32 || !request.Ok()) {
        return ResultWord::kBadLength;
    }
    if (selector != 1) {
        return ResultWord::kBadParameter;
    }
    ResultWord failure = ResultWord::kOk;
    const CameraFile* script = FindSystemFile(nameField, CameraFile::SystemKind::kScript, &failure);
    if (script == nullptr) {
        return failure;
    }
    // The payload is the selector, a 32-byte name, the size of the script's data and a zero word,
    // 44 bytes in all.
    reply.U32(selector);
    reply.Text(script->displayName, 32);
    reply.U32(static_cast<std::uint32_t>(script->data.size()));
    reply.U32(0);
    return ResultWord::kOk;
}

}  // namespace lumeno
