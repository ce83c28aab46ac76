// One operation's progress indicator: opened with the calling order every caller uses
// (SetRange, SetStep 1, SetPos 0, SetCancelFlag, SetText, Show) and closed (Hide, then
// destroyed) on every way out of the operation.
#pragma once

#include <string>

#include "progress/ProgressBar.h"

class ProgressSession {
  public:
    ProgressSession() = default;
    ProgressSession(ProgressSession&& other) noexcept;
    ProgressSession& operator=(ProgressSession&& other) noexcept;
    ProgressSession(const ProgressSession&) = delete;
    ProgressSession& operator=(const ProgressSession&) = delete;
    ~ProgressSession() { Close(); }

    // An open session, or a closed one when the indicator cannot be allocated or created;
    // that is no failure for the caller, who goes on without it.
    static ProgressSession Open(CWnd* parent, short upper, BOOL* cancelFlag,
                                const std::string& text);

    // The upper bound for a transfer of `total` bytes: one step per 4000 bytes, as far as a
    // short reaches.
    static short TransferRange(DWORD total);

    bool IsOpen() const { return bar_ != nullptr; }
    CProgressBar* operator->() { return bar_; }

    // Catches the steps shown up with bytesDone div 4000, one StepIt per missing step, never
    // past the upper bound.
    void StepTo(DWORD bytesDone);

    void Close();

  private:
    CProgressBar* bar_ = nullptr;
    DWORD stepsShown_ = 0;
    DWORD upper_ = 0;
};
