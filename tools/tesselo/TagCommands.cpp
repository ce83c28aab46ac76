// tag get / tag set: a file's tags, shown decoded (dates, times, codes) and written with the
// kind the user means.
#include <cstring>
#include <iostream>

#include "Cli.h"
#include "FileResolver.h"
#include "Members.h"
#include "Status.h"

namespace tesselo::cli {
namespace {

// Written for --number and for --code alike, and chosen by KindToWrite when nothing else settles
// the kind and the value parses as a number.
constexpr std::uint32_t kKindNumber = 1;
// Packed with the first character in the highest byte, the order ParseCode also builds: 'i' is
// 0x69, 'm' 0x6D, 'c' 0x63, 'n' 0x6E. With another order the comparison in DecodedTag would not
// match a code typed by the user.
constexpr std::uint32_t kTagCompression = 0x696D636E;  // 'imcn'

// Filled by the command-line parser for both subcommands. tag get binds only file and tag, and
// there an empty tag means all tags. At most one of the three flags may be set, which RunTagSet
// checks itself.
struct TagArgs {
    std::string file;
    std::string tag;
    std::string value;
    bool text = false;
    bool number = false;
    bool code = false;
};

// The tags whose numbers mean more than a number: 'date' (month, day, year of the century in
// BCD), 'time' (hour, minute, second in BCD), 'imcn' (a four-character code).
std::optional<std::string> DecodedTag(std::uint32_t code, std::uint32_t value) {
    char text[32];
    if (code == kTagDate) {
        // The call takes a date number and a time number together. The unused half is passed as 0
        // and its fields are not looked at; the time branch does the reverse.
        CameraDateTime date = CameraDateOfTags(value, 0);
        std::snprintf(text, sizeof text, "%04u-%02u-%02u", unsigned{date.year},
                      unsigned{date.month}, unsigned{date.day});
        return text;
    }
    if (code == kTagTime) {
        CameraDateTime time = CameraDateOfTags(0, value);
        std::snprintf(text, sizeof text, "%02u:%02u:%02u", unsigned{time.hour},
                      unsigned{time.minute}, unsigned{time.second});
        return text;
    }
    if (code == kTagCompression) {
        return FourCc(value);
    }
    return std::nullopt;
}

Json TagJson(const FeatureValueText& value) {
    Json json = FeatureValueJson(value);
    // Only four-byte values of a numeric kind are decoded, so a text of four characters stored
    // under a date tag stays as it is. The size test must come before the memcpy, which reads
    // exactly four bytes.
    if (value.kind != kKindText && value.kind != kKindBytes && value.value.size() == 4) {
        std::uint32_t number = 0;
        // Copied instead of cast, because the value's bytes need not be aligned for a 32-bit read.
        // The number comes out in the host's byte order.
        std::memcpy(&number, value.value.data(), 4);
        if (auto decoded = DecodedTag(value.code, number)) {
            // Added beside the fields of FeatureValueJson, not in place of them: JSON output
            // carries both forms, while the plain listing in RunTagGet prefers this one.
            json["decoded"] = *decoded;
        }
    }
    return json;
}

// The control answers through `record`, which receives the address of a block; the callers wrap it
// in a TaskBlock to read its bytes. A code of -1 asks for the whole tag list.
LONG ReadTag(Context& context, const HostFileRef& ref, LONG code, LONG_PTR* record) {
    return context.Ctrl().CallStatus(dispid::kGetFileTag,
                                     {AddressArg(&ref), LongArg(code), AddressArg(record)});
}

Json AllTags(std::span<const std::uint8_t> bytes) {
    Json tags = Json::array();
    for (const FeatureValueText& value : ReadTagList(bytes)) {
        tags.push_back(TagJson(value));
    }
    return tags;
}

// The one file a tag command names, the session started; or the exit status of why not.
std::optional<HostFileRef> OneFile(Context& context, const std::string& command,
                                   const std::string& text, int* exit) {
    if (!context.Ready()) {
        *exit = kExitFailure;
        return std::nullopt;
    }
    std::vector<std::string> refs;
    std::string problem;
    // Resolve reports trouble in two ways: a status when a call failed, and words in `problem`
    // when the text itself is at fault. The first ends as a failure, the second as a usage error.
    if (LONG status = FileResolver(context).Resolve(text, &refs, &problem); status != kOk) {
        *exit = context.Fail(command, status);
        return std::nullopt;
    }
    // A text that matches two files, or none, leaves `problem` empty, so the count is tested too
    // and the message falls back to "name one file".
    if (!problem.empty() || refs.size() != 1) {
        std::cerr << "tesselo: " << command << ": " << (problem.empty() ? "name one file" : problem)
                  << "\n";
        *exit = kExitUsage;
        return std::nullopt;
    }
    return MakeFileRef(refs.front());
}

int RunTagGet(Context& context, const TagArgs& args) {
    std::optional<std::uint32_t> code = args.tag.empty() ? std::nullopt : ParseCode(args.tag);
    // `code` is empty both when no tag was given and when one could not be read; only the second
    // is an error.
    if (!args.tag.empty() && !code) {
        std::cerr << "tesselo: tag get: a tag is four characters or a 32-bit number\n";
        return kExitUsage;
    }
    int exit = kExitOk;
    auto ref = OneFile(context, "tag get", args.file, &exit);
    if (!ref) {
        return exit;
    }
    std::string name = FileRefText(*ref);
    LONG_PTR address = 0;
    LONG status = ReadTag(context, *ref, code ? static_cast<LONG>(*code) : -1, &address);
    // Built before the status is tested, so the block is in scope on the failure path as well,
    // where the address may still be 0.
    TaskBlock block(address);
    if (status != kOk) {
        return context.Fail("tag get " + name, status);
    }
    Json tags = Json::array();
    // The block's layout depends on the request: a list when all tags were asked for, a single
    // value otherwise. Both end in an array, so the JSON output has one shape.
    if (!code) {
        tags = AllTags(block.Bytes());
    } else if (auto value = ReadFeatureValue(block.Bytes())) {
        tags.push_back(TagJson(*value));
    }
    if (context.json) {
        context.Emit(Json{{"file", name}, {"tags", tags}});
        return kExitOk;
    }
    for (const Json& tag : tags) {
        const Json& shown = tag.contains("decoded") ? tag["decoded"] : tag["value"];
        // Strings are printed directly because dump() would put them in quotes; other values have
        // only the dump() form. The temporary strings behind c_str() live until printf returns.
        std::printf("%s  %s\n", tag["code"].get<std::string>().c_str(),
                    shown.is_string() ? shown.get<std::string>().c_str() : shown.dump().c_str());
    }
    return kExitOk;
}

// The kind to write: the flag's, else the tag's own, else a number when the value reads as
// one and a text otherwise.
std::uint32_t KindToWrite(Context& context, const TagArgs& args, const HostFileRef& ref,
                          std::uint32_t code) {
    if (args.text) {
        return kKindText;
    }
    // A code is stored as a number too: ValueText packs its four characters into 32 bits.
    if (args.number || args.code) {
        return kKindNumber;
    }
    LONG_PTR address = 0;
    // Looking up the present kind keeps a tag's type stable: writing 5 to a tag that holds a text
    // writes the text "5". A failed read is no error here, and the choice falls through to the
    // value's own form.
    if (ReadTag(context, ref, static_cast<LONG>(code), &address) == kOk) {
        TaskBlock block(address);
        if (auto current = ReadFeatureValue(block.Bytes())) {
            return current->kind;
        }
    }
    // ParseNumber and not ParseCode, which would take any four characters for a number: "abcd"
    // becomes a text, "0x10" a number. 5000000000 also picks the number kind, and ValueText then
    // refuses it as past 32 bits.
    return ParseNumber(args.value) ? kKindNumber : kKindText;
}

// A four-character code as its number; anything else as given.
std::optional<std::string> ValueText(const TagArgs& args, std::uint32_t kind) {
    if (args.code) {
        if (args.value.size() != 4) {
            return std::nullopt;
        }
        // The added quotes make ParseCode read characters even when they are digits: "1234" would
        // otherwise be the number 1234. Six characters in quotes always parse, so the result can
        // be dereferenced. JPEG becomes 0x4A504547, written as "1246774599".
        return std::to_string(*ParseCode("'" + args.value + "'"));
    }
    // Checks numeric kinds only, and through ParseCode, so four plain characters are accepted for
    // them as well. Texts and hex bytes go on unchecked to BuildFeatureValue, which can refuse
    // them.
    if (kind != kKindText && kind != kKindBytes && !ParseCode(args.value)) {
        return std::nullopt;
    }
    return args.value;
}

int RunTagSet(Context& context, const TagArgs& args) {
    std::optional<std::uint32_t> code = ParseCode(args.tag);
    if (!code) {
        std::cerr << "tesselo: tag set: a tag is four characters or a 32-bit number\n";
        return kExitUsage;
    }
    // The flags add up as 0 or 1 each. Tested before OneFile, so that a usage error does not start
    // a session.
    if (args.text + args.number + args.code > 1) {
        std::cerr << "tesselo: tag set: choose one of --text, --number, --code\n";
        return kExitUsage;
    }
    int exit = kExitOk;
    auto ref = OneFile(context, "tag set", args.file, &exit);
    if (!ref) {
        return exit;
    }
    std::uint32_t kind = KindToWrite(context, args, *ref, *code);
    auto text = ValueText(args, kind);
    // A refusal by ValueText and one by BuildFeatureValue both leave `record` empty, so one
    // message serves both, worded by the kind that was chosen.
    auto record = text ? BuildFeatureValue(*code, kind, *text) : std::nullopt;
    if (!record) {
        std::cerr << "tesselo: tag set: \"" << args.value << "\" is not "
                  << (args.code            ? "a four-character code"
                      : kind == kKindText  ? "a text of up to 31 bytes"
                      : kind == kKindBytes ? "16 bytes of hex"
                                           : "a 32-bit number")
                  << "\n";
        return kExitUsage;
    }
    // The control gets bare addresses of `ref` and of the record's bytes, so both locals must stay
    // alive and unmoved until the call returns.
    LONG status = context.Ctrl().CallStatus(
        dispid::kSetFileTag,
        {AddressArg(&*ref), LongArg(static_cast<LONG>(*code)), AddressArg(record->data())});
    if (status != kOk) {
        return context.Fail("tag set " + FileRefText(*ref), status);
    }
    if (context.json) {
        // Echoes the value as the user typed it, not the packed number that --code sends.
        context.Emit(
            Json{{"file", FileRefText(*ref)}, {"tag", FourCc(*code)}, {"value", args.value}});
    }
    return kExitOk;
}

}  // namespace

void AddTagCommands(CLI::App& app, Context& context, std::function<int()>* action) {
    CLI::App* tagCommand = app.add_subcommand("tag", "Read or write a file's tags");
    tagCommand->require_subcommand(1);
    // Held by a shared pointer because the parser writes into it and the stored action reads it
    // after this function has returned. The lambdas capture the pointer by value, which keeps the
    // arguments alive.
    auto tagGet = std::make_shared<TagArgs>();
    CLI::App* tagGetCommand = tagCommand->add_subcommand("get", "Read one tag, or all tags");
    tagGetCommand->add_option("file", tagGet->file, "The camera file")->required();
    tagGetCommand->add_option("tag", tagGet->tag, "The tag (e.g. imwd); all tags without it");
    // Parsing only stores the action; the caller runs it later. `context` is captured by reference
    // and so must outlive the action.
    tagGetCommand->callback(
        [=, &context] { *action = [=, &context] { return RunTagGet(context, *tagGet); }; });
    auto tagSet = std::make_shared<TagArgs>();
    CLI::App* tagSetCommand = tagCommand->add_subcommand("set", "Write one tag");
    tagSetCommand->add_option("file", tagSet->file, "The camera file")->required();
    tagSetCommand->add_option("tag", tagSet->tag, "The tag")->required();
    tagSetCommand->add_option("value", tagSet->value, "A number, a text, hex, or a code")
        ->required();
    tagSetCommand->add_flag("--text", tagSet->text, "Write the value as a text");
    tagSetCommand->add_flag("--number", tagSet->number, "Write the value as a 32-bit number");
    tagSetCommand->add_flag("--code", tagSet->code, "Write a four-character code (e.g. JPEG)");
    tagSetCommand->callback(
        [=, &context] { *action = [=, &context] { return RunTagSet(context, *tagSet); }; });
}

}  // namespace tesselo::cli
