// The dispatch map: how a DISPID and its VARIANT arguments reach a C++ member function.
// Each entry names its parameters by automation type, as a control framework's dispatch map
// does, because BOOL and LONG are the same C++ type here and only the table can tell them
// apart. The same table answers GetIDsOfNames and is checked against the type library.
#pragma once

#include <array>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/platform.h"

class COleControl;

namespace tesselo::platform {

// Parameter and result types of the table, named as the type library names them.
constexpr VARTYPE kVtsLong = VT_I4;                  // long
constexpr VARTYPE kVtsBool = VT_BOOL;                // VARIANT_BOOL
constexpr VARTYPE kVtsBoolRef = VT_BYREF | VT_BOOL;  // VARIANT_BOOL*
constexpr VARTYPE kVtsAddress = VT_BYREF | VT_I4;    // long*: an address passed as its value

const char* AutomationTypeName(VARTYPE type);

enum class DispatchKind { Method, Property };

struct DispatchEntry {
    DISPID dispid;
    const char* name;
    DispatchKind kind;
    VARTYPE result;
    const VARTYPE* params;
    UINT paramCount;
    HRESULT(*invoke)
    (COleControl* object, WORD flags, DISPPARAMS* params, VARIANT* result, UINT* argumentError);
};

// Conversions of one argument, as automation clients pass them: a by-reference variant (as
// VBScript passes every variable) is read through first. Each answers S_OK,
// DISP_E_TYPEMISMATCH when the argument has no value of the kind, or DISP_E_OVERFLOW when
// its value does not fit.
//   long: any integer, a double (rounded as VariantChangeType rounds), a boolean, numeric
//     text, or a reference to one of them.
//   BOOL: the same; a boolean gives TRUE or FALSE, a number keeps its value (a default
//     selector such as 2 is a number).
//   long*: an address, never dereferenced here: VT_BYREF|VT_I4 gives its pointer, an integer
//     of any type its value (VT_EMPTY, VT_NULL and 0 are null).
//   an address output (LONG_PTR*): as long*, but a reference must be as wide as an address.
//   BOOL*: VT_BYREF|VT_BOOL (or a variable holding a boolean) gives the host's 16-bit
//     VARIANT_BOOL, written through a 32-bit temporary; a number stands only for null.
HRESULT ArgumentAsLong(const VARIANT& argument, LONG* value);
HRESULT ArgumentAsBool(const VARIANT& argument, BOOL* value);
HRESULT ArgumentAsAddress(const VARIANT& argument, void** address);
HRESULT ArgumentAsAddressOutput(const VARIANT& argument, LONG_PTR** address);
HRESULT ArgumentAsBoolRef(const VARIANT& argument, VARIANT_BOOL** host);
void StoreResult(VARIANT* result, VARTYPE type, LONG value);
void StoreResult(VARIANT* result, BSTR value);

// What the member receives for one parameter, and what is written back for the host after
// the call.
template <VARTYPE Vt, typename T>
struct ArgumentSlot {
    T value{};

    HRESULT Convert(const VARIANT& argument) {
        if constexpr (Vt == kVtsBool) {
            // BOOL is int and LONG is long on Win32: the same 32 bits, not the same type.
            static_assert(std::is_same_v<T, BOOL>, "VARIANT_BOOL parameters are BOOL");
            return ArgumentAsBool(argument, &value);
        } else if constexpr (Vt == kVtsLong) {
            static_assert(std::is_same_v<T, LONG>, "long parameters are LONG");
            return ArgumentAsLong(argument, &value);
        } else if constexpr (std::is_same_v<T, LONG_PTR*> && !std::is_same_v<LONG_PTR, LONG>) {
            static_assert(Vt == kVtsAddress, "address outputs are long* in the table");
            return ArgumentAsAddressOutput(argument, &value);
        } else {
            static_assert(Vt == kVtsAddress && std::is_pointer_v<T>,
                          "long* parameters are pointers");
            void* address = nullptr;
            const HRESULT converted = ArgumentAsAddress(argument, &address);
            value = static_cast<T>(address);
            return converted;
        }
    }
    T Get() { return value; }
    void WriteBack() {}
};

template <>
struct ArgumentSlot<kVtsBoolRef, BOOL*> {
    // Neither TRUE nor FALSE: the member has not written its flag.
    static constexpr BOOL kUnwritten = 0x5EA1ED;

    VARIANT_BOOL* host = nullptr;
    BOOL temporary = kUnwritten;

    HRESULT Convert(const VARIANT& argument) { return ArgumentAsBoolRef(argument, &host); }
    BOOL* Get() { return host != nullptr ? &temporary : nullptr; }
    // Only the host's 16 bits are written, and only when the member wrote its flag (members
    // write nothing for the host when they fail).
    void WriteBack() {
        if (host != nullptr && temporary != kUnwritten) {
            *host = temporary != FALSE ? VARIANT_TRUE : VARIANT_FALSE;
        }
    }
};

template <typename Member>
struct MemberTraits;

template <typename C, typename R, typename... A>
struct MemberTraits<R (C::*)(A...)> {
    using Class = C;
    using Result = R;
    using Args = std::tuple<A...>;
};

template <auto Member, VARTYPE Result, VARTYPE... Params>
struct MethodThunk {
    using Traits = MemberTraits<decltype(Member)>;
    using Args = typename Traits::Args;
    static_assert(std::tuple_size_v<Args> == sizeof...(Params),
                  "the table must name every parameter of the member");
    static constexpr std::array<VARTYPE, sizeof...(Params)> kParams{Params...};

    static HRESULT Invoke(COleControl* object, WORD flags, DISPPARAMS* params, VARIANT* result,
                          UINT* argumentError) {
        if ((flags & DISPATCH_METHOD) == 0) {
            return DISP_E_MEMBERNOTFOUND;
        }
        if (params == nullptr || params->cNamedArgs != 0) {
            return params == nullptr ? E_INVALIDARG : DISP_E_NONAMEDARGS;
        }
        if (params->cArgs != sizeof...(Params)) {
            return DISP_E_BADPARAMCOUNT;
        }
        return Call(object, params, result, argumentError,
                    std::make_index_sequence<sizeof...(Params)>{});
    }

    template <size_t... I>
    static HRESULT Call(COleControl* object, DISPPARAMS* params, VARIANT* result,
                        UINT* argumentError, std::index_sequence<I...>) {
        [[maybe_unused]] std::tuple<ArgumentSlot<kParams[I], std::tuple_element_t<I, Args>>...>
            slots;
        HRESULT converted = S_OK;
        [[maybe_unused]] auto convertOne = [&](auto index) {
            constexpr size_t i = decltype(index)::value;
            // COM passes the arguments in reverse order.
            const UINT position = static_cast<UINT>(sizeof...(Params) - 1 - i);
            if (SUCCEEDED(converted)) {
                converted = std::get<i>(slots).Convert(params->rgvarg[position]);
                if (FAILED(converted) && argumentError != nullptr) {
                    *argumentError = position;
                }
            }
        };
        (convertOne(std::integral_constant<size_t, I>{}), ...);
        if (FAILED(converted)) {
            return converted;
        }
        auto* self = static_cast<typename Traits::Class*>(object);
        auto value = (self->*Member)(std::get<I>(slots).Get()...);
        (std::get<I>(slots).WriteBack(), ...);
        if constexpr (std::is_same_v<decltype(value), BSTR>) {
            StoreResult(result, value);
        } else {
            StoreResult(result, Result, value);
        }
        return S_OK;
    }
};

template <auto Member, VARTYPE Result, VARTYPE... Params>
constexpr DispatchEntry DispMethod(DISPID dispid, const char* name) {
    using Thunk = MethodThunk<Member, Result, Params...>;
    return DispatchEntry{
        dispid,        name, DispatchKind::Method, Result, Thunk::kParams.data(), sizeof...(Params),
        &Thunk::Invoke};
}

template <auto Getter, auto Setter>
struct PropertyThunk {
    using Class = typename MemberTraits<decltype(Getter)>::Class;

    static HRESULT Invoke(COleControl* object, WORD flags, DISPPARAMS* params, VARIANT* result,
                          UINT* argumentError) {
        auto* self = static_cast<Class*>(object);
        if ((flags & DISPATCH_PROPERTYGET) != 0 && (params == nullptr || params->cArgs == 0)) {
            StoreResult(result, VT_I4, (self->*Getter)());
            return S_OK;
        }
        if ((flags & DISPATCH_PROPERTYPUT) != 0) {
            if (params == nullptr || params->cArgs != 1 || params->cNamedArgs != 1 ||
                params->rgdispidNamedArgs == nullptr ||
                params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT) {
                return DISP_E_PARAMNOTFOUND;
            }
            LONG value = 0;
            if (const HRESULT converted = ArgumentAsLong(params->rgvarg[0], &value);
                FAILED(converted)) {
                if (argumentError != nullptr) {
                    *argumentError = 0;
                }
                return converted;
            }
            (self->*Setter)(value);
            return S_OK;
        }
        return DISP_E_MEMBERNOTFOUND;
    }
};

template <auto Getter, auto Setter>
constexpr DispatchEntry DispProperty(DISPID dispid, const char* name) {
    return DispatchEntry{dispid,
                         name,
                         DispatchKind::Property,
                         VT_I4,
                         nullptr,
                         0,
                         &PropertyThunk<Getter, Setter>::Invoke};
}

}  // namespace tesselo::platform
