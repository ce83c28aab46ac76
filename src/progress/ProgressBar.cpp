/*
 * Turns typed calls into late-bound IDispatch calls on a hosted indicator. Each method packs its
 * arguments into VARIANTs in declaration order, and Call puts them in COM's order and invokes the
 * DISPID. Create has to succeed first, because without a control the calls quietly do nothing.
 * Failures of a call are not reported to the caller.
 */
#include "progress/ProgressBar.h"

#include <algorithm>
#include <string>
#include <vector>

const CLSID CLSID_ProgressIndicator = {
    0x412741B7, 0xCBFE, 0x4059, {0xBA, 0x11, 0xF8, 0x39, 0x7C, 0x86, 0x8B, 0x5F}};

namespace {

constexpr UINT kIndicatorChildId = 1;

VARIANT ShortArgument(short value) {
    VARIANT argument;
    VariantInit(&argument);
    argument.vt = VT_I2;
    argument.iVal = value;
    return argument;
}

}  // namespace

BOOL CProgressBar::Create(CWnd* parent) {
    return CreateControl(CLSID_ProgressIndicator, nullptr, WS_CHILD, CRect(0, 0, 0, 0), parent,
                         kIndicatorChildId);
}

void CProgressBar::Call(DISPID dispid, VARIANT* args, UINT count) {
    IDispatch* indicator = GetControlDispatch();
    if (indicator == nullptr) {
        return;
    }
    // DISPPARAMS takes the last argument first, so SetRange(0, 25) travels as {25, 0}. The
    // caller's own array is reversed in place.
    std::reverse(args, args + count);
    DISPPARAMS params{count == 0 ? nullptr : args, nullptr, count, 0};
    VARIANT result;
    VariantInit(&result);
    // What the indicator answers is of no use to the component; a failed call changes nothing.
    indicator->Invoke(dispid, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
    // The answer may own a string or an interface, which would leak without this.
    VariantClear(&result);
}

void CProgressBar::Show() {
    Call(kShow, nullptr, 0);
}

void CProgressBar::Hide() {
    Call(kHide, nullptr, 0);
}

void CProgressBar::SetRange(short lower, short upper) {
    VARIANT args[2] = {ShortArgument(lower), ShortArgument(upper)};
    Call(kSetRange, args, 2);
}

void CProgressBar::SetPos(short position) {
    VARIANT args[1] = {ShortArgument(position)};
    Call(kSetPos, args, 1);
}

void CProgressBar::SetStep(short step) {
    VARIANT args[1] = {ShortArgument(step)};
    Call(kSetStep, args, 1);
}

void CProgressBar::StepIt() {
    Call(kStepIt, nullptr, 0);
}

void CProgressBar::SetText(const char* text) {
    std::string narrow = text != nullptr ? text : "";
    // The texts are 8-bit; each byte becomes one code unit.
    std::vector<OLECHAR> wide;
    // Going through unsigned char keeps byte 0xE9 as 0x00E9; a signed char would extend to 0xFFE9.
    for (unsigned char c : narrow) {
        wide.push_back(static_cast<OLECHAR>(c));
    }
    VARIANT args[1];
    VariantInit(&args[0]);
    args[0].vt = VT_BSTR;
    args[0].bstrVal = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    if (args[0].bstrVal == nullptr) {
        return;
    }
    Call(kSetText, args, 1);
    // The BSTR still belongs to this side after the call, so it is freed here.
    VariantClear(&args[0]);
}

void CProgressBar::SetCancelFlag(BOOL* cancelFlag) {
    VARIANT args[1];
    VariantInit(&args[0]);
    args[0].vt = VT_BYREF | VT_BOOL;
    // Only the address travels, so the flag must stay alive as long as the indicator may write to
    // it.
    args[0].pboolVal = reinterpret_cast<VARIANT_BOOL*>(cancelFlag);
    Call(kSetCancelFlag, args, 1);
}
