// The component categories manager, the one system class that the component creates, and
// CoCreateInstance as far as it reaches system classes.
#include <atomic>
#include <new>

#include "platform/RegistryText.h"
#include "platform/platform.h"

const CLSID CLSID_StdComponentCategoriesMgr = {
    0x0002E005, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_ICatRegister = {0x0002E012, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

namespace tesselo::platform {
namespace {

// Read at each CoCreateInstance; managers already handed out keep working when it turns false.
std::atomic<bool> gCategoriesInstalled{true};

// Lives on the heap and deletes itself with its last reference. It starts with one reference,
// which CoCreateInstance holds while it asks for the interface.
class ComponentCategoriesManager final : public ICatRegister {
  public:
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        if (riid == IID_IUnknown || riid == IID_ICatRegister) {
            *object = static_cast<ICatRegister*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override {
        // The count is kept in a local because the member is gone after the delete.
        const ULONG remaining = --references_;
        if (remaining == 0) {
            delete this;
        }
        return remaining;
    }

    // A category is recorded by its key alone, with no value in it. Repeating a category opens the
    // existing key, and a count of 0 succeeds without touching the registry.
    HRESULT RegisterClassImplCategories(REFCLSID clsid, ULONG count, CATID categories[]) override {
        if (count != 0 && categories == nullptr) {
            return E_POINTER;
        }
        // These keys sit below the class's own key, which is why AfxOleUnregisterClass can leave
        // that key standing.
        const std::string implemented = "CLSID\\" + GuidText(clsid) + "\\Implemented Categories";
        for (ULONG i = 0; i < count; ++i) {
            HKEY key = nullptr;
            const std::string path = implemented + "\\" + GuidText(categories[i]);
            if (RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr,
                                REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                                nullptr) != ERROR_SUCCESS) {
                // Categories recorded before the failing one stay.
                return REGDB_E_WRITEREGDB;
            }
            RegCloseKey(key);
        }
        return S_OK;
    }

  private:
    std::atomic<ULONG> references_{1};
};

}  // namespace

void SetComponentCategoriesInstalled(bool installed) {
    gCategoriesInstalled = installed;
}

}  // namespace tesselo::platform

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid,
                         void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    // An unknown class, a context without the in-process server and a manager switched off all
    // give the same answer. This comes before the aggregation check, so an outer object matters
    // only for a class that exists here.
    if (!(clsid == CLSID_StdComponentCategoriesMgr) || (context & CLSCTX_INPROC_SERVER) == 0 ||
        !tesselo::platform::gCategoriesInstalled) {
        return REGDB_E_CLASSNOTREG;
    }
    if (outer != nullptr) {
        return CLASS_E_NOAGGREGATION;
    }
    auto* manager = new (std::nothrow) tesselo::platform::ComponentCategoriesManager;
    if (manager == nullptr) {
        return E_OUTOFMEMORY;
    }
    // A successful query raises the count to 2 and the Release below brings it to 1, the caller's.
    // When the interface is refused, that Release drops the count to 0 and frees the manager, and
    // *object stays null.
    const HRESULT result = manager->QueryInterface(riid, object);
    manager->Release();
    return result;
}
