// Modal property frames without a window system: the installed user answers them.
#include <mutex>

#include "platform/PropertyFrame.h"

namespace tesselo::platform {
namespace {

// Held for each access to the slot behind User(), by SetPropertyFrameUser and by DoModal.
std::mutex gUserMutex;
std::function<CPropertyFrame::Button(const CPropertyFrame&)>& User() {
    static std::function<CPropertyFrame::Button(const CPropertyFrame&)> user;
    return user;
}

}  // namespace

void SetPropertyFrameUser(std::function<CPropertyFrame::Button(const CPropertyFrame&)> user) {
    std::lock_guard<std::mutex> lock(gUserMutex);
    User() = std::move(user);
}

}  // namespace tesselo::platform

CPropertyFrame::CPropertyFrame(std::vector<COlePropertyPage*> pages) : pages_(std::move(pages)) {}

// The constructor adds no references, so the frame consumes one per entry in pages_: a page listed
// twice is released twice.
CPropertyFrame::~CPropertyFrame() {
    for (COlePropertyPage* page : pages_) {
        page->Release();
    }
}

CPropertyFrame::Button CPropertyFrame::DoModal() {
    // The callback is copied under the lock but called outside it, so it may open another frame or
    // install a new user without deadlocking.
    std::function<Button(const CPropertyFrame&)> user;
    {
        std::lock_guard<std::mutex> lock(tesselo::platform::gUserMutex);
        user = tesselo::platform::User();
    }
    const Button pressed = user ? user(*this) : Button::Cancel;
    if (pressed == Button::Ok) {
        for (COlePropertyPage* page : pages_) {
            page->Apply();
        }
    }
    return pressed;
}
