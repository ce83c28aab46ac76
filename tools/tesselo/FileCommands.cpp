// The file store commands: ls, get, put, rm, mkdir, group, tag.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "Cli.h"
#include "Images.h"
#include "Interrupt.h"
#include "Members.h"
#include "NewFiles.h"
#include "Status.h"

namespace tesselo::cli {
namespace {

namespace fs = std::filesystem;

constexpr LONG kTypeFile = 0x66696C65;           // 'file'
constexpr LONG kTypeBackstore = 0x626B7374;      // 'bkst'
constexpr LONG kTypeThumbnail = 0x7468756D;      // 'thum'
constexpr LONG kTypeScreennail = 0x736E616C;     // 'snal'
constexpr LONG kTypeAudio = 0x6175646F;          // 'audo'
constexpr LONG kTypeRawThumbnail = 0x7274686D;   // 'rthm'
constexpr LONG kTypeRawScreennail = 0x7273636E;  // 'rscn'

std::string NamePart(const std::string& ref) {
    std::size_t cut = ref.find_last_of("/:");
    return cut == std::string::npos ? ref : ref.substr(cut + 1);
}

std::string BasePart(const std::string& name) {
    std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

bool IsFolder(const std::string& ref) {
    return !ref.empty() && ref.back() == '/';
}

bool SameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

// "3", "2-4" or "1,3,5-6": positions in the list of files, from 1.
std::optional<std::vector<std::size_t>> ParseRange(const std::string& text) {
    std::vector<std::size_t> picks;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        std::string part = text.substr(start, comma == std::string::npos ? comma : comma - start);
        std::size_t dash = part.find('-');
        auto first = ParseNumber(part.substr(0, dash));
        auto last = dash == std::string::npos ? first : ParseNumber(part.substr(dash + 1));
        if (!first || !last || *first < 1 || *last < *first || *last > 100000) {
            return std::nullopt;
        }
        for (auto i = *first; i <= *last; ++i) {
            picks.push_back(static_cast<std::size_t>(i));
        }
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    return picks;
}

class FileResolver {
  public:
    explicit FileResolver(Context& context) : context_(context) {}

    // A camera file as the user names it: "1:DCIM/100LUMNO/LUMN0001.JPG", "DCIM/.../X.JPG", a
    // bare name found in the listing, or positions in the listing of files ("2", "1-3").
    LONG Resolve(const std::string& text, std::vector<std::string>* refs) {
        if (text.find(':') != std::string::npos) {
            refs->push_back(text);
            return kOk;
        }
        if (text.find('/') != std::string::npos) {
            refs->push_back("1:" + text);
            return kOk;
        }
        if (LONG status = Load(); status != kOk) {
            return status;
        }
        if (auto picks = ParseRange(text)) {
            for (std::size_t pick : *picks) {
                if (pick > files_.size()) {
                    return kInvalidArgument;
                }
                refs->push_back(files_[pick - 1]);
            }
            return kOk;
        }
        for (const std::string& file : files_) {
            if (SameText(NamePart(file), text)) {
                refs->push_back(file);
                return kOk;
            }
        }
        refs->push_back("1:" + text);  // the camera decides whether it has it
        return kOk;
    }

    // Every file the user named, in order; the first that cannot be resolved ends it.
    LONG ResolveEach(const std::vector<std::string>& texts, std::vector<std::string>* refs) {
        for (const std::string& text : texts) {
            if (LONG status = Resolve(text, refs); status != kOk) {
                return status;
            }
        }
        return kOk;
    }

    LONG Files(std::vector<std::string>* files) {
        LONG status = Load();
        *files = files_;
        return status;
    }

  private:
    LONG Load() {
        if (loaded_) {
            return kOk;
        }
        std::vector<std::string> all;
        LONG status = ListRefs(context_.Ctrl(), dispid::kGetFileList, nullptr, &all);
        if (status == kOk) {
            loaded_ = true;
            std::copy_if(all.begin(), all.end(), std::back_inserter(files_),
                         [](const std::string& ref) { return !IsFolder(ref); });
        }
        return status;
    }

    Context& context_;
    bool loaded_ = false;
    std::vector<std::string> files_;
};

bool WriteFile(const fs::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::optional<std::vector<std::uint8_t>> ReadLocalFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct LsArgs {
    std::string folder;
    bool newOnly = false;
    bool longForm = false;
};

int RunLs(Context& context, const LsArgs& args) {
    if (!context.Ready()) {
        return kExitFailure;
    }
    std::vector<std::string> refs;
    LONG status;
    std::string journalError;
    if (args.newOnly) {
        std::vector<NewFileEntry> files;
        status = ListNewFiles(context, &files, &journalError);
        for (const NewFileEntry& file : files) {
            refs.push_back(file.name);
        }
    } else if (args.folder.empty()) {
        status = ListRefs(context.Ctrl(), dispid::kGetFileList, nullptr, &refs);
    } else {
        std::string folder = args.folder;
        if (folder.find(':') == std::string::npos) {
            folder = "1:" + folder;
        }
        if (!IsFolder(folder)) {
            folder += "/";
        }
        HostFileRef ref = MakeFileRef(folder);
        status = ListRefs(context.Ctrl(), dispid::kGetFileList, &ref, &refs);
    }
    if (status != kOk) {
        return context.Fail("ls", status);
    }
    if (!journalError.empty()) {
        return context.FailLocal(journalError);
    }
    // The whole-camera listing names a top folder both as a top folder and as a folder.
    std::vector<std::string> unique;
    for (const std::string& text : refs) {
        if (std::find(unique.begin(), unique.end(), text) == unique.end()) {
            unique.push_back(text);
        }
    }
    Json entries = Json::array();
    for (const std::string& text : unique) {
        Json entry{{"name", text}, {"type", IsFolder(text) ? "folder" : "file"}};
        if (args.longForm && !IsFolder(text)) {
            HostFileRef ref = MakeFileRef(text);
            HostFileInfo info{};
            status = context.Ctrl().CallStatus(dispid::kGetFileInfo,
                                               {AddressArg(&ref), AddressArg(&info)});
            if (status != kOk) {
                return context.Fail("ls " + text, status);
            }
            entry.update(FileInfoJson(info));
        }
        entries.push_back(entry);
    }
    if (context.json) {
        context.Emit(Json{{"entries", entries}});
        return kExitOk;
    }
    for (const Json& entry : entries) {
        if (args.longForm && entry["type"] == "file") {
            std::printf("%10d  %s  %-4s %5ux%-5u %s\n", entry["size"].get<int>(),
                        entry["date"].get<std::string>().c_str(),
                        entry["compression"].get<std::string>().c_str(),
                        entry["width"].get<unsigned>(), entry["height"].get<unsigned>(),
                        entry["name"].get<std::string>().c_str());
        } else {
            std::printf("%s\n", entry["name"].get<std::string>().c_str());
        }
    }
    return kExitOk;
}

struct GetArgs {
    std::vector<std::string> files;
    std::string outputDir = ".";
    bool thumbnail = false;
    bool rawThumbnail = false;
    bool screennail = false;
    bool rawScreennail = false;
    bool audio = false;
    bool backstore = false;
    bool all = false;
    bool newOnly = false;
    bool skipExisting = false;
};

struct DataKind {
    LONG type;
    std::vector<std::string> suffixes;  // the output files: base name + suffix, or "" = name
};

DataKind ChooseKind(const GetArgs& args) {
    if (args.thumbnail)
        return {kTypeThumbnail, {"_thumb.bmp", "_thumb.png"}};
    if (args.rawThumbnail)
        return {kTypeRawThumbnail, {"_thumb.yuv"}};
    if (args.screennail)
        return {kTypeScreennail, {"_screen.jpg"}};
    if (args.rawScreennail)
        return {kTypeRawScreennail, {"_screen.bks"}};
    if (args.audio)
        return {kTypeAudio, {".wav"}};
    if (args.backstore)
        return {kTypeBackstore, {".jpg"}};
    return {kTypeFile, {""}};
}

std::vector<fs::path> OutputPaths(const GetArgs& args, const DataKind& kind,
                                  const std::string& ref) {
    std::string name = NamePart(ref);
    std::vector<fs::path> paths;
    for (const std::string& suffix : kind.suffixes) {
        paths.push_back(fs::path(args.outputDir) /
                        (suffix.empty() ? name : BasePart(name) + suffix));
    }
    return paths;
}

int DownloadOne(Context& context, const DataKind& kind, const std::string& ref,
                const std::vector<fs::path>& paths, Json* done) {
    HostFileRef host = MakeFileRef(ref);
    LONG_PTR handle = 0;
    LONG size = 0;
    LONG status = context.session.Transfer([&] {
        return context.Ctrl().CallStatus(dispid::kGetData,
                                         {LongArg(kind.type), AddressArg(&host), LongArg(0),
                                          AddressArg(&handle), AddressArg(&size)});
    });
    std::vector<std::uint8_t> bytes = TakeGlobalBlock(status == kOk ? handle : 0);
    if (status != kOk) {
        return context.Fail("get " + ref, status);
    }
    std::vector<std::vector<std::uint8_t>> outputs;
    if (kind.type == kTypeThumbnail) {
        auto bmp = BmpFromBitmap(bytes);
        auto png = PngFromBitmap(bytes);
        if (!bmp || !png) {
            return context.FailLocal("get " + ref + ": the thumbnail is not a 24-bit bitmap");
        }
        outputs = {std::move(*bmp), std::move(*png)};
    } else {
        outputs = {std::move(bytes)};
    }
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (!WriteFile(paths[i], outputs[i])) {
            return context.FailLocal("cannot write " + paths[i].string());
        }
        done->push_back(Json{{"file", ref},
                             {"output", paths[i].string()},
                             {"bytes", outputs[i].size()},
                             {"camera_size", size}});
        if (!context.json && !context.quiet) {
            std::printf("%s -> %s (%zu bytes)\n", ref.c_str(), paths[i].string().c_str(),
                        outputs[i].size());
        }
    }
    NewFileEntry file;
    HostFileInfo info{};
    std::string journalError;
    if (kind.type == kTypeFile && DescribeFile(context.Ctrl(), ref, &file, &info) == kOk &&
        file.size == size && !RecordDownloaded(context, file, &journalError)) {
        return context.FailLocal(journalError);
    }
    return kExitOk;
}

int RunGet(Context& context, const GetArgs& args) {
    int chosen = args.thumbnail + args.rawThumbnail + args.screennail + args.rawScreennail +
                 args.audio + args.backstore;
    if (chosen > 1) {
        std::cerr << "tesselo: get: choose one of --thumbnail, --raw-thumbnail, --screennail, "
                     "--raw-screennail, --audio, --backstore\n";
        return kExitUsage;
    }
    if (args.all == !args.files.empty() || (args.newOnly && !args.all)) {
        std::cerr << "tesselo: get: name files, or give --all [--new]\n";
        return kExitUsage;
    }
    if (!context.Ready()) {
        return kExitFailure;
    }
    std::error_code error;
    fs::create_directories(args.outputDir, error);
    FileResolver resolver(context);
    std::vector<std::string> refs;
    LONG status = kOk;
    std::string journalError;
    if (args.newOnly) {
        std::vector<NewFileEntry> files;
        status = ListNewFiles(context, &files, &journalError);
        for (const NewFileEntry& file : files) {
            refs.push_back(file.name);
        }
    } else if (args.all) {
        status = resolver.Files(&refs);
    }
    for (const std::string& file : args.files) {
        if (status == kOk) {
            status = resolver.Resolve(file, &refs);
        }
    }
    if (status != kOk) {
        return context.Fail("get", status);
    }
    if (!journalError.empty()) {
        return context.FailLocal(journalError);
    }
    DataKind kind = ChooseKind(args);
    Json done = Json::array();
    Json skipped = Json::array();
    for (const std::string& ref : refs) {
        if (InterruptRequested()) {
            return context.Fail("get", kCancelled);
        }
        std::vector<fs::path> paths = OutputPaths(args, kind, ref);
        if (args.skipExisting && fs::exists(paths.front())) {
            skipped.push_back(ref);
            continue;
        }
        if (int exit = DownloadOne(context, kind, ref, paths, &done); exit != kExitOk) {
            return exit;
        }
    }
    if (context.json) {
        context.Emit(Json{{"downloaded", done}, {"skipped", skipped}});
    }
    return kExitOk;
}

struct PutArgs {
    std::string local;
    std::string camera;
    bool backstore = false;
};

int RunPut(Context& context, const PutArgs& args) {
    auto bytes = ReadLocalFile(args.local);
    if (!bytes) {
        return context.FailLocal("cannot read " + args.local);
    }
    if (!context.Ready()) {
        return kExitFailure;
    }
    std::string target =
        args.camera.find(':') == std::string::npos ? "1:" + args.camera : args.camera;
    if (IsFolder(target)) {
        std::string name = fs::path(args.local).filename().string();
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        target += name;
    }
    HGLOBAL block = GlobalAlloc(0x42, bytes->size());
    if (block == nullptr) {
        return context.Fail("put", kOutOfMemory);
    }
    if (!bytes->empty()) {
        std::memcpy(GlobalLock(block), bytes->data(), bytes->size());
        GlobalUnlock(block);
    }
    HostFileRef ref = MakeFileRef(target);
    LONG status = context.session.Transfer([&] {
        return context.Ctrl().CallStatus(
            dispid::kSetData,
            {LongArg(args.backstore ? kTypeBackstore : kTypeFile), AddressArg(&ref), LongArg(0),
             AddressArg(block), LongArg(static_cast<LONG>(bytes->size()))});
    });
    GlobalFree(block);
    if (status != kOk) {
        return context.Fail("put " + target, status);
    }
    if (context.json) {
        context.Emit(Json{{"file", target}, {"bytes", bytes->size()}});
    } else if (!context.quiet) {
        std::printf("%s -> %s (%zu bytes)\n", args.local.c_str(), target.c_str(), bytes->size());
    }
    return kExitOk;
}

int RunRm(Context& context, const std::vector<std::string>& files) {
    if (!context.Ready()) {
        return kExitFailure;
    }
    std::vector<std::string> refs;
    if (LONG status = FileResolver(context).ResolveEach(files, &refs); status != kOk) {
        return context.Fail("rm", status);
    }
    Json erased = Json::array();
    for (const std::string& ref : refs) {
        HostFileRef host = MakeFileRef(ref);
        if (LONG status = context.Ctrl().CallStatus(dispid::kEraseFile, {AddressArg(&host)});
            status != kOk) {
            return context.Fail("rm " + ref, status);
        }
        erased.push_back(ref);
    }
    if (context.json) {
        context.Emit(Json{{"erased", erased}});
    }
    return kExitOk;
}

int RunMkdir(Context& context, std::string folder) {
    if (!context.Ready()) {
        return kExitFailure;
    }
    if (folder.find(':') == std::string::npos) {
        folder = "1:" + folder;
    }
    if (!IsFolder(folder)) {
        folder += "/";
    }
    HostFileRef ref = MakeFileRef(folder);
    if (LONG status = context.Ctrl().CallStatus(dispid::kCreateDirectory, {AddressArg(&ref)});
        status != kOk) {
        return context.Fail("mkdir " + folder, status);
    }
    if (context.json) {
        context.Emit(Json{{"created", folder}});
    }
    return kExitOk;
}

int RunGroup(Context& context, const std::string& name, const std::vector<std::string>& files) {
    if (!context.Ready()) {
        return kExitFailure;
    }
    std::vector<std::string> refs;
    if (LONG status = FileResolver(context).ResolveEach(files, &refs); status != kOk) {
        return context.Fail("group", status);
    }
    std::vector<HostFileRef> members;
    for (const std::string& ref : refs) {
        members.push_back(MakeFileRef(ref));
    }
    HostFileRef group = MakeFileRef(name.find(':') == std::string::npos ? "1:" + name : name);
    LONG status = context.Ctrl().CallStatus(
        dispid::kCreateGroup, {AddressArg(&group), LongArg(static_cast<LONG>(members.size())),
                               AddressArg(members.empty() ? nullptr : members.data())});
    if (status != kOk) {
        return context.Fail("group " + name, status);
    }
    if (context.json) {
        context.Emit(Json{{"group", FileRefText(group)}, {"members", refs}});
    }
    return kExitOk;
}

struct TagArgs {
    std::string file;
    std::string tag;
    std::string value;
};

LONG ReadTag(Context& context, const HostFileRef& ref, LONG code, LONG_PTR* record) {
    return context.Ctrl().CallStatus(dispid::kGetFileTag,
                                     {AddressArg(&ref), LongArg(code), AddressArg(record)});
}

int RunTagGet(Context& context, const TagArgs& args) {
    std::optional<std::uint32_t> code = args.tag.empty() ? std::nullopt : ParseCode(args.tag);
    if (!args.tag.empty() && !code) {
        std::cerr << "tesselo: tag get: a tag is four characters or a number\n";
        return kExitUsage;
    }
    if (!context.Ready()) {
        return kExitFailure;
    }
    std::vector<std::string> refs;
    if (LONG status = FileResolver(context).ResolveEach({args.file}, &refs); status != kOk) {
        return context.Fail("tag get", status);
    }
    HostFileRef ref = MakeFileRef(refs.front());
    LONG_PTR address = 0;
    LONG status = ReadTag(context, ref, code ? static_cast<LONG>(*code) : -1, &address);
    TaskBlock block(address);
    if (status != kOk) {
        return context.Fail("tag get " + refs.front(), status);
    }
    Json tags = Json::array();
    if (code) {
        if (auto value = ReadFeatureValue(block.Bytes())) {
            tags.push_back(FeatureValueJson(*value));
        }
    } else {
        // All tags: the count, then 40-byte entries as the camera sends them (big-endian).
        std::span<const std::uint8_t> bytes = block.Bytes();
        std::size_t count = std::min<std::size_t>(ReadBe32(bytes, 0),
                                                  bytes.size() < 4 ? 0 : (bytes.size() - 4) / 40);
        for (std::size_t i = 0; i < count; ++i) {
            std::span<const std::uint8_t> entry = bytes.subspan(4 + 40 * i, 40);
            FeatureValueText value{ReadBe32(entry, 0), ReadBe32(entry, 4), {}};
            if (value.kind == kKindText || value.kind == kKindBytes) {
                value.value.assign(entry.begin() + 8,
                                   entry.begin() + (value.kind == kKindText ? 40 : 24));
            } else {
                std::uint32_t number = ReadBe32(entry, 8);
                value.value.resize(4);
                std::memcpy(value.value.data(), &number, 4);
            }
            tags.push_back(FeatureValueJson(value));
        }
    }
    if (context.json) {
        context.Emit(Json{{"file", refs.front()}, {"tags", tags}});
        return kExitOk;
    }
    for (const Json& tag : tags) {
        std::string shown =
            tag["value"].is_string() ? tag["value"].get<std::string>() : tag["value"].dump();
        std::printf("%s  %s\n", tag["code"].get<std::string>().c_str(), shown.c_str());
    }
    return kExitOk;
}

int RunTagSet(Context& context, const TagArgs& args) {
    std::optional<std::uint32_t> code = ParseCode(args.tag);
    if (!code) {
        std::cerr << "tesselo: tag set: a tag is four characters or a number\n";
        return kExitUsage;
    }
    if (!context.Ready()) {
        return kExitFailure;
    }
    std::vector<std::string> refs;
    if (LONG status = FileResolver(context).ResolveEach({args.file}, &refs); status != kOk) {
        return context.Fail("tag set", status);
    }
    HostFileRef ref = MakeFileRef(refs.front());
    // The tag's kind decides the value's form; a new tag is a number when the value reads as
    // one, else a text.
    LONG_PTR address = 0;
    std::uint32_t kind = ParseCode(args.value) && args.value.size() != 4 ? 1 : kKindText;
    if (ReadTag(context, ref, static_cast<LONG>(*code), &address) == kOk) {
        TaskBlock block(address);
        if (auto current = ReadFeatureValue(block.Bytes())) {
            kind = current->kind;
        }
    }
    auto record = BuildFeatureValue(*code, kind, args.value);
    if (!record) {
        std::cerr << "tesselo: tag set: the value does not fit the tag's kind " << kind << "\n";
        return kExitUsage;
    }
    LONG status = context.Ctrl().CallStatus(
        dispid::kSetFileTag,
        {AddressArg(&ref), LongArg(static_cast<LONG>(*code)), AddressArg(record->data())});
    if (status != kOk) {
        return context.Fail("tag set " + refs.front(), status);
    }
    if (context.json) {
        context.Emit(Json{{"file", refs.front()}, {"tag", FourCc(*code)}, {"value", args.value}});
    }
    return kExitOk;
}

}  // namespace

int DownloadFiles(Context& context, const std::vector<std::string>& refs, const std::string& folder,
                  Json* done) {
    GetArgs args;
    args.outputDir = folder;
    DataKind kind = ChooseKind(args);
    for (const std::string& ref : refs) {
        if (int exit = DownloadOne(context, kind, ref, OutputPaths(args, kind, ref), done);
            exit != kExitOk) {
            return exit;
        }
    }
    return kExitOk;
}

void AddFileCommands(CLI::App& app, Context& context, std::function<int()>* action) {
    auto ls = std::make_shared<LsArgs>();
    CLI::App* lsCommand = app.add_subcommand("ls", "List the camera's folders and files");
    lsCommand->add_option("folder", ls->folder, "A folder to list (e.g. 1:DCIM/100LUMNO/)");
    lsCommand->add_flag("--new", ls->newOnly, "List only the files the camera marks as new");
    lsCommand->add_flag("-l,--long", ls->longForm, "Show each file's size, date and picture size");
    lsCommand->callback([=, &context] { *action = [=, &context] { return RunLs(context, *ls); }; });

    auto get = std::make_shared<GetArgs>();
    CLI::App* getCommand =
        app.add_subcommand("get", "Download files, thumbnails, screennails, audio");
    getCommand->add_option("files", get->files,
                           "Camera files: 1:PATH/NAME, PATH/NAME, NAME, or positions (2, 1-3)");
    getCommand->add_option("-o,--output", get->outputDir, "Folder to write into (default .)");
    getCommand->add_flag("--thumbnail", get->thumbnail, "The thumbnail, as BMP and PNG");
    getCommand->add_flag("--raw-thumbnail", get->rawThumbnail,
                         "The thumbnail as the camera sends it");
    getCommand->add_flag("--screennail", get->screennail, "The screennail, converted to JPEG");
    getCommand->add_flag("--raw-screennail", get->rawScreennail,
                         "The screennail in the camera's backstore format");
    getCommand->add_flag("--audio", get->audio, "The file's audio note");
    getCommand->add_flag("--backstore", get->backstore, "A backstore picture, converted to JPEG");
    getCommand->add_flag("--all", get->all, "Every file on the camera");
    getCommand->add_flag("--new", get->newOnly, "With --all: only the files marked as new");
    getCommand->add_flag("--skip-existing", get->skipExisting, "Leave out files already written");
    getCommand->callback(
        [=, &context] { *action = [=, &context] { return RunGet(context, *get); }; });

    auto put = std::make_shared<PutArgs>();
    CLI::App* putCommand = app.add_subcommand("put", "Upload a file to the camera");
    putCommand->add_option("local", put->local, "The local file")->required();
    putCommand
        ->add_option("camera-file", put->camera,
                     "Where to (1:PATH/NAME; a folder ending in / keeps the name)")
        ->required();
    putCommand->add_flag("--backstore", put->backstore,
                         "Send a JPEG as a backstore picture (converted by the host)");
    putCommand->callback(
        [=, &context] { *action = [=, &context] { return RunPut(context, *put); }; });

    auto rm = std::make_shared<std::vector<std::string>>();
    CLI::App* rmCommand = app.add_subcommand("rm", "Erase files or folders (a folder ends in /)");
    rmCommand->add_option("files", *rm, "Camera files or folders")->required();
    rmCommand->callback([=, &context] { *action = [=, &context] { return RunRm(context, *rm); }; });

    auto mkdir = std::make_shared<std::string>();
    CLI::App* mkdirCommand = app.add_subcommand("mkdir", "Create a folder");
    mkdirCommand->add_option("folder", *mkdir, "The folder, e.g. 1:DCIM/101LUMNO/")->required();
    mkdirCommand->callback(
        [=, &context] { *action = [=, &context] { return RunMkdir(context, *mkdir); }; });

    auto groupName = std::make_shared<std::string>();
    auto groupFiles = std::make_shared<std::vector<std::string>>();
    CLI::App* groupCommand = app.add_subcommand("group", "Create a group of files");
    groupCommand->add_option("name", *groupName, "The group's 8.3 name")->required();
    groupCommand->add_option("files", *groupFiles, "Its member files");
    groupCommand->callback([=, &context] {
        *action = [=, &context] { return RunGroup(context, *groupName, *groupFiles); };
    });

    CLI::App* tagCommand = app.add_subcommand("tag", "Read or write a file's tags");
    tagCommand->require_subcommand(1);
    auto tagGet = std::make_shared<TagArgs>();
    CLI::App* tagGetCommand = tagCommand->add_subcommand("get", "Read one tag, or all tags");
    tagGetCommand->add_option("file", tagGet->file, "The camera file")->required();
    tagGetCommand->add_option("tag", tagGet->tag, "The tag (e.g. imwd); all tags without it");
    tagGetCommand->callback(
        [=, &context] { *action = [=, &context] { return RunTagGet(context, *tagGet); }; });
    auto tagSet = std::make_shared<TagArgs>();
    CLI::App* tagSetCommand = tagCommand->add_subcommand("set", "Write one tag");
    tagSetCommand->add_option("file", tagSet->file, "The camera file")->required();
    tagSetCommand->add_option("tag", tagSet->tag, "The tag")->required();
    tagSetCommand->add_option("value", tagSet->value, "A number, 'abcd', a text or hex")
        ->required();
    tagSetCommand->callback(
        [=, &context] { *action = [=, &context] { return RunTagSet(context, *tagSet); }; });
}

}  // namespace tesselo::cli
