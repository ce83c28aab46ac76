/*
 * Opens the control's property frame through the properties verb and checks which page is shown
 * and what the control holds afterwards. FrameUser stands in for the user: when DoVerb opens the
 * frame, its hook copies the caption and dialog of the pages and returns the button to press. It
 * has to exist before DoVerb is called, and the tests read its notes afterwards.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "ControlState.h"
#include "control/TesseloCtrl.h"
#include "module/ModuleEntryPoints.h"
#include "platform/PropertyFrame.h"

namespace {

using Button = CPropertyFrame::Button;

// Holds copies, because the first test reads them after the control and its page are gone.
struct PageSeen {
    std::string caption;
    DialogWindow dialog;
};

// Stands at the property frame: notes what it shows and presses `button`.
class FrameUser {
  public:
    // The hook keeps a pointer to this object, so the object must stay where it was built. The
    // destructor clears the hook before that pointer goes stale.
    explicit FrameUser(Button button) {
        tesselo::platform::SetPropertyFrameUser([this, button](const CPropertyFrame& frame) {
            ++framesShown;
            for (size_t i = 0; i < frame.PageCount(); ++i) {
                pages.push_back({frame.Page(i).GetCaption(), frame.Page(i).GetDialog()});
            }
            return button;
        });
    }
    ~FrameUser() { tesselo::platform::SetPropertyFrameUser(nullptr); }

    int framesShown = 0;
    std::vector<PageSeen> pages;
};

TEST(ModulePropPageTest, PropertiesVerbShowsOnePageHoldingTheLabel) {
    FrameUser user(Button::Cancel);
    {
        // The inner scope destroys the control before DllCanUnloadNow is asked below; a live
        // object would keep the module from being unloadable.
        CTesseloCtrl control;
        EXPECT_EQ(S_OK, control.DoVerb(OLEIVERB_PROPERTIES));
    }
    ASSERT_EQ(1, user.framesShown);
    ASSERT_EQ(1u, user.pages.size());
    const PageSeen& page = user.pages[0];
    EXPECT_EQ("General", page.caption);
    EXPECT_EQ(250, page.dialog.width);
    EXPECT_EQ(62, page.dialog.height);
    EXPECT_EQ("MS Sans Serif", page.dialog.fontName);
    EXPECT_EQ(8, page.dialog.pointSize);
    EXPECT_EQ(WS_CHILD, page.dialog.style);
    EXPECT_EQ("", page.dialog.caption);
    ASSERT_EQ(1u, page.dialog.controls.size());
    const DialogControl& label = page.dialog.controls[0];
    EXPECT_EQ(-1, label.id);
    EXPECT_EQ("STATIC", label.windowClass);
    EXPECT_EQ("TODO: Place controls to manipulate properties of Tesselo Control on this dialog.",
              label.text);
    EXPECT_EQ(7, label.rect.left);
    EXPECT_EQ(25, label.rect.top);
    EXPECT_EQ(229, label.rect.Width());
    EXPECT_EQ(16, label.rect.Height());
    EXPECT_EQ(WS_CHILD | WS_VISIBLE | WS_GROUP, label.style);
    // The frame released its page with the control.
    EXPECT_EQ(S_OK, DllCanUnloadNow());
}

TEST(ModulePropPageTest, OkAndCancelChangeNothingInTheControl) {
    for (Button button : {Button::Ok, Button::Cancel}) {
        FrameUser user(button);
        CTesseloCtrl control;
        control.SetOwnerID(77);
        // False makes the exchange a saving one, so before and after hold the properties as the
        // control writes them out around the verb.
        CPropExchange before(false);
        control.DoPropExchange(&before);
        ASSERT_EQ(S_OK, control.DoVerb(OLEIVERB_PROPERTIES));
        EXPECT_EQ(1, user.framesShown);
        CPropExchange after(false);
        control.DoPropExchange(&after);
        EXPECT_EQ(before.properties, after.properties);
        EXPECT_EQ(77, control.GetOwnerID());
        EXPECT_FALSE(TesseloCtrlInspector::Connected(control));
        EXPECT_EQ(nullptr, TesseloCtrlInspector::Transport(control));
        EXPECT_EQ(0, TesseloCtrlInspector::BaudRate(control));
        EXPECT_EQ(0, TesseloCtrlInspector::PortSetting(control));
        EXPECT_TRUE(TesseloCtrlInspector::ShowProgress(control));
    }
}

TEST(ModulePropPageTest, PageThatCannotBeCreatedOpensNoFrame) {
    FrameUser user(Button::Ok);
    CTesseloCtrl control;
    // Set after the control exists, because it refuses every object allocation; what fails is then
    // the page.
    tesselo::platform::SetAllocationFailure([](tesselo::platform::Allocation kind, size_t) {
        return kind == tesselo::platform::Allocation::Object;
    });
    EXPECT_EQ(E_FAIL, control.DoVerb(OLEIVERB_PROPERTIES));
    tesselo::platform::SetAllocationFailure(nullptr);
    EXPECT_EQ(0, user.framesShown);
}

TEST(ModulePropPageTest, OnlyThePropertiesVerbIsInTheMessageMap) {
    FrameUser user(Button::Ok);
    CTesseloCtrl control;
    // The properties verb is -7. These are other standard verbs and 1, the first number open to a
    // control's own verbs.
    for (LONG verb : {0L, -1L, -2L, -3L, -6L, 1L}) {
        EXPECT_EQ(OLEOBJ_S_INVALIDVERB, control.DoVerb(static_cast<LONG>(verb))) << verb;
    }
    EXPECT_EQ(0, user.framesShown);
}

}  // namespace
