// Every kept input of every fuzz target, seeds and the inputs of crashes found and fixed,
// replayed through the target's entry function without libFuzzer: a fixed fault that comes
// back fails the normal suite (and, in the asan build, is caught where it happens).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "FuzzTargets.h"

namespace {

namespace fs = std::filesystem;
using Entry = int (*)(const std::uint8_t*, size_t);

struct Target {
    const char* name;
    Entry entry;
};

const Target kTargets[] = {
    {"features", tesselo::fuzz::FeaturesTarget},
    {"system", tesselo::fuzz::SystemTarget},
    {"files", tesselo::fuzz::FilesTarget},
    {"fileref", tesselo::fuzz::FileRefTarget},
    {"camera", tesselo::fuzz::CameraTarget},
    {"daemonframe", tesselo::fuzz::DaemonFrameTarget},
    {"registry", tesselo::fuzz::RegistryTarget},
    {"profile", tesselo::fuzz::ProfileTarget},
    {"store", tesselo::fuzz::StoreTarget},
    {"jpegproxy", tesselo::fuzz::JpegProxyTarget},
    {"daemonclient", tesselo::fuzz::DaemonClientTarget},
    {"arguments", tesselo::fuzz::ArgumentsTarget},
};

std::vector<fs::path> InputsOf(const std::string& target) {
    std::vector<fs::path> inputs;
    for (const char* folder : {"corpus", "regressions"}) {
        const fs::path directory = fs::path(TESSELO_FUZZ_INPUTS) / folder / target;
        if (fs::is_directory(directory)) {
            for (const auto& entry : fs::directory_iterator(directory)) {
                inputs.push_back(entry.path());
            }
        }
    }
    return inputs;
}

class FuzzRegressionTest : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzRegressionTest, ReplaysEveryKeptInput) {
    const auto inputs = InputsOf(GetParam().name);
    EXPECT_FALSE(inputs.empty());
    for (const fs::path& path : inputs) {
        SCOPED_TRACE(path.string());
        std::ifstream file(path, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
        EXPECT_EQ(0, GetParam().entry(bytes.data(), bytes.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzRegressionTest, ::testing::ValuesIn(kTargets),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

}  // namespace
