/*
 * Plays the part of a progress control that its user drives through `Invoke` by DISPID. Show
 * starts the clock, range and position calls only store numbers, StepIt advances and displays, and
 * Hide displays a last time. Display has two outlets fed from the same state: a line redrawn on
 * stderr and a callback in the settings. In the other direction, each recognised call checks for
 * an interrupt and passes it on through the cancel flag the user supplied.
 */
#include "ProgressIndicator.h"

#include <algorithm>
#include <cstdio>

#include "Interrupt.h"
#include "progress/ProgressBar.h"

namespace tesselo::cli {
namespace {

constexpr HRESULT kTypeMismatch = static_cast<HRESULT>(0x80020005u);
constexpr HRESULT kNotImplemented = static_cast<HRESULT>(0x80004001u);

// 1536 gives "1.5 KiB". The unit is chosen before rounding, so a value just below 1 MiB prints as
// "1024.0 KiB".
std::string Bytes(double bytes) {
    char text[32];
    if (bytes >= 1024.0 * 1024.0) {
        std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1024.0 * 1024.0));
    } else if (bytes >= 1024.0) {
        std::snprintf(text, sizeof text, "%.1f KiB", bytes / 1024.0);
    } else {
        std::snprintf(text, sizeof text, "%.0f B", bytes);
    }
    return text;
}

// `fromEnd` counts back from the end of `rgvarg`, which makes it the declared position: of two
// arguments, 0 reads `rgvarg[1]`, the first declared. Only VT_I2 is accepted, without conversion,
// and `*value` stays untouched on failure.
bool ArgShort(const DISPPARAMS* params, UINT fromEnd, long* value) {
    // Arguments arrive reversed: the last declared one first.
    if (params == nullptr || params->cArgs <= fromEnd) {
        return false;
    }
    const VARIANT& arg = params->rgvarg[params->cArgs - 1 - fromEnd];
    if (arg.vt != VT_I2) {
        return false;
    }
    *value = arg.iVal;
    return true;
}

}  // namespace

ProgressIndicator::ProgressIndicator(const IndicatorSettings& settings)
    : settings_(settings), draw_(settings.draw) {}

HRESULT ProgressIndicator::QueryInterface(REFIID riid, void** object) {
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG ProgressIndicator::Release() {
    // The count is copied because the member no longer exists once the object has deleted itself.
    ULONG left = --references_;
    if (left == 0) {
        delete this;
    }
    return left;
}

HRESULT ProgressIndicator::GetTypeInfoCount(UINT* count) {
    *count = 0;
    return S_OK;
}

HRESULT ProgressIndicator::GetTypeInfo(UINT, LCID, ITypeInfo** typeInfo) {
    *typeInfo = nullptr;
    return kNotImplemented;
}

// Names are not resolved, so callers must already know the DISPIDs `Invoke` switches on.
HRESULT ProgressIndicator::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
    return kNotImplemented;
}

HRESULT ProgressIndicator::Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params,
                                  VARIANT* result, EXCEPINFO*, UINT*) {
    if (result != nullptr) {
        VariantInit(result);
    }
    HRESULT outcome = S_OK;
    switch (member) {
        case kShow:
            shown_ = true;
            started_ = std::chrono::steady_clock::now();
            Draw(false);
            Report(false);
            break;
        case kHide:
            // The last display comes while the indicator still counts as shown; a second Hide
            // displays nothing.
            if (shown_) {
                Draw(true);
                Report(true);
            }
            shown_ = false;
            break;
        case kSetRange:
            if (!ArgShort(params, 0, &lower_) || !ArgShort(params, 1, &upper_)) {
                outcome = kTypeMismatch;
            }
            break;
        // Nothing is drawn here; the new position shows at the next StepIt, Show or Hide.
        case kSetPos:
            if (!ArgShort(params, 0, &position_)) {
                outcome = kTypeMismatch;
            }
            break;
        case kSetStep:
            if (!ArgShort(params, 0, &step_)) {
                outcome = kTypeMismatch;
            }
            break;
        case kStepIt:
            // The position may run past the upper bound; `Draw` and `Report` limit it for display.
            position_ += step_;
            Draw(false);
            Report(false);
            break;
        case kSetText:
            if (params == nullptr || params->cArgs != 1 || params->rgvarg[0].vt != VT_BSTR) {
                outcome = kTypeMismatch;
                break;
            }
            text_.clear();
            for (UINT i = 0; i < SysStringLen(params->rgvarg[0].bstrVal); ++i) {
                text_.push_back(static_cast<char>(params->rgvarg[0].bstrVal[i]));
            }
            break;
        case kSetCancelFlag:
            if (params == nullptr || params->cArgs != 1 ||
                params->rgvarg[0].vt != (VT_BYREF | VT_BOOL)) {
                outcome = kTypeMismatch;
                break;
            }
            // The address is kept, not the value, since `PassOnInterrupt` writes through it during
            // later calls.
            cancelFlag_ = params->rgvarg[0].pboolVal;
            break;
        default:
            return DISP_E_MEMBERNOTFOUND;
    }
    if ((member == kSetStep || member == kStepIt) && result != nullptr) {
        result->vt = VT_I2;
        result->iVal = static_cast<SHORT>(position_);
    }
    // Runs even after a type mismatch, so an interrupt reaches the component at its next call of a
    // known member.
    PassOnInterrupt();
    return outcome;
}

void ProgressIndicator::PassOnInterrupt() {
    // The flag stays valid until Hide; the component tests the whole 32-bit BOOL for non-zero.
    bool cancelled = settings_.cancel != nullptr && settings_.cancel->load();
    // `shown_` guards the pointer, which must not be written through after Hide. The flag is only
    // ever raised here, never cleared.
    if (cancelFlag_ != nullptr && shown_ && (InterruptRequested() || cancelled)) {
        *cancelFlag_ = VARIANT_TRUE;
    }
}

void ProgressIndicator::Draw(bool final) {
    if (!draw_) {
        return;
    }
    auto now = std::chrono::steady_clock::now();
    // At most about ten redraws a second, except for the final one and any at the upper bound, so
    // that completion is not skipped.
    if (!final && now - lastDrawn_ < std::chrono::milliseconds(100) && position_ != upper_) {
        return;
    }
    lastDrawn_ = now;
    // An empty or reversed range gives 0, which the percentage below tests before dividing. With
    // range 10 to 210 and position 160, span is 200, done 150, percent 75, and 18 of the 24 cells
    // are filled.
    long span = upper_ > lower_ ? upper_ - lower_ : 0;
    long done = position_ < lower_ ? 0 : position_ - lower_;
    if (done > span) {
        done = span;
    }
    int percent = span == 0 ? (final ? 100 : 0) : static_cast<int>(100 * done / span);
    double seconds = std::chrono::duration<double>(now - started_).count();
    double bytes = static_cast<double>(done) * kBytesPerStep;
    double total = static_cast<double>(span) * kBytesPerStep;
    double rate = seconds > 0.0 ? bytes / seconds : 0.0;
    constexpr int kWidth = 24;
    std::string bar(kWidth, ' ');
    for (int i = 0; i < kWidth * percent / 100; ++i) {
        bar[i] = '#';
    }
    char left[32] = "--:--";
    if (rate > 0.0 && total >= bytes) {
        // Assumes the average rate since Show holds, rounded to the nearest second: 125 seconds
        // left print as "2:05".
        long remaining = static_cast<long>((total - bytes) / rate + 0.5);
        std::snprintf(left, sizeof left, "%ld:%02ld", remaining / 60, remaining % 60);
    }
    // The carriage return goes back over the previous line and the closing escape sequence erases
    // what a longer one left behind; a newline comes only with the final drawing.
    std::fprintf(stderr, "\r%s [%s] %3d%% %s / %s %s/s %s left\x1b[K", text_.c_str(), bar.c_str(),
                 percent, Bytes(bytes).c_str(), Bytes(total).c_str(), Bytes(rate).c_str(), left);
    if (final) {
        std::fputc('\n', stderr);
    }
    std::fflush(stderr);
}

// Unlike `Draw`, this is not limited in rate and does not depend on `draw_`, so the callback hears
// of every step. A reversed range reports 0 of 0.
void ProgressIndicator::Report(bool final) const {
    if (settings_.progress) {
        long done = std::max(0L, std::min(position_, upper_) - lower_);
        settings_.progress(text_, done * kBytesPerStep,
                           std::max(0L, upper_ - lower_) * kBytesPerStep, final);
    }
}

void RegisterProgressIndicator(const IndicatorSettings& settings) {
    // The lambda holds a reference to the caller's settings, which must therefore outlive the
    // registration; `enabled` is read when an object is requested, not now.
    tesselo::platform::RegisterControlClass(CLSID_ProgressIndicator, [&settings]() -> IDispatch* {
        return settings.enabled ? new ProgressIndicator(settings) : nullptr;
    });
}

}  // namespace tesselo::cli
