/*
 * Owns one heap-allocated progress bar for the length of an operation and turns byte counts into
 * single steps of it. Open returns a session holding the bar, or an empty one, and StepTo moves it
 * forward. Close also runs from the destructor and from move assignment. A null bar_ marks the
 * closed state, in which StepTo and Close do nothing.
 */
#include "progress/ProgressSession.h"

#include <utility>

#include "platform/NewObject.h"

namespace {
constexpr DWORD kBytesPerStep = 4000;
constexpr DWORD kShortMax = 32767;
}  // namespace

// Emptying the source leaves one owner, so the bar is deleted once.
ProgressSession::ProgressSession(ProgressSession&& other) noexcept
    : bar_(std::exchange(other.bar_, nullptr)),
      stepsShown_(other.stepsShown_),
      upper_(other.upper_) {}

ProgressSession& ProgressSession::operator=(ProgressSession&& other) noexcept {
    if (this != &other) {
        // The bar held so far must go first, or its pointer would be lost.
        Close();
        bar_ = std::exchange(other.bar_, nullptr);
        stepsShown_ = other.stepsShown_;
        upper_ = other.upper_;
    }
    return *this;
}

ProgressSession ProgressSession::Open(CWnd* parent, short upper, BOOL* cancelFlag,
                                      const std::string& text) {
    ProgressSession session;
    auto* bar = tesselo::platform::NewObject<CProgressBar>();
    if (bar == nullptr) {
        return session;
    }
    if (!bar->Create(parent)) {
        delete bar;
        return session;
    }
    session.bar_ = bar;
    session.upper_ = upper < 0 ? 0 : static_cast<DWORD>(upper);
    bar->SetRange(0, upper);
    bar->SetStep(1);
    bar->SetPos(0);
    bar->SetCancelFlag(cancelFlag);
    bar->SetText(text.c_str());
    bar->Show();
    return session;
}

short ProgressSession::TransferRange(DWORD total) {
    DWORD steps = total / kBytesPerStep;
    // 10000 bytes give 2 steps. Without the cap, a total of 131072000 bytes (32768 steps) would
    // turn negative in a short.
    return static_cast<short>(steps > kShortMax ? kShortMax : steps);
}

void ProgressSession::StepTo(DWORD bytesDone) {
    if (bar_ == nullptr) {
        return;
    }
    DWORD due = bytesDone / kBytesPerStep;
    if (due > upper_) {
        due = upper_;
    }
    // With 1 step shown, 9000 bytes make 2 due and one StepIt follows; a smaller byte count than
    // before moves nothing back.
    while (stepsShown_ < due) {
        bar_->StepIt();
        ++stepsShown_;
    }
}

void ProgressSession::Close() {
    if (bar_ == nullptr) {
        return;
    }
    bar_->Hide();
    delete bar_;  // destroying the wrapper destroys the window and releases the control
    bar_ = nullptr;
}
