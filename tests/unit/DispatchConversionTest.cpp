// How automation clients' arguments reach a member through Invoke: by value, by reference
// and as VBScript's by-reference variants, with guard bytes after every variable the layer
// may write, so that a write past a host's variable is seen.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <tuple>

#include "Dispatch.h"
#include "control/TesseloCtrl.h"
#include "platform/OleControl.h"

using namespace tesselo::platform;

namespace {

// A control whose members record what the dispatch layer gave them.
class ProbeControl : public COleControl {
  public:
    // Each case starts from a fresh control, so a seenLong or seenBool still at -7 afterwards
    // means that this body never ran.
    SCODE TakeLongAndBool(LONG number, BOOL flag) {
        seenLong = number;
        seenBool = flag;
        return 0;
    }
    // Only stores the pointer and never dereferences it, which lets a test pass 0x1230 as an
    // address without a crash.
    SCODE TakeAddress(LONG* address) {
        seenAddress = address;
        return 0;
    }
    // Stores a whole LONG_PTR, eight bytes on a 64-bit build. Given a pointer to a four-byte LONG
    // it would run into the guard bytes behind it.
    SCODE WriteAddress(LONG_PTR* address) {
        if (address != nullptr) {
            *address = kWrittenAddress;
        }
        return 0;
    }
    // With flagToWrite left at kNoWrite the member succeeds without touching its output, which is
    // how a test tells "wrote FALSE" from "wrote nothing".
    SCODE WriteFlag(BOOL* flag) {
        if (flag != nullptr && flagToWrite != kNoWrite) {
            *flag = flagToWrite;
        }
        return 0;
    }
    LONG GetValue() { return seenLong; }
    void SetValue(LONG value) { seenLong = value; }

    // Defined below kProbeMap, because the map takes the addresses of this class's members and so
    // needs the complete class first.
    std::span<const DispatchEntry> GetDispatchMap() const override;

    // All eight bytes differ, so a store that is cut short or lands in the wrong order cannot
    // compare equal.
    static constexpr LONG_PTR kWrittenAddress = static_cast<LONG_PTR>(0x0102030405060708LL);
    // Must stay distinct from the flags the tests have written, which are TRUE, FALSE and 2.
    static constexpr BOOL kNoWrite = -99;
    // No accepted case converts to -7, so this start value cannot be mistaken for a delivered
    // argument. A new case that expects -7 on success would prove nothing.
    LONG seenLong = -7;
    BOOL seenBool = -7;
    // Starts null, so a refused call and a delivered null pointer look alike here. The call's
    // result has to be checked as well to tell them apart.
    LONG* seenAddress = nullptr;
    BOOL flagToWrite = kNoWrite;
};

// The number in each entry is the DISPID the tests pass: PutValue is tied to 1, and Call is given
// 2 to 5 as bare numbers. Renumbering an entry means changing those calls too.
const DispatchEntry kProbeMap[] = {
    DispProperty<&ProbeControl::GetValue, &ProbeControl::SetValue>(1, "Value"),
    DispMethod<&ProbeControl::TakeLongAndBool, VT_ERROR, kVtsLong, kVtsBool>(2, "TakeLongAndBool"),
    DispMethod<&ProbeControl::TakeAddress, VT_ERROR, kVtsAddress>(3, "TakeAddress"),
    DispMethod<&ProbeControl::WriteAddress, VT_ERROR, kVtsAddress>(4, "WriteAddress"),
    DispMethod<&ProbeControl::WriteFlag, VT_ERROR, kVtsBoolRef>(5, "WriteFlag"),
};

std::span<const DispatchEntry> ProbeControl::GetDispatchMap() const {
    return kProbeMap;
}

// Fills the variant through its widest integer member, and a narrower type then reads the low
// bytes. Callers cast negative shorts to WORD first: -3 is stored as 0xFFFD with zeros above it,
// so a reader that takes too many bytes sees 65533 instead of -3.
VARIANT Make(VARTYPE type, LONGLONG bits) {
    VARIANT v;
    VariantInit(&v);
    v.vt = type;
    v.llVal = bits;
    return v;
}
// Goes through dblVal because Make would store the number as an integer bit pattern, which reads
// back as a different double.
VARIANT Double(double value) {
    VARIANT v = Make(VT_R8, 0);
    v.dblVal = value;
    return v;
}
// The variant only borrows the target, which must outlive the call. A null target is allowed and
// builds the null reference case.
VARIANT Reference(VARTYPE type, void* target) {
    VARIANT v = Make(static_cast<VARTYPE>(VT_BYREF | type), 0);
    v.byref = target;
    return v;
}

struct Invoked {
    HRESULT result;
    UINT argumentError;
};

// Arguments in declaration order, as a client writes them.
Invoked Call(IDispatch& control, DISPID dispid, std::vector<VARIANT> args) {
    // DISPPARAMS holds arguments last to first. {long, bool} becomes {bool, long}, so an error in
    // the long is reported at position 1 and one in the bool at position 0.
    std::reverse(args.begin(), args.end());
    DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
    VARIANT value;
    // No call here has anywhere near 99 arguments, so finding 99 afterwards means that Invoke
    // reported no argument position.
    UINT argumentError = 99;
    const HRESULT result = control.Invoke(dispid, IID_NULL, 0, DISPATCH_METHOD, &params, &value,
                                          nullptr, &argumentError);
    return {result, argumentError};
}

// The property put, as a host sets it.
HRESULT PutValue(IDispatch& control, VARIANT value) {
    // Automation passes the new value of a property as a named argument with this reserved DISPID,
    // hence one argument and one name in the counts below.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{&value, &named, 1, 1};
    UINT argumentError = 99;
    return control.Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr,
                          &argumentError);
}

// Owns the string for the length of a test. The variants made from it share the same BSTR, so they
// must not be cleared and must not be used after this object is gone.
class OwnedText {
  public:
    explicit OwnedText(const char16_t* text) : text_(SysAllocString(text)) {}
    ~OwnedText() { SysFreeString(text_); }
    VARIANT Arg() const {
        VARIANT v = Make(VT_BSTR, 0);
        v.bstrVal = text_;
        return v;
    }

  private:
    BSTR text_;
};

// A host variable followed by guard bytes that nothing may write.
template <typename T>
struct Guarded {
    T variable;
    // A byte array needs no alignment, so the guard starts right behind the variable. For a
    // two-byte VARIANT_BOOL, a stray four-byte BOOL write lands in guard[0] and guard[1].
    unsigned char guard[8];

    // 0xA5 is neither 0x00 nor 0xFF, so the upper bytes of a zero-extended or sign-extended value
    // both show up as damage.
    explicit Guarded(T initial) : variable(initial) { std::memset(guard, 0xA5, sizeof guard); }
    bool GuardIntact() const {
        for (unsigned char byte : guard) {
            if (byte != 0xA5) {
                return false;
            }
        }
        return true;
    }
};

TEST(DispatchConversionTest, LongAndBoolAcceptWhatVariantChangeTypeConverts) {
    // The text 1e20 is a valid number that is too big for a LONG, so it must give an overflow,
    // while "two" is no number and must give a type mismatch.
    OwnedText answer(u"42"), spaced(u" -8 "), fraction(u"2.5"), word(u"two"), huge(u"1e20");
    Guarded<SHORT> shortValue(12);
    Guarded<LONG> longValue(-5);
    Guarded<VARIANT> inner(Make(VT_I2, 9));
    // Two steps lead to the value: the argument points at a variant, and that variant holds the
    // short 9.
    const VARIANT innerRef = Reference(VT_VARIANT, &inner.variable);
    // Refused rows expect -7, the untouched start value. Halves round to the even neighbour, so
    // 2.5 gives 2 and 3.5 gives 4, and the text "2.5" follows the same rule.
    struct Case {
        const char* what;
        VARIANT arg;
        HRESULT result;
        LONG value;
    } cases[] = {
        {"VT_I4", Make(VT_I4, 7), S_OK, 7},
        {"VT_I2", Make(VT_I2, static_cast<WORD>(-3)), S_OK, -3},
        {"VT_UI1", Make(VT_UI1, 200), S_OK, 200},
        {"VT_UI4 in range", Make(VT_UI4, 0x7FFFFFFF), S_OK, 0x7FFFFFFF},
        {"VT_I8 in range", Make(VT_I8, -2147483648LL), S_OK, std::numeric_limits<LONG>::min()},
        {"VT_BOOL", Make(VT_BOOL, static_cast<WORD>(VARIANT_TRUE)), S_OK, -1},
        {"VT_EMPTY", Make(VT_EMPTY, 0), S_OK, 0},
        {"half to even down", Double(2.5), S_OK, 2},
        {"half to even up", Double(3.5), S_OK, 4},
        {"numeric text", answer.Arg(), S_OK, 42},
        {"text with blanks and sign", spaced.Arg(), S_OK, -8},
        {"text with a fraction", fraction.Arg(), S_OK, 2},
        {"a short by reference", Reference(VT_I2, &shortValue.variable), S_OK, 12},
        {"a long by reference", Reference(VT_I4, &longValue.variable), S_OK, -5},
        {"a variable (by-reference variant)", innerRef, S_OK, 9},
        {"VT_UI4 past long", Make(VT_UI4, 0xFFFFFFFFLL), DISP_E_OVERFLOW, -7},
        {"VT_I8 past long", Make(VT_I8, 1LL << 40), DISP_E_OVERFLOW, -7},
        {"a double past long", Double(3e9), DISP_E_OVERFLOW, -7},
        {"text past long", huge.Arg(), DISP_E_OVERFLOW, -7},
        {"text that is no number", word.Arg(), DISP_E_TYPEMISMATCH, -7},
        {"VT_NULL", Make(VT_NULL, 0), DISP_E_TYPEMISMATCH, -7},
        {"VT_DISPATCH", Make(VT_DISPATCH, 0), DISP_E_TYPEMISMATCH, -7},
        {"a null reference", Reference(VT_I4, nullptr), DISP_E_TYPEMISMATCH, -7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProbeControl control;
        // The long is the first argument: position 1 in the reversed DISPPARAMS.
        const Invoked asLong = Call(control, 2, {c.arg, Make(VT_BOOL, 0)});
        // Success must leave the 99 that Call put there, and failure must name the long.
        const UINT position = SUCCEEDED(c.result) ? 99u : 1u;
        EXPECT_EQ(std::make_tuple(c.result, c.value, position),
                  std::make_tuple(asLong.result, control.seenLong, asLong.argumentError));
        ProbeControl second;
        // The same argument goes through the property put, which must convert and refuse just as
        // the method call does.
        const HRESULT put = PutValue(second, c.arg);
        EXPECT_EQ(std::make_tuple(c.result, c.value), std::make_tuple(put, second.seenLong));
    }
    EXPECT_TRUE(shortValue.GuardIntact() && longValue.GuardIntact() && inner.GuardIntact());
    // The short was read and widened to a LONG for the member. The host's own variable must keep
    // its value and its width.
    EXPECT_EQ(12, shortValue.variable);
}

TEST(DispatchConversionTest, BoolTakesBooleansAsTrueOrFalseAndIntegersAsTheyAre) {
    Guarded<VARIANT> variable(Make(VT_BOOL, static_cast<WORD>(VARIANT_TRUE)));
    Guarded<VARIANT_BOOL> flag(VARIANT_TRUE);
    OwnedText word(u"yes");
    // A boolean arrives as 1 although VARIANT_TRUE is -1, whereas an integer keeps its value: the
    // selector 2 must not collapse to 1.
    struct Case {
        const char* what;
        VARIANT arg;
        HRESULT result;
        BOOL value;
    } cases[] = {
        {"VARIANT_TRUE", Make(VT_BOOL, static_cast<WORD>(VARIANT_TRUE)), S_OK, TRUE},
        {"VARIANT_FALSE", Make(VT_BOOL, 0), S_OK, FALSE},
        {"a selector 2 as VT_I4", Make(VT_I4, 2), S_OK, 2},
        {"a selector 2 as VT_I2", Make(VT_I2, 2), S_OK, 2},
        {"a whole double", Double(1.0), S_OK, 1},
        {"a boolean by reference", Reference(VT_BOOL, &flag.variable), S_OK, TRUE},
        {"a variable holding a boolean", Reference(VT_VARIANT, &variable.variable), S_OK, TRUE},
        {"text that is no number", word.Arg(), DISP_E_TYPEMISMATCH, -7},
        {"VT_I8 past long", Make(VT_I8, 1LL << 33), DISP_E_OVERFLOW, -7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProbeControl control;
        // The flag is declared last, so after the reversal it sits at position 0, and that is the
        // position a refusal must report.
        const Invoked invoked = Call(control, 2, {Make(VT_I4, 1), c.arg});
        EXPECT_EQ(c.result, invoked.result);
        EXPECT_EQ(c.value, control.seenBool);
        EXPECT_EQ(SUCCEEDED(c.result) ? 99u : 0u, invoked.argumentError);
    }
    EXPECT_TRUE(flag.GuardIntact() && variable.GuardIntact());
}

TEST(DispatchConversionTest, AnAddressIsItsPointerOrItsValueAndIsNeverRead) {
    Guarded<LONG> record(0);
    // Never a real address: the layer must pass it on without reading it.
    const LONGLONG bogus = 0x1230;
    Guarded<VARIANT> zeroVariable(Make(VT_I2, 0));
    // The variant's type decides, not its value: 4096 as a double is refused though it is a whole
    // number, and a boolean 0 is refused though a short 0 means null.
    struct Case {
        const char* what;
        VARIANT arg;
        HRESULT result;
        const void* address;
    } cases[] = {
        {"VT_BYREF|VT_I4", Reference(VT_I4, &record.variable), S_OK, &record.variable},
        {"VBScript's 0 (VT_I2)", Make(VT_I2, 0), S_OK, nullptr},
        {"a variable holding 0", Reference(VT_VARIANT, &zeroVariable.variable), S_OK, nullptr},
        {"VT_EMPTY", Make(VT_EMPTY, 0), S_OK, nullptr},
        {"an address as VT_I8", Make(VT_I8, bogus), S_OK, reinterpret_cast<void*>(bogus)},
        {"an address as VT_UI4", Make(VT_UI4, bogus), S_OK, reinterpret_cast<void*>(bogus)},
        {"a double", Double(4096), DISP_E_TYPEMISMATCH, nullptr},
        {"a boolean", Make(VT_BOOL, 0), DISP_E_TYPEMISMATCH, nullptr},
        {"a short by reference", Reference(VT_I2, &record.variable), DISP_E_TYPEMISMATCH, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProbeControl control;
        EXPECT_EQ(c.result, Call(control, 3, {c.arg}).result);
        EXPECT_EQ(c.address, control.seenAddress);
    }
    EXPECT_TRUE(record.GuardIntact() && zeroVariable.GuardIntact());
}

TEST(DispatchConversionTest, AnAddressOutputByReferenceMustBeAsWideAsAnAddress) {
    Guarded<LONG> narrow(-1);
    Guarded<LONG_PTR> wide(0);
    ProbeControl control;
#if defined(_WIN32)
    // Here the eight-or-four-byte LONG_PTR variable is passed as VT_I4, and narrow is never handed
    // over.
    EXPECT_EQ(S_OK, Call(control, 4, {Reference(VT_I4, &wide.variable)}).result);
#else
    // An eight-byte address cannot fit this four-byte variable, so the call must fail before the
    // member runs. The checks on narrow below show that nothing was stored.
    const Invoked refused = Call(control, 4, {Reference(VT_I4, &narrow.variable)});
    EXPECT_EQ(DISP_E_TYPEMISMATCH, refused.result);
    EXPECT_EQ(0u, refused.argumentError);
    EXPECT_EQ(S_OK, Call(control, 4, {Reference(VT_I8, &wide.variable)}).result);
#endif
    EXPECT_EQ(-1, narrow.variable);
    EXPECT_TRUE(narrow.GuardIntact());
    EXPECT_EQ(ProbeControl::kWrittenAddress, wide.variable);
    EXPECT_TRUE(wide.GuardIntact());
}

TEST(DispatchConversionTest, ABoolOutputWritesOnlyTheHostsSixteenBits) {
    // The value before differs from the value after wherever a write is expected. In the last row
    // 5 is neither VARIANT_TRUE nor VARIANT_FALSE, so copying back a normalised flag would be
    // noticed.
    struct Case {
        const char* what;
        BOOL written;
        VARIANT_BOOL before;
        VARIANT_BOOL after;
    } cases[] = {
        {"TRUE", TRUE, VARIANT_FALSE, VARIANT_TRUE},
        {"FALSE", FALSE, VARIANT_TRUE, VARIANT_FALSE},
        {"any non-zero", 2, VARIANT_FALSE, VARIANT_TRUE},
        {"nothing written", ProbeControl::kNoWrite, 5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Guarded<VARIANT_BOOL> flag(c.before);
        ProbeControl control;
        control.flagToWrite = c.written;
        const HRESULT byReference = Call(control, 5, {Reference(VT_BOOL, &flag.variable)}).result;
        EXPECT_TRUE(byReference == S_OK && flag.variable == c.after && flag.GuardIntact());

        // A VBScript variable: the variant's own boolean, and nothing past the variant.
        Guarded<VARIANT> variable(Make(VT_BOOL, static_cast<WORD>(c.before)));
        const HRESULT asVariable =
            Call(control, 5, {Reference(VT_VARIANT, &variable.variable)}).result;
        // The type must still be VT_BOOL, so the result has to go into the existing boolean
        // without turning the variable into another type.
        EXPECT_TRUE(asVariable == S_OK && variable.variable.vt == VT_BOOL &&
                    variable.variable.boolVal == c.after && variable.GuardIntact());
    }
}

// Unlike the address parameter above, which accepts 0x1230 as a number, a boolean output takes a
// number only when it is zero.
TEST(DispatchConversionTest, ABoolOutputGivenAsANumberIsOnlyEverNull) {
    struct Case {
        const char* what;
        VARIANT arg;
        HRESULT result;
    } cases[] = {
        {"VBScript's 0 (VT_I2)", Make(VT_I2, 0), S_OK},
        {"VT_EMPTY", Make(VT_EMPTY, 0), S_OK},
        {"an address as a number", Make(VT_I8, 0x1230), DISP_E_TYPEMISMATCH},
        {"text", Make(VT_BSTR, 0), DISP_E_TYPEMISMATCH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProbeControl control;
        // Makes the member write whenever it gets a pointer, so a zero passed on as anything but
        // null would lead to a store through it.
        control.flagToWrite = TRUE;
        // The probe writes only through a pointer it was given: a null one writes nothing.
        EXPECT_EQ(c.result, Call(control, 5, {c.arg}).result);
    }
}

TEST(DispatchConversionTest, TheControlsOwnOutputsStayInsideTheHostsVariables) {
    CTesseloCtrl control;
    // Starts as VARIANT_TRUE so that the VARIANT_FALSE expected from a control that never
    // connected is a visible write.
    Guarded<VARIANT_BOOL> connected(VARIANT_TRUE);
    EXPECT_EQ(S_OK, Call(control, 12, {Reference(VT_BOOL, &connected.variable)}).result);
    EXPECT_EQ(VARIANT_FALSE, connected.variable);
    EXPECT_TRUE(connected.GuardIntact());
#if !defined(_WIN32)
    // GetFeatureList(pNumOfFeatures, pTypeList): the list's address needs 8 bytes here.
    Guarded<LONG> count(-1);
    Guarded<LONG> list(-1);
    // The list is declared last and so is position 0, the one reported. The count is a valid
    // output on its own, yet it must stay -1, because one bad argument has to stop the call before
    // the member writes anything.
    const Invoked refused =
        Call(control, 16, {Reference(VT_I4, &count.variable), Reference(VT_I4, &list.variable)});
    EXPECT_EQ(DISP_E_TYPEMISMATCH, refused.result);
    EXPECT_EQ(0u, refused.argumentError);
    EXPECT_EQ(-1, count.variable);
    EXPECT_EQ(-1, list.variable);
    EXPECT_TRUE(count.GuardIntact() && list.GuardIntact());
#endif
}

}  // namespace
