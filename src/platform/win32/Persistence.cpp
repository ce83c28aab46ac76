// Persistence through the control's DoPropExchange, into a stream, a storage or a property
// bag. What is saved is what the exchange names (the control's version) and the extent the
// container gave it; the control keeps no modified flag, so it is never dirty.
//
// The stream form: a 32-bit count, then for each property a 16-bit name length, the name's
// ASCII bytes and its 32-bit value, every number little-endian.
#include <map>
#include <string>

#include "platform/OleControl.h"
#include "platform/win32/ControlInterfaces.h"

namespace tesselo::platform {
namespace {

constexpr char kExtentX[] = "_ExtentX";
constexpr char kExtentY[] = "_ExtentY";
// Every name an exchange of this control reads back from a bag.
const char* const kBagNames[] = {"_Version", kExtentX, kExtentY};
// Bounds of what a stream may claim, far above what a save writes.
constexpr DWORD kMaxProperties = 64;
constexpr WORD kMaxNameLength = 64;
constexpr wchar_t kContentsStream[] = L"Contents";

// Writes the lowest byte first and drops whatever lies above `size` bytes: 0x012A with size 2
// becomes 2A 01.
void AppendLittleEndian(std::vector<BYTE>* bytes, DWORD value, int size) {
    for (int i = 0; i < size; ++i) {
        bytes->push_back(static_cast<BYTE>(value >> (8 * i)));
    }
}

// A stream may report success yet deliver fewer bytes at its end, so the count is compared as well
// as the result.
bool ReadExactly(IStream* stream, void* into, ULONG size) {
    ULONG read = 0;
    return SUCCEEDED(stream->Read(into, size, &read)) && read == size;
}

// Goes from the last byte to the first, shifting up each time, which undoes AppendLittleEndian: 2A
// 01 gives 0x01, then 0x012A, which is 298.
DWORD LittleEndian(const BYTE* bytes, int size) {
    DWORD value = 0;
    for (int i = size - 1; i >= 0; --i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

// One property from the stream; false when the stream ends early or claims too much.
bool ReadProperty(IStream* stream, std::map<std::string, LONG>* properties) {
    BYTE length[2];
    if (!ReadExactly(stream, length, sizeof length)) {
        return false;
    }
    const WORD nameLength = static_cast<WORD>(LittleEndian(length, 2));
    // Checked before the string is allocated, so a length taken from the stream cannot ask for
    // more than kMaxNameLength bytes. An empty name is refused too.
    if (nameLength == 0 || nameLength > kMaxNameLength) {
        return false;
    }
    std::string name(nameLength, '\0');
    BYTE value[4];
    // Name and value must both be complete before the map is touched. A name that comes twice
    // keeps its last value.
    if (!ReadExactly(stream, name.data(), nameLength) || !ReadExactly(stream, value, 4)) {
        return false;
    }
    (*properties)[name] = static_cast<LONG>(LittleEndian(value, 4));
    return true;
}

// Widens byte by byte without a code page, which is right only for ASCII names such as those in
// kBagNames.
std::wstring Wide(const std::string& narrow) {
    return std::wstring(narrow.begin(), narrow.end());
}

}  // namespace

// Runs the exchange in its saving direction, so that the control fills the map, then adds the
// extent. The extent goes in last and so replaces any entry the exchange made under the same two
// names.
std::map<std::string, LONG> ControlInterfaces::SavedProperties() {
    CPropExchange exchange(false);
    control_.DoPropExchange(&exchange);
    exchange.properties[kExtentX] = extent_.cx;
    exchange.properties[kExtentY] = extent_.cy;
    return exchange.properties;
}

// The map iterates in name order, so equal properties give equal bytes. Each entry takes 6 bytes
// plus its name: `_ExtentX`, with 8 letters, takes 14.
std::vector<BYTE> ControlInterfaces::SavedStream() {
    const std::map<std::string, LONG> properties = SavedProperties();
    std::vector<BYTE> bytes;
    AppendLittleEndian(&bytes, static_cast<DWORD>(properties.size()), 4);
    for (const auto& [name, value] : properties) {
        AppendLittleEndian(&bytes, static_cast<DWORD>(name.size()), 2);
        bytes.insert(bytes.end(), name.begin(), name.end());
        AppendLittleEndian(&bytes, static_cast<DWORD>(value), 4);
    }
    return bytes;
}

// The common end of the stream, storage and bag loads. The control reads from a copy of the map
// through the same DoPropExchange that saves it, so the two directions name the same properties.
HRESULT ControlInterfaces::LoadProperties(const std::map<std::string, LONG>& properties) {
    CPropExchange exchange(true);
    exchange.properties = properties;
    control_.DoPropExchange(&exchange);
    const auto x = properties.find(kExtentX);
    const auto y = properties.find(kExtentY);
    // The extent changes only as a pair and only when both sides are positive. With an X of 5000
    // and no Y, or a Y of 0, the present extent stays and the load still succeeds.
    if (x != properties.end() && y != properties.end() && x->second > 0 && y->second > 0) {
        extent_ = SIZEL{x->second, y->second};
    }
    return S_OK;
}

STDMETHODIMP ControlInterfaces::GetClassID(CLSID* clsid) {
    if (clsid == nullptr) {
        return E_POINTER;
    }
    *clsid = ControlClassId();
    return S_OK;
}

STDMETHODIMP ControlInterfaces::IsDirty() {
    return S_FALSE;
}

STDMETHODIMP ControlInterfaces::Load(LPSTREAM stream) {
    if (stream == nullptr) {
        return E_POINTER;
    }
    BYTE countBytes[4];
    if (!ReadExactly(stream, countBytes, sizeof countBytes)) {
        return STG_E_READFAULT;
    }
    const DWORD count = LittleEndian(countBytes, 4);
    // A count of 64 is still accepted and 65 is refused before any property is read. A count of 0
    // is valid and loads an empty map.
    if (count > kMaxProperties) {
        return E_FAIL;
    }
    // Collected apart from the control, so a stream that breaks off halfway returns an error
    // before the control or its extent has changed.
    std::map<std::string, LONG> properties;
    for (DWORD i = 0; i < count; ++i) {
        if (!ReadProperty(stream, &properties)) {
            return STG_E_READFAULT;
        }
    }
    return LoadProperties(properties);
}

STDMETHODIMP ControlInterfaces::Save(LPSTREAM stream, BOOL /*clearDirty*/) {
    if (stream == nullptr) {
        return E_POINTER;
    }
    const std::vector<BYTE> bytes = SavedStream();
    ULONG written = 0;
    const HRESULT result = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    // A write that succeeds but stores only part of the bytes is reported as a fault, since Load
    // could not read the result back.
    return FAILED(result) ? result : (written == bytes.size() ? S_OK : STG_E_WRITEFAULT);
}

STDMETHODIMP ControlInterfaces::GetSizeMax(ULARGE_INTEGER* size) {
    if (size == nullptr) {
        return E_POINTER;
    }
    // Builds the very bytes Save would write, so the size is exact and follows any change to the
    // format.
    size->QuadPart = SavedStream().size();
    return S_OK;
}

STDMETHODIMP ControlInterfaces::InitNew() {
    control_.OnResetState();
    return S_OK;
}

STDMETHODIMP ControlInterfaces::InitNew(IStorage* /*storage*/) {
    return InitNew();
}

// The storage form is the stream form inside one named stream, so both share a single reader.
// Compound files require the exclusive share mode for a stream opened in a storage.
STDMETHODIMP ControlInterfaces::Load(IStorage* storage) {
    if (storage == nullptr) {
        return E_POINTER;
    }
    IStream* stream = nullptr;
    HRESULT result =
        storage->OpenStream(kContentsStream, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream);
    if (SUCCEEDED(result)) {
        result = Load(stream);
        stream->Release();
    }
    return result;
}

STDMETHODIMP ControlInterfaces::Save(IStorage* storage, BOOL /*sameAsLoad*/) {
    if (storage == nullptr) {
        return E_POINTER;
    }
    IStream* stream = nullptr;
    // STGM_CREATE replaces a stream already there, so no tail of a longer earlier save remains.
    HRESULT result = storage->CreateStream(
        kContentsStream, STGM_CREATE | STGM_WRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &stream);
    if (SUCCEEDED(result)) {
        result = Save(stream, TRUE);
        stream->Release();
    }
    return result;
}

STDMETHODIMP ControlInterfaces::SaveCompleted(IStorage* /*storage*/) {
    return S_OK;
}

// Load and Save use the storage only during the call and keep no pointer to it, so there is
// nothing to let go of here or to take up again in SaveCompleted.
STDMETHODIMP ControlInterfaces::HandsOffStorage() {
    return S_OK;
}

STDMETHODIMP ControlInterfaces::Load(IPropertyBag* bag, IErrorLog* log) {
    if (bag == nullptr) {
        return E_POINTER;
    }
    std::map<std::string, LONG> properties;
    for (const char* name : kBagNames) {
        VARIANT value;
        VariantInit(&value);
        // The type set before the call tells the bag which type is wanted; a bag may still answer
        // with another.
        value.vt = VT_I4;
        const std::wstring wide = Wide(name);
        // The conversion in place accepts a bag that holds text: the string "300" becomes the
        // number 300. A name that is missing or does not convert is left out of the map and does
        // not fail the load.
        if (SUCCEEDED(bag->Read(wide.c_str(), &value, log)) &&
            SUCCEEDED(VariantChangeType(&value, &value, 0, VT_I4))) {
            properties[name] = value.lVal;
        }
        // Frees what the bag returned when the conversion failed, for example a string; for a
        // plain number it does nothing.
        VariantClear(&value);
    }
    return LoadProperties(properties);
}

STDMETHODIMP ControlInterfaces::Save(IPropertyBag* bag, BOOL /*clearDirty*/, BOOL /*saveAll*/) {
    if (bag == nullptr) {
        return E_POINTER;
    }
    for (const auto& [name, number] : SavedProperties()) {
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_I4;
        value.lVal = number;
        const std::wstring wide = Wide(name);
        // The first refused write ends the save, with the names before it already in the bag. The
        // variant holds a plain number, so it needs no clearing on either path.
        if (const HRESULT result = bag->Write(wide.c_str(), &value); FAILED(result)) {
            return result;
        }
    }
    return S_OK;
}

}  // namespace tesselo::platform
