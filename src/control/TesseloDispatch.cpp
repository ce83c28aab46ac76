// The dispatch table: DISPIDs to members, with the automation types of their parameters and
// results, expanded from the one description of the interface (control/MemberTable.h).
#include <utility>

#include "control/MemberTable.h"
#include "control/TesseloCtrl.h"

using namespace tesselo::platform;
using tesselo::members::kMembers;
using tesselo::members::Result;
using tesselo::members::Type;

namespace {

constexpr VARTYPE AutomationType(Type type) {
    switch (type) {
        case Type::Long:
            return kVtsLong;
        case Type::Bool:
            return kVtsBool;
        case Type::BoolRef:
            return kVtsBoolRef;
        case Type::Address:
            break;
    }
    return kVtsAddress;
}

constexpr VARTYPE AutomationType(Result result) {
    switch (result) {
        case Result::Long:
        case Result::Property:
            return VT_I4;
        case Result::Text:
            return VT_BSTR;
        case Result::Status:
            break;
    }
    return VT_ERROR;
}

// The entry of the member with this DISPID, its types read from the member table.
template <auto Member, DISPID Dispid>
constexpr DispatchEntry TableMethod() {
    constexpr const tesselo::members::Member& member = kMembers[Dispid - 1];
    return [&]<size_t... I>(std::index_sequence<I...>) {
        return DispMethod<Member, AutomationType(member.result),
                          AutomationType(member.params[I].type)...>(Dispid, member.name.data());
    }
    (std::make_index_sequence<member.params.size()>());
}

#define TESSELO_DISPATCH_PROPERTY(dispid, member, help) \
    DispProperty<&CTesseloCtrl::Get##member, &CTesseloCtrl::Set##member>(dispid, #member),
#define TESSELO_DISPATCH_METHOD(dispid, member, ...) TableMethod<&CTesseloCtrl::member, dispid>(),

const DispatchEntry kDispatchTable[] = {
    TESSELO_MEMBERS(TESSELO_DISPATCH_PROPERTY, TESSELO_DISPATCH_METHOD)};

#undef TESSELO_DISPATCH_PROPERTY
#undef TESSELO_DISPATCH_METHOD

}  // namespace

std::span<const DispatchEntry> CTesseloCtrl::GetDispatchMap() const {
    return kDispatchTable;
}
