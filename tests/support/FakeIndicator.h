// A progress indicator control for tests: it records every call it receives through
// IDispatch::Invoke, checks the argument types, and can set the caller's cancel flag at a
// chosen call, writing a 16-bit VARIANT_TRUE as the real indicator does.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "FakeClock.h"
#include "platform/platform.h"
#include "progress/IndicatorMembers.h"

namespace tesselo::testing {

#define TESSELO_FAKE_INDICATOR_DISPID(dispid, name) constexpr DISPID kIndicator##name = dispid;
TESSELO_INDICATOR_MEMBERS(TESSELO_FAKE_INDICATOR_DISPID)
#undef TESSELO_FAKE_INDICATOR_DISPID

struct IndicatorCall {
    DISPID dispid;
    DWORD time;                // the fake clock's time, when one is given
    std::vector<int> numbers;  // short arguments, in declaration order
    std::string text;
};

class FakeIndicator : public IDispatch {
  public:
    // Registers itself as the control class `clsid` for its lifetime.
    explicit FakeIndicator(const CLSID& clsid, const FakeClock* clock = nullptr);
    ~FakeIndicator();

    // Sets the cancel flag while handling the call at this index (0-based, over all calls).
    void CancelAtCall(size_t index) {
        cancelAt_ = [index](size_t i, DISPID) { return i == index; };
    }
    // Sets the cancel flag while handling the n-th (1-based) call of this DISPID.
    void CancelAt(DISPID dispid, int occurrence);
    void FailCreation(bool fail) { failCreation_ = fail; }

    const std::vector<IndicatorCall>& Calls() const { return calls_; }
    std::vector<DISPID> Dispids() const;
    size_t Count(DISPID dispid) const;
    int Created() const { return created_; }
    int Live() const { return references_; }  // creator references not yet released
    bool TypeErrors() const { return typeErrors_; }

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** typeInfo) override;
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
    HRESULT Invoke(DISPID member, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* exception, UINT* argumentError) override;

  private:
    CLSID clsid_;
    const FakeClock* clock_;
    std::function<bool(size_t, DISPID)> cancelAt_;
    bool failCreation_ = false;
    std::vector<IndicatorCall> calls_;
    VARIANT_BOOL* cancelFlag_ = nullptr;
    int created_ = 0;
    int references_ = 0;
    bool typeErrors_ = false;
};

}  // namespace tesselo::testing
