// Registry entries as the registration helpers write them: text values under
// HKEY_CLASSES_ROOT, keys named by their path, GUIDs in their registry form.
#pragma once

#include <string>

#include "platform/platform.h"

namespace tesselo::platform {

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
std::string GuidText(const GUID& guid);

// Creates the key under HKEY_CLASSES_ROOT if need be and sets its text value (`valueName`
// null: the default value). false when the registry refuses.
bool SetClassesText(const std::string& keyPath, const char* valueName, const std::string& text);

// The text value, or false when the key or the value is missing or not text.
bool GetClassesText(const std::string& keyPath, const char* valueName, std::string* text);

// Removes a key that registration wrote; a key that is already gone counts as removed, and
// a key that still holds subkeys (written by someone else) stays.
bool RemoveClassesKey(const std::string& keyPath);

// Removes one value; a missing key or value counts as removed.
bool RemoveClassesValue(const std::string& keyPath, const char* valueName);

}  // namespace tesselo::platform
