#include "Downloads.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "Images.h"
#include "Interrupt.h"
#include "LocalFiles.h"
#include "Members.h"
#include "NewFiles.h"
#include "Status.h"

namespace tesselo::cli {
namespace {

namespace fs = std::filesystem;

// "1:DCIM/100LUMNO/LUMN0001.JPG" taken apart.
struct CameraPlace {
    std::string drive;   // "1"
    std::string folder;  // "DCIM/100LUMNO", "" at the top
    std::string name;    // "LUMN0001.JPG"
};

CameraPlace PlaceOf(const std::string& ref) {
    CameraPlace place;
    std::size_t colon = ref.find(':');
    std::string path = colon == std::string::npos ? ref : ref.substr(colon + 1);
    place.drive = colon == std::string::npos ? "1" : ref.substr(0, colon);
    std::size_t slash = path.rfind('/');
    place.name = slash == std::string::npos ? path : path.substr(slash + 1);
    place.folder = slash == std::string::npos ? "" : path.substr(0, slash);
    return place;
}

std::string Stem(const std::string& name) {
    std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string Extension(const std::string& name) {
    std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? "" : name.substr(dot + 1);
}

std::string TwoDigits(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02u", value);
    return text;
}

// One %-code of the pattern; `width` applies to %n ("%03n").
std::optional<std::string> Expand(char code, std::size_t width, const CameraPlace& place,
                                  const CameraDateTime& date, std::size_t number) {
    switch (code) {
        case 'f':
            return Stem(place.name);
        case 'C':
            return Extension(place.name);
        case 'F':
            return place.folder;
        case 'n': {
            std::string digits = std::to_string(number);
            return std::string(digits.size() < width ? width - digits.size() : 0, '0') + digits;
        }
        case 'Y':
            return std::to_string(date.year);
        case 'm':
            return TwoDigits(date.month);
        case 'd':
            return TwoDigits(date.day);
        case 'H':
            return TwoDigits(date.hour);
        case 'M':
            return TwoDigits(date.minute);
        case 'S':
            return TwoDigits(date.second);
        case '%':
            return "%";
        default:
            return std::nullopt;
    }
}

std::optional<std::string> ApplyPattern(const std::string& pattern, const CameraPlace& place,
                                        const CameraDateTime& date, std::size_t number) {
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            out.push_back(pattern[i]);
            continue;
        }
        std::size_t width = 0;
        while (i + 1 < pattern.size() && pattern[i + 1] >= '0' && pattern[i + 1] <= '9' &&
               width < 10) {
            width = width * 10 + static_cast<std::size_t>(pattern[++i] - '0');
        }
        auto piece = i + 1 < pattern.size() ? Expand(pattern[++i], width, place, date, number)
                                            : std::nullopt;
        if (!piece) {
            return std::nullopt;
        }
        out += *piece;
    }
    return out;
}

// The output's place under the output folder, from the pattern or the camera's own naming;
// nothing when the names the camera gave would climb out of it.
std::optional<fs::path> RelativeName(const DownloadOptions& options, bool keepFolders,
                                     const std::string& ref, const CameraDateTime& date,
                                     std::size_t number) {
    CameraPlace place = PlaceOf(ref);
    std::optional<std::string> text = place.name;
    if (!options.pattern.empty()) {
        text = ApplyPattern(options.pattern, place, date, number);
    } else if (keepFolders) {
        text = (place.drive == "1" ? "" : place.drive + "/") +
               (place.folder.empty() ? "" : place.folder + "/") + place.name;
    }
    if (!text || text->empty() || text->back() == '/') {
        return std::nullopt;
    }
    // An empty %F (a file at the top) leaves an empty part, which names nothing; ".." and "."
    // from the camera's names must not move the file out of -o.
    fs::path relative;
    for (const fs::path& part : fs::path(*text)) {
        if (part == ".." || part == ".") {
            return std::nullopt;
        }
        if (!part.empty() && part != "/") {
            relative /= part;
        }
    }
    if (relative.empty()) {
        return std::nullopt;
    }
    return relative;
}

std::vector<fs::path> OutputsOf(const DownloadOptions& options, const fs::path& relative) {
    std::vector<fs::path> outputs;
    for (const std::string& suffix : options.kind.suffixes) {
        fs::path name = relative;
        if (!suffix.empty()) {
            name.replace_filename(Stem(relative.filename().string()) + suffix);
        }
        outputs.push_back(fs::path(options.outputDir) / name);
    }
    return outputs;
}

// The camera's date of the file, read as the computer's local time.
std::optional<std::time_t> LocalTimeOf(const CameraDateTime& date) {
    if (date.year < 1970 || date.month < 1 || date.month > 12 || date.day < 1) {
        return std::nullopt;
    }
    std::tm local{};
    local.tm_year = date.year - 1900;
    local.tm_mon = date.month - 1;
    local.tm_mday = date.day;
    local.tm_hour = date.hour;
    local.tm_min = date.minute;
    local.tm_sec = date.second;
    local.tm_isdst = -1;
    std::time_t time = std::mktime(&local);
    return time == static_cast<std::time_t>(-1) ? std::nullopt : std::optional(time);
}

struct PlannedFile {
    std::string ref;
    std::size_t number = 0;  // in the batch, from 1
    CameraDateTime date{};
    std::vector<fs::path> outputs;
};

bool KeepsFolders(const DownloadOptions& options, const std::vector<PlannedFile>& files) {
    if (options.flat || options.keepFolders) {
        return !options.flat;
    }
    return std::any_of(files.begin(), files.end(), [&files](const PlannedFile& file) {
        CameraPlace first = PlaceOf(files.front().ref);
        CameraPlace place = PlaceOf(file.ref);
        return place.drive != first.drive || place.folder != first.folder;
    });
}

// Two outputs of one name: every such pair is named, and the batch writes nothing.
bool RefuseClashes(Context& context, const std::vector<PlannedFile>& files, BatchReport* report) {
    std::map<fs::path, std::string> owners;
    bool clash = false;
    for (const PlannedFile& file : files) {
        for (const fs::path& output : file.outputs) {
            auto [at, fresh] = owners.emplace(output.lexically_normal(), file.ref);
            if (!fresh) {
                report->FailLocal(context, file.ref,
                                  at->second + " and " + file.ref + " would both be written to " +
                                      output.string() + "; nothing was downloaded",
                                  kExitUsage);
                clash = true;
            }
        }
    }
    return clash;
}

// Which outputs exist already. A folder that was empty (or missing) when the batch first
// wrote to it holds none of the batch's names but what appears there meanwhile, which naming
// finds (it never replaces unasked): its files are not looked up one by one, each look a scan
// of a folder that fills as the batch goes.
class ExistingOutputs {
  public:
    bool AnyExists(const std::vector<fs::path>& outputs, fs::path* existing) {
        for (const fs::path& output : outputs) {
            std::error_code error;
            if (!WasEmpty(output.parent_path()) &&
                fs::symlink_status(output, error).type() != fs::file_type::not_found) {
                *existing = output;
                return true;
            }
        }
        return false;
    }

  private:
    bool WasEmpty(const fs::path& folder) {
        auto [at, fresh] = wasEmpty_.try_emplace(folder, false);
        if (fresh) {
            std::error_code error;
            const fs::path place = folder.empty() ? fs::path(".") : folder;
            const fs::file_status status = fs::status(place, error);
            at->second = status.type() == fs::file_type::not_found ||
                         (fs::is_directory(status) && fs::is_empty(place, error) && !error);
        }
        return at->second;
    }

    std::map<fs::path, bool> wasEmpty_;
};

std::optional<std::vector<std::vector<std::uint8_t>>> Convert(const DownloadOptions& options,
                                                              std::vector<std::uint8_t> bytes) {
    if (options.kind.type != kTypeThumbnail) {
        return std::vector<std::vector<std::uint8_t>>{std::move(bytes)};
    }
    auto bmp = BmpFromBitmap(bytes);
    auto png = PngFromBitmap(bytes);
    if (!bmp || !png) {
        return std::nullopt;
    }
    return std::vector<std::vector<std::uint8_t>>{std::move(*bmp), std::move(*png)};
}

// Keeps the writer threads off the processor the batch's thread runs on. A writer woken from
// it was often run on it, taking it from the batch's thread for as long as it wrote (up to
// 1.4 ms at a time); elsewhere it takes nothing from it. Where the process has but one
// processor, they share it.
class WriterPlacement {
  public:
    WriterPlacement() : allowed_(AllowedProcessors()), batchProcessor_(sched_getcpu()) {}

    // On each writer's thread, as it starts.
    void Join() {
        std::lock_guard<std::mutex> lock(mutex_);
        writers_.push_back(static_cast<pid_t>(gettid()));
        if (cpu_set_t away; AwayFromTheBatch(&away)) {
            sched_setaffinity(0, sizeof away, &away);
        }
    }

    // On the batch's thread: moves the writers when it has moved.
    void Follow() {
        const int processor = sched_getcpu();
        std::lock_guard<std::mutex> lock(mutex_);
        if (processor == batchProcessor_) {
            return;
        }
        batchProcessor_ = processor;
        if (cpu_set_t away; AwayFromTheBatch(&away)) {
            for (pid_t writer : writers_) {
                sched_setaffinity(writer, sizeof away, &away);
            }
        }
    }

  private:
    static cpu_set_t AllowedProcessors() {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        sched_getaffinity(0, sizeof allowed, &allowed);
        return allowed;
    }

    bool AwayFromTheBatch(cpu_set_t* away) const {
        *away = allowed_;
        if (batchProcessor_ < 0 || batchProcessor_ >= CPU_SETSIZE) {
            return false;
        }
        CPU_CLR(batchProcessor_, away);
        return CPU_COUNT(away) > 0;
    }

    std::mutex mutex_;
    const cpu_set_t allowed_;  // what the batch's thread may run on
    int batchProcessor_;       // where it ran last
    std::vector<pid_t> writers_;
};

// Downloaded files are written and named on threads of their own, so that the batch's thread
// spends its time on the camera. One writes each file whole under no name as soon as it comes
// (while the files not yet done hold few enough descriptors). Another makes one sync of the
// file system after the other while there is anything to sync, each putting on disk the bytes
// of the files written meanwhile and the names given meanwhile: files named before it began
// are then done. The third names the files whose bytes a sync has put on disk, while the next
// sync runs, so that a sync never waits for names. Where a sync for each file would cost more
// than the whole download, the disk here works while the camera does, and a sync serves two
// groups. Outcomes are reported on the batch's thread, in order: as they come, before any
// failure is reported, and at the end.
class PublishQueue {
  public:
    PublishQueue(Context& context, const DownloadOptions& options, BatchReport* report)
        : context_(context),
          options_(options),
          report_(report),
          maxOutputs_(MaxOutputs()),
          stager_([this] { StageAll(); }),
          syncer_([this] { SyncAll(); }),
          namer_([this] { NameAll(); }) {}
    ~PublishQueue() {
        Finish();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        stager_.join();
        syncer_.join();
        namer_.join();
    }
    PublishQueue(const PublishQueue&) = delete;
    PublishQueue& operator=(const PublishQueue&) = delete;

    // Hands a file's outputs to the writer. The bytes not yet written are bounded: a batch
    // that downloads faster than the disk writes waits here. The stager is woken for a few
    // files at a time, or for many bytes: each wake-up costs this thread a system call.
    void Add(const PlannedFile& file, std::vector<std::vector<std::uint8_t>> outputs,
             LONG cameraSize) {
        Waiting entry{&file, std::move(outputs), {}, cameraSize, {}};
        for (std::size_t i = 0; i < file.outputs.size(); ++i) {
            MakeFolderOf(file.outputs[i]);
            entry.sizes.push_back(entry.outputs[i].size());
        }
        const std::size_t bytes = BytesOf(entry);
        placement_.Follow();
        bool wake = false;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            const auto room = [&] {
                return queuedBytes_ == 0 || queuedBytes_ + bytes <= kMaxBytes;
            };
            if (!room()) {
                wake_.notify_one();
                written_.wait(lock, room);
            }
            queuedBytes_ += bytes;
            queued_.push_back(std::move(entry));
            ++unnamed_;
            wake = queued_.size() >= kWakeFiles || queuedBytes_ >= kWakeBytes;
        }
        if (wake) {
            wake_.notify_one();
        }
        ReportNamed(false);
    }

    void Fail(const std::string& ref, LONG status) {
        Finish();
        report_->Fail(context_, ref, status);
    }

    void FailLocal(const std::string& ref, const std::string& message) {
        Finish();
        report_->FailLocal(context_, ref, message);
    }

    // Every file handed over named and reported.
    void Finish() { ReportNamed(true); }

  private:
    static constexpr std::size_t kMaxOutputs = 256;
    static constexpr std::size_t kMaxBytes = 16 << 20;
    static constexpr std::size_t kWakeFiles = 8;
    static constexpr std::size_t kWakeBytes = 1 << 20;
    static constexpr std::size_t kSyncFiles = 16;
    static constexpr std::size_t kSyncBytes = 1 << 20;
    static constexpr std::chrono::seconds kMaxWait{1};

    // What became of one file: an output that could not be written drops the file's others
    // unnamed, and `unwritten` says why; otherwise each output's outcome.
    struct FileOutcome {
        std::string unwritten;
        std::vector<PublishOutcome> outcomes;
        std::vector<std::string> errors;
    };

    struct Waiting {
        const PlannedFile* file;
        std::vector<std::vector<std::uint8_t>> outputs;  // the bytes, until they are written
        std::vector<std::size_t> sizes;                  // of each output
        LONG cameraSize;
        FileOutcome outcome;
    };

    static std::size_t BytesOf(const Waiting& entry) {
        std::size_t bytes = 0;
        for (std::size_t size : entry.sizes) {
            bytes += size;
        }
        return bytes;
    }

    // Each folder is made once a batch (a folder removed meanwhile fails its files).
    void MakeFolderOf(const fs::path& output) {
        fs::path folder = output.parent_path();
        if (!folder.empty() && madeFolders_.insert(folder).second) {
            std::error_code made;
            fs::create_directories(folder, made);
        }
    }

    // A quarter of what the process may open, leaving the rest to the process.
    static std::size_t MaxOutputs() {
        rlimit limit{};
        if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
            return kMaxOutputs;
        }
        return std::clamp<std::size_t>(limit.rlim_cur / 4, 1, kMaxOutputs);
    }

    // Files staged since the last sync, with their outputs; once synced, files to be named;
    // once named, files whose names wait for the next sync.
    struct Group {
        std::vector<Waiting> files;
        std::vector<StagedFile> staged;
        std::vector<std::size_t> owners;  // the file of each staged output
        std::vector<std::size_t> slots;   // its place among that file's outputs
        std::vector<int> unsynced;        // once synced, what the sync said of each output
    };

    static void Append(Group* to, Group&& from) {
        if (to->files.empty()) {
            *to = std::move(from);
            return;
        }
        const std::size_t base = to->files.size();
        std::move(from.files.begin(), from.files.end(), std::back_inserter(to->files));
        std::move(from.staged.begin(), from.staged.end(), std::back_inserter(to->staged));
        for (std::size_t owner : from.owners) {
            to->owners.push_back(base + owner);
        }
        to->slots.insert(to->slots.end(), from.slots.begin(), from.slots.end());
        to->unsynced.insert(to->unsynced.end(), from.unsynced.begin(), from.unsynced.end());
    }

    // The first writer's thread: stages each file as it comes, while the descriptors allow.
    void StageAll() {
        placement_.Join();
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(
                lock, [this] { return (!queued_.empty() && heldOutputs_ < maxOutputs_) || stop_; });
            if (queued_.empty()) {
                stagerDone_ = true;
                syncWake_.notify_one();
                return;
            }
            Waiting entry = std::move(queued_.front());
            queued_.pop_front();
            lock.unlock();
            std::vector<StagedFile> staged = Stage(entry);
            const std::size_t bytes = BytesOf(entry);
            entry.outputs.clear();
            lock.lock();
            queuedBytes_ -= bytes;
            freshBytes_ += bytes;
            heldOutputs_ += staged.size();
            for (std::size_t i = 0; i < staged.size(); ++i) {
                fresh_.staged.push_back(std::move(staged[i]));
                fresh_.owners.push_back(fresh_.files.size());
                fresh_.slots.push_back(i);
            }
            fresh_.files.push_back(std::move(entry));
            written_.notify_all();
            if (SyncDue()) {
                syncWake_.notify_one();
            }
        }
    }

    // Whether the files waiting for a sync are worth one. Syncs of a file or two, back to
    // back, slow the creating of the next files more than they save (a file created or named
    // while a sync writes its folder waits for the disk): each sync waits for a group. Any
    // group is worth one once the stager waits for its descriptors, or once the batch waits
    // for it and nothing is left to write.
    bool SyncDue() const {
        return fresh_.files.size() >= kSyncFiles || freshBytes_ >= kSyncBytes ||
               heldOutputs_ >= maxOutputs_ || stagerDone_ || (finishing_ && queued_.empty());
    }

    // The second writer's thread: one sync after the other while there is anything to sync,
    // each for the files staged meanwhile and the names given meanwhile.
    void SyncAll() {
        // What others left unsynced there is put on disk while the batch plans, rather than by
        // the first group's sync.
        placement_.Join();
        SyncFileSystemOf(options_.outputDir);
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            syncWake_.wait(lock, [this] {
                const bool waiting = !fresh_.files.empty() || !namedUnsynced_.files.empty();
                return (waiting && SyncDue()) ||
                       (stagerDone_ && !waiting && toName_.files.empty() && !naming_);
            });
            if (fresh_.files.empty() && namedUnsynced_.files.empty()) {
                namerDone_ = true;  // the batch has ended
                nameWake_.notify_one();
                return;
            }
            Group fresh = std::exchange(fresh_, Group{});
            freshBytes_ = 0;
            Group named = std::exchange(namedUnsynced_, Group{});
            lock.unlock();
            SyncRound(&fresh, &named);
            lock.lock();
            std::move(named.files.begin(), named.files.end(), std::back_inserter(named_));
            unnamed_ -= named.files.size();
            heldOutputs_ -= named.staged.size();
            Append(&toName_, std::move(fresh));
            nameWake_.notify_one();
            written_.notify_all();
            wake_.notify_one();
        }
    }

    // The third writer's thread: names the files whose bytes are on disk, for the next sync.
    void NameAll() {
        placement_.Join();
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            nameWake_.wait(lock, [this] { return !toName_.files.empty() || namerDone_; });
            if (toName_.files.empty()) {
                return;
            }
            Group synced = std::exchange(toName_, Group{});
            naming_ = true;
            lock.unlock();
            for (std::size_t k = 0; k < synced.staged.size(); ++k) {
                FileOutcome& outcome = synced.files[synced.owners[k]].outcome;
                std::string error;
                outcome.outcomes.push_back(
                    NameSynced(&synced.staged[k], synced.unsynced[k], &error));
                outcome.errors.push_back(std::move(error));
            }
            lock.lock();
            naming_ = false;
            Append(&namedUnsynced_, std::move(synced));
            if (SyncDue()) {
                syncWake_.notify_one();
            }
        }
    }

    // Writes a file's outputs under no name: all of them, or none when one cannot be written
    // (the entry's `unwritten` then says why).
    std::vector<StagedFile> Stage(Waiting& entry) const {
        const std::optional<std::time_t> modified = LocalTimeOf(entry.file->date);
        std::vector<StagedFile> staged(entry.outputs.size());
        for (std::size_t i = 0; i < staged.size(); ++i) {
            if (!StageFile(entry.file->outputs[i], entry.outputs[i], modified,
                           options_.forceOverwrite, &staged[i], &entry.outcome.unwritten)) {
                return {};
            }
        }
        return staged;
    }

    // One sync for the bytes of `fresh` and the names of `named`: a name that may not have
    // reached the disk is taken back, and each of fresh's outputs keeps what the sync said of
    // it, for its naming.
    static void SyncRound(Group* fresh, Group* named) {
        std::vector<int> fds;
        for (const Group* group : {named, fresh}) {
            for (const StagedFile& file : group->staged) {
                fds.push_back(file.fd);
            }
        }
        const std::vector<int> unsynced = SyncFileSystems(fds);
        for (std::size_t k = 0; k < named->staged.size(); ++k) {
            FileOutcome& outcome = named->files[named->owners[k]].outcome;
            const std::size_t slot = named->slots[k];
            if (outcome.outcomes[slot] == PublishOutcome::kWritten && unsynced[k] != 0) {
                TakeBackName(named->staged[k], unsynced[k], &outcome.errors[slot]);
                outcome.outcomes[slot] = PublishOutcome::kFailed;
            }
        }
        fresh->unsynced.assign(unsynced.begin() + static_cast<std::ptrdiff_t>(named->staged.size()),
                               unsynced.end());
    }

    // Reports the files named so far, or with `all` every file handed over once it is named,
    // and tells the journal which files came whole: at most once a second while the batch
    // goes on, as each telling rewrites the journal under its lock.
    void ReportNamed(bool all) {
        std::vector<Waiting> named;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (all) {
                finishing_ = true;
                wake_.notify_one();
                syncWake_.notify_one();
                written_.wait(lock, [this] { return unnamed_ == 0; });
                finishing_ = false;
            }
            named.swap(named_);
        }
        for (const Waiting& entry : named) {
            const FileOutcome& outcome = entry.outcome;
            if (!outcome.unwritten.empty()) {
                report_->FailLocal(context_, entry.file->ref, outcome.unwritten);
                continue;
            }
            bool allWritten = true;
            for (std::size_t i = 0; i < outcome.outcomes.size(); ++i) {
                allWritten &= Report(*entry.file, entry.file->outputs[i], outcome.outcomes[i],
                                     outcome.errors[i], entry.sizes[i], entry.cameraSize);
            }
            // Whole means every byte the camera said the file holds.
            if (allWritten && options_.kind.type == kTypeFile &&
                entry.sizes.front() == static_cast<std::size_t>(entry.cameraSize)) {
                whole_.push_back(
                    {entry.file->ref, entry.cameraSize, DateTimeText(entry.file->date)});
                wholeFiles_.push_back(entry.file);
            }
        }
        const auto now = std::chrono::steady_clock::now();
        if (whole_.empty() || (!all && now - journalTold_ < kMaxWait)) {
            return;
        }
        journalTold_ = now;
        std::string journalError;
        if (!RecordDownloaded(context_, whole_, &journalError)) {
            for (const PlannedFile* file : wholeFiles_) {
                report_->FailLocal(context_, file->ref, journalError);
            }
        }
        whole_.clear();
        wholeFiles_.clear();
    }

    // Reports one output; false when it was not written.
    bool Report(const PlannedFile& file, const fs::path& path, PublishOutcome outcome,
                const std::string& error, std::size_t size = 0, LONG cameraSize = 0) {
        switch (outcome) {
            case PublishOutcome::kWritten:
                break;
            case PublishOutcome::kExists:
                report_->FailLocal(context_, file.ref,
                                   path.string() + " appeared meanwhile; left alone");
                return false;
            case PublishOutcome::kFailed:
                report_->FailLocal(context_, file.ref, error);
                return false;
        }
        report_->done.push_back(OutputJson(file.ref, path.string(), size, cameraSize));
        report_->written.push_back(path.string());
        if (!context_.json && !context_.quiet) {
            std::printf("%s -> %s (%zu bytes)\n", file.ref.c_str(), path.string().c_str(), size);
        }
        return true;
    }

    Context& context_;
    const DownloadOptions& options_;
    BatchReport* report_;
    std::size_t maxOutputs_;
    std::set<fs::path> madeFolders_;
    // Files that came whole, for the journal to be told, and when it was told last.
    std::vector<NewFileEntry> whole_;
    std::vector<const PlannedFile*> wholeFiles_;
    std::chrono::steady_clock::time_point journalTold_ = std::chrono::steady_clock::now();
    std::mutex mutex_;
    std::condition_variable wake_;      // the stager: a file came, descriptors freed, or the end
    std::condition_variable syncWake_;  // the syncer: a file staged or named, or the stager done
    std::condition_variable nameWake_;  // the namer: files synced, or the end
    std::condition_variable written_;   // the batch: bytes written, or files named
    std::deque<Waiting> queued_;        // handed over, not yet written
    std::size_t queuedBytes_ = 0;
    std::size_t unnamed_ = 0;     // handed over, not yet named
    std::vector<Waiting> named_;  // named, not yet reported
    bool stop_ = false;
    Group fresh_;                  // staged, for the next sync
    std::size_t freshBytes_ = 0;   // their bytes
    Group toName_;                 // synced, for the namer
    Group namedUnsynced_;          // named, for the next sync
    std::size_t heldOutputs_ = 0;  // staged outputs not yet done: descriptors held
    bool stagerDone_ = false;
    bool naming_ = false;     // the namer holds files that will need a sync
    bool finishing_ = false;  // the batch waits for every file handed over
    bool namerDone_ = false;
    WriterPlacement placement_;
    std::thread stager_;  // last: they start on the members above
    std::thread syncer_;
    std::thread namer_;
};

void DownloadOne(Context& context, const DownloadOptions& options, const PlannedFile& file,
                 ExistingOutputs* existingOutputs, PublishQueue* queue, BatchReport* report) {
    fs::path existing;
    if (existingOutputs->AnyExists(file.outputs, &existing)) {
        if (options.skipExisting) {
            report->skipped.push_back(file.ref);
            return;
        }
        if (!options.forceOverwrite) {
            queue->FailLocal(file.ref, existing.string() +
                                           " exists; left alone (--force-overwrite replaces it, "
                                           "--skip-existing leaves it out)");
            return;
        }
    }
    HostFileRef host = MakeFileRef(file.ref);
    LONG_PTR handle = 0;
    LONG size = 0;
    LONG status = context.session.Transfer([&] {
        return context.Ctrl().CallStatus(dispid::kGetData,
                                         {LongArg(options.kind.type), AddressArg(&host), LongArg(0),
                                          AddressArg(&handle), AddressArg(&size)});
    });
    std::vector<std::uint8_t> bytes = TakeGlobalBlock(status == kOk ? handle : 0);
    if (status != kOk) {
        queue->Fail(file.ref, status);
        return;
    }
    auto outputs = Convert(options, std::move(bytes));
    if (!outputs) {
        queue->FailLocal(file.ref, "the thumbnail is not a 24-bit bitmap");
        return;
    }
    queue->Add(file, std::move(*outputs), size);
}

}  // namespace

DataKind WholeFileKind() {
    return {kTypeFile, {""}};
}

void BatchReport::Fail(Context& context, const std::string& file, LONG status) {
    exit = WorseExit(exit, context.Report(command + (file.empty() ? "" : " " + file), status));
    failed.push_back(ItemFailureJson(file, status));
}

void BatchReport::FailLocal(Context& context, const std::string& file, const std::string& message,
                            int exitStatus) {
    (void)context;
    std::cerr << "tesselo: " << command << (file.empty() ? "" : " " + file) << ": " << message
              << "\n";
    exit = WorseExit(exit, exitStatus);
    failed.push_back(ItemLocalFailureJson(file, message));
}

void BatchReport::PrintSummary(Context& context, const char* verb) const {
    if (failed.empty() || files < 2 || context.json) {
        return;
    }
    std::size_t succeeded = files - std::min(files, failed.size() + skipped.size());
    std::fprintf(stderr, "tesselo: %s: %zu of %zu files %s, %zu failed\n", command.c_str(),
                 succeeded, files, verb, failed.size());
}

std::optional<std::string> CheckDownloadOptions(const DownloadOptions& options) {
    if (options.forceOverwrite && options.skipExisting) {
        return "--force-overwrite and --skip-existing exclude each other";
    }
    if (options.pattern.empty()) {
        return std::nullopt;
    }
    if (options.pattern.front() == '/') {
        return "--filename: the pattern names a place under -o, not an absolute path";
    }
    CameraPlace sample{"1", "DCIM", "A.JPG"};
    if (!ApplyPattern(options.pattern, sample, CameraDateTime{2000, 1, 1, 0, 0, 0, 0}, 1)) {
        return "--filename: use %f %C %F %n %Y %m %d %H %M %S or %%";
    }
    return std::nullopt;
}

void AddDownloadFlags(CLI::App* command, DownloadOptions* options) {
    command->add_option("-o,--output", options->outputDir, "Folder to write into (default .)");
    command->add_option("--filename", options->pattern,
                        "Name outputs by PATTERN under -o: %f name, %C extension, %F camera "
                        "folder, %n number in the batch (%03n), %Y %m %d %H %M %S the file's "
                        "date, %%");
    command->add_flag("--flat", options->flat,
                      "Write every file straight into -o, even from several camera folders");
    command->add_flag("--force-overwrite", options->forceOverwrite, "Replace existing local files");
    command->add_flag("--skip-existing", options->skipExisting,
                      "Leave out files whose output exists (not a failure)");
}

void DownloadBatch(Context& context, const std::vector<std::string>& refs,
                   const DownloadOptions& options, BatchReport* report) {
    std::size_t before = report->files;
    report->files += refs.size();
    std::vector<PlannedFile> files;
    PublishQueue queue(context, options, report);  // after `files`, which it points into
    for (const std::string& ref : refs) {
        PlannedFile file{ref, ++before, {}, {}};
        if (LONG status = ReadFileDate(context.Ctrl(), ref, &file.date); status != kOk) {
            report->Fail(context, ref, status);
            continue;
        }
        files.push_back(std::move(file));
    }
    if (files.empty()) {
        return;
    }
    bool keepFolders = KeepsFolders(options, files);
    for (std::size_t i = 0; i < files.size();) {
        auto relative =
            RelativeName(options, keepFolders, files[i].ref, files[i].date, files[i].number);
        if (!relative) {
            report->FailLocal(context, files[i].ref, "its name would leave the output folder");
            files.erase(files.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        files[i].outputs = OutputsOf(options, *relative);
        ++i;
    }
    if (RefuseClashes(context, files, report)) {
        return;
    }
    ExistingOutputs existingOutputs;
    for (const PlannedFile& file : files) {
        if (report->exit == kExitCancelled) {
            return;
        }
        if (InterruptRequested()) {
            queue.Fail(file.ref, kCancelled);
            return;
        }
        DownloadOne(context, options, file, &existingOutputs, &queue, report);
    }
}

}  // namespace tesselo::cli
