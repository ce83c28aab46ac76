// What every command shares: the session, the output mode, and helpers for the records and
// memory blocks the control hands back.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include "HostRecords.h"
#include "JsonBuilder.h"
#include "Session.h"
#include "TextForms.h"

namespace tesselo::cli {

struct Context {
    Session& session;
    SessionOptions sessionOptions;
    bool json = false;
    bool quiet = false;
    // When set, Emit hands each result here instead of printing it (the web server's API).
    std::function<void(const Json&)> sink;

    // Starts the session on first use; prints the reason and returns false when it cannot.
    bool Ready();
    Control& Ctrl() { return session.Ctrl(); }

    // Prints a failed call ("tesselo: get LUMN0001.JPG: no camera found (-100002)") on
    // stderr, and as {"error": ...} on stdout under --json; returns the exit status for it.
    int Fail(const std::string& what, LONG status);
    // Only the message on stderr, for one item of a batch that carries on.
    int Report(const std::string& what, LONG status);
    // A failure of the host's own ("cannot write ..."): exit status kExitFailure.
    int FailLocal(const std::string& what);
    void Emit(const Json& value);
};

// Registers every command on `app`; the chosen command's work is left in `action`.
void AddCommands(CLI::App& app, Context& context, std::function<int()>* action);
void AddFileCommands(CLI::App& app, Context& context, std::function<int()>* action);
void AddCameraCommands(CLI::App& app, Context& context, std::function<int()>* action);
void AddInvokeCommand(CLI::App& app, Context& context, std::function<int()>* action);
void AddPutCommand(CLI::App& app, Context& context, std::function<int()>* action);
void AddCaptureCommands(CLI::App& app, Context& context, std::function<int()>* action);
void AddTagCommands(CLI::App& app, Context& context, std::function<int()>* action);
// tesselo serve: the web interface (serve/, in tesselo-serve; tesselo runs that program with
// `arguments`, its command line as it came).
void AddServeCommand(CLI::App& app, Context& context, std::function<int()>* action,
                     const std::vector<std::string>& arguments);
// Parses and runs one command line (without the program name).
int RunCommandLine(Context& context, std::vector<std::string> arguments, bool inShell);
int RunShell(Context& context);

// ---- records and memory ----

// The data types of GetData and SetData.
inline constexpr LONG kTypeFile = 0x66696C65;           // 'file'
inline constexpr LONG kTypeBackstore = 0x626B7374;      // 'bkst'
inline constexpr LONG kTypeThumbnail = 0x7468756D;      // 'thum'
inline constexpr LONG kTypeScreennail = 0x736E616C;     // 'snal'
inline constexpr LONG kTypeAudio = 0x6175646F;          // 'audo'
inline constexpr LONG kTypeRawThumbnail = 0x7274686D;   // 'rthm'
inline constexpr LONG kTypeRawScreennail = 0x7273636E;  // 'rscn'

HostFileRef MakeFileRef(const std::string& text);
std::string FileRefText(const HostFileRef& ref);
std::string FourCc(std::uint32_t code);
std::string FieldText(const char* field, std::size_t size);
// "2004-05-17T10:15:00"
std::string DateTimeText(const CameraDateTime& time);
// A file's tags that hold its date: 'date' (month, day and year of the century, in BCD, from
// bits 16, 8 and 0) and 'time' (hour, minute and second, likewise).
inline constexpr std::uint32_t kTagDate = 0x64617465;
inline constexpr std::uint32_t kTagTime = 0x74696D65;
// The date those two tags give, as the control's file information gives it: years 70 to 99
// are 1970 to 1999, 00 to 69 are 2000 to 2069.
CameraDateTime CameraDateOfTags(std::uint32_t date, std::uint32_t time);
std::uint32_t ReadBe32(std::span<const std::uint8_t> bytes, std::size_t at);

// A task-memory block the control handed out, released with CoTaskMemFree.
class TaskBlock {
  public:
    explicit TaskBlock(LONG_PTR address) : block_(reinterpret_cast<void*>(address)) {}
    ~TaskBlock() { CoTaskMemFree(block_); }
    TaskBlock(const TaskBlock&) = delete;
    TaskBlock& operator=(const TaskBlock&) = delete;
    std::span<const std::uint8_t> Bytes() const;

  private:
    void* block_;
};

// The bytes of a global-memory block; the block is freed.
std::vector<std::uint8_t> TakeGlobalBlock(LONG_PTR handle);

// A list of file references (GetFileList, GetNewFileList, GetSystemFileList).
LONG ListRefs(Control& control, DISPID member, const HostFileRef* folder,
              std::vector<std::string>* texts);

struct FeatureValueText {
    std::uint32_t code = 0;
    std::uint32_t kind = 0;
    std::vector<std::uint8_t> value;  // 4 bytes (host order), 16 or 32 as carried
};
std::optional<FeatureValueText> ReadFeatureValue(std::span<const std::uint8_t> record);
// All of a file's tags (GetFileTag of -1): the count, then 40-byte entries as the camera sends
// them (big-endian); no more entries than the block holds, whatever the count says.
std::vector<FeatureValueText> ReadTagList(std::span<const std::uint8_t> bytes);
// A FeatureValue record of `kind` holding `text` (a number, 'abcd', a text, or hex for kind 7).
std::optional<std::vector<std::uint8_t>> BuildFeatureValue(std::uint32_t code, std::uint32_t kind,
                                                           const std::string& text);
Json FeatureValueJson(const FeatureValueText& value);

}  // namespace tesselo::cli
