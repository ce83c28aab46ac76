/*
 * Wraps the registry calls so that callers deal in std::string and bool. Each function opens its
 * own key under HKEY_CLASSES_ROOT and closes it before returning, so no handle outlives a call.
 * Writing and reading agree on one form, REG_SZ with its terminating zero included in the stored
 * size.
 */
#include "platform/RegistryText.h"

#include <vector>

namespace tesselo::platform {

std::string GuidText(const GUID& guid) {
    // The text takes 38 characters and a terminator, which the returned string leaves out.
    OLECHAR wide[39];
    StringFromGUID2(guid, wide, 39);
    return std::string(wide, wide + 38);
}

bool SetClassesText(const std::string& keyPath, const char* valueName, const std::string& text) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    // The size counts the terminator: "0" is stored as 2 bytes. GetClassesText refuses a value
    // without it.
    const LONG status =
        RegSetValueExA(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

bool GetClassesText(const std::string& keyPath, const char* valueName, std::string* text) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    DWORD type = REG_NONE;
    DWORD size = 0;
    // The first query only asks for type and size. A value that grows before the second query
    // makes that one fail, and so the whole read.
    LONG status = RegQueryValueExA(key, valueName, nullptr, &type, nullptr, &size);
    std::vector<BYTE> data(size);
    if (status == ERROR_SUCCESS && type == REG_SZ && size > 0) {
        status = RegQueryValueExA(key, valueName, nullptr, &type, data.data(), &size);
    }
    RegCloseKey(key);
    // The size is tested before the last byte is looked at, since an empty value leaves no byte to
    // index.
    if (status != ERROR_SUCCESS || type != REG_SZ || size == 0 || data[size - 1] != 0) {
        return false;
    }
    text->assign(data.begin(), data.begin() + size - 1);
    return true;
}

bool RemoveClassesKey(const std::string& keyPath) {
    // RegDeleteKeyA does not delete a key that has subkeys; it reports ERROR_ACCESS_DENIED, which
    // is accepted here so that such a key stays without failing the caller.
    const LONG status = RegDeleteKeyA(HKEY_CLASSES_ROOT, keyPath.c_str());
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ||
           status == ERROR_ACCESS_DENIED;
}

bool RemoveClassesValue(const std::string& keyPath, const char* valueName) {
    HKEY key = nullptr;
    LONG status = RegOpenKeyExA(HKEY_CLASSES_ROOT, keyPath.c_str(), 0, KEY_WRITE, &key);
    if (status == ERROR_FILE_NOT_FOUND) {
        return true;
    }
    if (status != ERROR_SUCCESS) {
        return false;
    }
    status = RegDeleteValueA(key, valueName);
    RegCloseKey(key);
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

}  // namespace tesselo::platform
