// Calling a control the way a host does: IDispatch::Invoke by DISPID, arguments as VARIANTs
// in declaration order (reversed into DISPPARAMS here, as COM passes them).
#pragma once

#include <vector>

#include "platform/platform.h"

namespace tesselo::testing {

VARIANT LongArg(LONG value);
VARIANT AddressArg(const void* address);  // a long* as the address's value
VARIANT BoolArg(bool value);
VARIANT BoolRefArg(VARIANT_BOOL* reference);  // a BOOL* as the type library declares it

HRESULT InvokeMethod(IDispatch* object, DISPID dispid, std::vector<VARIANT> args, VARIANT* result);
HRESULT GetProperty(IDispatch* object, DISPID dispid, VARIANT* result);
HRESULT PutProperty(IDispatch* object, DISPID dispid, VARIANT value);

}  // namespace tesselo::testing
