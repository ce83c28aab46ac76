// The property frame that the properties verb opens on POSIX: the pages of the objects it
// edits, one tab each, with OK and Cancel. It is modal: DoModal returns when the user closes
// it. With no window system the user is whoever SetPropertyFrameUser installed (a test), who
// sees the frame and presses a button; with nobody installed the frame closes as if
// cancelled. On Windows the verb opens the system's frame (OleCreatePropertyFrame) instead.
#pragma once

#include <functional>
#include <vector>

#include "platform/OlePropertyPage.h"

class CPropertyFrame {
  public:
    enum class Button { Ok, Cancel };

    // Takes over one reference to each page.
    explicit CPropertyFrame(std::vector<COlePropertyPage*> pages);
    CPropertyFrame(const CPropertyFrame&) = delete;
    CPropertyFrame& operator=(const CPropertyFrame&) = delete;
    ~CPropertyFrame();

    size_t PageCount() const { return pages_.size(); }
    const COlePropertyPage& Page(size_t index) const { return *pages_.at(index); }

    // Shows the frame until a button closes it; OK applies every page first.
    Button DoModal();

  private:
    std::vector<COlePropertyPage*> pages_;
};

namespace tesselo::platform {

// The one who answers modal property frames; an empty function: nobody.
void SetPropertyFrameUser(std::function<CPropertyFrame::Button(const CPropertyFrame&)> user);

}  // namespace tesselo::platform
