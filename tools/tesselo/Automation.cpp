/*
 * Wraps the control for the command line: it is created through the module's class factory, and
 * calls then pass through one Invoke that reverses the arguments and reports to the trace. The
 * helpers reduce the result VARIANT to a status, a number or a text. Create must have succeeded
 * first, since Invoke uses the pointer untested.
 */
#include "Automation.h"

#include <algorithm>

#include "EntryPoints.h"
#include "control/Identifiers.h"

namespace tesselo::cli {

Control::~Control() {
    if (dispatch_ != nullptr) {
        dispatch_->Release();
    }
}

bool Control::Create(std::string* error) {
    IClassFactory* factory = nullptr;
    HRESULT result =
        DllGetClassObject(CLSID_Tesselo, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (result != S_OK || factory == nullptr) {
        *error = "the module gives no class object for the control";
        return false;
    }
    result = factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&dispatch_));
    factory->Release();
    if (result != S_OK || dispatch_ == nullptr) {
        // Keeps the destructor from releasing a pointer the factory did not vouch for.
        dispatch_ = nullptr;
        *error = "the class factory could not create the control";
        return false;
    }
    return true;
}

HRESULT Control::Invoke(DISPID dispid, WORD flags, std::vector<VARIANT> args, VARIANT* result) {
    // Copied before the reversal, and only when a trace will read it.
    std::vector<VARIANT> declared = trace_ ? args : std::vector<VARIANT>();
    std::reverse(args.begin(), args.end());
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
    // COM requires the new value of a property put to be named DISPID_PROPERTYPUT.
    if (flags == DISPATCH_PROPERTYPUT) {
        params.rgdispidNamedArgs = &named;
        params.cNamedArgs = 1;
    }
    VariantInit(result);
    UINT argumentError = 0;
    HRESULT invoked =
        dispatch_->Invoke(dispid, IID_NULL, 0x409, flags, &params, result, nullptr, &argumentError);
    if (trace_) {
        trace_(dispid, declared, invoked, *result);
    }
    return invoked;
}

LONG Control::CallStatus(DISPID dispid, std::vector<VARIANT> args) {
    VARIANT result;
    HRESULT invoked = Invoke(dispid, DISPATCH_METHOD, std::move(args), &result);
    if (invoked != S_OK) {
        return invoked;
    }
    return result.vt == VT_ERROR ? result.scode : result.lVal;
}

LONG Control::CallLong(DISPID dispid) {
    VARIANT result;
    Invoke(dispid, DISPATCH_METHOD, {}, &result);
    // A failed call leaves the result empty and so gives 0, the same as a real zero.
    return result.vt == VT_I4 ? result.lVal : 0;
}

std::string Control::CallText(DISPID dispid) {
    VARIANT result;
    std::string text;
    if (Invoke(dispid, DISPATCH_METHOD, {}, &result) == S_OK && result.vt == VT_BSTR) {
        for (UINT i = 0; i < SysStringLen(result.bstrVal); ++i) {
            text.push_back(static_cast<char>(result.bstrVal[i]));
        }
    }
    // Frees the BSTR, so the text is copied out first.
    VariantClear(&result);
    return text;
}

}  // namespace tesselo::cli
