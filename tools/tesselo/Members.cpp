#include "Members.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace tesselo::cli {
namespace {

using enum Param;
constexpr Param kP[] = {Address};
constexpr Param kPP[] = {Address, Address};
constexpr Param kPPPP[] = {Address, Address, Address, Address};
constexpr Param kLL[] = {Long, Long};
constexpr Param kL5[] = {Long, Long, Long, Long, Long};
constexpr Param kL[] = {Long};
constexpr Param kB[] = {Bool};
constexpr Param kPB[] = {BoolRef};
constexpr Param kLP[] = {Long, Address};
constexpr Param kLBP[] = {Long, Bool, Address};
constexpr Param kLB[] = {Long, Bool};
constexpr Param kPPP[] = {Address, Address, Address};
constexpr Param kPLP[] = {Address, Long, Address};
constexpr Param kLPLPP[] = {Long, Address, Long, Address, Address};
constexpr Param kLPLPL[] = {Long, Address, Long, Address, Long};
constexpr Param kLPP[] = {Long, Address, Address};

using enum OutKind;
constexpr OutKind kOutSecondTask[] = {Number, TaskMemory};
constexpr OutKind kOutThirdTask[] = {Number, Number, TaskMemory};
constexpr OutKind kOutData[] = {Number, Number, Number, GlobalMemory, Number};

const Member kMembers[] = {
    {dispid::kOwnerId, "OwnerID", Result::Property, {}, {}},
    {dispid::kInitialize, "Initialize", Result::Status, kP, {}},
    {dispid::kOpen, "Open", Result::Status, kLL, {}},
    {dispid::kClose, "Close", Result::Status, {}, {}},
    {dispid::kDoAction, "DoAction", Result::Status, kL5, {}},
    {dispid::kGetComponentSubType, "GetComponentSubType", Result::Long, {}, {}},
    {dispid::kGetManufacturer, "GetManufacturer", Result::Long, {}, {}},
    {dispid::kGetVersion, "GetVersion", Result::Long, {}, {}},
    {dispid::kGetFlags, "GetFlags", Result::Long, {}, {}},
    {dispid::kGetCaption, "GetCaption", Result::Text, {}, {}},
    {dispid::kConnect, "Connect", Result::Status, kB, {}},
    {dispid::kIsConnected, "IsConnected", Result::Status, kPB, {}},
    {dispid::kGetSpecification, "GetSpecification", Result::Status, kP, {}},
    {dispid::kGetStatus, "GetStatus", Result::Status, kP, {}},
    {dispid::kGetError, "GetError", Result::Status, kP, {}},
    {dispid::kGetFeatureList, "GetFeatureList", Result::Status, kPP, kOutSecondTask},
    {dispid::kGetFeatureCapability, "GetFeatureCapability", Result::Status, kLP, kOutSecondTask},
    {dispid::kGetFeature, "GetFeature", Result::Status, kLP, kOutSecondTask},
    {dispid::kSetFeature, "SetFeature", Result::Status, kP, {}},
    {dispid::kGetFeatureDefault, "GetFeatureDefault", Result::Status, kLBP, kOutThirdTask},
    {dispid::kSetFeatureDefault, "SetFeatureDefault", Result::Status, kP, {}},
    {dispid::kRestoreFeatureDefault, "RestoreFeatureDefault", Result::Status, kLB, {}},
    {dispid::kStartCapture, "StartCapture", Result::Status, kLP, {}},
    {dispid::kStopCapture, "StopCapture", Result::Status, kLP, {}},
    {dispid::kGetFileList, "GetFileList", Result::Status, kPPP, kOutThirdTask},
    {dispid::kGetFileInfo, "GetFileInfo", Result::Status, kPP, {}},
    {dispid::kEraseFile, "EraseFile", Result::Status, kP, {}},
    {dispid::kGetData, "GetData", Result::Status, kLPLPP, kOutData},
    {dispid::kSetData, "SetData", Result::Status, kLPLPL, {}},
    {dispid::kGetNewFileList, "GetNewFileList", Result::Status, kPP, kOutSecondTask},
    {dispid::kGetS1Mode, "GetS1Mode", Result::Status, kP, {}},
    {dispid::kSetS1Mode, "SetS1Mode", Result::Status, kL, {}},
    {dispid::kCreateDirectory, "CreateDirectory", Result::Status, kP, {}},
    {dispid::kCreateGroup, "CreateGroup", Result::Status, kPLP, {}},
    {dispid::kGetFileTag, "GetFileTag", Result::Status, kPLP, kOutThirdTask},
    {dispid::kSetFileTag, "SetFileTag", Result::Status, kPLP, {}},
    {dispid::kGetClock, "GetClock", Result::Status, kP, {}},
    {dispid::kSetClock, "SetClock", Result::Status, kP, {}},
    {dispid::kGetPower, "GetPower", Result::Status, kP, {}},
    {dispid::kSetPower, "SetPower", Result::Status, kL, {}},
    {dispid::kReadHostPram, "ReadHostPRAM", Result::Status, kLPP, {}},
    {dispid::kWriteHostPram, "WriteHostPRAM", Result::Status, kLPP, {}},
    {dispid::kGetSystemFileList, "GetSystemFileList", Result::Status, kPP, kOutSecondTask},
    {dispid::kRunApp, "RunApp", Result::Status, kPP, {}},
    {dispid::kGetScriptName, "GetScriptName", Result::Status, kPP, {}},
    {dispid::kSendReceiveCameraDirect, "SendReceiveCameraDirect", Result::Status, kPPPP, {}},
};
static_assert(std::size(kMembers) == 46);

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::span<const Member> Members() {
    return kMembers;
}

std::optional<Member> FindMember(std::string_view nameOrDispid) {
    DISPID number = 0;
    auto [end, error] =
        std::from_chars(nameOrDispid.data(), nameOrDispid.data() + nameOrDispid.size(), number);
    bool isNumber = error == std::errc() && end == nameOrDispid.data() + nameOrDispid.size();
    for (const Member& member : kMembers) {
        if (isNumber ? member.dispid == number : SameName(member.name, nameOrDispid)) {
            return member;
        }
    }
    return std::nullopt;
}

}  // namespace tesselo::cli
