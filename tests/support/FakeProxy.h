// A host proxy for tests: records each conversion it is asked for and answers it with a
// chosen status, handing back a new global block holding chosen bytes.
#pragma once

#include <vector>

#include "control/HostProxy.h"

namespace tesselo::testing {

struct Conversion {
    LONG wanted;
    HGLOBAL data;
    std::vector<BYTE> given;  // the bytes of the block it was handed
    LONG givenFormat;
    LONG reserved;
};

class FakeProxy : public IQRVControlProxy {
  public:
    LONG status = 0;
    std::vector<BYTE> output;  // the converted block's bytes
    bool takesBlock = true;    // frees the block it is handed, as a host that takes it over
    std::vector<Conversion> conversions;

    LONG ConvertData(LONG wanted, HGLOBAL data, LONG given, LONG_PTR* converted,
                     LONG reserved) override;

    LONG* AsArgument() { return reinterpret_cast<LONG*>(static_cast<IQRVControlProxy*>(this)); }
};

}  // namespace tesselo::testing
