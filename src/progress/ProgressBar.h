// CProgressBar wraps the progress indicator, a sibling ActiveX control outside the
// component, known by its class id and driven only through IDispatch::Invoke.
#pragma once

#include "platform/Window.h"
#include "platform/platform.h"
#include "progress/IndicatorMembers.h"

extern const CLSID CLSID_ProgressIndicator;  // {412741B7-CBFE-4059-BA11-F8397C868B5F}

class CProgressBar : public CWnd {
  public:
    // Creates the indicator as a child of `parent`: style WS_CHILD only, so the child itself
    // is not visible, rectangle 0, child id 1, no persisted state. False when it cannot be.
    BOOL Create(CWnd* parent);

    void Show();
    void Hide();
    void SetRange(short lower, short upper);
    void SetPos(short position);
    void SetStep(short step);
    void StepIt();
    void SetText(const char* text);
    // The indicator sets the flag non-zero when the user cancels: it writes a 16-bit
    // VARIANT_TRUE into it, so callers test the whole 32-bit flag for non-zero.
    void SetCancelFlag(BOOL* cancelFlag);

    TESSELO_INDICATOR_DISPIDS

  private:
    // Arguments in declaration order; COM receives them reversed.
    void Call(DISPID dispid, VARIANT* args, UINT count);
};
