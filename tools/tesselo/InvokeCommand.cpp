// tesselo invoke: the automation console. Any member by name or DISPID, with typed arguments;
// prints the status with its meaning and every output, the blocks the control handed back
// included.
#include <cstring>
#include <deque>
#include <iostream>

#include "Cli.h"
#include "Members.h"
#include "Status.h"

namespace tesselo::cli {
namespace {

// Shown when the argument count or an argument's form is wrong, and in the footer of the command's
// help. The spellings here are the ones that SpecNumber and the Make...Argument functions compare
// against, so a new form has to be added in both places.
const char* const kArgumentHelp =
    "Arguments, one per parameter in declaration order:\n"
    "  i32:N        a number (for long; for long*: the pointer's value)\n"
    "  bool:0|1     a BOOL (for BOOL*: a BOOL holding it)\n"
    "  code:abcd    a four-character code as a number\n"
    "  buf:N        a host buffer of N zero bytes\n"
    "  hex:0011..   a host buffer holding these bytes\n"
    "  ref:TEXT     a HostFileRef holding TEXT (e.g. ref:1:DCIM/100LUMNO/LUMN0001.JPG)\n"
    "  long:N       a long holding N (a size the member reads and writes)\n"
    "  global:0011  a global memory block holding these bytes, passed as its handle\n"
    "  out          a slot that receives an address, a handle or a number\n"
    "  proxy        the host proxy (for Initialize)\n"
    "  null         a null pointer, or 0\n";

// Names the field of Argument that the call may write through, which is how OutputJson knows what
// to read back. None stands for arguments carried in the VARIANT itself: numbers, null pointers
// and the proxy.
enum class Slot { None, Buffer, Ref, Long, Out, BoolRef, Global };

// One argument together with the memory its VARIANT points into. It must stay where it was built
// until the outputs are read, and its buffer must not be resized once the address is taken. With
// copying deleted there is no implicit move either, so a block handle cannot end up in two objects
// and be freed twice.
struct Argument {
    Slot slot = Slot::None;
    std::string spec;
    std::vector<std::uint8_t> buffer;   // Buffer, Ref
    LONG number = 0;                    // Long
    // Starts at zero, so a slot the member never fills reads as null and BlockJson follows no
    // address.
    LONG_PTR out = 0;                   // Out
    VARIANT_BOOL flag = VARIANT_FALSE;  // BoolRef
    HGLOBAL global = nullptr;           // Global: the host's, freed after the call

    Argument() = default;
    Argument(const Argument&) = delete;
    Argument& operator=(const Argument&) = delete;
    ~Argument() {
        if (global != nullptr) {
            GlobalFree(global);
        }
    }
};

// Leaves *value alone when the text does not parse. The cast keeps the 32 bits as they are, so the
// bits 0xFFFFFFFE come out as -2.
bool TakeNumber(const std::string& text, LONG* value) {
    auto bits = ParseBits32(text);
    if (!bits) {
        return false;
    }
    *value = static_cast<LONG>(*bits);
    return true;
}

// An argument's text split at its first colon: "i32:5" is type "i32", value "5".
struct Spec {
    std::string type;
    std::string value;
    bool hasValue;
};

Spec SplitSpec(const std::string& spec) {
    // Only the first colon splits: "ref:1:DCIM/A.JPG" gives type "ref" and value "1:DCIM/A.JPG".
    // Without a colon the position is npos, so substr takes the whole text as the type and
    // hasValue is false.
    std::size_t colon = spec.find(':');
    return {spec.substr(0, colon), colon == std::string::npos ? "" : spec.substr(colon + 1),
            colon != std::string::npos};
}

// The number an i32:, bool:, code: or null argument stands for.
std::optional<LONG> SpecNumber(const Spec& spec) {
    // No value means that the form is not numeric, which is different from the number 0:
    // MakeAddressArgument goes on to try the other forms only when there is no value. An i32:
    // whose text does not parse falls through to the last return.
    LONG number = 0;
    if (spec.type == "i32" && TakeNumber(spec.value, &number)) {
        return number;
    }
    if (spec.type == "bool" && (spec.value == "0" || spec.value == "1")) {
        return spec.value == "1" ? 1 : 0;
    }
    // Bare "null" counts as the number 0, so it fits a long parameter as well as an address one;
    // "null:" with a colon is not taken here.
    if (spec.type == "null" && !spec.hasValue) {
        return 0;
    }
    if (spec.type == "code") {
        auto code = ParseCode(spec.value);
        return code ? std::optional<LONG>(static_cast<LONG>(*code)) : std::nullopt;
    }
    return std::nullopt;
}

// A BOOL* parameter: null, or a flag of the console's holding out: or bool:N.
bool MakeBoolRefArgument(const Spec& spec, LONG number, Argument& arg, VARIANT* variant) {
    // The i32: and code: forms are refused for a BOOL*, although SpecNumber finds a number in
    // them.
    if (spec.type == "null") {
        *variant = BoolRefArg(nullptr);
        return true;
    }
    if (spec.type == "out" || spec.type == "bool") {
        arg.slot = Slot::BoolRef;
        // VARIANT_TRUE is -1, so the number is mapped rather than copied. For out the caller
        // passes 0, and the flag starts as VARIANT_FALSE.
        arg.flag = number != 0 ? VARIANT_TRUE : VARIANT_FALSE;
        *variant = BoolRefArg(&arg.flag);
        return true;
    }
    return false;
}

// global:HEX: a movable zero-filled block holding the bytes, passed as its handle.
bool MakeGlobalArgument(const Spec& spec, Argument& arg, VARIANT* variant) {
    auto bytes = ParseHex(spec.value);
    // The handle goes into arg at once, so ~Argument frees it whatever happens afterwards.
    if (!bytes || (arg.global = GlobalAlloc(0x42, bytes->size())) == nullptr) {
        return false;
    }
    // The handle of a movable block is not an address, so the bytes are copied through GlobalLock.
    // An empty block has nothing to copy and is not locked.
    if (!bytes->empty()) {
        std::memcpy(GlobalLock(arg.global), bytes->data(), bytes->size());
        GlobalUnlock(arg.global);
    }
    arg.slot = Slot::Global;
    *variant = AddressArg(arg.global);
    return true;
}

// buf:N, hex:BYTES and ref:TEXT: a host buffer of the console's, passed as its address.
bool MakeBufferArgument(const Spec& spec, Argument& arg, VARIANT* variant) {
    // Each branch fills arg.buffer completely before its address is taken below, because growing a
    // vector afterwards could move its bytes. An empty buffer, as from buf:0, is passed as a null
    // pointer.
    if (spec.type == "buf") {
        auto size = ParseNumber(spec.value);
        // The largest buffer is 1 << 24, that is 16777216 bytes, and that size itself is still
        // accepted.
        if (!size || *size < 0 || *size > 1 << 24) {
            return false;
        }
        arg.slot = Slot::Buffer;
        arg.buffer.assign(static_cast<std::size_t>(*size), 0);
    } else if (spec.type == "hex") {
        auto bytes = ParseHex(spec.value);
        if (!bytes) {
            return false;
        }
        arg.slot = Slot::Buffer;
        arg.buffer = std::move(*bytes);
    } else if (spec.type == "ref") {
        HostFileRef ref = MakeFileRef(spec.value);
        // The record is kept as raw bytes in the same vector as the other buffers, so the member
        // can change it in place and OutputJson can copy it back into a HostFileRef.
        arg.slot = Slot::Ref;
        arg.buffer.resize(sizeof ref);
        std::memcpy(arg.buffer.data(), &ref, sizeof ref);
    } else {
        return false;
    }
    *variant = AddressArg(arg.buffer.empty() ? nullptr : arg.buffer.data());
    return true;
}

// A long* parameter: a number as the pointer's value, the proxy, a slot, a long, a block.
bool MakeAddressArgument(const Spec& spec, std::optional<LONG> number, Argument& arg,
                         VARIANT* variant, IQRVControlProxy* proxy) {
    // Numbers come first, so null, i32:, bool: and code: all become the pointer's own value, and
    // no slot is set for them.
    if (number) {
        *variant = NumberAsAddressArg(*number);
        return true;
    }
    if (spec.type == "proxy") {
        *variant = AddressArg(proxy);
        return true;
    }
    // The slot is a LONG_PTR, wide enough for whatever the member stores: an address, a handle or
    // a plain long.
    if (spec.type == "out") {
        arg.slot = Slot::Out;
        *variant = AddressArg(&arg.out);
        return true;
    }
    // TakeNumber writes straight into arg.number, the variable whose address is passed, so the
    // member finds the starting value already there.
    if (spec.type == "long" && TakeNumber(spec.value, &arg.number)) {
        arg.slot = Slot::Long;
        *variant = AddressArg(&arg.number);
        return true;
    }
    if (spec.type == "global") {
        return MakeGlobalArgument(spec, arg, variant);
    }
    return MakeBufferArgument(spec, arg, variant);
}

// Builds the VARIANT for `spec` at a parameter of type `param`; false when they do not fit.
bool MakeArgument(Param param, Argument& arg, VARIANT* variant, IQRVControlProxy* proxy) {
    // The declared type of the parameter picks the rule. Long and Bool accept any form that
    // SpecNumber understands, so i32:5 at a Bool parameter passes true. The value_or(0) only fills
    // the VARIANT when there is no number; the false result then makes MakeArguments drop it.
    const Spec spec = SplitSpec(arg.spec);
    const std::optional<LONG> number = SpecNumber(spec);
    switch (param) {
        case Param::Long:
            *variant = LongArg(number.value_or(0));
            return number.has_value();
        case Param::Bool:
            *variant = BoolArg(number.value_or(0) != 0);
            return number.has_value();
        case Param::BoolRef:
            return MakeBoolRefArgument(spec, number.value_or(0), arg, variant);
        case Param::Address:
            break;
    }
    return MakeAddressArgument(spec, number, arg, variant, proxy);
}

// Describes the memory a member returned through an out slot, as its kind, size and bytes in hex.
// The kind must match the way the member allocated the block, since it decides how the value is
// read. Null means there is no block to show.
Json BlockJson(OutKind kind, LONG_PTR value) {
    if (value == 0 || kind == OutKind::Number) {
        return nullptr;
    }
    if (kind == OutKind::TaskMemory) {
        TaskBlock block(value);
        return Json{
            {"memory", "task"}, {"size", block.Bytes().size()}, {"hex", Hex(block.Bytes())}};
    }
    std::vector<std::uint8_t> bytes = TakeGlobalBlock(value);
    return Json{{"memory", "global"}, {"size", bytes.size()}, {"hex", Hex(bytes)}};
}

// What one argument holds after the call. A null result means nothing to report, and RunInvoke
// leaves it out of the list. Buffers are shown whole, including bytes the member did not touch.
Json OutputJson(const Member& member, std::size_t index, const Argument& arg) {
    // The list of output kinds may be shorter than the argument list; positions past its end count
    // as plain numbers, so their value is never followed as an address.
    OutKind kind = index < member.outs.size() ? member.outs[index] : OutKind::Number;
    Json out{{"index", index}, {"argument", arg.spec}};
    switch (arg.slot) {
        case Slot::None:
        case Slot::Global:
            return nullptr;
        case Slot::Buffer:
            out["hex"] = Hex(arg.buffer);
            break;
        case Slot::Ref: {
            HostFileRef ref;
            std::memcpy(&ref, arg.buffer.data(), sizeof ref);
            out["text"] = FileRefText(ref);
            out["hex"] = Hex(arg.buffer);
            break;
        }
        case Slot::Long:
            out["value"] = arg.number;
            break;
        case Slot::BoolRef:
            // Shows VARIANT_TRUE, which is -1, as 1, in line with the bool:0|1 form of the input.
            out["value"] = arg.flag != VARIANT_FALSE ? 1 : 0;
            break;
        case Slot::Out:
            // The member wrote only a LONG into the wider slot, so only those bytes are read. With
            // a four-byte LONG in an eight-byte little-endian slot that started at zero, a written
            // -1 would read as 4294967295 if the whole slot were taken.
            if (kind == OutKind::Number) {
                LONG number = 0;
                std::memcpy(&number, &arg.out, sizeof number);  // a long written into the slot
                out["value"] = number;
            } else {
                out["value"] = arg.out;
                out["block"] = BlockJson(kind, arg.out);
            }
            break;
    }
    return out;
}

struct InvokeArgs {
    std::string member;
    std::vector<std::string> arguments;
};

// The member's arguments as VARIANTs over slots of stable addresses; false, after saying
// which, when one does not fit its parameter.
bool MakeArguments(Context& context, const Member& member, bool put, const InvokeArgs& args,
                   std::deque<Argument>* slots, std::vector<VARIANT>* variants) {
    // Relies on RunInvoke having matched the argument count to the member, since params[i] is not
    // range-checked.
    for (std::size_t i = 0; i < args.arguments.size(); ++i) {
        // A property write takes its one value as a long and does not look at the member's
        // parameter list.
        Param param = put ? Param::Long : member.params[i];
        // Adding at the end of a deque leaves the earlier elements in place, so addresses already
        // stored in VARIANTs stay valid.
        Argument& arg = slots->emplace_back();
        arg.spec = args.arguments[i];
        VARIANT variant;
        if (!MakeArgument(param, arg, &variant, &context.session.Proxy())) {
            std::cerr << "tesselo: invoke: argument " << i + 1 << " (" << arg.spec
                      << ") does not fit the parameter\n"
                      << kArgumentHelp;
            // The slots built so far stay in the caller's deque, whose destruction frees their
            // global blocks.
            return false;
        }
        variants->push_back(variant);
    }
    return true;
}

// The call's outcome into `out`: the Invoke failure, the status and its meaning, or the
// result; the status that decides the exit code.
LONG RecordResult(HRESULT invoked, const VARIANT& result, Json& out) {
    // Only a VT_ERROR result carries a status. A number or a text is a plain result and leaves
    // kOk, so a member that returns 5 does not turn 5 into an exit code.
    LONG status = kOk;
    if (invoked != S_OK) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(invoked));
        out["invoke_error"] = code;
        status = kInvalidArgument;
    } else if (result.vt == VT_ERROR) {
        status = result.scode;
        out["status"] = status;
        out["meaning"] = StatusMeaning(status);
    } else if (result.vt == VT_I4) {
        out["result"] = result.lVal;
        // The same number again as a four-character code, because a long may stand for either;
        // PrintInvoke shows both.
        out["code"] = FourCc(static_cast<std::uint32_t>(result.lVal));
    } else if (result.vt == VT_BSTR) {
        std::string text;
        // The length comes from SysStringLen rather than from a terminator, so a zero character
        // inside the text does not end it.
        for (UINT i = 0; i < SysStringLen(result.bstrVal); ++i) {
            text.push_back(static_cast<char>(result.bstrVal[i]));
        }
        out["result"] = text;
    }
    return status;
}

// Depends on the keys OutputJson sets: a ref argument prints text and then hex, other arguments
// whichever one key they have. Positions count from 1 here, while the JSON index starts at 0.
void PrintOutputs(const Json& outputs) {
    for (const Json& output : outputs) {
        std::printf("arg %zu  %s\n", output["index"].get<std::size_t>() + 1,
                    output["argument"].get<std::string>().c_str());
        for (const char* key : {"text", "value", "hex"}) {
            if (output.contains(key)) {
                // A string is printed as it is, since dump() would put quotes around it; numbers
                // go through dump().
                std::string shown =
                    output[key].is_string() ? output[key].get<std::string>() : output[key].dump();
                std::printf("  %-6s %s\n", key, shown.c_str());
            }
        }
        if (output.contains("block") && !output["block"].is_null()) {
            const Json& block = output["block"];
            std::printf("  block  %s memory, %zu bytes: %s\n",
                        block["memory"].get<std::string>().c_str(),
                        block["size"].get<std::size_t>(), block["hex"].get<std::string>().c_str());
        }
    }
}

// The call as text: its outcome, then every output.
void PrintInvoke(const Json& out, LONG status) {
    // Tests the keys that RecordResult sets, at most one of these three per call. "done" is left
    // for a result of another type, such as an empty one.
    if (out.contains("invoke_error")) {
        std::printf("Invoke failed: %s\n", out["invoke_error"].get<std::string>().c_str());
    } else if (out.contains("status")) {
        std::printf("status  %s\n", DescribeStatus(status).c_str());
    } else if (out.contains("result")) {
        // RecordResult adds "code" only to a numeric result, so it is looked up only when the
        // result is not a string.
        std::string shown = out["result"].is_string() ? out["result"].get<std::string>()
                                                      : out["result"].dump() + " '" +
                                                            out["code"].get<std::string>() + "'";
        std::printf("result  %s\n", shown.c_str());
    } else {
        std::printf("done\n");
    }
    PrintOutputs(out["outputs"]);
}

// The member's name and the argument count are checked before Ready(), so a mistyped command ends
// with kExitUsage whatever state the session is in.
int RunInvoke(Context& context, const InvokeArgs& args) {
    std::optional<Member> member = FindMember(args.member);
    if (!member) {
        std::cerr << "tesselo: invoke: no member " << args.member << " (a name or DISPID 1-46)\n";
        return kExitUsage;
    }
    // A property is read when no argument is given and written when there is one. With two
    // arguments put is true and expected is 1, so the call is refused.
    bool put = member->result == Result::Property && !args.arguments.empty();
    std::size_t expected =
        member->result == Result::Property ? (put ? 1 : 0) : member->params.size();
    if (args.arguments.size() != expected) {
        std::cerr << "tesselo: invoke: " << member->name << " takes " << member->params.size()
                  << " arguments\n"
                  << kArgumentHelp;
        return kExitUsage;
    }
    if (!context.Ready()) {
        return kExitFailure;
    }
    std::deque<Argument> slots;  // stable addresses
    std::vector<VARIANT> variants;
    if (!MakeArguments(context, *member, put, args, &slots, &variants)) {
        return kExitUsage;
    }
    VARIANT result;
    WORD flags = member->result != Result::Property ? DISPATCH_METHOD
                 : put                              ? DISPATCH_PROPERTYPUT
                                                    : DISPATCH_PROPERTYGET;
    HRESULT invoked = S_OK;
    // The outcome travels through the captured invoked and result; the 0 returned is only there
    // for Transfer and says nothing about the call.
    auto call = [&] {
        invoked = context.Ctrl().Invoke(member->dispid, flags, variants, &result);
        return LONG{0};
    };
    // The two data members run inside the session's Transfer, all others directly. In both cases
    // invoked is read straight afterwards, so the call must have finished by then.
    if (member->dispid == dispid::kGetData || member->dispid == dispid::kSetData) {
        context.session.Transfer(call);
    } else {
        call();
    }
    Json out{{"member", member->name}, {"dispid", member->dispid}};
    const LONG status = RecordResult(invoked, result, out);
    // Comes after RecordResult, which still reads a BSTR result; clearing the VARIANT frees that
    // string.
    VariantClear(&result);
    Json outputs = Json::array();
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (Json output = OutputJson(*member, i, slots[i]); !output.is_null()) {
            outputs.push_back(output);
        }
    }
    out["outputs"] = outputs;
    if (context.json) {
        context.Emit(out);
    } else {
        PrintInvoke(out, status);
    }
    // A call that Invoke itself turned down counts as a usage error; otherwise the member's status
    // decides.
    if (invoked != S_OK) {
        return kExitUsage;
    }
    return ExitCodeFor(status);
}

}  // namespace

// The options are written when the command line is parsed, after this function has returned. The
// shared pointer held by the callback keeps them alive until then, and the copy in the action
// until the command has run.
void AddInvokeCommand(CLI::App& app, Context& context, std::function<int()>* action) {
    auto args = std::make_shared<InvokeArgs>();
    std::string members;
    for (const Member& member : Members()) {
        members += (members.empty() ? "" : ", ") + std::to_string(member.dispid) + " " +
                   std::string(member.name);
    }
    CLI::App* invoke =
        app.add_subcommand("invoke", "Call any member through IDispatch (the automation console)");
    invoke->footer(std::string(kArgumentHelp) + "Members: " + members);
    invoke->add_option("member", args->member, "A member's name or DISPID")->required();
    invoke->add_option("arguments", args->arguments, "Typed arguments (below)");
    // Parsing only stores the action; the call to the control happens when the owner of *action
    // runs it.
    invoke->callback([&context, args, action] {
        *action = [&context, args] { return RunInvoke(context, *args); };
    });
}

}  // namespace tesselo::cli
