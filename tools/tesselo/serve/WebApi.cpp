/*
 * Turns HTTP requests into jobs on the control queue and their results into JSON, pictures or file
 * data. Requests that a command can answer go through Command, which runs the command line inside
 * a queue job and catches the JSON it emits. File contents and thumbnails pass through Download
 * and Upload, which call the control themselves, also inside a job. Handlers wait for their job
 * and then build the answer from local variables the job has filled. The thumbnail cache is the
 * one state the handlers share in this class; code that changes or fetches a file calls Forget to
 * drop its entry.
 */
#include "WebApi.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "../Images.h"
#include "../JsonBuilder.h"
#include "../Members.h"
#include "../NewFiles.h"
#include "../Status.h"
#include "EmbeddedPages.h"

namespace tesselo::cli::serve {
namespace {

constexpr LONG kTypeFile = 0x66696C65;        // 'file'
constexpr LONG kTypeThumbnail = 0x7468756D;   // 'thum'
constexpr LONG kTypeScreennail = 0x736E616C;  // 'snal'
constexpr LONG kTypeAudio = 0x6175646F;       // 'audo'
constexpr std::size_t kChunk = 64 * 1024;
constexpr std::uint64_t kLargestUpload = 0x7FFFFFFF;  // the control's data size is a long

const char* const kJson = "application/json";

// An error as tesselo --json reports one: {"error": {"status", "meaning", "context"}}.
Json ErrorJson(const std::string& meaning, const std::string& what) {
    return Json{{"error", LocalFailureJson(meaning, what)}};
}

void Send(httplib::Response& response, int status, const Json& body) {
    response.status = status;
    response.set_header("Cache-Control", "no-store");
    response.set_content(body.dump(), kJson);
}

// The number passes through two tables: a control status becomes an exit status of the tool, and
// HttpStatusFor turns that into the HTTP status. A direct call to the control thus answers with
// the same HTTP codes as a command.
void SendStatus(httplib::Response& response, LONG status, const std::string& what) {
    Send(response, HttpStatusFor(ExitCodeFor(status)), Json{{"error", StatusJson(status, what)}});
}

Json BodyJson(const httplib::Request& request) {
    // With exceptions switched off, malformed text parses to a discarded value, which is not an
    // object. Bad JSON, an array and an empty body therefore all become an empty object, and the
    // callers see absent fields instead of an exception.
    Json body = Json::parse(request.body, nullptr, false);
    return body.is_object() ? body : Json::object();
}

std::string TextField(const Json& body, const char* name) {
    auto found = body.find(name);
    return found != body.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// A field that is absent or not an integer gives `otherwise`: with a default of 10, both "5" in
// quotes and 2.5 yield 10.
int NumberField(const Json& body, const char* name, int otherwise) {
    auto found = body.find(name);
    return found != body.end() && found->is_number_integer() ? found->get<int>() : otherwise;
}

std::string MediaType(const std::string& file) {
    // With no dot, find_last_of returns npos and adding 1 wraps to 0, so the whole name is taken
    // as the extension. "NOTES" matches nothing below and ends as application/octet-stream.
    std::string extension = file.substr(file.find_last_of('.') + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (extension == "JPG" || extension == "JPEG") {
        return "image/jpeg";
    }
    if (extension == "WAV") {
        return "audio/wav";
    }
    if (extension == "TXT") {
        return "text/plain";
    }
    return "application/octet-stream";
}

std::string NameOf(const std::string& file) {
    // Both separators of a camera path count, so "A:/DIR/X.JPG" gives "X.JPG" and "A:X.JPG" does
    // too. A path ending in a separator gives an empty name.
    std::size_t cut = file.find_last_of("/:");
    return cut == std::string::npos ? file : file.substr(cut + 1);
}

// Hands `bytes` out in pieces, so that a large file is not copied into one answer.
void Stream(httplib::Response& response, std::vector<std::uint8_t> bytes, const std::string& type) {
    // The provider runs after the handler has returned, so the bytes must outlive it. Shared
    // ownership also lets the callable be copied without copying the data; the last copy frees it.
    auto held = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes));
    response.set_content_provider(
        held->size(), type,
        [held](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            // The library calls again with a higher offset until the full size is sent. An answer
            // of 150000 bytes goes out as 65536, 65536 and 18928.
            std::size_t piece = std::min(length, kChunk);
            return sink.write(reinterpret_cast<const char*>(held->data()) + offset, piece);
        });
}

// Decides whether a name may stand between quotes in a response header. Quotes, spaces, slashes
// and line breaks are outside the accepted set, and an empty name fails as well.
bool SafeFileName(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '.' || c == '_' || c == '-' || c == '~' || c == '$';
    });
}

}  // namespace

// An exit status without a case of its own gives 500, so a new exit code needs a line here to be
// told apart by the page.
int HttpStatusFor(int exit) {
    switch (exit) {
        case kExitOk:
            return 200;
        case kExitUsage:
            return 400;
        case kExitNoCamera:
            return 503;
        case kExitLinkFailed:
            return 502;
        case kExitRefused:
            return 422;
        case kExitCancelled:
            return 409;
        default:
            return 500;
    }
}

// Unusable characters are dropped, not replaced, and this happens before the lengths are cut.
// "holiday photo.jpeg" becomes "HOLIDAYPHOTO.JPEG" and then "HOLIDAYP.JPE". Different long names
// can therefore end up as the same camera name.
std::string CameraName(const std::string& name) {
    std::string cleaned;
    for (unsigned char c : name) {
        if (std::isalnum(c) || c == '_' || c == '-' || c == '.') {
            cleaned.push_back(static_cast<char>(std::toupper(c)));
        }
    }
    // The last dot separates the extension and earlier ones are removed from the base: "a.b.jpg"
    // gives "AB.JPG". Without a dot, rfind returns npos, and substr(0, npos) keeps the whole name
    // as the base.
    std::size_t dot = cleaned.rfind('.');
    std::string base = cleaned.substr(0, dot);
    base.erase(std::remove(base.begin(), base.end(), '.'), base.end());
    std::string extension = dot == std::string::npos ? "" : cleaned.substr(dot + 1);
    base = base.substr(0, 8);
    // A name such as ".jpg" has an extension but no base and counts as unusable; Upload answers an
    // empty result with 400.
    if (base.empty()) {
        return {};
    }
    return extension.empty() ? base : base + "." + extension.substr(0, 3);
}

WebApi::WebApi(Context& context, ControlQueue& queue, const AccessRules& rules)
    : context_(context), queue_(queue), rules_(rules) {}

// Builds a command line and waits for it to run as one queue job. Words are options chosen by the
// handlers, names are values from the request: {"rm", "--recursive"} with one file becomes --json
// rm --recursive -- file. Consecutive calls are separate jobs, so another request's job may run
// between them.
WebApi::Outcome WebApi::Command(std::vector<std::string> words,
                                const std::vector<std::string>& names) {
    Outcome outcome;
    // Taken before --json is put in front, so that the queue shows the command's name as the
    // label.
    std::string label = words.front();
    // Names from the page come after "--", so that none of them is taken for an option.
    words.insert(words.begin(), "--json");
    if (!names.empty()) {
        words.push_back("--");
        words.insert(words.end(), names.begin(), names.end());
    }
    bool ran = queue_.Run(label, [this, &words, &outcome] {
        // The sink points at a local of this call, so it is cleared within the same job, before
        // the next job can use the shared context. If a command emits several values, the last one
        // stays.
        context_.sink = [&outcome](const Json& value) { outcome.json = value; };
        outcome.exit = RunCommandLine(context_, words, true);
        context_.sink = nullptr;
    });
    if (!ran) {
        outcome = {kExitFailure, ErrorJson("the server is stopping", label)};
    } else if (outcome.exit != kExitOk && !outcome.json.contains("error")) {
        outcome.json = ErrorJson("the request was not understood", label);
    }
    return outcome;
}

// Fetches one kind of data for a file inside a queue job and moves it into `bytes`. `transfer`
// chooses between the session's Transfer wrapper and a plain call; Thumbnail uses the plain one.
LONG WebApi::Download(LONG type, const std::string& file, bool transfer,
                      std::vector<std::uint8_t>* bytes) {
    // Stays in place if the queue does not run the job, so the caller then answers with a link
    // failure and not with success.
    LONG status = kLinkFailed;
    queue_.Run(transfer ? "download " + file : "thumbnail " + file, [&] {
        // As tesselo get does: the camera's marks go into the journal first, and the file is
        // new no longer once every byte it was described with has arrived.
        NewFileEntry described;
        HostFileInfo info{};
        std::string journalError;
        // The && chain fixes the order: marks are absorbed first, then the file is described, both
        // before its data is fetched. Other data types skip both steps, so viewing a thumbnail
        // never records the file as downloaded.
        bool whole = type == kTypeFile && AbsorbNewMarks(context_, &journalError) &&
                     DescribeFile(context_.Ctrl(), file, &described, &info) == kOk;
        HostFileRef ref = MakeFileRef(file);
        LONG_PTR handle = 0;
        LONG size = 0;
        auto call = [&] {
            return context_.Ctrl().CallStatus(
                dispid::kGetData, {LongArg(type), AddressArg(&ref), LongArg(0), AddressArg(&handle),
                                   AddressArg(&size)});
        };
        status = transfer ? context_.session.Transfer(call) : call();
        *bytes = TakeGlobalBlock(status == kOk ? handle : 0);
        // Three sizes must agree before the file is recorded: the described one, the one the
        // control reported and the number of bytes received. A journal error leaves the status
        // alone, since the data itself has arrived.
        if (status == kOk && whole && size == described.size &&
            bytes->size() == static_cast<std::size_t>(size)) {
            RecordDownloaded(context_, {described}, &journalError);
        }
    });
    return status;
}

void WebApi::Forget(const std::string& file) {
    // A folder takes the thumbnails of everything in it along.
    std::lock_guard lock(mutex_);
    std::erase_if(thumbnails_, [&file](const auto& entry) {
        // The trailing slash is what marks a folder: "A:/DIR/" removes "A:/DIR/X.JPG", while
        // "A:/DIR" removes only an entry with exactly that name.
        return entry.first == file || (file.ends_with('/') && entry.first.starts_with(file));
    });
}

void WebApi::Page(const httplib::Request& request, httplib::Response& response) const {
    std::string path = request.path == "/" ? "/index.html" : request.path;
    for (const EmbeddedPage& page : EmbeddedPages()) {
        // The path is compared with the embedded list and never used to open a file, so only
        // listed pages can be served.
        if (path == page.path) {
            std::string body(page.bytes);
            std::size_t mark = body.find("{{TOKEN}}");
            if (mark != std::string::npos) {
                // The 9 is the length of the marker {{TOKEN}}, and only its first occurrence is
                // replaced. Since the page now carries the token, the answer is sent with
                // no-store.
                body.replace(mark, 9, rules_.Token());
            }
            response.set_header("Cache-Control", "no-store");
            response.set_content(body, std::string(page.type));
            return;
        }
    }
    Send(response, 404, ErrorJson("no such page", request.path));
}

void WebApi::Files(httplib::Response& response) {
    Outcome all = Command({"ls", "--long"});
    if (all.exit != kExitOk) {
        Send(response, HttpStatusFor(all.exit), all.json);
        return;
    }
    // The new marks are those of tesselo ls --new: the camera's and the journal's.
    Outcome fresh = Command({"ls", "--new"});
    std::set<std::string> fresher;
    for (const Json& entry : fresh.json.value("entries", Json::array())) {
        fresher.insert(entry.value("name", ""));
    }
    for (Json& entry : all.json["entries"]) {
        // The flag is set by name, on every entry of the full listing. If the second listing
        // yields no entries, each one gets false and the page still receives its files.
        entry["new"] = fresher.count(entry["name"].get<std::string>()) != 0;
    }
    Send(response, 200, all.json);
}

void WebApi::Thumbnail(const httplib::Request& request, httplib::Response& response) {
    std::string file = request.get_param_value("file");
    std::shared_ptr<const std::vector<std::uint8_t>> png;
    {
        // The lock covers the lookup only. Holding it through Download would make every other
        // thumbnail request, and Forget, wait for the camera. Two requests for the same uncached
        // file may therefore both fetch it, and the later one is stored.
        std::lock_guard lock(mutex_);
        auto found = thumbnails_.find(file);
        if (found != thumbnails_.end()) {
            png = found->second;
        }
    }
    if (!png) {
        std::vector<std::uint8_t> bitmap;
        if (LONG status = Download(kTypeThumbnail, file, false, &bitmap); status != kOk) {
            SendStatus(response, status, "thumbnail " + file);
            return;
        }
        auto converted = PngFromBitmap(bitmap);
        if (!converted) {
            Send(response, 500, ErrorJson("the thumbnail is not a 24-bit bitmap", file));
            return;
        }
        // Shared ownership keeps the picture valid for this answer even if Forget removes the
        // cache entry in the meantime.
        png = std::make_shared<const std::vector<std::uint8_t>>(std::move(*converted));
        std::lock_guard lock(mutex_);
        thumbnails_[file] = png;
    }
    // The server keeps the picture; the browser asks again each time, since a name that is
    // erased and uploaded anew shows another picture.
    response.set_header("Cache-Control", "private, no-cache");
    response.set_content(reinterpret_cast<const char*>(png->data()), png->size(), "image/png");
}

void WebApi::Data(const httplib::Request& request, httplib::Response& response, LONG type) {
    std::string file = request.get_param_value("file");
    std::vector<std::uint8_t> bytes;
    if (LONG status = Download(type, file, true, &bytes); status != kOk) {
        SendStatus(response, status, "get " + file);
        return;
    }
    std::string name = NameOf(file);
    // Only a full file is offered as an attachment, with its media type taken from the name. A
    // screennail or audio answer has a fixed type and leaves the cache alone. A name that fails
    // the character test is sent without a suggested file name.
    if (type == kTypeFile) {
        Forget(file);
        if (SafeFileName(name)) {
            response.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
        }
        Stream(response, std::move(bytes), MediaType(name));
        return;
    }
    Stream(response, std::move(bytes), type == kTypeAudio ? "audio/wav" : "image/jpeg");
}

void WebApi::Tags(const httplib::Request& request, httplib::Response& response) {
    std::string file = request.get_param_value("file");
    Outcome tags = Command({"tag", "get"}, {file});
    Send(response, HttpStatusFor(tags.exit), tags.json);
}

// `what` is one of the five names Register loops over, so the last branch stands for "restore". A
// missing text field reaches the command as an empty string, and the command's own result decides
// the answer.
void WebApi::Changes(const std::string& what, const httplib::Request& request,
                     httplib::Response& response) {
    Json body = BodyJson(request);
    Outcome outcome;
    if (what == "erase") {
        std::vector<std::string> files;
        for (const Json& file : body.value("files", Json::array())) {
            if (file.is_string()) {
                files.push_back(file.get<std::string>());
            }
        }
        if (files.empty()) {
            Send(response, 400, ErrorJson("name the files to erase", "erase"));
            return;
        }
        outcome = Command({"rm", "--recursive"}, files);
        // The entries are dropped whatever the outcome was, because a failed command does not show
        // which files are left. The cost of dropping too many is one more thumbnail download.
        for (const std::string& file : files) {
            Forget(file);
        }
    } else if (what == "mkdir") {
        outcome = Command({"mkdir"}, {TextField(body, "folder")});
    } else if (what == "clock") {
        // The value is joined to the option as a single word, so text from the page cannot become
        // an option of its own.
        outcome = Command({"clock", "--set=" + TextField(body, "set")});
    } else if (what == "feature") {
        outcome = Command({"feature", "set"}, {TextField(body, "code"), TextField(body, "value")});
    } else {
        outcome = Command({"feature", "restore"}, {TextField(body, "code")});
    }
    Send(response, HttpStatusFor(outcome.exit), outcome.json);
}

void WebApi::Capture(const httplib::Request& request, httplib::Response& response) {
    Json body = BodyJson(request);
    // A stop request is answered first and ignores the other fields. It needs a real true: the
    // text "true" or the number 1 starts a capture.
    if (body.contains("stop") && body["stop"] == true) {
        Outcome stopped = Command({"capture", "--stop"});
        Send(response, HttpStatusFor(stopped.exit), stopped.json);
        return;
    }
    // Anything other than "tlap", including a missing type, means a single "stil" capture, and
    // count and interval are then not read.
    std::string type = TextField(body, "type") == "tlap" ? "tlap" : "stil";
    std::vector<std::string> words = {"capture", "--type", type};
    if (type == "tlap") {
        words.insert(words.end(), {"--count", std::to_string(NumberField(body, "count", 1)),
                                   "--delay", std::to_string(NumberField(body, "interval", 10))});
    }
    // This listing must come before the capture, as it is the baseline for finding the new
    // pictures. With X and Y listed before and X, Y and Z after, "new" holds Z.
    Outcome before = Command({"ls"});
    Outcome captured = Command(words);
    if (captured.exit != kExitOk) {
        Send(response, HttpStatusFor(captured.exit), captured.json);
        return;
    }
    // The new pictures are those the listing did not hold before.
    Outcome after = Command({"ls"});
    Json added = Json::array();
    const Json old = before.json.value("entries", Json::array());
    for (const Json& entry : after.json.value("entries", Json::array())) {
        // Whole entries are compared, not just names, so a file that keeps its name but differs in
        // another listed field also counts as new. Entries of a type other than "file" are left
        // out.
        if (entry["type"] == "file" && std::find(old.begin(), old.end(), entry) == old.end()) {
            added.push_back(entry["name"]);
        }
    }
    captured.json["new"] = added;
    Send(response, 200, captured.json);
}

void WebApi::Camera(httplib::Response& response) {
    Outcome info = Command({"info"});
    if (info.exit != kExitOk) {
        Send(response, HttpStatusFor(info.exit), info.json);
        return;
    }
    Outcome clock = Command({"clock"});
    Outcome power = Command({"power"});
    // Only a failed info ends the request. Without a clock in its answer the field becomes null,
    // and "power" carries whatever that command emitted, an error included.
    info.json["clock"] = clock.json.value("clock", Json());
    info.json["power"] = power.json;
    Send(response, 200, info.json);
}

void WebApi::Events(httplib::Response& response) {
    response.set_header("Cache-Control", "no-store");
    // The highest value stands for "nothing seen yet", so a new listener is sent the current state
    // at once instead of waiting for the next change. The pointer is shared so that copies of the
    // provider keep one position.
    auto seen = std::make_shared<std::uint64_t>(~std::uint64_t{0});
    response.set_chunked_content_provider(
        "text/event-stream", [this, seen](std::size_t, httplib::DataSink& sink) {
            if (queue_.Closed()) {
                sink.done();
                return true;
            }
            std::uint64_t now = queue_.WaitForChange(*seen, 15000);
            // In an event stream a line that begins with a colon is a comment that browsers
            // ignore, so an uneventful wait still sends something over the connection. The blank
            // line ends an event, and dump() without indentation keeps the JSON on the single data
            // line it needs.
            std::string event = now == *seen ? std::string(": still here\n\n")
                                             : "data: " + queue_.State().dump() + "\n\n";
            *seen = now;
            return sink.write(event.data(), event.size());
        });
}

// Checks run from cheap to costly: the names, the stated length, the camera's free space, then the
// body. The body is read completely before the upload job is queued, so a slow sender does not
// hold up the camera's other work.
void WebApi::Upload(const httplib::Request& request, httplib::Response& response,
                    const httplib::ContentReader& reader) {
    std::string folder = request.get_param_value("folder");
    std::string name = CameraName(request.get_param_value("name"));
    std::string target = folder + name;
    // Refused before a byte of the body is read: the camera's limits decide what may come.
    response.set_header("Connection", "close");
    if (name.empty() || folder.empty() || folder.back() != '/') {
        Send(response, 400, ErrorJson("name a folder ending in / and a file name", "put"));
        return;
    }
    if (!request.has_header("Content-Length")) {
        Send(response, 411, ErrorJson("an upload states its length", "put " + target));
        return;
    }
    // Text that is not a number reads as 0, and a body with even one byte then fails the length
    // check below.
    std::uint64_t size =
        std::strtoull(request.get_header_value("Content-Length").c_str(), nullptr, 10);
    Outcome info = Command({"info"});
    if (info.exit != kExitOk) {
        Send(response, HttpStatusFor(info.exit), info.json);
        return;
    }
    // A missing free_bytes counts as 0, which lets only an empty upload pass.
    std::uint64_t free = info.json["status"].value("free_bytes", std::uint64_t{0});
    if (size > kLargestUpload || size > free) {
        Send(response, 413,
             ErrorJson("the file is larger than the camera's free space (" + std::to_string(free) +
                           " bytes)",
                       "put " + target));
        return;
    }
    std::vector<std::uint8_t> bytes;
    // Must stay after the limit check: the size comes from a request header, and the check keeps
    // this reservation at or below kLargestUpload.
    bytes.reserve(size);
    bool fits = reader([&bytes, size](const char* data, std::size_t length) {
        // Stops reading as soon as the body exceeds its stated length. A body that is too short
        // passes here and is caught by the size comparison after the reader.
        if (bytes.size() + length > size) {
            return false;
        }
        bytes.insert(bytes.end(), data, data + length);
        return true;
    });
    if (!fits || bytes.size() != size) {
        Send(response, 400,
             ErrorJson("the upload did not match its stated length", "put " + target));
        return;
    }
    LONG status = kLinkFailed;
    queue_.Run("upload " + target, [&] {
        HGLOBAL block = GlobalAlloc(0x42, bytes.size());
        if (block == nullptr) {
            status = kOutOfMemory;
            return;
        }
        // An empty upload has nothing to copy, so the block is neither locked nor written.
        if (!bytes.empty()) {
            std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
            GlobalUnlock(block);
        }
        HostFileRef ref = MakeFileRef(target);
        status = context_.session.Transfer([&] {
            return context_.Ctrl().CallStatus(
                dispid::kSetData, {LongArg(kTypeFile), AddressArg(&ref), LongArg(0),
                                   AddressArg(block), LongArg(static_cast<LONG>(bytes.size()))});
        });
        GlobalFree(block);
    });
    // Comes before the status check because a failed transfer may also have changed the file under
    // that name.
    Forget(target);
    if (status != kOk) {
        SendStatus(response, status, "put " + target);
        return;
    }
    Send(response, 200, Json{{"file", target}, {"bytes", bytes.size()}});
}

// The handlers capture `this`, so this object must outlive the server's use of them.
void WebApi::Register(httplib::Server& server) {
    using httplib::Request;
    using httplib::Response;
    server.Get("/", [this](const Request& q, Response& r) { Page(q, r); });
    // The pattern must match the whole path: "/app.js" reaches Page, but "/lib/app.js", "/App.js"
    // and "/app2.js" do not. A page embedded under such a name would need a wider pattern.
    server.Get(R"(/[a-z]+\.(html|js|css|svg))",
               [this](const Request& q, Response& r) { Page(q, r); });
    server.Get("/api/files", [this](const Request&, Response& r) { Files(r); });
    server.Get("/api/thumbnail", [this](const Request& q, Response& r) { Thumbnail(q, r); });
    server.Get("/api/download", [this](const Request& q, Response& r) { Data(q, r, kTypeFile); });
    server.Get("/api/screennail",
               [this](const Request& q, Response& r) { Data(q, r, kTypeScreennail); });
    server.Get("/api/audio", [this](const Request& q, Response& r) { Data(q, r, kTypeAudio); });
    server.Get("/api/tags", [this](const Request& q, Response& r) { Tags(q, r); });
    server.Get("/api/camera", [this](const Request&, Response& r) { Camera(r); });
    server.Get("/api/features", [this](const Request&, Response& r) {
        Outcome features = Command({"features"});
        Send(r, HttpStatusFor(features.exit), features.json);
    });
    server.Get("/api/events", [this](const Request&, Response& r) { Events(r); });
    server.Get("/api/server", [this](const Request&, Response& r) {
        const SessionOptions& options = context_.sessionOptions;
        Send(r, 200, Json{{"store", options.store}, {"device", options.device}});
    });
    server.Get("/api/queue", [this](const Request&, Response& r) { Send(r, 200, queue_.State()); });
    // A handler that takes a ContentReader is called before the body is read, which is what lets
    // Upload refuse on the headers alone.
    server.Post("/api/upload", [this](const Request& q, Response& r,
                                      const httplib::ContentReader& c) { Upload(q, r, c); });
    for (const char* what : {"erase", "mkdir", "clock", "feature", "restore"}) {
        // `what` is captured by value as a pointer to a string literal, which stays valid after
        // the loop has ended.
        server.Post(std::string("/api/") + what,
                    [this, what](const Request& q, Response& r) { Changes(what, q, r); });
    }
    server.Post("/api/capture", [this](const Request& q, Response& r) { Capture(q, r); });
    server.Post("/api/cancel", [this](const Request&, Response& r) {
        // Calls the queue directly and not through Command, since a cancel that was itself queued
        // would wait behind the job it is meant to stop.
        Send(r, 200, Json{{"cancelled", queue_.Cancel()}});
    });
}

}  // namespace tesselo::cli::serve
