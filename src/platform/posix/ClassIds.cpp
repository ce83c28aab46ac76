// GUIDs in their registry form, and the ProgID lookup that reads what registration wrote.
#include <cstdio>
#include <string>

#include "platform/RegistryText.h"
#include "platform/platform.h"

namespace {

// The digit's value from 0 to 15 in either case, or -1 for any other character, the terminating
// zero included.
int HexDigit(OLECHAR c) {
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (c >= u'a' && c <= u'f') {
        return c - u'a' + 10;
    }
    if (c >= u'A' && c <= u'F') {
        return c - u'A' + 10;
    }
    return -1;
}

// The registry form's hexadecimal digits in order, and where its dashes stand.
constexpr int kGuidTextLength = 38;
// Positions count the opening brace as 0: eight digits fill 1 to 8, so the first dash is at 9, and
// the last twelve digits fill 25 to 36 before the closing brace at 37.
constexpr bool IsDashPosition(int i) {
    return i == 9 || i == 14 || i == 19 || i == 24;
}

}  // namespace

// Returns the characters written with the terminator, 39, or 0 with nothing written when the
// buffer is smaller than that.
int StringFromGUID2(const GUID& guid, LPOLESTR text, int capacity) {
    if (text == nullptr || capacity < kGuidTextLength + 1) {
        return 0;
    }
    char narrow[kGuidTextLength + 1];
    std::snprintf(narrow, sizeof narrow, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  guid.Data1, guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2],
                  guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    for (int i = 0; i <= kGuidTextLength; ++i) {
        text[i] = static_cast<OLECHAR>(narrow[i]);
    }
    return kGuidTextLength + 1;
}

// The text must be exactly the braced form, and *clsid is written only once all of it has been
// accepted.
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
    if (text == nullptr || clsid == nullptr) {
        return E_INVALIDARG;
    }
    BYTE bytes[16] = {};
    int nibbles = 0;
    for (int i = 0; i < kGuidTextLength; ++i) {
        const OLECHAR c = text[i];
        const bool brace = (i == 0 && c == u'{') || (i == kGuidTextLength - 1 && c == u'}');
        if (brace || (IsDashPosition(i) && c == u'-')) {
            continue;
        }
        const int digit = HexDigit(c);
        // A hexadecimal digit where a brace or dash belongs is refused too. That leaves 38 - 2 - 4
        // = 32 digits at most, just what the 16 bytes hold. A text that ends early stops here at
        // its zero, so nothing past it is read.
        if (digit < 0 || i == 0 || i == kGuidTextLength - 1 || IsDashPosition(i)) {
            return CO_E_CLASSSTRING;
        }
        // The high digit comes first: 'C' then '0' makes 0x0C, then 0xC0.
        bytes[nibbles / 2] = static_cast<BYTE>((bytes[nibbles / 2] << 4) | digit);
        ++nibbles;
    }
    if (text[kGuidTextLength] != 0) {
        return CO_E_CLASSSTRING;
    }
    // The text gives each number's highest byte first, so the fields are put together by shifts
    // and do not depend on the machine's byte order: 00 02 E0 05 becomes 0x0002E005.
    clsid->Data1 = (static_cast<std::uint32_t>(bytes[0]) << 24) | (bytes[1] << 16) |
                   (bytes[2] << 8) | bytes[3];
    clsid->Data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
    clsid->Data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i) {
        clsid->Data4[i] = bytes[8 + i];
    }
    return S_OK;
}

// Reads the default value of the ProgID's CLSID key, which AfxOleRegisterControlClass writes, and
// parses it.
HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) {
    if (progId == nullptr || clsid == nullptr) {
        return E_INVALIDARG;
    }
    std::string narrow;
    for (; *progId != 0; ++progId) {
        // A backslash would lead the lookup into a deeper key, and a character above 0x7F would
        // not survive the narrowing.
        if (*progId > 0x7F || *progId == u'\\') {
            return CO_E_CLASSSTRING;
        }
        narrow.push_back(static_cast<char>(*progId));
    }
    std::string text;
    if (narrow.empty() || !tesselo::platform::GetClassesText(narrow + "\\CLSID", nullptr, &text) ||
        text.size() != kGuidTextLength) {
        return CO_E_CLASSSTRING;
    }
    std::u16string wide(text.begin(), text.end());
    return CLSIDFromString(wide.c_str(), clsid);
}
