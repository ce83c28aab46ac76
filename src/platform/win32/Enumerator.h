// The COM enumerators the control hands out (connection points, connections, verbs): a copy
// of the items taken when it is made, walked by Next, Skip and Reset, and cloned at its place.
#pragma once

#include <new>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/HeldInterface.h"

namespace tesselo::platform {

// How an item is held and given out: interfaces and connections keep a reference, verbs
// give out a copy of their name that the caller frees.
inline void RetainItem(IConnectionPoint* point) {
    point->AddRef();
}
inline void ReleaseItem(IConnectionPoint* point) {
    point->Release();
}
inline void CopyOut(IConnectionPoint* point, IConnectionPoint** out) {
    point->AddRef();
    *out = point;
}
inline void RetainItem(const CONNECTDATA& connection) {
    connection.pUnk->AddRef();
}
inline void ReleaseItem(const CONNECTDATA& connection) {
    connection.pUnk->Release();
}
inline void CopyOut(const CONNECTDATA& connection, CONNECTDATA* out) {
    connection.pUnk->AddRef();
    *out = connection;
}
// Verbs' names are static texts of the module.
inline void RetainItem(const OLEVERB& /*verb*/) {}
inline void ReleaseItem(const OLEVERB& /*verb*/) {}
void CopyOut(const OLEVERB& verb, OLEVERB* out);

template <class Interface, class Item, const IID* kIid>
class Enumerator final : public Interface, private SelfDeleting<Enumerator<Interface, Item, kIid>> {
    friend class SelfDeleting<Enumerator>;

  public:
    explicit Enumerator(std::vector<Item> items, size_t next = 0)
        : items_(std::move(items)), next_(next) {
        for (const Item& item : items_) {
            RetainItem(item);
        }
    }
    Enumerator(const Enumerator&) = delete;
    Enumerator& operator=(const Enumerator&) = delete;

    // A new enumerator with one reference in `*out`, or E_OUTOFMEMORY.
    static HRESULT Make(std::vector<Item> items, Interface** out) {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = new (std::nothrow) Enumerator(std::move(items));
        return *out != nullptr ? S_OK : E_OUTOFMEMORY;
    }

    STDMETHOD(QueryInterface)(REFIID riid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, *kIid)) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return this->AddReference(); }
    STDMETHOD_(ULONG, Release)() override { return this->ReleaseReference(); }
    STDMETHOD(Next)(ULONG count, Item* out, ULONG* fetched) override {
        if (out == nullptr || (count > 1 && fetched == nullptr)) {
            return E_POINTER;
        }
        ULONG given = 0;
        for (; given < count && next_ < items_.size(); ++given, ++next_) {
            CopyOut(items_[next_], &out[given]);
        }
        if (fetched != nullptr) {
            *fetched = given;
        }
        return given == count ? S_OK : S_FALSE;
    }
    STDMETHOD(Skip)(ULONG count) override {
        const size_t left = items_.size() - next_;
        next_ += count < left ? count : left;
        return count <= left ? S_OK : S_FALSE;
    }
    STDMETHOD(Reset)() override {
        next_ = 0;
        return S_OK;
    }
    STDMETHOD(Clone)(Interface** clone) override {
        if (clone == nullptr) {
            return E_POINTER;
        }
        *clone = new (std::nothrow) Enumerator(items_, next_);
        return *clone != nullptr ? S_OK : E_OUTOFMEMORY;
    }

  private:
    ~Enumerator() {
        for (const Item& item : items_) {
            ReleaseItem(item);
        }
    }

    std::vector<Item> items_;
    size_t next_;
};

}  // namespace tesselo::platform
