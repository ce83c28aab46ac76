// The common fixture of the method tests: a control, a scripted device with a fake clock, a
// fake progress indicator and a fake host proxy.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "ControlState.h"
#include "FakeIndicator.h"
#include "FakeProxy.h"
#include "ScriptedDevice.h"
#include "control/TesseloCtrl.h"
#include "progress/ProgressBar.h"

namespace tesselo::testing {

constexpr BYTE kCanary = 0xCD;

class ControlFixture : public ::testing::Test {
  protected:
    DeviceFixture fx;
    FakeIndicator indicator{CLSID_ProgressIndicator, &fx.clock};
    FakeProxy proxy;
    CTesseloCtrl control;

    ScriptedDevice& Device() { return *fx.device; }
    // Hands the control the fake proxy, so indicators are shown and conversions offered.
    void UseProxy() { control.Initialize(proxy.AsArgument()); }
    // Connects (a silent search when no proxy is set) and forgets the search's events.
    void Connect() {
        ASSERT_EQ(0, control.Connect(TRUE));
        fx.device->ClearEvents();
    }
    bool IsConnected() const { return TesseloCtrlInspector::Connected(control) != FALSE; }
    std::vector<Bytes> Writes() const { return fx.device->Writes(); }
    size_t Count(DeviceEvent::Kind kind) const { return fx.device->Count(kind); }

    // A host record filled with the canary byte, to show what a call wrote.
    template <typename T>
    static T Canary() {
        T record;
        std::memset(&record, kCanary, sizeof record);
        return record;
    }
    static bool IsCanary(const void* record, size_t size) {
        const auto* bytes = static_cast<const BYTE*>(record);
        for (size_t i = 0; i < size; ++i) {
            if (bytes[i] != kCanary) {
                return false;
            }
        }
        return true;
    }
};

}  // namespace tesselo::testing
