// win32host: drives the registered control through IDispatch by member name and prints one
// line per call, "<member> <result>", so that a script can compare runs.
//
//   win32host identity          the identity members and the OwnerID property
//   win32host connect           Connect(TRUE), then IsConnected and Connect(FALSE)
//   win32host session           the camera session of tools/session (CameraSession.h)
//
// The exit status is 0 when every call reached the control, 1 otherwise.
#include <windows.h>
// After windows.h.
#include <ole2.h>

#include <cstdio>
#include <string>
#include <vector>

#include "CameraSession.h"
#include "automation/Arguments.h"

namespace {

constexpr wchar_t kProgId[] = L"QRV.Device.Lumeno.USBCtrl.1";

using tesselo::host::BoolArg;
using tesselo::host::BoolRefArg;
using tesselo::host::LongArg;

class Host {
  public:
    explicit Host(IDispatch* control) : control_(control) {}

    // Calls `name` with `args` in declaration order; prints and returns the result as a
    // number (SCODE and long results) or the text (BSTR).
    bool Call(const wchar_t* name, std::vector<VARIANT> args, WORD flags = DISPATCH_METHOD,
              LONG* number = nullptr) {
        DISPID dispid = DISPID_UNKNOWN;
        LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
        HRESULT result = control_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &dispid);
        if (FAILED(result)) {
            std::printf("%ls GetIDsOfNames failed 0x%08lX\n", name, result);
            return false;
        }
        std::vector<VARIANT> reversed(args.rbegin(), args.rend());
        DISPID put = DISPID_PROPERTYPUT;
        DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(),
                          flags == DISPATCH_PROPERTYPUT ? &put : nullptr,
                          static_cast<UINT>(reversed.size()),
                          flags == DISPATCH_PROPERTYPUT ? 1u : 0u};
        VARIANT value;
        VariantInit(&value);
        result = control_->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, &value,
                                  nullptr, nullptr);
        if (FAILED(result)) {
            std::printf("%ls Invoke failed 0x%08lX\n", name, result);
            return false;
        }
        switch (value.vt) {
            case VT_ERROR:
                std::printf("%ls %ld (SCODE)\n", name, value.scode);
                if (number != nullptr) {
                    *number = value.scode;
                }
                break;
            case VT_I4:
                std::printf("%ls %ld\n", name, value.lVal);
                if (number != nullptr) {
                    *number = value.lVal;
                }
                break;
            case VT_BSTR:
                std::printf("%ls \"%ls\"\n", name, value.bstrVal);
                break;
            case VT_EMPTY:
                std::printf("%ls\n", name);
                break;
            default:
                std::printf("%ls vt %u\n", name, value.vt);
                break;
        }
        VariantClear(&value);
        return true;
    }

  private:
    IDispatch* control_;
};

bool Identity(Host& host) {
    bool ok = host.Call(L"GetVersion", {}) && host.Call(L"GetManufacturer", {}) &&
              host.Call(L"GetComponentSubType", {}) && host.Call(L"GetFlags", {}) &&
              host.Call(L"GetCaption", {});
    ok = ok && host.Call(L"OwnerID", {}, DISPATCH_PROPERTYGET) &&
         host.Call(L"OwnerID", {LongArg(4242)}, DISPATCH_PROPERTYPUT) &&
         host.Call(L"OwnerID", {}, DISPATCH_PROPERTYGET);
    return ok;
}

bool Connect(Host& host) {
    VARIANT_BOOL connected = 7;
    bool ok = host.Call(L"Connect", {BoolArg(true)}) &&
              host.Call(L"IsConnected", {BoolRefArg(&connected)});
    std::printf("connected %d\n", connected != VARIANT_FALSE ? 1 : 0);
    return ok && host.Call(L"Connect", {BoolArg(false)});
}

}  // namespace

// The wide-character entry point that -municode calls; no header declares it.
int wmain(int argc, wchar_t** argv);

int wmain(int argc, wchar_t** argv) {
    const std::wstring scenario = argc > 1 ? argv[1] : L"identity";
    if (FAILED(CoInitialize(nullptr))) {
        return 1;
    }
    int status = 1;
    CLSID clsid;
    IDispatch* control = nullptr;
    HRESULT result = CLSIDFromProgID(kProgId, &clsid);
    if (SUCCEEDED(result)) {
        result = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                  reinterpret_cast<void**>(&control));
    }
    if (FAILED(result)) {
        std::printf("cannot create %ls: 0x%08lX\n", kProgId, result);
    } else {
        Host host(control);
        bool ok = false;
        if (scenario == L"identity") {
            ok = Identity(host);
        } else if (scenario == L"connect") {
            ok = Connect(host);
        } else if (scenario == L"session") {
            ok = tesselo::session::RunCameraSession(control);
        } else {
            std::printf("unknown scenario %ls\n", scenario.c_str());
        }
        control->Release();
        status = ok ? 0 : 1;
    }
    CoUninitialize();
    return status;
}
