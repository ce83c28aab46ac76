// The control as a host holds it: an IDispatch obtained from the module's class factory, called
// by DISPID with arguments as VARIANTs.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "automation/Arguments.h"
#include "platform/platform.h"

namespace tesselo::cli {

using host::AddressArg;
using host::BoolArg;
using host::BoolRefArg;
using host::LongArg;
// A long* parameter given as a number rather than an address.
inline VARIANT NumberAsAddressArg(LONG_PTR value) {
    return host::AddressValueArg(value);
}

class Control {
  public:
    Control() = default;
    ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    // Creates the control through DllGetClassObject and IClassFactory::CreateInstance. False,
    // with `error` telling why, when the module gives none.
    bool Create(std::string* error);

    // Arguments in declaration order; COM receives them reversed.
    HRESULT Invoke(DISPID dispid, WORD flags, std::vector<VARIANT> args, VARIANT* result);
    // A method whose result is an SCODE: the status, or the HRESULT of a failed Invoke.
    LONG CallStatus(DISPID dispid, std::vector<VARIANT> args);
    LONG CallLong(DISPID dispid);
    std::string CallText(DISPID dispid);

    IDispatch* Dispatch() const { return dispatch_; }

    // Hears of every call once it returned: the member, its arguments in declaration order,
    // the HRESULT of Invoke and the result. An empty function stops it.
    using CallTrace = std::function<void(DISPID dispid, const std::vector<VARIANT>& args,
                                         HRESULT invoked, const VARIANT& result)>;
    void SetTrace(CallTrace trace) { trace_ = std::move(trace); }

  private:
    IDispatch* dispatch_ = nullptr;
    CallTrace trace_;
};

}  // namespace tesselo::cli
