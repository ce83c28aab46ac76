/*
 * Sets up one camera for a test, either inside the process as an installed device or in a daemon
 * reached over a socket, and takes it down again. Just one of camera_ and daemon_ is set, and the
 * destructor and Ready go by that.
 */
#include "CameraFixture.h"

#include <cstdlib>

#include "platform/platform.h"

namespace lumeno::testing {

std::string BindingName(const ::testing::TestParamInfo<Binding>& info) {
    return info.param == Binding::kInProcess ? "InProcess" : "Daemon";
}

CameraFixture::CameraFixture(Binding binding, const std::string& faults,
                             const std::vector<std::string>& daemonOptions)
    : binding_(binding) {
    if (binding == Binding::kInProcess) {
        tesselo::platform::SetDaemonFallback(false);
        camera_ = std::make_shared<VirtualCamera>(
            CameraProfile::Default(), VirtualCamera::DefaultStore(), [] { return kCameraStart; });
        std::string error;
        // An empty fault string skips SetFaults and counts as taken; Ready later reports this
        // value.
        faultsTaken_ = faults.empty() || camera_->SetFaults(faults, &error);
        EXPECT_TRUE(faultsTaken_) << error;
        InstallCameraDevice(camera_);
        return;
    }
    std::vector<std::string> arguments = daemonOptions;
    if (!faults.empty()) {
        arguments.insert(arguments.end(), {"--faults", faults});
    }
    // The process object comes first because it supplies the socket path for the variable.
    daemon_ = std::make_unique<LumenodProcess>(arguments);
    ::setenv("LUMENO_DEVICE", daemon_->SocketPath().c_str(), 1);
    tesselo::platform::SetDaemonFallback(true);
}

CameraFixture::~CameraFixture() {
    if (camera_) {
        tesselo::platform::RemoveDevice(std::string(kDeviceName));
    }
    if (daemon_) {
        // A daemon that ends with another status fails the test, even when its own checks passed.
        EXPECT_EQ(0, daemon_->Stop(SIGTERM)) << "lumenod ends cleanly";
        ::unsetenv("LUMENO_DEVICE");
        tesselo::platform::SetDaemonFallback(false);
    }
}

bool CameraFixture::Ready() const {
    return daemon_ ? daemon_->Ready() : faultsTaken_;
}

}  // namespace lumeno::testing
