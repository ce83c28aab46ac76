// A type library as the component describes it: what registration records of it. On Windows
// the library itself travels in the module's resources; on POSIX this description is all
// there is of it.
#pragma once

#include <span>

namespace tesselo::platform {

struct TypeLibInterface {
    const IID* iid;
    const char* name;
};

struct TypeLibDescription {
    const GUID* libid;
    const char* name;
    const char* helpString;
    WORD majorVersion;
    WORD minorVersion;
    LCID lcid;
    WORD flags;  // LIBFLAG_ values
    std::span<const TypeLibInterface> interfaces;
};

}  // namespace tesselo::platform
