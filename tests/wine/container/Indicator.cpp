// The progress indicator sited as a child: the control, in place in Wine's ATL container
// (windowless, so the container's window is the parent), runs the camera session against
// LUMENO.sys with a host proxy; the indicator, in scripted mode, logs its activation in the
// parent's window and its steps through the download.
#include <cstdlib>
#include <fstream>
#include <string>

#include "CameraSession.h"
#include "Checks.h"

namespace container {
namespace {

std::string ReadLog() {
    const char* path = std::getenv("TESSELO_PROGRESS_LOG");
    std::ifstream log(path != nullptr ? path : "");
    return std::string(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
}

size_t Count(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace

void RunSitedIndicator() {
    AtlContainer opened;
    IDispatch* dispatch = nullptr;
    if (OpenAtlContainer(&opened) && SUCCEEDED(opened.control->QueryInterface(
                                         IID_IDispatch, reinterpret_cast<void**>(&dispatch)))) {
        Check(tesselo::session::RunCameraSession(dispatch), "the camera session ran");
        dispatch->Release();
    }
    CloseAtlContainer(&opened);
    const std::string log = ReadLog();
    const size_t sited = Count(log, "InPlaceActivate child of ControlHost");
    Check(sited > 0, "the indicator was sited in the container's window");
    Check(sited == Count(log, "InPlaceDeactivate"), "every sited indicator was deactivated");
    Check(Count(log, "StepIt") > 1, "the indicator stepped through the download");
}

}  // namespace container
