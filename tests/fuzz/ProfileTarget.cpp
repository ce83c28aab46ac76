// The camera profile's reader on arbitrary text, and a camera started from what it accepts:
// a refusal names its line, and an accepted profile is one a camera can run.
#include <string>

#include "FuzzInput.h"
#include "FuzzTargets.h"
#include "camera/CameraProfile.h"
#include "camera/VirtualCamera.h"

namespace tesselo::fuzz {

int ProfileTarget(const std::uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    auto profile = lumeno::CameraProfile::Parse(text, &error);
    if (!profile) {
        Require(!error.empty(), "profile", "a refusal says why");
        return 0;
    }
    for (const lumeno::Feature& feature : profile->features) {
        Require(profile->FindFeature(feature.code) != nullptr, "profile",
                "a feature it holds is found");
    }
    lumeno::VirtualCamera camera(*profile, lumeno::FileStore(),
                                 [] { return std::int64_t{1084797045}; });
    return 0;
}

}  // namespace tesselo::fuzz

TESSELO_FUZZ_TARGET(ProfileTarget)
