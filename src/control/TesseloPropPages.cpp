// The control's message map and its list of property pages: the standard properties verb,
// handled by the framework, opens a frame with the control's one page.
#include "control/Identifiers.h"
#include "control/TesseloCtrl.h"
#include "control/TesseloPropPage.h"
#include "platform/NewObject.h"

namespace {

COlePropertyPage* CreatePropPage() {
    return tesselo::platform::NewObject<CTesseloPropPage>();
}

const OleVerbEntry kMessageMap[] = {
    {OLEIVERB_PROPERTIES, &COleControl::OnProperties},
};

const PropPageEntry kPropPages[] = {
    {&CLSID_TesseloPropPage, &CreatePropPage},
};

}  // namespace

std::span<const OleVerbEntry> CTesseloCtrl::GetVerbMap() const {
    return kMessageMap;
}

std::span<const PropPageEntry> CTesseloCtrl::GetPropPages() const {
    return kPropPages;
}
