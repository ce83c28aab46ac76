/*
 * Turns a class or type library description into text entries in the registry, and takes them out
 * again. Each write or removal goes through the RegistryText helpers, joined by && so that the
 * first failure ends the work and becomes FALSE. Nothing is rolled back: entries written before a
 * failure stay, and AfxOleUnregisterClass can clear them because it accepts entries that are
 * absent. An entry added to registration also needs its place in kClassEntries, or unregistering
 * leaves it behind.
 */
#include "platform/OleRegistration.h"

#include <climits>
#include <string>

#include "platform/RegistryText.h"

using namespace tesselo::platform;

namespace {

// The entries under CLSID\{clsid} that registering a class writes, deepest first so that
// removing them in this order empties each key before its parent.
constexpr const char* kClassEntries[] = {"\\InprocServer32",  "\\ProgID",        "\\Control",
                                         "\\ToolboxBitmap32", "\\MiscStatus\\1", "\\MiscStatus",
                                         "\\TypeLib",         "\\Version"};

std::string ClassKey(REFCLSID clsid) {
    return "CLSID\\" + GuidText(clsid);
}

// On failure the length is 0, so the path ends up empty and the result is false.
bool ModuleFile(HINSTANCE instance, std::string* path) {
    char file[PATH_MAX];
    const DWORD length = GetModuleFileNameA(instance, file, sizeof file);
    path->assign(file, length);
    return length != 0;
}

// The class key, its name and its in-process server: what every registered class has.
bool RegisterServerClass(HINSTANCE instance, REFCLSID clsid, LPCSTR typeName, int regFlags,
                         std::string* modulePath) {
    const std::string key = ClassKey(clsid);
    // ModuleFile must come first: it fills the path that InprocServer32 stores here and that the
    // control's ToolboxBitmap32 reuses afterwards.
    return ModuleFile(instance, modulePath) && SetClassesText(key, nullptr, typeName) &&
           SetClassesText(key + "\\InprocServer32", nullptr, *modulePath) &&
           ((regFlags & afxRegApartmentThreading) == 0 ||
            SetClassesText(key + "\\InprocServer32", "ThreadingModel", "Apartment"));
}

}  // namespace

BOOL AfxOleRegisterControlClass(HINSTANCE instance, REFCLSID clsid, LPCSTR progId, LPCSTR typeName,
                                UINT idBitmap, int regFlags, DWORD miscStatus, REFGUID tlid,
                                WORD majorVersion, WORD minorVersion) {
    const std::string key = ClassKey(clsid);
    // Both numbers are written in decimal, so 1 and 0 give "1.0".
    const std::string version = std::to_string(majorVersion) + "." + std::to_string(minorVersion);
    std::string modulePath;
    // A null progId skips all three ProgID entries, and the class then has no name to be looked up
    // by.
    const bool registered =
        RegisterServerClass(instance, clsid, typeName, regFlags, &modulePath) &&
        (progId == nullptr ||
         (SetClassesText(key + "\\ProgID", nullptr, progId) &&
          SetClassesText(progId, nullptr, typeName) &&
          SetClassesText(std::string(progId) + "\\CLSID", nullptr, GuidText(clsid)))) &&
        SetClassesText(key + "\\Control", nullptr, "") &&
        SetClassesText(key + "\\ToolboxBitmap32", nullptr,
                       modulePath + ", " + std::to_string(idBitmap)) &&
        SetClassesText(key + "\\MiscStatus", nullptr, "0") &&
        SetClassesText(key + "\\MiscStatus\\1", nullptr, std::to_string(miscStatus)) &&
        SetClassesText(key + "\\TypeLib", nullptr, GuidText(tlid)) &&
        SetClassesText(key + "\\Version", nullptr, version);
    return registered ? TRUE : FALSE;
}

// The flags are 0, so no ThreadingModel value is written.
BOOL AfxOleRegisterPropertyPageClass(HINSTANCE instance, REFCLSID clsid, LPCSTR typeName) {
    std::string modulePath;
    return RegisterServerClass(instance, clsid, typeName, 0, &modulePath) ? TRUE : FALSE;
}

BOOL AfxOleUnregisterClass(REFCLSID clsid, LPCSTR progId) {
    const std::string key = ClassKey(clsid);
    // The CLSID subkey goes before the ProgID's own key, since a key with subkeys is not deleted.
    bool removed = progId == nullptr ||
                   (RemoveClassesKey(std::string(progId) + "\\CLSID") && RemoveClassesKey(progId));
    // Entries that a property page never had are simply missing, which counts as removed, so one
    // list serves both kinds of class.
    for (const char* entry : kClassEntries) {
        removed = removed && RemoveClassesKey(key + entry);
    }
    // The name is removed separately because the class key may survive this call when it still
    // holds others' subkeys; it would otherwise keep the type name.
    removed = removed && RemoveClassesValue(key, nullptr) && RemoveClassesKey(key);
    return removed ? TRUE : FALSE;
}

BOOL AfxOleRegisterTypeLib(HINSTANCE instance, const TypeLibDescription& typeLib, LPCSTR fileName,
                           LPCSTR helpDir) {
    std::string path;
    // A given file name is recorded as it stands, and the module is not asked for its path.
    if (fileName != nullptr) {
        path = fileName;
    } else if (!ModuleFile(instance, &path)) {
        return FALSE;
    }
    return SUCCEEDED(RegisterTypeLibrary(typeLib, path, helpDir)) ? TRUE : FALSE;
}

BOOL AfxOleUnregisterTypeLib(const TypeLibDescription& typeLib, WORD majorVersion,
                             WORD minorVersion, LCID lcid) {
    return SUCCEEDED(UnregisterTypeLibrary(typeLib, majorVersion, minorVersion, lcid)) ? TRUE
                                                                                       : FALSE;
}
