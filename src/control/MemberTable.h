// The one description of the automation interface `_DTesselo`: every member's DISPID, name,
// result, help text and parameters. The dispatch table, the command-line host's member
// table and the tests that hold the type library (resources/Tesselo.idl) to it are all
// expanded from this list, so a member is described here once. Plain data only: hosts and
// tools include it without the component.
//
// TESSELO_MEMBERS(PROPERTY, METHOD) expands
//   PROPERTY(dispid, name, help)                      for the one property, OwnerID
//   METHOD(dispid, name, result, help, params...)     for each method, params being
//                                                     TESSELO_PARAM(type, name) in order
// with result Status (SCODE), Long or Text (BSTR) and type Long (long), Bool (VARIANT_BOOL),
// BoolRef (VARIANT_BOOL*) or Address (long*).
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

// clang-format off
#define TESSELO_MEMBERS(PROPERTY, METHOD) \
    PROPERTY(1, OwnerID, "A number that the host keeps in the control") \
    METHOD(2, Initialize, Status, "Takes the host proxy and resets the connection state", TESSELO_PARAM(Address, pQRVControlPrxy)) \
    METHOD(3, Open, Status, "Returns 0", TESSELO_PARAM(Long, lParam1), TESSELO_PARAM(Long, lParam2)) \
    METHOD(4, Close, Status, "Returns 0") \
    METHOD(5, DoAction, Status, "Returns 0", TESSELO_PARAM(Long, lMsg), TESSELO_PARAM(Long, lParam1), TESSELO_PARAM(Long, lParam2), TESSELO_PARAM(Long, lParam3), TESSELO_PARAM(Long, lParam4)) \
    METHOD(6, GetComponentSubType, Long, "The component subtype code") \
    METHOD(7, GetManufacturer, Long, "The manufacturer code") \
    METHOD(8, GetVersion, Long, "The component version") \
    METHOD(9, GetFlags, Long, "The component flags") \
    METHOD(10, GetCaption, Text, "The camera caption") \
    METHOD(11, Connect, Status, "Connects to or disconnects from the camera", TESSELO_PARAM(Bool, bConnect)) \
    METHOD(12, IsConnected, Status, "Reports whether a connection stands", TESSELO_PARAM(BoolRef, IsConnected)) \
    METHOD(13, GetSpecification, Status, "Fills the host's specification record", TESSELO_PARAM(Address, pSpecifications)) \
    METHOD(14, GetStatus, Status, "Fills the host's status record", TESSELO_PARAM(Address, pStatus)) \
    METHOD(15, GetError, Status, "Fills the host's error record", TESSELO_PARAM(Address, pError)) \
    METHOD(16, GetFeatureList, Status, "Lists the feature codes", TESSELO_PARAM(Address, pNumOfFeatures), TESSELO_PARAM(Address, pTypeList)) \
    METHOD(17, GetFeatureCapability, Status, "Describes one feature", TESSELO_PARAM(Long, lFeatureType), TESSELO_PARAM(Address, pCapability)) \
    METHOD(18, GetFeature, Status, "Reads a feature's value", TESSELO_PARAM(Long, lFeatureType), TESSELO_PARAM(Address, pFeature)) \
    METHOD(19, SetFeature, Status, "Sets a feature's value", TESSELO_PARAM(Address, lFeature)) \
    METHOD(20, GetFeatureDefault, Status, "Reads a feature's default", TESSELO_PARAM(Long, lFeatureType), TESSELO_PARAM(Bool, bDefaultType), TESSELO_PARAM(Address, pDeviceData)) \
    METHOD(21, SetFeatureDefault, Status, "Sets a feature's default", TESSELO_PARAM(Address, pFeatureData)) \
    METHOD(22, RestoreFeatureDefault, Status, "Restores a feature's default", TESSELO_PARAM(Long, lFeatureType), TESSELO_PARAM(Bool, bDefaultType)) \
    METHOD(23, StartCapture, Status, "Starts a capture", TESSELO_PARAM(Long, lDataType), TESSELO_PARAM(Address, pCaptureParam)) \
    METHOD(24, StopCapture, Status, "Stops a capture", TESSELO_PARAM(Long, lDataType), TESSELO_PARAM(Address, pCaptureParam)) \
    METHOD(25, GetFileList, Status, "Lists a folder or the whole camera", TESSELO_PARAM(Address, pFolder), TESSELO_PARAM(Address, pNumOfFileAndDirectories), TESSELO_PARAM(Address, pFileDirList)) \
    METHOD(26, GetFileInfo, Status, "Fills the host's file information record", TESSELO_PARAM(Address, file), TESSELO_PARAM(Address, pFileInfo)) \
    METHOD(27, EraseFile, Status, "Erases a file or a folder", TESSELO_PARAM(Address, file)) \
    METHOD(28, GetData, Status, "Downloads a file's data", TESSELO_PARAM(Long, lDataType), TESSELO_PARAM(Address, file), TESSELO_PARAM(Long, lDataParam), TESSELO_PARAM(Address, pData), TESSELO_PARAM(Address, pDataSize)) \
    METHOD(29, SetData, Status, "Uploads data into a file", TESSELO_PARAM(Long, lDataType), TESSELO_PARAM(Address, file), TESSELO_PARAM(Long, lDataParam), TESSELO_PARAM(Address, lData), TESSELO_PARAM(Long, lDataSize)) \
    METHOD(30, GetNewFileList, Status, "Lists the files that the camera reports as new", TESSELO_PARAM(Address, pNumberFiles), TESSELO_PARAM(Address, pFileList)) \
    METHOD(31, GetS1Mode, Status, "Reads the shutter half-press mode", TESSELO_PARAM(Address, pS1)) \
    METHOD(32, SetS1Mode, Status, "Sets the shutter half-press mode", TESSELO_PARAM(Long, s1)) \
    METHOD(33, CreateDirectory, Status, "Creates a folder", TESSELO_PARAM(Address, pFolder)) \
    METHOD(34, CreateGroup, Status, "Creates a group of files", TESSELO_PARAM(Address, pFolder), TESSELO_PARAM(Long, lNumOfFiles), TESSELO_PARAM(Address, pFileList)) \
    METHOD(35, GetFileTag, Status, "Reads a file tag", TESSELO_PARAM(Address, pFile), TESSELO_PARAM(Long, lFeatureType), TESSELO_PARAM(Address, pDeviceData)) \
    METHOD(36, SetFileTag, Status, "Writes a file tag", TESSELO_PARAM(Address, pFile), TESSELO_PARAM(Long, lFeatureType), TESSELO_PARAM(Address, pDeviceData)) \
    METHOD(37, GetClock, Status, "Reads the camera's clock", TESSELO_PARAM(Address, pDataAndTime)) \
    METHOD(38, SetClock, Status, "Sets the camera's clock", TESSELO_PARAM(Address, pDataAndTime)) \
    METHOD(39, GetPower, Status, "Reads the power state", TESSELO_PARAM(Address, pPowerState)) \
    METHOD(40, SetPower, Status, "Sends the power command", TESSELO_PARAM(Long, lPowerState)) \
    METHOD(41, ReadHostPRAM, Status, "Reads host parameter memory", TESSELO_PARAM(Long, lOffset), TESSELO_PARAM(Address, lpSize), TESSELO_PARAM(Address, pData)) \
    METHOD(42, WriteHostPRAM, Status, "Writes host parameter memory", TESSELO_PARAM(Long, lOffset), TESSELO_PARAM(Address, lpSize), TESSELO_PARAM(Address, pData)) \
    METHOD(43, GetSystemFileList, Status, "Lists the system files", TESSELO_PARAM(Address, lpNumOfFiles), TESSELO_PARAM(Address, pFileList)) \
    METHOD(44, RunApp, Status, "Starts a camera application", TESSELO_PARAM(Address, pFile), TESSELO_PARAM(Address, pParam)) \
    METHOD(45, GetScriptName, Status, "Reads a script's name", TESSELO_PARAM(Address, pFile), TESSELO_PARAM(Address, pName)) \
    METHOD(46, SendReceiveCameraDirect, Status, "Passes a raw command through", TESSELO_PARAM(Address, lpSendSize), TESSELO_PARAM(Address, lpSend), TESSELO_PARAM(Address, lpReceiveSize), TESSELO_PARAM(Address, lpReceive))
// clang-format on

namespace tesselo::members {

// The list in TESSELO_MEMBERS spells these names bare and TESSELO_PARAM puts Type:: before them,
// so renaming one here breaks each entry that uses it.
enum class Type { Long, Bool, BoolRef, Address };
// Scoped like Type, so that Long can be both a result and a parameter type. Property does not
// appear as a result in the list; the property row macro supplies it for OwnerID.
enum class Result { Status, Long, Text, Property };

struct Param {
    Type type;
    std::string_view name;
};

// One row of the table, filled by position in the two row macros below, so a field added or moved
// here must be matched in both. It owns nothing: its views refer to string literals and its span
// to the arrays in detail, which last as long as the program.
struct Member {
    long dispid;
    std::string_view name;
    Result result;
    std::string_view help;
    std::span<const Param> params;
};

// Gives a method's parameters as an array of exactly their number: two elements for Open, none for
// Close. The element type is fixed as Param because std::array could not deduce it from an empty
// list such as Close's.
template <typename... Params>
constexpr std::array<Param, sizeof...(Params)> MakeParams(Params... params) {
    return {params...};
}

// TESSELO_PARAM(Long, lParam1) becomes Param{Type::Long, "lParam1"}. The names start from the
// global namespace and the macro stays defined, so the list can also be expanded outside
// tesselo::members. It may follow TESSELO_MEMBERS because a macro body is expanded only where it
// is used.
#define TESSELO_PARAM(type, name)             \
    ::tesselo::members::Param {               \
        ::tesselo::members::Type::type, #name \
    }

namespace detail {
// Expands to nothing: OwnerID has no parameters, and its table row uses an empty span instead of
// an array.
#define TESSELO_MEMBER_NO_PARAMS(dispid, name, help)
// Gives each method a named array, such as kConnectParams with one element. A span holds no
// elements itself, so the rows need arrays with static storage to point at, declared before
// kMembers.
#define TESSELO_MEMBER_PARAMS(dispid, name, result, help, ...) \
    inline constexpr auto k##name##Params = MakeParams(__VA_ARGS__);
TESSELO_MEMBERS(TESSELO_MEMBER_NO_PARAMS, TESSELO_MEMBER_PARAMS)
#undef TESSELO_MEMBER_NO_PARAMS
#undef TESSELO_MEMBER_PARAMS
}  // namespace detail

#define TESSELO_MEMBER_PROPERTY_ROW(dispid, name, help) \
    Member{dispid, #name, Result::Property, help, {}},
// The trailing parameters are accepted but unused, as the row takes them from the method's array
// in detail. DISPID 11 becomes Member{11, "Connect", Result::Status, help,
// detail::kConnectParams}. The name is used only with # and ##, whose operands are not
// macro-expanded, so a platform macro called CreateDirectory does not alter that entry.
#define TESSELO_MEMBER_METHOD_ROW(dispid, name, result, help, ...) \
    Member{dispid, #name, Result::result, help, detail::k##name##Params},
// In DISPID order from 1: kMembers[d - 1] is the member with DISPID d.
inline constexpr Member kMembers[] = {
    TESSELO_MEMBERS(TESSELO_MEMBER_PROPERTY_ROW, TESSELO_MEMBER_METHOD_ROW)};
#undef TESSELO_MEMBER_PROPERTY_ROW
#undef TESSELO_MEMBER_METHOD_ROW

// Checks that entry i has DISPID i + 1, which the lookup kMembers[d - 1] depends on. If entries 11
// and 12 were swapped in the list, index 10 would hold 12 instead of 11 and the result would be
// false. Gaps and duplicates fail the same way.
constexpr bool InDispidOrder() {
    for (std::size_t i = 0; i < std::size(kMembers); ++i) {
        if (kMembers[i].dispid != static_cast<long>(i + 1)) {
            return false;
        }
    }
    return true;
}
// Evaluated at compile time, so a misordered list stops the build. The order check alone would
// accept a list that lost its last entries, so the count is fixed too: 1 property and 45 methods.
// Adding a member means changing 46 here.
static_assert(std::size(kMembers) == 46 && InDispidOrder());

// The DISPIDs by name, for hosts that call members directly: dispid::kGetFileList.
namespace dispid {
// The variadic tail takes whatever follows the name, help alone for the property or result, help
// and parameters for a method, so one macro serves both callbacks. The entry for GetFileList
// becomes kGetFileList = 25.
#define TESSELO_MEMBER_DISPID(dispid, name, ...) inline constexpr long k##name = dispid;
TESSELO_MEMBERS(TESSELO_MEMBER_DISPID, TESSELO_MEMBER_DISPID)
#undef TESSELO_MEMBER_DISPID
}  // namespace dispid

}  // namespace tesselo::members
