// The registry file's reader on arbitrary text: what it accepts it writes back in a form that
// reads to the same registry, and writing that again gives the same text.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzTargets.h"
#include "platform/posix/RegistryFile.h"

namespace tesselo::fuzz {

int RegistryTarget(const std::uint8_t* data, size_t size) {
    using namespace tesselo::platform::registry;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ParseError error;
    auto hive = ParseFile(text, &error);
    if (!hive) {
        if (error.line == 0 || error.reason.empty()) {
            std::fprintf(stderr, "registry: a refusal without its line and reason\n");
            std::abort();
        }
        return 0;
    }
    const std::string written = SerializeFile(*hive);
    auto again = ParseFile(written, &error);
    if (!again || SerializeFile(*again) != written) {
        std::fprintf(stderr, "registry: what was written does not read back the same\n");
        std::abort();
    }
    return 0;
}

}  // namespace tesselo::fuzz

TESSELO_FUZZ_TARGET(RegistryTarget)
