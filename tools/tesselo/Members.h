// The control's automation interface as a host knows it from the type library: every member's
// DISPID, parameter types and result type, so that commands and the console call by DISPID.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "platform/platform.h"

namespace tesselo::cli {

enum class Param {
    Long,     // long, VT_I4
    Bool,     // BOOL, VT_BOOL
    BoolRef,  // BOOL*, VT_BYREF|VT_BOOL at the host's 32-bit BOOL
    Address,  // long*, the address's value as VT_I8
};

enum class Result { Status, Long, Text, Property };

// What a long* parameter receives when the console hands it an `out` slot.
enum class OutKind { Number, TaskMemory, GlobalMemory };

struct Member {
    DISPID dispid;
    std::string_view name;
    Result result;
    std::span<const Param> params;
    // For each parameter, what an `out` slot there receives (Number unless listed).
    std::span<const OutKind> outs;
};

std::span<const Member> Members();
// By name (case-insensitive) or by DISPID written in decimal.
std::optional<Member> FindMember(std::string_view nameOrDispid);

namespace dispid {
enum : DISPID {
    kOwnerId = 1,
    kInitialize,
    kOpen,
    kClose,
    kDoAction,
    kGetComponentSubType,
    kGetManufacturer,
    kGetVersion,
    kGetFlags,
    kGetCaption,
    kConnect,
    kIsConnected,
    kGetSpecification,
    kGetStatus,
    kGetError,
    kGetFeatureList,
    kGetFeatureCapability,
    kGetFeature,
    kSetFeature,
    kGetFeatureDefault,
    kSetFeatureDefault,
    kRestoreFeatureDefault,
    kStartCapture,
    kStopCapture,
    kGetFileList,
    kGetFileInfo,
    kEraseFile,
    kGetData,
    kSetData,
    kGetNewFileList,
    kGetS1Mode,
    kSetS1Mode,
    kCreateDirectory,
    kCreateGroup,
    kGetFileTag,
    kSetFileTag,
    kGetClock,
    kSetClock,
    kGetPower,
    kSetPower,
    kReadHostPram,
    kWriteHostPram,
    kGetSystemFileList,
    kRunApp,
    kGetScriptName,
    kSendReceiveCameraDirect,
};
static_assert(kSendReceiveCameraDirect == 46);
}  // namespace dispid

}  // namespace tesselo::cli
