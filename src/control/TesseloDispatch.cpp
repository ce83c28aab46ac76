// The dispatch table: DISPIDs to members, with the automation types of their parameters and
// results as the type library (resources/Tesselo.idl) declares them.
#include <array>

#include "control/TesseloCtrl.h"

using namespace tesselo::platform;

namespace {

#define TESSELO_METHOD(dispid, member, result, ...) \
    DispMethod<&CTesseloCtrl::member, result __VA_OPT__(, ) __VA_ARGS__>(dispid, #member)

constexpr VARTYPE L = kVtsLong;
constexpr VARTYPE B = kVtsBool;
constexpr VARTYPE PB = kVtsBoolRef;
constexpr VARTYPE P = kVtsAddress;
constexpr VARTYPE S = VT_ERROR;

const DispatchEntry kDispatchTable[] = {
    DispProperty<&CTesseloCtrl::GetOwnerID, &CTesseloCtrl::SetOwnerID>(1, "OwnerID"),
    TESSELO_METHOD(2, Initialize, S, P),
    TESSELO_METHOD(3, Open, S, L, L),
    TESSELO_METHOD(4, Close, S),
    TESSELO_METHOD(5, DoAction, S, L, L, L, L, L),
    TESSELO_METHOD(6, GetComponentSubType, VT_I4),
    TESSELO_METHOD(7, GetManufacturer, VT_I4),
    TESSELO_METHOD(8, GetVersion, VT_I4),
    TESSELO_METHOD(9, GetFlags, VT_I4),
    TESSELO_METHOD(10, GetCaption, VT_BSTR),
    TESSELO_METHOD(11, Connect, S, B),
    TESSELO_METHOD(12, IsConnected, S, PB),
    TESSELO_METHOD(13, GetSpecification, S, P),
    TESSELO_METHOD(14, GetStatus, S, P),
    TESSELO_METHOD(15, GetError, S, P),
    TESSELO_METHOD(16, GetFeatureList, S, P, P),
    TESSELO_METHOD(17, GetFeatureCapability, S, L, P),
    TESSELO_METHOD(18, GetFeature, S, L, P),
    TESSELO_METHOD(19, SetFeature, S, P),
    TESSELO_METHOD(20, GetFeatureDefault, S, L, B, P),
    TESSELO_METHOD(21, SetFeatureDefault, S, P),
    TESSELO_METHOD(22, RestoreFeatureDefault, S, L, B),
    TESSELO_METHOD(23, StartCapture, S, L, P),
    TESSELO_METHOD(24, StopCapture, S, L, P),
    TESSELO_METHOD(25, GetFileList, S, P, P, P),
    TESSELO_METHOD(26, GetFileInfo, S, P, P),
    TESSELO_METHOD(27, EraseFile, S, P),
    TESSELO_METHOD(28, GetData, S, L, P, L, P, P),
    TESSELO_METHOD(29, SetData, S, L, P, L, P, L),
    TESSELO_METHOD(30, GetNewFileList, S, P, P),
    TESSELO_METHOD(31, GetS1Mode, S, P),
    TESSELO_METHOD(32, SetS1Mode, S, L),
    TESSELO_METHOD(33, CreateDirectory, S, P),
    TESSELO_METHOD(34, CreateGroup, S, P, L, P),
    TESSELO_METHOD(35, GetFileTag, S, P, L, P),
    TESSELO_METHOD(36, SetFileTag, S, P, L, P),
    TESSELO_METHOD(37, GetClock, S, P),
    TESSELO_METHOD(38, SetClock, S, P),
    TESSELO_METHOD(39, GetPower, S, P),
    TESSELO_METHOD(40, SetPower, S, L),
    TESSELO_METHOD(41, ReadHostPRAM, S, L, P, P),
    TESSELO_METHOD(42, WriteHostPRAM, S, L, P, P),
    TESSELO_METHOD(43, GetSystemFileList, S, P, P),
    TESSELO_METHOD(44, RunApp, S, P, P),
    TESSELO_METHOD(45, GetScriptName, S, P, P),
    TESSELO_METHOD(46, SendReceiveCameraDirect, S, P, P, P, P),
};

#undef TESSELO_METHOD

}  // namespace

std::span<const DispatchEntry> CTesseloCtrl::GetDispatchMap() const {
    return kDispatchTable;
}
