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
constexpr VARTYPE kVtsBoolRef = VT_BYREF | VT_BOOL;  // VARIANT_BOOL*: the host's 32-bit BOOL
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

// Conversions of one argument. A `long*` travels as the address's value (VT_I4 on Win32,
// VT_I8 on 64-bit POSIX); VT_EMPTY and VT_NULL stand for a null address.
bool ArgumentAsInteger(const VARIANT& argument, LONGLONG* value);
bool ArgumentAsAddress(const VARIANT& argument, void** address);
bool ArgumentAsBool(const VARIANT& argument, BOOL* value);
bool ArgumentAsBoolRef(const VARIANT& argument, BOOL** reference);
void StoreResult(VARIANT* result, VARTYPE type, LONG value);
void StoreResult(VARIANT* result, BSTR value);

template <VARTYPE Vt, typename T>
bool ConvertArgument(const VARIANT& argument, T* out) {
    if constexpr (Vt == kVtsBool) {
        // BOOL is int and LONG is long on Win32: the same 32 bits, not the same type.
        static_assert(std::is_same_v<T, BOOL>, "VARIANT_BOOL parameters are BOOL");
        return ArgumentAsBool(argument, out);
    } else if constexpr (Vt == kVtsLong) {
        static_assert(std::is_same_v<T, LONG>, "long parameters are LONG");
        LONGLONG value = 0;
        if (!ArgumentAsInteger(argument, &value)) {
            return false;
        }
        *out = static_cast<LONG>(static_cast<std::uint32_t>(value));
        return true;
    } else if constexpr (Vt == kVtsBoolRef) {
        static_assert(std::is_same_v<T, BOOL*>, "VARIANT_BOOL* parameters are BOOL*");
        return ArgumentAsBoolRef(argument, out);
    } else {
        static_assert(Vt == kVtsAddress && std::is_pointer_v<T>, "long* parameters are pointers");
        void* address = nullptr;
        if (!ArgumentAsAddress(argument, &address)) {
            return false;
        }
        *out = static_cast<T>(address);
        return true;
    }
}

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
        [[maybe_unused]] Args args{};
        bool converted = true;
        [[maybe_unused]] auto convertOne = [&](auto index) {
            constexpr size_t i = decltype(index)::value;
            // COM passes the arguments in reverse order.
            const UINT position = static_cast<UINT>(sizeof...(Params) - 1 - i);
            if (converted &&
                !ConvertArgument<kParams[i]>(params->rgvarg[position], &std::get<i>(args))) {
                converted = false;
                if (argumentError != nullptr) {
                    *argumentError = position;
                }
            }
        };
        (convertOne(std::integral_constant<size_t, I>{}), ...);
        if (!converted) {
            return DISP_E_TYPEMISMATCH;
        }
        auto* self = static_cast<typename Traits::Class*>(object);
        auto value = (self->*Member)(std::get<I>(args)...);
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
            if (!ConvertArgument<kVtsLong>(params->rgvarg[0], &value)) {
                if (argumentError != nullptr) {
                    *argumentError = 0;
                }
                return DISP_E_TYPEMISMATCH;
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
