// The file store commands: ls, get, rm, mkdir, group (put and tag have files of their own).
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "Cli.h"
#include "Downloads.h"
#include "FileResolver.h"
#include "Interrupt.h"
#include "Members.h"
#include "NewFiles.h"
#include "Status.h"

namespace tesselo::cli {
namespace {

namespace fs = std::filesystem;

// Prints the message on stderr and hands back the usage exit status, so a caller can return the
// result directly.
int Usage(const std::string& message) {
    std::cerr << "tesselo: " << message << "\n";
    return kExitUsage;
}

// The refs a command names, or the exit status of why not (already reported).
std::optional<std::vector<std::string>> ResolveNamed(Context& context, FileResolver& resolver,
                                                     const std::string& command,
                                                     const std::vector<std::string>& texts,
                                                     int* exit) {
    std::vector<std::string> refs;
    std::string problem;
    // Two kinds of failure stay apart here: a status goes through context.Fail, while a text in
    // `problem` becomes a usage message. `*exit` is written only on these two paths, so callers
    // give it a value first and read it only when nothing is returned.
    if (LONG status = resolver.ResolveEach(texts, &refs, &problem); status != kOk) {
        *exit = context.Fail(command, status);
        return std::nullopt;
    }
    if (!problem.empty()) {
        *exit = Usage(command + ": " + problem);
        return std::nullopt;
    }
    return refs;
}

// With newOnly set, ListEntries returns before it looks at the folder, so the folder has no effect
// then.
struct LsArgs {
    std::string folder;
    bool newOnly = false;
    bool longForm = false;
};

// Appends the entries to `refs`. A journal problem comes back as text in `journalError`, apart
// from the returned status, so the caller has to check both.
LONG ListEntries(Context& context, const LsArgs& args, std::vector<std::string>* refs,
                 std::string* journalError) {
    if (args.newOnly) {
        std::vector<NewFileEntry> files;
        LONG status = ListNewFiles(context, &files, journalError);
        // The names are copied whatever the status is; RunLs looks at the status before it uses
        // them.
        for (const NewFileEntry& file : files) {
            refs->push_back(file.name);
        }
        return status;
    }
    std::string folder = WithDrive(args.folder);
    // A folder ref ends in a slash, so 1:DCIM/100LUMNO is turned into 1:DCIM/100LUMNO/ before the
    // camera is asked.
    if (!IsFolderRef(folder)) {
        folder += "/";
    }
    HostFileRef ref = MakeFileRef(folder);
    std::vector<std::string> listed;
    LONG status = ListRefs(context.Ctrl(), dispid::kGetFileList, &ref, &listed);
    for (const std::string& text : listed) {
        // A ref that is listed twice is kept once, at its first place. The search is linear, so
        // the cost grows with the square of the listing's length.
        if (std::find(refs->begin(), refs->end(), text) == refs->end()) {
            refs->push_back(text);
        }
    }
    return status;
}

void PrintEntry(const Json& entry, bool longForm) {
    // The key is tested first because indexing a const Json with a missing key is undefined. An
    // entry without a position gets five blanks, which keeps the names in one column.
    std::string position = entry.contains("position") ? entry["position"].dump() : "";
    const std::string& name = entry["name"].get_ref<const std::string&>();
    // RunLs adds the file details to files only, so a folder takes the short form even with -l.
    if (longForm && entry.contains("size")) {
        std::printf("%5s  %10d  %s  %-4s %5ux%-5u %s\n", position.c_str(), entry["size"].get<int>(),
                    entry["date"].get<std::string>().c_str(),
                    entry["compression"].get<std::string>().c_str(), entry["width"].get<unsigned>(),
                    entry["height"].get<unsigned>(), name.c_str());
    } else {
        std::printf("%5s  %s\n", position.c_str(), name.c_str());
    }
}

// Gathers everything before printing anything: the refs to show, then the full file list that
// gives the positions, then the details for -l. A failure on the way therefore ends the command
// without a partial listing.
int RunLs(Context& context, const LsArgs& args) {
    if (!context.Ready()) {
        return kExitFailure;
    }
    FileResolver resolver(context);
    std::vector<std::string> refs;
    std::vector<std::string> files;
    std::string journalError;
    LONG status = args.folder.empty() && !args.newOnly
                      ? resolver.Listing(&refs)
                      : ListEntries(context, args, &refs, &journalError);
    if (status == kOk) {
        status = resolver.Files(&files);  // the numbers `get N` takes
    }
    if (status != kOk) {
        return context.Fail("ls", status);
    }
    // Looked at only after the status, so a failed camera call is the one reported when both went
    // wrong.
    if (!journalError.empty()) {
        return context.FailLocal(journalError);
    }
    Json entries = Json::array();
    for (const std::string& text : refs) {
        // The position is the index in the full file list plus one, not the row in this listing:
        // the third file there has index 2 and shows as 3, even when it is the first in the folder
        // listed. A ref that is not in the list, such as a folder, would get the list's size plus
        // one, so its position is erased again below.
        auto at = std::find(files.begin(), files.end(), text);
        Json entry = ListingEntryJson(static_cast<std::size_t>(at - files.begin()) + 1, text);
        if (at == files.end()) {
            entry.erase("position");
        }
        if (args.longForm && !IsFolderRef(text)) {
            NewFileEntry described;
            HostFileInfo info{};
            // One file that cannot be described ends the whole command, unlike get and rm, which
            // record a failure and carry on.
            if (LONG infoStatus = DescribeFile(context.Ctrl(), text, &described, &info);
                infoStatus != kOk) {
                return context.Fail("ls " + text, infoStatus);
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
        PrintEntry(entry, args.longForm);
    }
    return kExitOk;
}

// The six flags from thumbnail to backstore exclude each other, and GetUsageProblem enforces that.
// They are turned into options.kind only in RunGet; until then the kind keeps its default.
struct GetArgs {
    std::vector<std::string> files;
    DownloadOptions options;
    bool thumbnail = false;
    bool rawThumbnail = false;
    bool screennail = false;
    bool rawScreennail = false;
    bool audio = false;
    bool backstore = false;
    bool all = false;
    bool newOnly = false;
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
    return WholeFileKind();
}

std::optional<std::string> GetUsageProblem(const GetArgs& args) {
    // Each bool counts as 0 or 1, so --thumbnail with --audio makes 2 and is refused. None at all
    // makes 0, which means the whole file.
    int chosen = args.thumbnail + args.rawThumbnail + args.screennail + args.rawScreennail +
                 args.audio + args.backstore;
    if (chosen > 1) {
        return "get: choose one of --thumbnail, --raw-thumbnail, --screennail, "
               "--raw-screennail, --audio, --backstore";
    }
    // Exactly one of --all and file names must be given. With both, the comparison is true ==
    // true; with neither, false == false; each is refused. The second half refuses --new without
    // --all, even when files are named.
    if (args.all == !args.files.empty() || (args.newOnly && !args.all)) {
        return "get: name files, or give --all [--new]";
    }
    if (auto problem = CheckDownloadOptions(args.options)) {
        return "get: " + *problem;
    }
    return std::nullopt;
}

int RunGet(Context& context, const GetArgs& args) {
    // Checked before the camera is made ready, so a wrong command line fails without it.
    if (auto problem = GetUsageProblem(args)) {
        return Usage(*problem);
    }
    if (!context.Ready()) {
        return kExitFailure;
    }
    FileResolver resolver(context);
    std::vector<std::string> refs;
    LONG status = kOk;
    std::string journalError;
    // Tested before args.all, because --new is accepted only together with --all and the other
    // branch would take every file.
    if (args.newOnly) {
        std::vector<NewFileEntry> files;
        status = ListNewFiles(context, &files, &journalError);
        for (const NewFileEntry& file : files) {
            refs.push_back(file.name);
        }
    } else if (args.all) {
        status = resolver.Files(&refs);
    } else {
        int exit = kExitOk;
        auto named = ResolveNamed(context, resolver, "get", args.files, &exit);
        if (!named) {
            return exit;
        }
        refs = std::move(*named);
    }
    // Serves the two listing branches; ResolveNamed reports its own failures and leaves `status`
    // at kOk.
    if (status != kOk) {
        return context.Fail("get", status);
    }
    if (!journalError.empty()) {
        return context.FailLocal(journalError);
    }
    // The arguments are const, so the chosen kind goes into a copy of the options.
    DownloadOptions options = args.options;
    options.kind = ChooseKind(args);
    BatchReport report{"get"};
    // Runs before the download, and only when whole files are fetched without --new. A failure is
    // recorded under an empty name, since it belongs to no single camera file, and the download
    // still goes ahead.
    if (!args.newOnly && options.kind.type == kTypeFile &&
        !AbsorbNewMarks(context, &journalError)) {
        report.FailLocal(context, "", journalError);
    }
    DownloadBatch(context, refs, options, &report);
    if (context.json) {
        context.Emit(Json{
            {"downloaded", report.done}, {"skipped", report.skipped}, {"failed", report.failed}});
    }
    report.PrintSummary(context, "downloaded");
    return report.exit;
}

struct RmArgs {
    std::vector<std::string> files;
    bool recursive = false;
    bool dryRun = false;
};

// What erasing `ref` takes with it: for a folder, everything under it, deepest first.
std::vector<std::string> ContentsOf(const std::vector<std::string>& listing,
                                    const std::string& ref) {
    std::vector<std::string> inside;
    // A ref to a plain file has nothing inside, so the result stays empty.
    if (IsFolderRef(ref)) {
        std::copy_if(listing.begin(), listing.end(), std::back_inserter(inside),
                     [&ref](const std::string& entry) {
                         // The size test leaves out the folder itself. Because `ref` ends in a
                         // slash, 1:DCIM/100A/ does not match files under 1:DCIM/100AB/.
                         return entry.size() > ref.size() && entry.starts_with(ref);
                     });
        // Puts files before folders and keeps the listing's order within each group: D/S/, D/S/b,
        // D/a becomes D/S/b, D/a, D/S/.
        std::stable_sort(inside.begin(), inside.end(), [](const auto& a, const auto& b) {
            return !IsFolderRef(a) && IsFolderRef(b);
        });
    }
    return inside;
}

// Makes a single erase call, for `ref` itself; `inside` serves for the refusal and for the report
// of what went with it.
void EraseOne(Context& context, const RmArgs& args, const std::string& ref,
              const std::vector<std::string>& inside, Json* erased, BatchReport* report) {
    // Applies to a dry run too, so -n shows the same refusal as the real command would.
    if (!inside.empty() && !args.recursive) {
        report->FailLocal(context, ref,
                          "holds " + std::to_string(inside.size()) +
                              " files and folders; rm -r erases it with them",
                          kExitUsage);
        return;
    }
    if (!args.dryRun) {
        HostFileRef host = MakeFileRef(ref);
        if (LONG status = context.Ctrl().CallStatus(dispid::kEraseFile, {AddressArg(&host)});
            status != kOk) {
            report->Fail(context, ref, status);
            return;
        }
    }
    // The ref goes last, after its contents. A dry run also fills `erased`, which RunRm relies on
    // for the refs that follow.
    std::vector<std::string> gone = inside;
    gone.push_back(ref);
    for (const std::string& entry : gone) {
        erased->push_back(entry);
        if (!context.json && !context.quiet) {
            std::printf("%s %s\n", args.dryRun ? "would erase" : "erased", entry.c_str());
        }
    }
}

int RunRm(Context& context, const RmArgs& args) {
    if (!context.Ready()) {
        return kExitFailure;
    }
    FileResolver resolver(context);
    int exit = kExitOk;
    auto refs = ResolveNamed(context, resolver, "rm", args.files, &exit);
    std::vector<std::string> listing;
    if (!refs) {
        return exit;
    }
    // The listing is read once, before the first erase, and then kept current in memory by the
    // loop below.
    if (LONG status = resolver.Listing(&listing); status != kOk) {
        return context.Fail("rm", status);
    }
    BatchReport report{"rm"};
    report.files = refs->size();
    Json erased = Json::array();
    for (const std::string& ref : *refs) {
        // Looked at between refs, so an erase under way is not cut short. The ref whose turn it
        // was is recorded as cancelled; those after it are not tried and get no entry of their
        // own.
        if (InterruptRequested()) {
            report.Fail(context, ref, kCancelled);
            break;
        }
        EraseOne(context, args, ref, ContentsOf(listing, ref), &erased, &report);
        // What this batch erased is no longer in the way of a folder named after it.
        std::erase_if(listing, [&erased](const std::string& entry) {
            // With `rm D/a D/`, where D/ holds only D/a, the first erase empties the folder in
            // this listing, so D/ passes without -r. A dry run works out the same way.
            return std::find(erased.begin(), erased.end(), entry) != erased.end();
        });
    }
    if (context.json) {
        context.Emit(
            Json{{args.dryRun ? "would_erase" : "erased", erased}, {"failed", report.failed}});
    }
    report.PrintSummary(context, args.dryRun ? "to erase" : "erased");
    return report.exit;
}

// Takes the folder by value because it completes the name; the messages and the JSON then show the
// completed form.
int RunMkdir(Context& context, std::string folder) {
    if (!context.Ready()) {
        return kExitFailure;
    }
    folder = WithDrive(folder);
    if (!IsFolderRef(folder)) {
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
    FileResolver resolver(context);
    int exit = kExitOk;
    auto refs = ResolveNamed(context, resolver, "group", files, &exit);
    if (!refs) {
        return exit;
    }
    // The call gets the address of this array, so the vector must stay alive and unchanged until
    // it returns.
    std::vector<HostFileRef> members;
    for (const std::string& ref : *refs) {
        members.push_back(MakeFileRef(ref));
    }
    // The group's name does not go through the resolver as the members do, since it names
    // something still to be created.
    HostFileRef group = MakeFileRef(WithDrive(name));
    // The members go as a count and the address of the first; an empty list is sent as 0 and a
    // null address.
    LONG status = context.Ctrl().CallStatus(
        dispid::kCreateGroup, {AddressArg(&group), LongArg(static_cast<LONG>(members.size())),
                               AddressArg(members.empty() ? nullptr : members.data())});
    if (status != kOk) {
        return context.Fail("group " + name, status);
    }
    if (context.json) {
        context.Emit(Json{{"group", FileRefText(group)}, {"members", *refs}});
    }
    return kExitOk;
}

void AddGetCommand(CLI::App& app, Context& context, std::function<int()>* action) {
    // The parser writes into this object after the function has returned, so it is shared: the
    // lambdas below hold copies of the pointer and keep it alive.
    auto get = std::make_shared<GetArgs>();
    CLI::App* command = app.add_subcommand("get", "Download files, thumbnails, screennails, audio");
    // Not marked as required, because --all goes without names; GetUsageProblem checks the
    // combination instead.
    command->add_option("files", get->files,
                        "Camera files: 1:PATH/NAME, PATH/NAME, NAME, or positions as ls numbers "
                        "them (2, 1-3, 1,4-5)");
    AddDownloadFlags(command, &get->options);
    command->add_flag("--thumbnail", get->thumbnail, "The thumbnail, as BMP and PNG");
    command->add_flag("--raw-thumbnail", get->rawThumbnail, "The thumbnail as the camera sends it");
    command->add_flag("--screennail", get->screennail, "The screennail, converted to JPEG");
    command->add_flag("--raw-screennail", get->rawScreennail,
                      "The screennail in the camera's backstore format");
    command->add_flag("--audio", get->audio, "The file's audio note");
    command->add_flag("--backstore", get->backstore, "A backstore picture, converted to JPEG");
    command->add_flag("--all", get->all, "Every file on the camera");
    command->add_flag("--new", get->newOnly,
                      "With --all: only the new files (marked by the camera, or listed as new "
                      "before and not yet downloaded)");
    // Parsing only stores the work in `*action`; the caller runs it later, when all the options
    // are filled in. The context is held by reference and `action` as a plain pointer, so both
    // must outlive their use here.
    command->callback([=, &context] { *action = [=, &context] { return RunGet(context, *get); }; });
}

}  // namespace

// The subcommands share one `action` slot, and the callback of the one that is parsed fills it.
void AddFileCommands(CLI::App& app, Context& context, std::function<int()>* action) {
    auto ls = std::make_shared<LsArgs>();
    CLI::App* lsCommand = app.add_subcommand("ls", "List the camera's folders and files");
    lsCommand->add_option("folder", ls->folder, "A folder to list (e.g. 1:DCIM/100LUMNO/)");
    lsCommand->add_flag("--new", ls->newOnly,
                        "List only the new files (they stay new until downloaded)");
    lsCommand->add_flag("-l,--long", ls->longForm, "Show each file's size, date and picture size");
    lsCommand->callback([=, &context] { *action = [=, &context] { return RunLs(context, *ls); }; });

    AddGetCommand(app, context, action);
    AddPutCommand(app, context, action);

    auto rm = std::make_shared<RmArgs>();
    CLI::App* rmCommand = app.add_subcommand("rm", "Erase files or folders (a folder ends in /)");
    // Required, so the parser itself turns down an rm without names.
    rmCommand->add_option("files", rm->files, "Camera files or folders")->required();
    rmCommand->add_flag("-r,--recursive", rm->recursive,
                        "Erase a folder that holds files or folders, with them");
    rmCommand->add_flag("-n,--dry-run", rm->dryRun, "Show what would be erased; erase nothing");
    rmCommand->callback([=, &context] { *action = [=, &context] { return RunRm(context, *rm); }; });

    auto mkdir = std::make_shared<std::string>();
    CLI::App* mkdirCommand = app.add_subcommand("mkdir", "Create a folder");
    mkdirCommand->add_option("folder", *mkdir, "The folder, e.g. 1:DCIM/101LUMNO/")->required();
    // RunMkdir gets a copy of the string, so completing the name leaves the parsed option as it
    // was.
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

    AddTagCommands(app, context, action);
}

}  // namespace tesselo::cli
