// The host's proxy object, handed to the control by Initialize. The component calls only its
// format conversion, the virtual function at slot 86; slots 0 to 85 are the host's own
// operations, declared with empty bodies so that a host overrides only ConvertData. There is
// no virtual destructor, so slot numbers equal declaration order under every C++ ABI.
#pragma once

#include "platform/platform.h"

class IQRVControlProxy {
  public:
    virtual void HostOperation00() {}
    virtual void HostOperation01() {}
    virtual void HostOperation02() {}
    virtual void HostOperation03() {}
    virtual void HostOperation04() {}
    virtual void HostOperation05() {}
    virtual void HostOperation06() {}
    virtual void HostOperation07() {}
    virtual void HostOperation08() {}
    virtual void HostOperation09() {}
    virtual void HostOperation10() {}
    virtual void HostOperation11() {}
    virtual void HostOperation12() {}
    virtual void HostOperation13() {}
    virtual void HostOperation14() {}
    virtual void HostOperation15() {}
    virtual void HostOperation16() {}
    virtual void HostOperation17() {}
    virtual void HostOperation18() {}
    virtual void HostOperation19() {}
    virtual void HostOperation20() {}
    virtual void HostOperation21() {}
    virtual void HostOperation22() {}
    virtual void HostOperation23() {}
    virtual void HostOperation24() {}
    virtual void HostOperation25() {}
    virtual void HostOperation26() {}
    virtual void HostOperation27() {}
    virtual void HostOperation28() {}
    virtual void HostOperation29() {}
    virtual void HostOperation30() {}
    virtual void HostOperation31() {}
    virtual void HostOperation32() {}
    virtual void HostOperation33() {}
    virtual void HostOperation34() {}
    virtual void HostOperation35() {}
    virtual void HostOperation36() {}
    virtual void HostOperation37() {}
    virtual void HostOperation38() {}
    virtual void HostOperation39() {}
    virtual void HostOperation40() {}
    virtual void HostOperation41() {}
    virtual void HostOperation42() {}
    virtual void HostOperation43() {}
    virtual void HostOperation44() {}
    virtual void HostOperation45() {}
    virtual void HostOperation46() {}
    virtual void HostOperation47() {}
    virtual void HostOperation48() {}
    virtual void HostOperation49() {}
    virtual void HostOperation50() {}
    virtual void HostOperation51() {}
    virtual void HostOperation52() {}
    virtual void HostOperation53() {}
    virtual void HostOperation54() {}
    virtual void HostOperation55() {}
    virtual void HostOperation56() {}
    virtual void HostOperation57() {}
    virtual void HostOperation58() {}
    virtual void HostOperation59() {}
    virtual void HostOperation60() {}
    virtual void HostOperation61() {}
    virtual void HostOperation62() {}
    virtual void HostOperation63() {}
    virtual void HostOperation64() {}
    virtual void HostOperation65() {}
    virtual void HostOperation66() {}
    virtual void HostOperation67() {}
    virtual void HostOperation68() {}
    virtual void HostOperation69() {}
    virtual void HostOperation70() {}
    virtual void HostOperation71() {}
    virtual void HostOperation72() {}
    virtual void HostOperation73() {}
    virtual void HostOperation74() {}
    virtual void HostOperation75() {}
    virtual void HostOperation76() {}
    virtual void HostOperation77() {}
    virtual void HostOperation78() {}
    virtual void HostOperation79() {}
    virtual void HostOperation80() {}
    virtual void HostOperation81() {}
    virtual void HostOperation82() {}
    virtual void HostOperation83() {}
    virtual void HostOperation84() {}
    virtual void HostOperation85() {}

    // Converts the data in the global block `data`, in format `given`, into format `wanted`
    // and stores the new block's handle at `converted`. 0 or more is success.
    virtual LONG ConvertData(LONG wanted, HGLOBAL data, LONG given, LONG_PTR* converted,
                             LONG reserved) = 0;

  protected:
    ~IQRVControlProxy() = default;
};
