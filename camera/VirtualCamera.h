#pragma once

#include "camera/ByteReader.h"
#include "camera/CameraClock.h"
#include "camera/CameraProfile.h"
#include "camera/CameraReply.h"
#include "camera/FaultPlan.h"
#include "camera/FileStore.h"
#include "camera/ReplyWriter.h"
#include "camera/ResultWord.h"

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumeno {

// The camera's side of the host protocol: one command in, one reply out,
// with the state a real camera keeps between them (commands, status words
// and result words in camera/README.md). Any bytes may arrive: a request
// that is short, long or malformed gets a non-zero result word and changes
// nothing. Not thread-safe: a driver serves one command at a time.
class VirtualCamera {
  public:
    static constexpr std::int32_t kSystemDrive = 2;
    static constexpr std::string_view kSystemFolder = "SYSTEM/";
    static constexpr std::size_t kPieceSize = 4096;
    static constexpr std::size_t kMaxErrorReports = 8;

    enum class PowerState : std::uint32_t { kAwake = 1, kStandby = 2 };

    struct ErrorReport {
        CameraDateTime when;
        std::uint32_t number = 0;
        std::string text;
    };

    // The store gets the system drive and folder, with the profile's
    // applications and scripts, added if it lacks them.
    explicit VirtualCamera(const CameraProfile& profile = CameraProfile::Default(),
                           FileStore store = DefaultStore(),
                           CameraClock::TimeSource timeSource = {});

    static FileStore DefaultStore();

    // One command, as the driver's write request carried it.
    CameraReply Handle(std::span<const std::uint8_t> command);

    // Faults, set in code or from text (syntax in camera/README.md).
    FaultPlan& Faults() { return faults_; }
    bool SetFaults(std::string_view text, std::string* error);

    FileStore& Store() { return store_; }
    const FileStore& Store() const { return store_; }
    const CameraProfile& Profile() const { return profile_; }
    CameraClock& Clock() { return clock_; }

    const Feature* FindFeature(std::uint32_t code) const;
    std::span<const std::uint8_t> Pram() const { return pram_; }
    PowerState Power() const { return power_; }
    std::uint32_t S1Mode() const { return s1Mode_; }
    bool TimeLapseRunning() const { return timeLapse_.remaining > 0; }
    const std::deque<ErrorReport>& ErrorReports() const { return errors_; }
    void QueueError(std::uint32_t number, std::string text);
    const std::optional<std::string>& RunningApplication() const { return runningApplication_; }
    bool Identified() const { return identified_; }
    void SetExternalPower(bool external) { externalPower_ = external; }
    void SetBatteryLow(bool low) { batteryLow_ = low; }
    // Calls of one command number so far, counted as faults count them.
    std::uint32_t CallCount(std::uint16_t command) const;

    // Takes a picture as the shutter would, stamped with the clock's time or
    // with takenAt (seconds since 1970); returns its name.
    std::optional<CameraFileName> TakePicture(std::uint32_t sizeChoice,
                                              std::optional<std::int64_t> takenAt = std::nullopt);

  private:
    using Handler = ResultWord (VirtualCamera::*)(ByteReader&, ReplyWriter&);

    struct CommandEntry {
        std::uint16_t command;
        Handler handler;
        std::string_view name;
    };

    struct TimeLapse {
        std::uint32_t remaining = 0;
        std::uint32_t delaySeconds = 0;
        std::uint32_t sizeChoice = 1;
        std::int64_t nextShot = 0;
    };

    struct Upload {
        CameraFileName name;
        std::uint32_t total = 0;
        std::vector<std::uint8_t> data;
    };

    static const CommandEntry* FindCommand(std::uint16_t command);
    std::vector<std::uint8_t> Execute(std::uint16_t command, std::span<const std::uint8_t> request);
    void AdvanceTimeLapse();
    // The two capture modes that take more than one still: a burst (mode 1) and a program
    // (mode 3, the time-lapse).
    ResultWord CaptureBurst(ByteReader& request, std::uint32_t stillSize);
    ResultWord StartProgram(ByteReader& request);
    void InstallSystemFiles();
    std::uint32_t StatusWord0() const;
    std::uint32_t StatusWord1() const;

    // Each handler checks the request's exact size and fields, writes the
    // payload on success, and returns the result word. Nothing changes when
    // it fails.
    ResultWord ProductInfo(ByteReader& request, ReplyWriter& reply);       // 1
    ResultWord Status(ByteReader& request, ReplyWriter& reply);            // 3
    ResultWord Identify(ByteReader& request, ReplyWriter& reply);          // 5
    ResultWord Capability(ByteReader& request, ReplyWriter& reply);        // 16
    ResultWord FeatureValues(ByteReader& request, ReplyWriter& reply);     // 17
    ResultWord SetFeatureValue(ByteReader& request, ReplyWriter& reply);   // 18
    ResultWord GetDefault(ByteReader& request, ReplyWriter& reply);        // 19
    ResultWord SetDefault(ByteReader& request, ReplyWriter& reply);        // 20
    ResultWord RestoreDefault(ByteReader& request, ReplyWriter& reply);    // 21
    ResultWord GetPower(ByteReader& request, ReplyWriter& reply);          // 25
    ResultWord SetPower(ByteReader& request, ReplyWriter& reply);          // 26
    ResultWord GetS1(ByteReader& request, ReplyWriter& reply);             // 29
    ResultWord SetS1(ByteReader& request, ReplyWriter& reply);             // 30
    ResultWord StartCapture(ByteReader& request, ReplyWriter& reply);      // 48
    ResultWord StopCapture(ByteReader& request, ReplyWriter& reply);       // 49
    ResultWord FileEntries(ByteReader& request, ReplyWriter& reply);       // 64
    ResultWord NewFileEntries(ByteReader& request, ReplyWriter& reply);    // 65
    ResultWord GetData(ByteReader& request, ReplyWriter& reply);           // 66
    ResultWord EraseFile(ByteReader& request, ReplyWriter& reply);         // 67
    ResultWord StoreStatus(ByteReader& request, ReplyWriter& reply);       // 68
    ResultWord CreateFolder(ByteReader& request, ReplyWriter& reply);      // 69
    ResultWord CreateGroup(ByteReader& request, ReplyWriter& reply);       // 70
    ResultWord SetData(ByteReader& request, ReplyWriter& reply);           // 71
    ResultWord GetTag(ByteReader& request, ReplyWriter& reply);            // 72
    ResultWord SetTag(ByteReader& request, ReplyWriter& reply);            // 73
    ResultWord FolderEntries(ByteReader& request, ReplyWriter& reply);     // 74
    ResultWord EraseFolderAll(ByteReader& request, ReplyWriter& reply);    // 80
    ResultWord AllFolders(ByteReader& request, ReplyWriter& reply);        // 81
    ResultWord EraseFolderEmpty(ByteReader& request, ReplyWriter& reply);  // 82
    ResultWord GetClock(ByteReader& request, ReplyWriter& reply);          // 112
    ResultWord SetClock(ByteReader& request, ReplyWriter& reply);          // 113
    ResultWord ErrorReportReply(ByteReader& request, ReplyWriter& reply);  // 120
    ResultWord ReadPram(ByteReader& request, ReplyWriter& reply);          // 128
    ResultWord WritePram(ByteReader& request, ReplyWriter& reply);         // 129
    ResultWord SystemFiles(ByteReader& request, ReplyWriter& reply);       // 176
    ResultWord RunApp(ByteReader& request, ReplyWriter& reply);            // 177
    ResultWord ScriptName(ByteReader& request, ReplyWriter& reply);        // 182

    ResultWord EraseFolder(ByteReader& request, bool withContents);
    Feature* FindMutableFeature(std::uint32_t code);
    TaggedValue* SelectDefault(Feature& feature, std::uint32_t selector);
    const CameraFile* FindSystemFile(std::span<const std::uint8_t> nameField,
                                     CameraFile::SystemKind kind, ResultWord* failure) const;

    static const CommandEntry kCommands[];

    CameraProfile profile_;
    FileStore store_;
    CameraClock clock_;
    FaultPlan faults_;
    std::vector<Feature> features_;
    std::vector<std::uint8_t> pram_;
    std::deque<ErrorReport> errors_;
    std::map<std::uint16_t, std::uint32_t> callCounts_;
    std::uint32_t overallCalls_ = 0;
    PowerState power_ = PowerState::kAwake;
    std::uint32_t s1Mode_ = 0;
    bool externalPower_ = true;
    bool batteryLow_ = false;
    bool identified_ = false;
    std::uint32_t shotsTaken_ = 0;
    TimeLapse timeLapse_;
    std::optional<Upload> upload_;
    // The last completed upload: a host whose data is a whole number of
    // pieces ends with an empty piece at the total, which must still succeed.
    std::optional<std::pair<CameraFileName, std::uint32_t>> lastUpload_;
    std::optional<std::string> runningApplication_;
};

}  // namespace lumeno
