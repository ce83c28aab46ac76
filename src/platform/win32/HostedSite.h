// The site the control gives a child control it hosts (the progress indicator): a client
// site and an in-place site parented by the control's window, or by the container's when
// the control is windowless. A child that is only an automation object is not sited.
#pragma once

#include "platform/platform.h"

namespace tesselo::platform {

class HostedSite;

// Sites `control` in `parent` at `rect` and activates it in place, its window given `style`
// and child id `id`; null, leaving the control unsited, when there is no parent window or the
// control cannot be sited.
HostedSite* SiteHostedControl(IDispatch* control, HWND parent, DWORD style, const RECT& rect,
                              UINT id);
// Deactivates and closes the sited control and lets go of the site.
void UnsiteHostedControl(HostedSite* site);

}  // namespace tesselo::platform
