// Type library registration from the component's own description of its library: the keys
// that RegisterTypeLib writes on Windows, so that hosts reading the registry find the same.
#include <cstdio>
#include <string>

#include "platform/RegistryText.h"
#include "platform/platform.h"

namespace tesselo::platform {
namespace {

// The automation marshaller, which carries every dispatch interface.
constexpr GUID kDispatchProxyStub = {0x00020420, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Both numbers are hexadecimal without padding, the form type library version keys take: version
// 1.10 gives "1.a". The longest result, "ffff.ffff", is 9 characters and fits the buffer.
std::string VersionText(WORD major, WORD minor) {
    char text[16];
    std::snprintf(text, sizeof text, "%x.%x", major, minor);
    return text;
}

// Hexadecimal without prefix or leading zeros: locale 1033 gives "409".
std::string LocaleText(LCID lcid) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", lcid);
    return text;
}

// The path is relative to HKEY_CLASSES_ROOT, and the description must carry a library id because
// the pointer is dereferenced unchecked.
std::string LibraryKey(const TypeLibDescription& typeLib) {
    return "TypeLib\\" + GuidText(*typeLib.libid);
}

std::string InterfaceKey(const TypeLibInterface& entry) {
    return "Interface\\" + GuidText(*entry.iid);
}

}  // namespace

// Writes the library's version key and its subkeys, then a group of keys for each interface. Each
// write runs only if those before it succeeded, so S_OK means that all of them were made; after a
// failure the keys already written stay.
HRESULT RegisterTypeLibrary(const TypeLibDescription& typeLib, const std::string& fullPath,
                            const char* helpDir) {
    const std::string version =
        LibraryKey(typeLib) + "\\" + VersionText(typeLib.majorVersion, typeLib.minorVersion);
    // The directory keeps its final slash: "/opt/a/b.so" gives "/opt/a/". With no slash,
    // find_last_of returns npos, adding 1 wraps it to 0, and the directory is empty.
    const std::string directory =
        helpDir != nullptr ? helpDir : fullPath.substr(0, fullPath.find_last_of('/') + 1);
    bool written =
        SetClassesText(version, nullptr,
                       typeLib.helpString != nullptr ? typeLib.helpString : typeLib.name) &&
        SetClassesText(version + "\\" + LocaleText(typeLib.lcid) + "\\win32", nullptr, fullPath) &&
        SetClassesText(version + "\\FLAGS", nullptr, std::to_string(typeLib.flags)) &&
        SetClassesText(version + "\\HELPDIR", nullptr, directory);
    for (const TypeLibInterface& entry : typeLib.interfaces) {
        const std::string key = InterfaceKey(entry);
        // `written` comes first in the chain, so once a write has failed the remaining interfaces
        // write nothing.
        written =
            written && SetClassesText(key, nullptr, entry.name) &&
            SetClassesText(key + "\\ProxyStubClsid", nullptr, GuidText(kDispatchProxyStub)) &&
            SetClassesText(key + "\\ProxyStubClsid32", nullptr, GuidText(kDispatchProxyStub)) &&
            SetClassesText(key + "\\TypeLib", nullptr, GuidText(*typeLib.libid)) &&
            SetClassesText(key + "\\TypeLib", "Version",
                           VersionText(typeLib.majorVersion, typeLib.minorVersion));
    }
    return written ? S_OK : TYPE_E_REGISTRYACCESS;
}

// Undoes what RegisterTypeLibrary wrote, for the version and locale the caller names rather than
// the description's own. The interfaces come from the description.
HRESULT UnregisterTypeLibrary(const TypeLibDescription& typeLib, WORD majorVersion,
                              WORD minorVersion, LCID lcid) {
    const std::string version =
        LibraryKey(typeLib) + "\\" + VersionText(majorVersion, minorVersion);
    HKEY key = nullptr;
    // Opened only to learn whether this version is registered; the removals below work by path, so
    // the handle is closed at once.
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, version.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return TYPE_E_LIBNOTREGISTERED;
    }
    RegCloseKey(key);
    // Locale 0 stands for the one in the description, which is the one registration used.
    const std::string locale = version + "\\" + LocaleText(lcid == 0 ? typeLib.lcid : lcid);
    bool removed = true;
    for (const TypeLibInterface& entry : typeLib.interfaces) {
        const std::string interfaceKey = InterfaceKey(entry);
        // Subkeys go before their parent; the empty suffix at the end names the interface's own
        // key. The first removal that reports failure stops the rest.
        for (const char* sub : {"\\TypeLib", "\\ProxyStubClsid32", "\\ProxyStubClsid", ""}) {
            removed = removed && RemoveClassesKey(interfaceKey + sub);
        }
    }
    // A key that still holds another registration's keys (another version's, say) stays.
    for (const std::string& path : {locale + "\\win32", locale, version + "\\FLAGS",
                                    version + "\\HELPDIR", version, LibraryKey(typeLib)}) {
        // The list runs from the deepest key upwards, so each parent has lost the subkeys written
        // by registration before its own turn comes.
        removed = removed && RemoveClassesKey(path);
    }
    return removed ? S_OK : TYPE_E_REGISTRYACCESS;
}

}  // namespace tesselo::platform
