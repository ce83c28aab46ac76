// The commands on the camera itself: info, capture, features, feature, clock, power, s1, pram,
// sysfiles, run, script-name, raw, register, unregister.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <limits>

#include "Cli.h"
#include "EntryPoints.h"
#include "Members.h"
#include "Status.h"

namespace tesselo::cli {
namespace {

// Reports arguments that do not parse. Commands call it before Ready() where they can; only the
// value check in RunFeature has to wait, because it depends on the feature's current kind.
int UsageError(const std::string& message) {
    std::cerr << "tesselo: " << message << "\n";
    return kExitUsage;
}

// ---- info ----

void PrintObject(const Json& object, const std::string& indent) {
    for (const auto& [key, value] : object.items()) {
        // A nested object prints its key as a heading and its members two spaces deeper, through
        // the same function.
        if (value.is_object()) {
            std::printf("%s%s:\n", indent.c_str(), key.c_str());
            PrintObject(value, indent + "  ");
        } else {
            // Strings are taken as they are because dump() would put quotes around them; numbers,
            // booleans and arrays go through dump().
            std::string shown = value.is_string() ? value.get<std::string>() : value.dump();
            std::printf("%s%-22s %s\n", indent.c_str(), key.c_str(), shown.c_str());
        }
    }
}

// The value must be a JSON object, since the plain form walks its keys.
int Show(Context& context, const Json& value) {
    if (context.json) {
        context.Emit(value);
    } else {
        PrintObject(value, "");
    }
    return kExitOk;
}

int RunInfo(Context& context) {
    if (!context.Ready()) {
        return kExitFailure;
    }
    Control& control = context.Ctrl();
    // CallText and CallLong report no errors: a failed call gives an empty text or 0 here. Only
    // the specification and status calls below can make the command fail.
    Json identity{{"caption", control.CallText(dispid::kGetCaption)},
                  {"manufacturer", FourCc(control.CallLong(dispid::kGetManufacturer))},
                  {"subtype", FourCc(control.CallLong(dispid::kGetComponentSubType))},
                  {"version", control.CallLong(dispid::kGetVersion)},
                  {"flags", control.CallLong(dispid::kGetFlags)}};
    CameraSpecification specification{};
    if (LONG status = control.CallStatus(dispid::kGetSpecification, {AddressArg(&specification)});
        status != kOk) {
        return context.Fail("info", status);
    }
    CameraStatus cameraStatus{};
    if (LONG status = control.CallStatus(dispid::kGetStatus, {AddressArg(&cameraStatus)});
        status != kOk) {
        return context.Fail("info", status);
    }
    // Output comes last, after both records were read, so a failure prints no half report.
    return Show(context, Json{{"control", identity},
                              {"specification", SpecificationJson(specification)},
                              {"status", CameraStatusJson(cameraStatus)}});
}

// ---- features ----

struct Capability {
    std::uint32_t code = 0;
    std::uint32_t form = 0;
    std::string name;
    // What the `features` command lists; ReadCapability fills it with keys that depend on the
    // form.
    Json json;
    // The names and values of a list once more in typed form, for FeatureRecord to search; empty
    // for the other forms.
    std::vector<std::pair<std::string, std::int32_t>> choices;
};

// Reads four bytes in the host's byte order. memcpy is used because the offset need not be
// aligned. A read past the end gives 0 instead: with 10 bytes and offset 8, 12 > 10 and nothing is
// copied.
std::int32_t LongAt(std::span<const std::uint8_t> bytes, std::size_t at) {
    std::int32_t value = 0;
    if (at + 4 <= bytes.size()) {
        std::memcpy(&value, bytes.data() + at, 4);
    }
    return value;
}

std::optional<Capability> ReadCapability(std::span<const std::uint8_t> bytes) {
    FeatureCapabilityHead head;
    // A reply too short for the head has no usable code or form, so the caller gets no capability
    // at all.
    if (bytes.size() < sizeof head) {
        return std::nullopt;
    }
    std::memcpy(&head, bytes.data(), sizeof head);
    Capability capability{head.code, head.form, FieldText(head.name, sizeof head.name), {}, {}};
    Json& json = capability.json;
    json["code"] = FourCc(head.code);
    json["name"] = capability.name;
    if (head.form == kFormList) {
        // The count comes from the reply: a negative one becomes 0 before it turns unsigned, and
        // the next statement cuts it to the entries that really fit. A count of 10 with room for 3
        // gives 3.
        std::size_t n = std::max(0, LongAt(bytes, 40));
        // The size is compared before the subtraction because the unsigned difference would wrap
        // to a huge number for a short reply.
        n = std::min(n, bytes.size() < kCapabilityListEntries
                            ? 0
                            : (bytes.size() - kCapabilityListEntries) / kCapabilityListEntrySize);
        json["form"] = "list";
        json["default"] = LongAt(bytes, 44);
        json["choices"] = Json::array();
        for (std::size_t i = 0; i < n; ++i) {
            // Each entry starts with a 32-byte name, and its value follows at offset 32 within the
            // entry.
            std::size_t at = kCapabilityListEntries + kCapabilityListEntrySize * i;
            std::string name = FieldText(reinterpret_cast<const char*>(bytes.data() + at), 32);
            std::int32_t value = LongAt(bytes, at + 32);
            capability.choices.emplace_back(name, value);
            json["choices"].push_back(Json{{"name", name}, {"value", value}});
        }
    } else if (head.form == kFormRange || head.form == kFormSignedRange) {
        // Both range forms share one layout: minimum at 40, maximum at 44, step at 48. A value
        // missing from a short reply reads as 0.
        json["form"] = "range";
        json["minimum"] = LongAt(bytes, 40);
        json["maximum"] = LongAt(bytes, 44);
        json["step"] = LongAt(bytes, 48);
    } else {
        json["form"] = "value";
        // For the remaining forms the number from the head is passed on as it came, so that it can
        // still be seen in the JSON.
        json["kind"] = head.form;
    }
    return capability;
}

// Success has two parts: the status is kOk, and *capability is filled. A reply too short to read
// gives kOk with an empty optional, so callers test both.
LONG GetCapability(Control& control, std::uint32_t code, std::optional<Capability>* capability) {
    LONG_PTR address = 0;
    LONG status = control.CallStatus(dispid::kGetFeatureCapability,
                                     {LongArg(static_cast<LONG>(code)), AddressArg(&address)});
    // Wrapped before the status is tested, so the returned address is in the wrapper's hands on
    // either path.
    TaskBlock block(address);
    if (status == kOk) {
        *capability = ReadCapability(block.Bytes());
    }
    return status;
}

// Shared by the current value and the defaults. As with GetCapability, kOk may come with an empty
// *value when the reply cannot be read.
LONG GetValue(Control& control, DISPID member, std::uint32_t code, bool selector,
              std::optional<FeatureValueText>* value) {
    LONG_PTR address = 0;
    std::vector<VARIANT> args = {LongArg(static_cast<LONG>(code))};
    // Only the default takes a selector, and its place is between the code and the address, so the
    // arguments are pushed in this order. For kGetFeature the selector is ignored.
    if (member == dispid::kGetFeatureDefault) {
        args.push_back(BoolArg(selector));
    }
    args.push_back(AddressArg(&address));
    LONG status = control.CallStatus(member, std::move(args));
    TaskBlock block(address);
    if (status == kOk) {
        *value = ReadFeatureValue(block.Bytes());
    }
    return status;
}

// A list's value by the name of its choice ("Better (2)"); a text or a number as it is.
std::string ShownValue(const Json& feature) {
    // RunFeatures leaves the key out when the value could not be read.
    if (!feature.contains("value")) {
        return "-";
    }
    const Json& value = feature["value"];
    // A feature without choices yields an empty array here, so the loop does nothing and the plain
    // value is printed.
    for (const Json& choice : feature.value("choices", Json::array())) {
        if (choice["value"] == value) {
            return choice["name"].get<std::string>() + " (" + value.dump() + ")";
        }
    }
    return value.is_string() ? value.get<std::string>() : value.dump();
}

// "range -20..20 step 1", "list Good=1, Better=2", "value".
std::string FormText(const Json& feature) {
    // An entry whose capability could not be read has no form and gives an empty text. The keys
    // read below were set by ReadCapability together with the form.
    std::string form = feature.value("form", "");
    if (form == "range") {
        form += " " + feature["minimum"].dump() + ".." + feature["maximum"].dump() + " step " +
                feature["step"].dump();
    } else if (form == "list") {
        std::string choices;
        for (const Json& choice : feature["choices"]) {
            choices += (choices.empty() ? "" : ", ") + choice["name"].get<std::string>() + "=" +
                       choice["value"].dump();
        }
        form += " " + choices;
    }
    return form;
}

int RunFeatures(Context& context) {
    if (!context.Ready()) {
        return kExitFailure;
    }
    Control& control = context.Ctrl();
    LONG count = 0;
    LONG_PTR list = 0;
    LONG status =
        control.CallStatus(dispid::kGetFeatureList, {AddressArg(&count), AddressArg(&list)});
    TaskBlock block(list);
    if (status != kOk) {
        return context.Fail("features", status);
    }
    std::span<const std::uint8_t> codes = block.Bytes();
    Json features = Json::array();
    // Bounded by both the reported count and the whole codes in the block: a count of 5 with a
    // 12-byte block gives 3 rounds. The count is raised to 0 first, because a negative one would
    // turn into a huge unsigned number.
    for (std::size_t i = 0; i < std::min<std::size_t>(std::max(count, 0), codes.size() / 4); ++i) {
        auto code = static_cast<std::uint32_t>(LongAt(codes, 4 * i));
        std::optional<Capability> capability;
        // Starts with the code alone, so that a feature whose capability cannot be read still gets
        // its line.
        Json entry{{"code", FourCc(code)}};
        if (GetCapability(control, code, &capability) == kOk && capability) {
            entry = capability->json;
        }
        std::optional<FeatureValueText> value;
        // A failed read only leaves the value out; one feature that does not answer must not end
        // the whole list.
        if (GetValue(control, dispid::kGetFeature, code, false, &value) == kOk && value) {
            entry["value"] = FeatureValueJson(*value)["value"];
        }
        features.push_back(entry);
    }
    if (context.json) {
        context.Emit(Json{{"features", features}});
        return kExitOk;
    }
    for (const Json& f : features) {
        std::printf("%s  %-24s %-12s %s\n", f["code"].get<std::string>().c_str(),
                    f.value("name", "").c_str(), ShownValue(f).c_str(), FormText(f).c_str());
    }
    return kExitOk;
}

// Filled in when the command line is parsed. A verb that does not offer an option keeps the
// default, so the selector is true, the user's default, unless 0 is given.
struct FeatureArgs {
    std::string code;
    std::string value;
    bool selector = true;
};

// The record to send for `text`: of the feature's current kind, a list choice by name allowed.
std::optional<std::vector<std::uint8_t>> FeatureRecord(Control& control, std::uint32_t code,
                                                       std::string text) {
    std::optional<FeatureValueText> current;
    // Used when the current value cannot be read.
    std::uint32_t kind = 1;
    if (GetValue(control, dispid::kGetFeature, code, false, &current) == kOk && current) {
        kind = current->kind;
    }
    std::optional<Capability> capability;
    // The tests run from cheap to costly: the camera is asked for the choices only when the kind
    // is neither text nor bytes and the input is not already a number.
    if (kind != kKindText && kind != kKindBytes && !ParseNumber(text) &&
        GetCapability(control, code, &capability) == kOk && capability) {
        for (const auto& [name, value] : capability->choices) {
            // Comparing with both ends given requires equal length, so "bet" does not match
            // "Better" but "better" does. The casts are needed because tolower is undefined for
            // negative char values.
            if (std::equal(name.begin(), name.end(), text.begin(), text.end(), [](char a, char b) {
                    return std::tolower(static_cast<unsigned char>(a)) ==
                           std::tolower(static_cast<unsigned char>(b));
                })) {
                text = std::to_string(value);
            }
        }
    }
    // A name that matched no choice arrives here unchanged; when no record can be built from it,
    // RunFeature reports a usage error.
    return BuildFeatureValue(code, kind, text);
}

int RunFeature(Context& context, const std::string& verb, const FeatureArgs& args) {
    // Checked before Ready(), so a mistyped code is reported without needing a camera.
    std::optional<std::uint32_t> code = ParseCode(args.code);
    if (!code) {
        return UsageError("feature " + verb + ": a feature is four characters (e.g. qual)");
    }
    if (!context.Ready()) {
        return kExitFailure;
    }
    Control& control = context.Ctrl();
    std::string what = "feature " + verb + " " + args.code;
    if (verb == "get" || verb == "default") {
        std::optional<FeatureValueText> value;
        LONG status =
            GetValue(control, verb == "get" ? dispid::kGetFeature : dispid::kGetFeatureDefault,
                     *code, args.selector, &value);
        if (status != kOk) {
            return context.Fail(what, status);
        }
        // The call succeeded but its reply could not be read as a value, which gets a status of
        // its own.
        if (!value) {
            return context.Fail(what, kUnexpectedReply);
        }
        if (context.json) {
            context.Emit(FeatureValueJson(*value));
            return kExitOk;
        }
        // Asked for only in plain output, to show a list value by its choice name. If this fails,
        // the empty object has no choices and ShownValue prints the bare value.
        std::optional<Capability> capability;
        Json shown = GetCapability(control, *code, &capability) == kOk && capability
                         ? capability->json
                         : Json::object();
        shown["value"] = FeatureValueJson(*value)["value"];
        std::printf("%s\n", ShownValue(shown).c_str());
        return kExitOk;
    }
    // Set on both branches below: by restore, or by set and set-default after the record was
    // built.
    LONG status;
    if (verb == "restore") {
        status = control.CallStatus(dispid::kRestoreFeatureDefault,
                                    {LongArg(static_cast<LONG>(*code)), BoolArg(args.selector)});
    } else {
        // Has to come after Ready(), because the kind of the record is taken from the feature's
        // current value.
        auto record = FeatureRecord(control, *code, args.value);
        if (!record) {
            return UsageError(what + ": the value does not fit the feature");
        }
        // The control gets only the record's address, so `record` must live until the call
        // returns.
        status =
            control.CallStatus(verb == "set" ? dispid::kSetFeature : dispid::kSetFeatureDefault,
                               {AddressArg(record->data())});
    }
    if (status != kOk) {
        return context.Fail(what, status);
    }
    // Plain output says nothing on success; the exit code tells.
    if (context.json) {
        context.Emit(Json{{"code", FourCc(*code)}, {"done", verb}});
    }
    return kExitOk;
}

// ---- clock, power, s1 ----

std::optional<CameraDateTime> ParseClock(const std::string& text) {
    CameraDateTime t{};
    if (text == "now") {
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        // tm_year counts from 1900 and tm_mon from 0, so 100 and 0 become year 2000, month 1.
        t = {static_cast<std::uint16_t>(local.tm_year + 1900),
             static_cast<std::uint16_t>(local.tm_mon + 1),
             static_cast<std::uint16_t>(local.tm_mday),
             static_cast<std::uint16_t>(local.tm_hour),
             static_cast<std::uint16_t>(local.tm_min),
             static_cast<std::uint16_t>(local.tm_sec),
             0};
        return t;
    }
    // The preset zeros make a date alone mean midnight, and the preset 'T' lets it pass the
    // separator test below.
    unsigned y, mo, d, h = 0, mi = 0, s = 0;
    char separator = 'T';
    int fields =
        std::sscanf(text.c_str(), "%4u-%2u-%2u%c%2u:%2u:%2u", &y, &mo, &d, &separator, &h, &mi, &s);
    // sscanf returns how many fields it filled: 3 for a date alone, 6 with hour and minute, 7 with
    // seconds. A date that ends after the separator (4) or after the hour (5) is refused.
    if ((fields != 3 && fields != 6 && fields != 7) || (separator != 'T' && separator != ' ')) {
        return std::nullopt;
    }
    t = {static_cast<std::uint16_t>(y),
         static_cast<std::uint16_t>(mo),
         static_cast<std::uint16_t>(d),
         static_cast<std::uint16_t>(h),
         static_cast<std::uint16_t>(mi),
         static_cast<std::uint16_t>(s),
         0};
    return t;
}

int RunClock(Context& context, const std::string& set) {
    std::optional<CameraDateTime> wanted;
    // The assignment inside the condition is intended: the text is parsed only when one was given,
    // and an empty `wanted` later means that the clock is just read.
    if (!set.empty() && !(wanted = ParseClock(set))) {
        return UsageError("clock: --set takes now or YYYY-MM-DDTHH:MM:SS");
    }
    if (!context.Ready()) {
        return kExitFailure;
    }
    if (wanted) {
        if (LONG status = context.Ctrl().CallStatus(dispid::kSetClock, {AddressArg(&*wanted)});
            status != kOk) {
            return context.Fail("clock --set", status);
        }
    }
    // Read in either case, so after --set the output shows what the camera reports and not the
    // text that was typed.
    CameraDateTime now{};
    if (LONG status = context.Ctrl().CallStatus(dispid::kGetClock, {AddressArg(&now)});
        status != kOk) {
        return context.Fail("clock", status);
    }
    if (context.json) {
        context.Emit(Json{{"clock", DateTimeText(now)}});
    } else {
        std::printf("%s\n", DateTimeText(now).c_str());
    }
    return kExitOk;
}

int RunPower(Context& context, const std::string& action) {
    if (!action.empty() && action != "standby") {
        return UsageError("power: the only action is standby");
    }
    if (!context.Ready()) {
        return kExitFailure;
    }
    if (!action.empty()) {
        // The argument 0 asks for standby. It is not on the scale that GetPower answers with,
        // where 2 is standby.
        if (LONG status = context.Ctrl().CallStatus(dispid::kSetPower, {LongArg(0)});
            status != kOk) {
            return context.Fail("power standby", status);
        }
        // Says "requested" because the state is not read back afterwards.
        return Show(context, Json{{"power", "standby requested"}});
    }
    LONG state = 0;
    if (LONG status = context.Ctrl().CallStatus(dispid::kGetPower, {AddressArg(&state)});
        status != kOk) {
        return context.Fail("power", status);
    }
    // A state other than 1 or 2 is still printed with its number, under the name "unknown".
    const char* name = state == 1 ? "awake" : state == 2 ? "standby" : "unknown";
    if (context.json) {
        context.Emit(Json{{"power", state}, {"state", name}});
    } else {
        std::printf("%d (%s)\n", state, name);
    }
    return kExitOk;
}

int RunS1(Context& context, const std::string& mode) {
    if (!mode.empty() && mode != "0" && mode != "1") {
        return UsageError("s1: the mode is 0 or 1");
    }
    if (!context.Ready()) {
        return kExitFailure;
    }
    if (!mode.empty()) {
        // The comparison gives 1 for "1" and 0 for "0", the only texts let through above.
        if (LONG status = context.Ctrl().CallStatus(dispid::kSetS1Mode, {LongArg(mode == "1")});
            status != kOk) {
            return context.Fail("s1 " + mode, status);
        }
    }
    // Without a mode this is the whole command; after a change it shows the mode the camera now
    // reports.
    LONG current = 0;
    if (LONG status = context.Ctrl().CallStatus(dispid::kGetS1Mode, {AddressArg(&current)});
        status != kOk) {
        return context.Fail("s1", status);
    }
    if (context.json) {
        context.Emit(Json{{"s1", current}});
    } else {
        std::printf("%d\n", current);
    }
    return kExitOk;
}

// ---- parameter memory ----

struct PramArgs {
    std::string offset;
    // The second argument of either verb: a byte count in decimal or another form ParseNumber
    // takes for read, the data as hex digits for write.
    std::string sizeOrHex;
};

int RunPram(Context& context, bool write, const PramArgs& args) {
    auto offset = ParseNumber(args.offset);
    // The upper limit is the largest LONG, since the offset is narrowed to that type for the call.
    if (!offset || *offset < 0 || *offset > std::numeric_limits<LONG>::max()) {
        return UsageError("pram: the offset is a number from 0 to 2147483647");
    }
    std::vector<std::uint8_t> buffer;
    LONG size = 0;
    // Both branches leave `buffer` and `size` ready for the one call below: write sends the parsed
    // bytes, read supplies space and the wanted count.
    if (write) {
        auto bytes = ParseHex(args.sizeOrHex);
        if (!bytes || bytes->empty()) {
            return UsageError("pram write: the data is hex digits");
        }
        buffer = std::move(*bytes);
        size = static_cast<LONG>(buffer.size());
    } else {
        auto wanted = ParseNumber(args.sizeOrHex);
        if (!wanted || *wanted < 0 || *wanted > 32768) {
            return UsageError("pram read: the size is 0 to 32768");
        }
        size = static_cast<LONG>(*wanted);
        // The control copies what the camera returns; room for the largest reply.
        buffer.assign(65536, 0);
    }
    if (!context.Ready()) {
        return kExitFailure;
    }
    // The two members take the same three arguments. The size goes by address and is read again
    // afterwards, so the output follows what the control left in it.
    LONG status = context.Ctrl().CallStatus(
        write ? dispid::kWriteHostPram : dispid::kReadHostPram,
        {LongArg(static_cast<LONG>(*offset)), AddressArg(&size), AddressArg(buffer.data())});
    if (status != kOk) {
        return context.Fail(write ? "pram write" : "pram read", status);
    }
    // Keeps the span inside the buffer whatever size came back: -1 shows 0 bytes, and more than
    // 65536 shows 65536. The JSON carries the size as it was returned.
    std::size_t shown = std::min<std::size_t>(std::max(size, 0), buffer.size());
    Json result{{"offset", *offset}, {"size", size}};
    if (!write) {
        result["data"] = Hex(std::span(buffer).first(shown));
    }
    if (context.json) {
        context.Emit(result);
    } else if (!write) {
        // The data is what a read was asked for, so it is printed even under quiet; the key exists
        // for reads only.
        std::printf("%s\n", result["data"].get<std::string>().c_str());
    } else if (!context.quiet) {
        std::printf("%d bytes written\n", size);
    }
    return kExitOk;
}

// ---- system files ----

std::string SystemRef(const std::string& name) {
    // A name without a colon is taken as a system file: SLIDESHO.APP becomes
    // 2:SYSTEM/SLIDESHO.APP. A name that already has a colon is used unchanged.
    return name.find(':') == std::string::npos ? "2:SYSTEM/" + name : name;
}

int RunSysfiles(Context& context) {
    if (!context.Ready()) {
        return kExitFailure;
    }
    std::vector<std::string> refs;
    // `refs` is used only after the status was found to be kOk.
    if (LONG status = ListRefs(context.Ctrl(), dispid::kGetSystemFileList, nullptr, &refs);
        status != kOk) {
        return context.Fail("sysfiles", status);
    }
    if (context.json) {
        context.Emit(Json{{"files", refs}});
    } else {
        for (const std::string& ref : refs) {
            std::printf("%s\n", ref.c_str());
        }
    }
    return kExitOk;
}

int RunApp(Context& context, const std::string& app) {
    if (!context.Ready()) {
        return kExitFailure;
    }
    HostFileRef ref = MakeFileRef(SystemRef(app));
    // The member's second parameter is an address, and this command has nothing to point it at, so
    // it passes the number zero.
    if (LONG status =
            context.Ctrl().CallStatus(dispid::kRunApp, {AddressArg(&ref), NumberAsAddressArg(0)});
        status != kOk) {
        return context.Fail("run " + app, status);
    }
    if (context.json) {
        // Shows the reference after SystemRef completed it, not the name as typed.
        context.Emit(Json{{"started", FileRefText(ref)}});
    }
    return kExitOk;
}

int RunScriptName(Context& context, const std::string& file) {
    if (!context.Ready()) {
        return kExitFailure;
    }
    HostFileRef ref = MakeFileRef(SystemRef(file));
    char name[32] = {};
    if (LONG status =
            context.Ctrl().CallStatus(dispid::kGetScriptName, {AddressArg(&ref), AddressArg(name)});
        status != kOk) {
        return context.Fail("script-name " + file, status);
    }
    // The field's size goes along because a name that fills all 32 bytes leaves no room for a
    // terminating zero.
    std::string text = FieldText(name, sizeof name);
    if (context.json) {
        context.Emit(Json{{"file", FileRefText(ref)}, {"name", text}});
    } else {
        std::printf("%s\n", text.c_str());
    }
    return kExitOk;
}

// ---- pass-through ----

struct RawArgs {
    std::string hex;
    // Negative means that --command was not given and `hex` holds the header too. Zero cannot
    // serve as the mark, since it is accepted as a command number.
    int command = -1;
};

int RunRaw(Context& context, const RawArgs& args) {
    auto bytes = ParseHex(args.hex);
    if (!bytes) {
        return UsageError("raw: the command is hex digits");
    }
    if (args.command >= 0) {
        if (args.command > 0xFFFF) {
            return UsageError("raw: --command takes 0 to 65535");
        }
        // The header for the payload given: length, version 1, the command, result 0.
        std::uint32_t length = static_cast<std::uint32_t>(bytes->size()) + 8;
        // Length and command are written high byte first, and the length leaves out its own four
        // bytes. Command 0x1012 with 4 payload bytes has length 12: 00 00 00 0C, 01 00 00 00, 10
        // 12, 00 00, then the payload, 16 bytes in all.
        std::vector<std::uint8_t> header = {static_cast<std::uint8_t>(length >> 24),
                                            static_cast<std::uint8_t>(length >> 16),
                                            static_cast<std::uint8_t>(length >> 8),
                                            static_cast<std::uint8_t>(length),
                                            1,
                                            0,
                                            0,
                                            0,
                                            static_cast<std::uint8_t>(args.command >> 8),
                                            static_cast<std::uint8_t>(args.command),
                                            0,
                                            0};
        bytes->insert(bytes->begin(), header.begin(), header.end());
    }
    // Tested after the header was added, so both ways of giving a command meet the same limits. A
    // header without payload is exactly 12 bytes and passes.
    if (bytes->size() < 12 || bytes->size() > 32767) {
        return UsageError("raw: a command is 12 to 32767 bytes, header included");
    }
    if (!context.Ready()) {
        return kExitFailure;
    }
    // Taken before the two spare bytes are added, so the size sent is that of the command itself.
    LONG sendSize = static_cast<LONG>(bytes->size());
    bytes->resize(bytes->size() + 2, 0);  // what the 64-byte rule may send after the command
    std::vector<std::uint8_t> reply(65540, 0);
    // Goes in as the room available and is read after the call as the length of the reply.
    LONG receiveSize = static_cast<LONG>(reply.size());
    LONG status = context.Ctrl().CallStatus(dispid::kSendReceiveCameraDirect,
                                            {AddressArg(&sendSize), AddressArg(bytes->data()),
                                             AddressArg(&receiveSize), AddressArg(reply.data())});
    if (status != kOk) {
        return context.Fail("raw", status);
    }
    // Clamped before the span is made: a negative size gives an empty reply, and one above 65540
    // stops at the end of the buffer. The JSON shows the size unclamped.
    std::string hex = Hex(std::span(reply).first(std::clamp<LONG>(receiveSize, 0, 65540)));
    if (context.json) {
        context.Emit(Json{{"status", status}, {"size", receiveSize}, {"reply", hex}});
    } else {
        std::printf("%s\n", hex.c_str());
    }
    return kExitOk;
}

// As regsvr32 does: the in-process server is loaded and its own entry point runs, so that the
// registry names the server's file, not this program's.
int RunRegistration(Context& context, bool registering, const std::string& serverPath) {
    // Works without Ready(), as registration concerns the server's file and needs no camera.
    const char* entryPoint = registering ? "DllRegisterServer" : "DllUnregisterServer";
    HMODULE server = LoadLibraryA(serverPath.c_str());
    if (server == nullptr) {
        std::fprintf(stderr, "tesselo: cannot load the in-process server %s\n", serverPath.c_str());
        return kExitFailure;
    }
    using EntryPoint = HRESULT (*)();
    auto call = reinterpret_cast<EntryPoint>(GetProcAddress(server, entryPoint));
    // A server that lacks the entry point is reported as E_FAIL, the same way as one whose entry
    // point failed.
    const HRESULT result = call != nullptr ? call() : E_FAIL;
    // Only after the call, because the entry point's code lies in the library.
    FreeLibrary(server);
    char code[16];
    // Ten characters and the terminating zero, so 16 bytes are enough; E_FAIL gives 0x80004005.
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(result));
    if (context.json) {
        context.Emit(
            Json{{registering ? "registered" : "unregistered", result == S_OK}, {"hresult", code}});
    } else if (!context.quiet || result != S_OK) {
        // A failure is printed even under quiet; only the success line can be silenced.
        std::printf("%s: %s\n", entryPoint, result == S_OK ? "S_OK" : code);
    }
    // Nothing but S_OK counts as success, so another success code such as S_FALSE also gives the
    // failure exit.
    return result == S_OK ? kExitOk : kExitFailure;
}

// Parsing a command does not run it: the callback only stores `run` in *action, for the caller to
// start later. `action` must therefore outlive the parse, and what `run` captures must still be
// valid when it is started.
template <typename Run>
void OnRun(CLI::App* command, std::function<int()>* action, Run run) {
    command->callback([action, run] { *action = run; });
}

// feature get|set|default|set-default|restore CODE
void AddFeatureCommand(CLI::App& app, Context* c, std::function<int()>* action) {
    CLI::App* feature = app.add_subcommand("feature", "Read or change one feature");
    // Exactly one verb has to follow, so a bare `feature` is refused by the parser.
    feature->require_subcommand(1);
    struct Verb {
        const char* name;
        const char* help;
        // These two flags decide which options a verb offers; RunFeature reads the matching fields
        // of FeatureArgs.
        bool takesValue;
        bool takesSelector;
    };
    static const Verb kVerbs[] = {
        {"get", "Read the value", false, false},
        {"set", "Set the value (a number, a choice's name, a text)", true, false},
        {"default", "Read a default", false, true},
        {"set-default", "Set the user default", true, false},
        {"restore", "Restore a default", false, true},
    };
    for (const Verb& verb : kVerbs) {
        // One set of arguments for each verb. The options write into it during parsing, and the
        // captured pointer keeps it alive after this function has returned.
        auto args = std::make_shared<FeatureArgs>();
        CLI::App* command = feature->add_subcommand(verb.name, verb.help);
        command->add_option("code", args->code, "The feature, e.g. qual")->required();
        if (verb.takesValue) {
            command->add_option("value", args->value, "The value")->required();
        }
        if (verb.takesSelector) {
            command->add_option("--selector", args->selector,
                                "Which default: 1 the user's (default), 0 the factory's");
        }
        // RunFeature tells the verbs apart by this text, so a new row in the table also needs a
        // branch there: a name it does not know is handled as set-default.
        std::string name = verb.name;
        OnRun(command, action, [c, args, name] { return RunFeature(*c, name, *args); });
    }
}

}  // namespace

void AddCameraCommands(CLI::App& app, Context& context, std::function<int()>* action) {
    // The actions capture this pointer by value, so the context must live until the chosen action
    // has run.
    Context* c = &context;
    OnRun(app.add_subcommand("info", "The camera's specification and status"), action,
          [c] { return RunInfo(*c); });

    AddCaptureCommands(app, *c, action);

    OnRun(app.add_subcommand("features", "List the features with their values and choices"), action,
          [c] { return RunFeatures(*c); });

    AddFeatureCommand(app, c, action);

    // Shared between the option that fills it and the action that reads it later; a local string
    // would be gone by then. The commands below do the same.
    auto clockSet = std::make_shared<std::string>();
    CLI::App* clock = app.add_subcommand("clock", "Read or set the camera's clock");
    clock->add_option("--set", *clockSet, "now, or YYYY-MM-DDTHH:MM:SS");
    OnRun(clock, action, [c, clockSet] { return RunClock(*c, *clockSet); });

    auto powerAction = std::make_shared<std::string>();
    CLI::App* power =
        app.add_subcommand("power", "Read the power state, or send the camera to standby");
    // Not required: without it the command reads the power state.
    power->add_option("action", *powerAction, "standby");
    OnRun(power, action, [c, powerAction] { return RunPower(*c, *powerAction); });

    auto s1Mode = std::make_shared<std::string>();
    CLI::App* s1 = app.add_subcommand("s1", "Read or set the shutter half-press mode");
    s1->add_option("mode", *s1Mode, "0 or 1");
    OnRun(s1, action, [c, s1Mode] { return RunS1(*c, *s1Mode); });

    CLI::App* pram = app.add_subcommand("pram", "Read or write the host parameter memory");
    pram->require_subcommand(1);
    // Read and write have an argument set each, because the second field means a count for one and
    // data for the other.
    auto pramRead = std::make_shared<PramArgs>();
    CLI::App* read = pram->add_subcommand("read", "Read SIZE bytes at OFFSET");
    read->add_option("offset", pramRead->offset, "Offset")->required();
    read->add_option("size", pramRead->sizeOrHex, "Bytes to read")->required();
    OnRun(read, action, [c, pramRead] { return RunPram(*c, false, *pramRead); });
    auto pramWrite = std::make_shared<PramArgs>();
    CLI::App* write = pram->add_subcommand("write", "Write HEX bytes at OFFSET");
    write->add_option("offset", pramWrite->offset, "Offset")->required();
    write->add_option("hex", pramWrite->sizeOrHex, "The bytes, in hex")->required();
    // `true` selects the write branch of RunPram, which parses the second argument as hex.
    OnRun(write, action, [c, pramWrite] { return RunPram(*c, true, *pramWrite); });

    OnRun(app.add_subcommand("sysfiles", "List the camera's system files"), action,
          [c] { return RunSysfiles(*c); });

    auto appName = std::make_shared<std::string>();
    CLI::App* run = app.add_subcommand("run", "Start a camera application");
    run->add_option("app", *appName, "The application, e.g. SLIDESHO.APP")->required();
    OnRun(run, action, [c, appName] { return RunApp(*c, *appName); });

    auto scriptFile = std::make_shared<std::string>();
    CLI::App* script = app.add_subcommand("script-name", "Read the name a script carries");
    script->add_option("file", *scriptFile, "The script, e.g. NIGHTLAP.SCR")->required();
    OnRun(script, action, [c, scriptFile] { return RunScriptName(*c, *scriptFile); });

    auto raw = std::make_shared<RawArgs>();
    CLI::App* rawCommand =
        app.add_subcommand("raw", "Send a protocol command; print the reply as hex");
    // Optional for the parser; RunRaw checks whether the bytes, with the header if one is built,
    // make up a command.
    rawCommand->add_option("hex", raw->hex, "The whole command, header included, in hex");
    rawCommand->add_option("--command", raw->command,
                           "Build the header for this command; HEX is then the payload");
    OnRun(rawCommand, action, [c, raw] { return RunRaw(*c, *raw); });

    // Static because the options and actions use it after this function has returned. Both
    // commands bind the same string, so --server has one default for the two.
    static std::string serverPath = TESSELO_SERVER_FILE;
    for (bool registering : {true, false}) {
        CLI::App* command = app.add_subcommand(
            registering ? "register" : "unregister",
            registering ? "Register the component (DllRegisterServer of libtesselo.so)"
                        : "Unregister the component (DllUnregisterServer of libtesselo.so)");
        command->add_option("--server", serverPath, "The in-process server to load")
            ->capture_default_str();
        // `registering` is captured by value since it changes with the loop; `serverPath` needs no
        // capture, being static, and is read when the action runs.
        OnRun(command, action,
              [c, registering] { return RunRegistration(*c, registering, serverPath); });
    }
}

}  // namespace tesselo::cli
