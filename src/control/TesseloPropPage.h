// CTesseloPropPage: the control's one property page. It carries no setting of the component:
// its dialog (template 200) holds a single static label, and its caption is string 200.
#pragma once

#include "platform/OlePropertyPage.h"

class CTesseloPropPage : public COlePropertyPage {
  public:
    CTesseloPropPage();
};
