// The registry file's reader on arbitrary text: what it accepts it writes back in a form that
// reads to the same registry, and writing that again gives the same text.
#include <string>

#include "FuzzInput.h"
#include "FuzzTargets.h"
#include "platform/posix/RegistryFile.h"

namespace tesselo::fuzz {

int RegistryTarget(const std::uint8_t* data, size_t size) {
    using namespace tesselo::platform::registry;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ParseError error;
    auto hive = ParseFile(text, &error);
    if (!hive) {
        Require(error.line != 0 && !error.reason.empty(), "registry",
                "a refusal names its line and reason");
        return 0;
    }
    const std::string written = SerializeFile(*hive);
    auto again = ParseFile(written, &error);
    Require(again && SerializeFile(*again) == written, "registry",
            "what was written reads back the same");
    return 0;
}

}  // namespace tesselo::fuzz

TESSELO_FUZZ_TARGET(RegistryTarget)
