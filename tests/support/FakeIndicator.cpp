/*
 * Registers itself as the factory for a class id and records the calls made on it. Creation hands
 * out this same object unless set to fail. Invoke checks the arguments, logs the call with its
 * time, numbers and text, and can then raise the cancel flag through the pointer an earlier call
 * delivered. A wrong argument is noted in a mark for the test to read, and the call still
 * succeeds.
 */
#include "FakeIndicator.h"

#include <algorithm>
#include <memory>

namespace tesselo::testing {

FakeIndicator::FakeIndicator(const CLSID& clsid, const FakeClock* clock)
    : clsid_(clsid), clock_(clock) {
    platform::RegisterControlClass(clsid_, [this]() -> IDispatch* {
        if (failCreation_) {
            return nullptr;
        }
        ++created_;
        // The reference that passes to whoever asked for the object.
        AddRef();
        return this;
    });
}

FakeIndicator::~FakeIndicator() {
    platform::RegisterControlClass(clsid_, {});
}

void FakeIndicator::CancelAt(DISPID dispid, int occurrence) {
    // Shared so that the count outlives this call and stays common to copies of the lambda. With
    // occurrence 3, the third call of that dispid answers true; other dispids stop at the && and
    // are not counted.
    auto seen = std::make_shared<int>(0);
    cancelAt_ = [dispid, occurrence, seen](size_t, DISPID called) {
        return called == dispid && ++*seen == occurrence;
    };
}

std::vector<DISPID> FakeIndicator::Dispids() const {
    std::vector<DISPID> dispids;
    for (const auto& call : calls_) {
        dispids.push_back(call.dispid);
    }
    return dispids;
}

size_t FakeIndicator::Count(DISPID dispid) const {
    return static_cast<size_t>(
        std::count_if(calls_.begin(), calls_.end(),
                      [dispid](const IndicatorCall& c) { return c.dispid == dispid; }));
}

HRESULT FakeIndicator::QueryInterface(REFIID riid, void** object) {
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG FakeIndicator::AddRef() {
    return static_cast<ULONG>(++references_);
}
// Reaching zero deletes nothing: the object belongs to the test that declared it.
ULONG FakeIndicator::Release() {
    return static_cast<ULONG>(--references_);
}

HRESULT FakeIndicator::GetTypeInfoCount(UINT* count) {
    *count = 0;
    return S_OK;
}

HRESULT FakeIndicator::GetTypeInfo(UINT, LCID, ITypeInfo** typeInfo) {
    *typeInfo = nullptr;
    return E_NOTIMPL;
}

HRESULT FakeIndicator::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
    return E_NOTIMPL;
}

HRESULT FakeIndicator::Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params,
                              VARIANT* /*result*/, EXCEPINFO*, UINT*) {
    if (flags != DISPATCH_METHOD || params == nullptr) {
        typeErrors_ = true;
        return DISP_E_MEMBERNOTFOUND;
    }
    // Now() does not advance the clock, so logging leaves the measured times alone; without a
    // clock the time is 0.
    IndicatorCall call{member, clock_ != nullptr ? clock_->Now() : 0, {}, {}};
    auto expect = [&](UINT count) {
        if (params->cArgs != count || params->cNamedArgs != 0) {
            typeErrors_ = true;
            return false;
        }
        return true;
    };
    // Arguments arrive in reverse order, as COM passes them.
    auto shortArg = [&](UINT fromEnd) {
        // With two arguments, fromEnd 0 reads rgvarg[1], the first declared, and 1 reads
        // rgvarg[0]. The count must have been checked by expect before, or the index could fall
        // outside the array.
        const VARIANT& v = params->rgvarg[params->cArgs - 1 - fromEnd];
        if (v.vt != VT_I2) {
            typeErrors_ = true;
        }
        call.numbers.push_back(v.iVal);
    };
    switch (member) {
        case kIndicatorShow:
        case kIndicatorHide:
        case kIndicatorStepIt:
            expect(0);
            break;
        case kIndicatorSetRange:
            if (expect(2)) {
                shortArg(0);
                shortArg(1);
            }
            break;
        case kIndicatorSetPos:
        case kIndicatorSetStep:
            if (expect(1)) {
                shortArg(0);
            }
            break;
        case kIndicatorSetText:
            if (expect(1)) {
                const VARIANT& v = params->rgvarg[0];
                if (v.vt != VT_BSTR) {
                    typeErrors_ = true;
                } else {
                    // The length comes from the BSTR itself, and a null one counts as empty.
                    // Narrowing each character keeps ASCII text intact.
                    for (UINT i = 0; i < SysStringLen(v.bstrVal); ++i) {
                        call.text.push_back(static_cast<char>(v.bstrVal[i]));
                    }
                }
            }
            break;
        case kIndicatorSetCancelFlag:
            if (expect(1)) {
                const VARIANT& v = params->rgvarg[0];
                if (v.vt != (VT_BYREF | VT_BOOL)) {
                    typeErrors_ = true;
                } else {
                    cancelFlag_ = v.pboolVal;
                }
            }
            break;
        default:
            // Returns before the log, so Count and Dispids do not see unknown members.
            typeErrors_ = true;
            return DISP_E_MEMBERNOTFOUND;
    }
    // Logged before the cancel check, so the index passed on is this call's own, 0 for the first.
    // An occurrence reached before the flag pointer has arrived is counted but raises nothing.
    calls_.push_back(call);
    if (cancelAt_ && cancelAt_(calls_.size() - 1, member) && cancelFlag_ != nullptr) {
        *cancelFlag_ = VARIANT_TRUE;
    }
    return S_OK;
}

}  // namespace tesselo::testing
