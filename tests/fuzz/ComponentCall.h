// One call of a component member on a fresh control, against the fuzz device: the input
// first says whether the control starts connected and which allocation fails, then the
// member's own arguments, then the replies.
#pragma once

#include <functional>

#include "FuzzDevice.h"
#include "control/TesseloCtrl.h"

namespace tesselo::fuzz {

// `call` runs the member and checks what it handed over when it returned 0.
void RunComponentCall(FuzzInput& input,
                      const std::function<void(CTesseloCtrl&, HostRecords&)>& call);

}  // namespace tesselo::fuzz
