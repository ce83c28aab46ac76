// The progress indicator control that the component creates as its child while it transfers
// data. It passes Ctrl-C on as the cancel flag and, when asked to, draws a progress bar on
// stderr: text, percentage, bytes, rate and time left.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include "platform/platform.h"
#include "progress/IndicatorMembers.h"

namespace tesselo::cli {

// The component steps the indicator once per 4000 bytes moved.
inline constexpr long kBytesPerStep = 4000;

struct IndicatorSettings;

class ProgressIndicator final : public IDispatch {
  public:
    explicit ProgressIndicator(const IndicatorSettings& settings);

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override;
    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** typeInfo) override;
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
    HRESULT Invoke(DISPID member, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* exception, UINT* argumentError) override;

    TESSELO_INDICATOR_DISPIDS

  private:
    ~ProgressIndicator() = default;
    void PassOnInterrupt();
    void Draw(bool final);
    void Report(bool final) const;

    ULONG references_ = 1;
    const IndicatorSettings& settings_;
    bool draw_;
    bool shown_ = false;
    long lower_ = 0;
    long upper_ = 0;
    long position_ = 0;
    long step_ = 1;
    std::string text_;
    VARIANT_BOOL* cancelFlag_ = nullptr;
    std::chrono::steady_clock::time_point started_{};
    std::chrono::steady_clock::time_point lastDrawn_{};
};

struct IndicatorSettings {
    bool draw = false;  // draw on stderr
    // The control also shows the indicator while it searches for the camera, and then holds
    // the outcome on screen for two or three seconds; the host creates indicators only around
    // transfers so that no command waits for that.
    bool enabled = false;
    // Another way to cancel than Ctrl-C (the web server's cancel button); read at every call.
    const std::atomic<bool>* cancel = nullptr;
    // Told the text, the bytes moved and the bytes in all at every step, and once more with
    // `final` set when the indicator is hidden.
    std::function<void(const std::string& text, long done, long total, bool final)> progress;
};

// Registers the indicator's control class; `settings` must outlive the registration.
void RegisterProgressIndicator(const IndicatorSettings& settings);

}  // namespace tesselo::cli
