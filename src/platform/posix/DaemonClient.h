// The device daemon's side of the device namespace: what CreateFileA falls through to for a
// name no driver is installed under.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

namespace tesselo::platform {

// A driver for one handle on the device daemon, or null when the fall-through is off.
std::shared_ptr<DeviceDriver> DaemonDeviceFor(const std::string& name);

}  // namespace tesselo::platform
