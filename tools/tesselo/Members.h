// The control's automation interface as a host knows it from the type library: every member's
// DISPID, parameter types and result type, so that commands and the console call by DISPID.
// All of it comes from the control's member table; only the `out` slots are the console's.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "control/MemberTable.h"
#include "platform/platform.h"

namespace tesselo::cli {

// Parameter types (long, BOOL, BOOL* at the host's 32-bit BOOL, long* as the address's value
// in VT_I8) and result kinds, as the control's member table names them.
using Param = tesselo::members::Type;
using Result = tesselo::members::Result;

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
using namespace tesselo::members::dispid;
// The console's own spellings of three of them.
inline constexpr DISPID kOwnerId = kOwnerID;
inline constexpr DISPID kReadHostPram = kReadHostPRAM;
inline constexpr DISPID kWriteHostPram = kWriteHostPRAM;
}  // namespace dispid

}  // namespace tesselo::cli
