// winecontainer: the control in containers under Wine. Wine's own ActiveX container (atl.dll)
// creates, sites, in-place activates and draws it in a real window; what that container
// leaves out (quick activation, persistence, connection points, windowed activation, the
// property frame) is driven by direct calls and a small site of our own.
//
//   winecontainer <scenario> [screenshot.png]
//       atl | draw | interfaces | persist | site | connections | propframe | indicator
//
// Prints one line per check; the exit status is the number of failed checks.
#include <cwchar>
#include <string>

#include "Checks.h"

namespace container {

const wchar_t kProgId[] = L"QRV.Device.Lumeno.USBCtrl.1";
const wchar_t kPropPageClassId[] = L"{27E11A88-38D8-4DB8-97D6-30EE960A619D}";
const wchar_t kEventsIid[] = L"{C504B7FF-ED5F-4F2D-8614-9939CD445631}";
const wchar_t kDispatchIid[] = L"{545A2612-3791-495A-A54E-7FCEAF7C36F6}";

GUID Guid(const wchar_t* text) {
    GUID guid = GUID_NULL;
    CLSIDFromString(const_cast<LPOLESTR>(text), &guid);
    return guid;
}

CLSID ControlClassId() {
    CLSID clsid = GUID_NULL;
    CLSIDFromProgID(kProgId, &clsid);
    return clsid;
}

MemoryStorage::MemoryStorage() {
    CreateILockBytesOnHGlobal(nullptr, TRUE, &bytes);
    StgCreateDocfileOnILockBytes(bytes, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                 &storage);
}

MemoryStorage::~MemoryStorage() {
    if (storage != nullptr) {
        storage->Release();
    }
    if (bytes != nullptr) {
        bytes->Release();
    }
}

IUnknown* CreateControl() {
    IUnknown* control = nullptr;
    const CLSID clsid = ControlClassId();
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                reinterpret_cast<void**>(&control)))) {
        return nullptr;
    }
    return control;
}

HRESULT CallByName(IUnknown* control, const wchar_t* name, WORD flags, VARIANT* args, UINT count,
                   LONG* number) {
    IDispatch* dispatch = nullptr;
    HRESULT result = control->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
    if (FAILED(result)) {
        return result;
    }
    DISPID dispid = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    result = dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &dispid);
    if (SUCCEEDED(result)) {
        VARIANT ordered[8];
        for (UINT i = 0; i < count && i < 8; ++i) {
            ordered[i] = args[count - 1 - i];
        }
        DISPID put = DISPID_PROPERTYPUT;
        const bool isPut = flags == DISPATCH_PROPERTYPUT;
        DISPPARAMS params{count > 0 ? ordered : nullptr, isPut ? &put : nullptr, count,
                          isPut ? 1u : 0u};
        VARIANT value;
        VariantInit(&value);
        result = dispatch->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, &value,
                                  nullptr, nullptr);
        if (number != nullptr) {
            *number = value.vt == VT_ERROR ? value.scode : value.lVal;
        }
        VariantClear(&value);
    }
    dispatch->Release();
    return result;
}

}  // namespace container

namespace {

struct Scenario {
    const wchar_t* name;
    void (*run)(const wchar_t* screenshot);
};

const Scenario kScenarios[] = {
    {L"atl", &container::RunAtlContainer},
    {L"draw", [](const wchar_t*) { container::RunDrawing(); }},
    {L"interfaces", [](const wchar_t*) { container::RunInterfaces(); }},
    {L"persist", [](const wchar_t*) { container::RunPersistence(); }},
    {L"site", [](const wchar_t*) { container::RunOwnSite(); }},
    {L"connections", [](const wchar_t*) { container::RunConnectionPoints(); }},
    {L"propframe", [](const wchar_t*) { container::RunPropertyFrame(); }},
    {L"indicator", [](const wchar_t*) { container::RunSitedIndicator(); }},
};

}  // namespace

// The wide-character entry point that -municode calls; no header declares it.
int wmain(int argc, wchar_t** argv);

int wmain(int argc, wchar_t** argv) {
    using namespace container;
    const std::wstring scenario = argc > 1 ? argv[1] : L"";
    if (FAILED(OleInitialize(nullptr))) {
        return 100;
    }
    bool known = false;
    for (const Scenario& each : kScenarios) {
        if (scenario == each.name) {
            known = true;
            each.run(argc > 2 ? argv[2] : L"container.png");
        }
    }
    Check(known, "known scenario");
    OleUninitialize();
    return Failures();
}
