// A registry of the test's own: TESSELO_REGISTRY points into a fresh directory for the
// test's life, so that registration never touches the user's registry or another test's.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>

#include "platform/RegistryText.h"
#include "platform/platform.h"

namespace tesselo::testing {

class TestRegistry : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device random;
        directory_ = std::filesystem::temp_directory_path() /
                     ("tesselo-registry-" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(directory_);
        PointAt(File());
    }

    void TearDown() override {
        ::unsetenv("TESSELO_REGISTRY");
        tesselo::platform::SetComponentCategoriesInstalled(true);
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }

    std::string File() const { return (directory_ / "registry").string(); }
    void PointAt(const std::string& path) { ::setenv("TESSELO_REGISTRY", path.c_str(), 1); }

    std::string FileText() const {
        std::ifstream in(File(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    void WriteFile(const std::string& path, const std::string& text) const {
        std::ofstream(path, std::ios::binary) << text;
    }

    static bool KeyExists(const std::string& path) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
            return false;
        }
        RegCloseKey(key);
        return true;
    }

    // The text value, or nothing when the key or the value is missing.
    static std::optional<std::string> Text(const std::string& path, const char* value = nullptr) {
        std::string text;
        if (!tesselo::platform::GetClassesText(path, value, &text)) {
            return std::nullopt;
        }
        return text;
    }

    std::filesystem::path directory_;
};

}  // namespace tesselo::testing
