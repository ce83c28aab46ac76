// put: uploads local files to the camera. Each file is checked before a byte of it is read
// (a regular file, of a size a camera file can have and the camera has room for), then read
// once, straight into the memory block the control sends from.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>

#include "Cli.h"
#include "Downloads.h"
#include "FileResolver.h"
#include "Members.h"
#include "Status.h"

namespace tesselo::cli {
namespace {

namespace fs = std::filesystem;

// The parser demands at least two paths, and RunPut relies on that when it splits off the last
// one.
struct PutArgs {
    std::vector<std::string> paths;  // the local files, then the camera file or folder
    bool backstore = false;
};

// Owns one descriptor and closes it on every way out of PutOne. Copying is deleted because two
// owners would close the same number twice. A failed open leaves -1, which PutOne tests.
class LocalFile {
  public:
    // The path may name anything, and its type is known only after opening. O_NONBLOCK keeps a
    // FIFO without a writer from hanging the open, O_NOCTTY keeps a terminal from becoming the
    // controlling one, and O_CLOEXEC keeps the descriptor out of programs started later.
    explicit LocalFile(const std::string& path)
        : fd_(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)) {}
    ~LocalFile() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    LocalFile(const LocalFile&) = delete;
    LocalFile& operator=(const LocalFile&) = delete;
    int Fd() const { return fd_; }

  private:
    int fd_;
};

// Why `st` cannot be uploaded, or nothing.
std::optional<std::string> RefusalOf(const struct stat& st,
                                     std::optional<std::uint32_t> freeBytes) {
    // The type is settled before the size, because st_size means a length of contents only for a
    // regular file here.
    if (S_ISDIR(st.st_mode)) {
        return "is a folder; name the files in it";
    }
    if (!S_ISREG(st.st_mode)) {
        return "is not a regular file (a device, a FIFO or a socket)";
    }
    // PutOne passes the size to the control as a LONG, so this limit also keeps that cast from
    // changing the value.
    if (st.st_size > std::numeric_limits<LONG>::max()) {
        return "is larger than a camera file can be (" + std::to_string(st.st_size) + " bytes)";
    }
    // When the free space is unknown this test is skipped, and the transfer itself decides. A file
    // exactly as large as the free space passes.
    if (freeBytes && static_cast<std::uint64_t>(st.st_size) > *freeBytes) {
        return "does not fit: " + std::to_string(st.st_size) + " bytes, the camera has " +
               std::to_string(*freeBytes) + " free";
    }
    return std::nullopt;
}

// Reads exactly `size` bytes into a new global block; null when the file gives fewer.
HGLOBAL ReadIntoBlock(int fd, std::size_t size, std::string* error) {
    // On success the block belongs to the caller, and PutOne frees it after the transfer. On
    // failure it is freed here and `error` says why.
    HGLOBAL block = GlobalAlloc(0x42, size);
    if (block == nullptr) {
        *error = "out of memory for " + std::to_string(size) + " bytes";
        return nullptr;
    }
    auto* bytes = static_cast<std::uint8_t*>(GlobalLock(block));
    std::size_t got = 0;
    int flags = fcntl(fd, F_GETFL);
    // Non-blocking mode was wanted only for the open. The descriptor is known to be a regular file
    // by now, and the loop below expects reads that wait.
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    while (got < size) {
        // One read may give fewer bytes than asked for, so each continues at `got`. At most `size`
        // bytes are taken in total, so a file that grows meanwhile cannot overrun the block.
        ssize_t n = read(fd, bytes + got, size - got);
        // A signal interrupted the read before it delivered anything; that is no failure of the
        // file, so it is tried again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            *error = n == 0 ? "shrank while it was read" : std::strerror(errno);
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    GlobalUnlock(block);
    if (got != size) {
        GlobalFree(block);
        return nullptr;
    }
    return block;
}

// A failed status call gives nothing instead of an error, which makes RefusalOf leave out the
// comparison with the free space.
std::optional<std::uint32_t> FreeBytes(Context& context) {
    CameraStatus status{};
    if (context.Ctrl().CallStatus(dispid::kGetStatus, {AddressArg(&status)}) != kOk) {
        return std::nullopt;
    }
    return status.p2;
}

// A folder destination gets the local file's name in capitals: photos/a.jpg sent to 1:DCIM/
// becomes 1:DCIM/A.JPG. Any other destination is the full name of the new file, and its case is
// left alone.
std::string TargetFor(const std::string& local, const std::string& destination) {
    std::string target = WithDrive(destination);
    if (IsFolderRef(target)) {
        std::string name = fs::path(local).filename().string();
        // The parameter is an unsigned char because toupper is undefined for negative values,
        // which a plain char can hold for bytes above 0x7F.
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        target += name;
    }
    return target;
}

void PutOne(Context& context, const PutArgs& args, const std::string& local,
            const std::string& target, Json* uploaded, BatchReport* report) {
    // Opened once, then examined and read through the same descriptor, so the file that passed the
    // checks is the file that is sent even if the path is replaced in between.
    LocalFile file(local);
    struct stat st {};
    if (file.Fd() < 0 || fstat(file.Fd(), &st) != 0) {
        report->FailLocal(context, local, std::string("cannot read: ") + std::strerror(errno));
        return;
    }
    // The free space is asked again for each file, since the uploads before it have used some.
    if (auto refusal = RefusalOf(st, FreeBytes(context))) {
        report->FailLocal(context, local, *refusal);
        return;
    }
    std::string error;
    auto size = static_cast<std::size_t>(st.st_size);
    HGLOBAL block = ReadIntoBlock(file.Fd(), size, &error);
    if (block == nullptr) {
        report->FailLocal(context, local, "cannot read: " + error);
        return;
    }
    HostFileRef ref = MakeFileRef(target);
    // The control gets only the block's handle, so the block must exist until Transfer returns. It
    // is freed right after, before the status is looked at, so that success and failure both
    // release it.
    LONG status = context.session.Transfer([&] {
        return context.Ctrl().CallStatus(
            dispid::kSetData,
            {LongArg(args.backstore ? kTypeBackstore : kTypeFile), AddressArg(&ref), LongArg(0),
             AddressArg(block), LongArg(static_cast<LONG>(size))});
    });
    GlobalFree(block);
    if (status != kOk) {
        report->Fail(context, target, status);
        return;
    }
    uploaded->push_back(Json{{"local", local}, {"file", target}, {"bytes", size}});
    if (!context.json && !context.quiet) {
        std::printf("%s -> %s (%zu bytes)\n", local.c_str(), target.c_str(), size);
    }
}

int RunPut(Context& context, const PutArgs& args) {
    std::vector<std::string> locals(args.paths.begin(), args.paths.end() - 1);
    const std::string& destination = args.paths.back();
    // Several files under one camera name would all have the same target. Tested before Ready, so
    // that this mistake does not start a session.
    if (locals.size() > 1 && !IsFolderRef(destination)) {
        std::cerr << "tesselo: put: several files go into a camera folder (ending in /)\n";
        return kExitUsage;
    }
    if (!context.Ready()) {
        return kExitFailure;
    }
    BatchReport report{"put"};
    report.files = locals.size();
    Json uploaded = Json::array();
    for (const std::string& local : locals) {
        // Only a cancel ends the batch; after any other failure the next file is still tried.
        if (report.exit == kExitCancelled) {
            break;
        }
        PutOne(context, args, local, TargetFor(local, destination), &uploaded, &report);
    }
    if (context.json) {
        Json result{{"uploaded", uploaded}, {"failed", report.failed}};
        // With exactly one upload its name and size are repeated at the top level, so a script
        // need not index the array. Files that failed do not count here.
        if (uploaded.size() == 1) {
            result["file"] = uploaded[0]["file"];
            result["bytes"] = uploaded[0]["bytes"];
        }
        context.Emit(result);
    }
    report.PrintSummary(context, "uploaded");
    return report.exit;
}

}  // namespace

void AddPutCommand(CLI::App& app, Context& context, std::function<int()>* action) {
    // Shared with the stored action, which runs after this function has returned.
    auto put = std::make_shared<PutArgs>();
    CLI::App* command = app.add_subcommand("put", "Upload files to the camera");
    // expected(2, -1) sets a minimum of two paths and no upper limit.
    command
        ->add_option("paths", put->paths,
                     "Local files, then where to (1:PATH/NAME, or a folder ending in / that keeps "
                     "their names)")
        ->required()
        ->expected(2, -1);
    command->add_flag("--backstore", put->backstore,
                      "Send a JPEG as a backstore picture (converted by the host)");
    command->callback([=, &context] { *action = [=, &context] { return RunPut(context, *put); }; });
}

}  // namespace tesselo::cli
