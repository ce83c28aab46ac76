/*
 * Registers a module file's type library after checking that it is the one the caller describes,
 * and removes such a registration by identifier, version and locale.
 */
#include <vector>

#include "platform/platform.h"

namespace tesselo::platform {
namespace {

// The first call returns the length with the terminator: 3 for "ab". If it returns 0, the one zero
// element yields an empty string.
std::wstring Wide(const std::string& narrow) {
    const int length = MultiByteToWideChar(CP_ACP, 0, narrow.c_str(), -1, nullptr, 0);
    std::vector<wchar_t> wide(length > 0 ? length : 1, L'\0');
    MultiByteToWideChar(CP_ACP, 0, narrow.c_str(), -1, wide.data(), length);
    return wide.data();
}

}  // namespace

HRESULT RegisterTypeLibrary(const TypeLibDescription& typeLib, const std::string& fullPath,
                            const char* helpDir) {
    const std::wstring path = Wide(fullPath);
    ITypeLib* loaded = nullptr;
    // REGKIND_NONE loads without registering, so nothing is written before the identity check
    // below has passed.
    HRESULT result = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &loaded);
    if (FAILED(result)) {
        return result;
    }
    TLIBATTR* attributes = nullptr;
    result = loaded->GetLibAttr(&attributes);
    if (SUCCEEDED(result)) {
        const bool same = IsEqualGUID(attributes->guid, *typeLib.libid) &&
                          attributes->wMajorVerNum == typeLib.majorVersion &&
                          attributes->wMinorVerNum == typeLib.minorVersion;
        loaded->ReleaseTLibAttr(attributes);
        if (!same) {
            result = E_FAIL;
        }
    }
    if (SUCCEEDED(result)) {
        // Kept in a variable of its own because the pointer passed on must stay valid during the
        // call; a null directory is passed on as null.
        std::wstring help = helpDir != nullptr ? Wide(helpDir) : std::wstring();
        result = RegisterTypeLib(loaded, const_cast<LPOLESTR>(path.c_str()),
                                 helpDir != nullptr ? const_cast<LPOLESTR>(help.c_str()) : nullptr);
    }
    loaded->Release();
    return result;
}

// The version comes from the caller and not from the description, so a version other than the
// described one can be removed.
HRESULT UnregisterTypeLibrary(const TypeLibDescription& typeLib, WORD majorVersion,
                              WORD minorVersion, LCID lcid) {
    // RegisterTypeLib recorded the library under its own locale, which 0 stands for.
    return UnRegisterTypeLib(*typeLib.libid, majorVersion, minorVersion,
                             lcid == 0 ? typeLib.lcid : lcid, SYS_WIN32);
}

}  // namespace tesselo::platform
