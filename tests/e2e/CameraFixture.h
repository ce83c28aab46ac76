// The virtual camera behind "\\.\LUMENO" for one end-to-end test: in process, or in a lumenod
// that the test starts and that hosts reach through the daemon fall-through.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FakeClock.h"
#include "LumenodProcess.h"
#include "camera/VirtualCamera.h"
#include "control/TesseloCtrl.h"
#include "driver/CameraDeviceDriver.h"

namespace lumeno::testing {

enum class Binding { kInProcess, kDaemon };

std::string BindingName(const ::testing::TestParamInfo<Binding>& info);

class CameraFixture {
  public:
    // 2004-05-17 12:34:56: where the in-process camera's clock stands (a daemon's camera
    // keeps the system's time).
    static constexpr std::int64_t kCameraStart = 1084797296;

    // A camera with the default profile and the sample store, with `faults` (fault syntax of
    // camera/README.md) injected from the start; a daemon's own options in `daemonOptions`.
    explicit CameraFixture(Binding binding, const std::string& faults = "",
                           const std::vector<std::string>& daemonOptions = {});
    ~CameraFixture();
    CameraFixture(const CameraFixture&) = delete;
    CameraFixture& operator=(const CameraFixture&) = delete;

    bool Ready() const;
    Binding Bound() const { return binding_; }
    // The camera itself, to look at its state: in process only, else null.
    VirtualCamera* InProcessCamera() { return camera_.get(); }
    LumenodProcess* Daemon() { return daemon_.get(); }

  private:
    Binding binding_;
    std::shared_ptr<VirtualCamera> camera_;
    std::unique_ptr<LumenodProcess> daemon_;
    bool faultsTaken_ = true;
};

// The common base of the end-to-end tests, run once per binding: a fake clock (waits cost
// no time), a camera, and a control that knows nothing of either.
class CameraTest : public ::testing::TestWithParam<Binding> {
  protected:
    void SetUp() override { ASSERT_TRUE(camera->Ready()); }
    // A fresh camera with `faults`, in place of the one the test started with.
    void Restart(const std::string& faults) {
        camera.reset();
        camera = std::make_unique<CameraFixture>(GetParam(), faults);
        ASSERT_TRUE(camera->Ready());
    }

    tesselo::testing::FakeClock clock;
    std::unique_ptr<CameraFixture> camera = std::make_unique<CameraFixture>(GetParam());
    CTesseloCtrl control;
};

#define LUMENO_BOTH_BINDINGS(suite)                                                    \
    INSTANTIATE_TEST_SUITE_P(Bindings, suite,                                          \
                             ::testing::Values(::lumeno::testing::Binding::kInProcess, \
                                               ::lumeno::testing::Binding::kDaemon),   \
                             ::lumeno::testing::BindingName)

}  // namespace lumeno::testing
