/*
 * Turns the control's member table into the console's own `Member` list while compiling, and looks
 * members up in it. Each row's parameter types are copied into a static array and joined with what
 * its `out` slots receive, so the spans in a `Member` point at constants that outlive every
 * caller. The lookup walks that list in table order and returns the first match.
 */
#include "Members.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <utility>

namespace tesselo::cli {
namespace {

using tesselo::members::kMembers;

// The parameter types of the member at `index` of the member table.
template <size_t Index>
constexpr auto TypesOf() {
    std::array<Param, kMembers[Index].params.size()> types{};
    for (size_t i = 0; i < types.size(); ++i) {
        types[i] = kMembers[Index].params[i].type;
    }
    return types;
}
// A `Member` holds only a span of its types, so each array needs a static home; the value
// `TypesOf` returns would be gone after the expression.
template <size_t Index>
constexpr auto kTypes = TypesOf<Index>();

using enum OutKind;
constexpr OutKind kOutSecondTask[] = {Number, TaskMemory};
constexpr OutKind kOutThirdTask[] = {Number, Number, TaskMemory};
constexpr OutKind kOutData[] = {Number, Number, Number, GlobalMemory, Number};

struct Outs {
    DISPID dispid;
    std::span<const OutKind> outs;
};
constexpr Outs kOuts[] = {
    {dispid::kGetFeatureList, kOutSecondTask},    {dispid::kGetFeatureCapability, kOutSecondTask},
    {dispid::kGetFeature, kOutSecondTask},        {dispid::kGetFeatureDefault, kOutThirdTask},
    {dispid::kGetFileList, kOutThirdTask},        {dispid::kGetData, kOutData},
    {dispid::kGetNewFileList, kOutSecondTask},    {dispid::kGetFileTag, kOutThirdTask},
    {dispid::kGetSystemFileList, kOutSecondTask},
};

// A member without a row gets an empty span, so check the size before indexing: an absent entry
// means Number.
constexpr std::span<const OutKind> OutsOf(DISPID member) {
    for (const Outs& row : kOuts) {
        if (row.dispid == member) {
            return row.outs;
        }
    }
    return {};
}

template <size_t... Index>
constexpr std::array<Member, sizeof...(Index)> BuildMembers(std::index_sequence<Index...>) {
    return {Member{static_cast<DISPID>(kMembers[Index].dispid), kMembers[Index].name,
                   kMembers[Index].result, kTypes<Index>,
                   OutsOf(static_cast<DISPID>(kMembers[Index].dispid))}...};
}
constexpr auto kCliMembers = BuildMembers(std::make_index_sequence<std::size(kMembers)>());

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::span<const Member> Members() {
    return kCliMembers;
}

// Text counts as a DISPID only if all of it parses: "12" is compared by number, while "12a", or a
// number too large for DISPID, is compared as a name.
std::optional<Member> FindMember(std::string_view nameOrDispid) {
    DISPID number = 0;
    auto [end, error] =
        std::from_chars(nameOrDispid.data(), nameOrDispid.data() + nameOrDispid.size(), number);
    bool isNumber = error == std::errc() && end == nameOrDispid.data() + nameOrDispid.size();
    for (const Member& member : kCliMembers) {
        if (isNumber ? member.dispid == number : SameName(member.name, nameOrDispid)) {
            return member;
        }
    }
    return std::nullopt;
}

}  // namespace tesselo::cli
