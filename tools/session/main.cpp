// camera_session: the Wine suite's camera session on POSIX, against the in-process driver of a
// virtual camera whose clock stands at the given second (since 1970), so that its transcript
// can be compared with the one the Win32 host prints against LUMENO.sys.
//
//   camera_session <clock seconds>
#include <cstdlib>
#include <memory>

#include "CameraSession.h"
#include "camera/VirtualCamera.h"
#include "control/TesseloCtrl.h"
#include "driver/CameraDeviceDriver.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    const std::int64_t seconds = std::strtoll(argv[1], nullptr, 10);
    auto camera = std::make_shared<lumeno::VirtualCamera>(lumeno::CameraProfile::Default(),
                                                          lumeno::VirtualCamera::DefaultStore(),
                                                          [seconds] { return seconds; });
    lumeno::InstallCameraDevice(camera);
    bool ok = false;
    {
        CTesseloCtrl control;
        ok = tesselo::session::RunCameraSession(&control);
    }
    tesselo::platform::RemoveDevice(std::string(lumeno::kDeviceName));
    return ok ? 0 : 1;
}
