// The registry store under the module's registration: values, keys and the file they live in.
#include <cstring>
#include <vector>

#include "ModuleTestRegistry.h"

using namespace tesselo::testing;

namespace {

using ModuleRegistryTest = TestRegistry;

HKEY Create(const char* path) {
    HKEY key = nullptr;
    EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CLASSES_ROOT, path, 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, &key, nullptr));
    return key;
}

LONG Set(HKEY key, const char* name, DWORD type, const std::vector<BYTE>& data) {
    return RegSetValueExA(key, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
}

std::vector<BYTE> Bytes(const std::string& text) {
    std::vector<BYTE> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

TEST_F(ModuleRegistryTest, ValuesOfEveryKindSurviveTheFile) {
    struct Case {
        const char* name;
        DWORD type;
        std::vector<BYTE> data;
    };
    const std::vector<Case> cases = {
        {nullptr, REG_SZ, Bytes("C:\\path with \"quotes\"")},
        {"Lines", REG_SZ, Bytes("two\nlines")},
        {"Count", REG_DWORD, {0x91, 0x05, 0x02, 0x00}},
        {"Raw", REG_BINARY, {0x00, 0xFF, 0x10}},
        {"Empty", REG_BINARY, {}},
        {"Unterminated", REG_SZ, {'a', 'b'}},
    };
    HKEY key = Create("Tesselo\\Values");
    for (const Case& c : cases) {
        ASSERT_EQ(ERROR_SUCCESS, Set(key, c.name, c.type, c.data));
    }
    RegCloseKey(key);
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExA(HKEY_CLASSES_ROOT, "TESSELO\\values", 0, KEY_READ, &key));
    for (const Case& c : cases) {
        DWORD type = REG_NONE;
        BYTE data[64];
        DWORD size = sizeof data;
        ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, c.name, nullptr, &type, data, &size));
        EXPECT_EQ(c.type, type) << (c.name ? c.name : "@");
        EXPECT_EQ(c.data, std::vector<BYTE>(data, data + size)) << (c.name ? c.name : "@");
    }
    DWORD size = 2;
    BYTE small[2];
    EXPECT_EQ(ERROR_MORE_DATA, RegQueryValueExA(key, "", nullptr, nullptr, small, &size));
    EXPECT_EQ(cases[0].data.size(), size);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              RegQueryValueExA(key, "Missing", nullptr, nullptr, nullptr, &size));
    RegCloseKey(key);

    const std::string text = FileText();
    EXPECT_EQ(0u, text.find("REGEDIT4\n"));
    EXPECT_NE(std::string::npos, text.find("[HKEY_CLASSES_ROOT\\Tesselo\\Values]\n"
                                           "@=\"C:\\\\path with \\\"quotes\\\"\"\n"
                                           "\"Lines\"=hex(1):74,77,6f,0a,6c,69,6e,65,73,00\n"
                                           "\"Count\"=dword:00020591\n"
                                           "\"Raw\"=hex(3):00,ff,10\n"
                                           "\"Empty\"=hex(3):\n"
                                           "\"Unterminated\"=hex(1):61,62\n"));
}

TEST_F(ModuleRegistryTest, KeysAreDeletedOnlyWhenTheyHoldNoSubkeys) {
    RegCloseKey(Create("Tesselo\\Parent\\Child"));
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyA(HKEY_CLASSES_ROOT, "Tesselo\\Parent"));
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_CLASSES_ROOT, "tesselo\\PARENT\\child"));
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_CLASSES_ROOT, "Tesselo\\Parent"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteKeyA(HKEY_CLASSES_ROOT, "Tesselo\\Parent"));
    HKEY key = nullptr;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              RegOpenKeyExA(HKEY_CLASSES_ROOT, "Tesselo\\Parent", 0, KEY_READ, &key));

    HKEY open = Create("Tesselo\\Gone");
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_CLASSES_ROOT, "Tesselo\\Gone"));
    EXPECT_EQ(ERROR_KEY_DELETED, Set(open, "Late", REG_SZ, Bytes("x")));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(open));
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(open));
}

// A crash between writing the new file and renaming it leaves a partial ".new" beside the
// registry; the registry itself is whole, and the next change replaces the leftover.
TEST_F(ModuleRegistryTest, InterruptedWriteLeavesTheRegistryWhole) {
    HKEY key = Create("Tesselo");
    ASSERT_EQ(ERROR_SUCCESS, Set(key, "Kept", REG_SZ, Bytes("before")));
    const std::string whole = FileText();
    WriteFile(File() + ".new", whole.substr(0, whole.size() / 2));
    EXPECT_EQ("before", Text("Tesselo", "Kept").value_or(""));
    ASSERT_EQ(ERROR_SUCCESS, Set(key, "Added", REG_SZ, Bytes("after")));
    EXPECT_EQ("after", Text("Tesselo", "Added").value_or(""));
    EXPECT_FALSE(std::filesystem::exists(File() + ".new"));

    // A new file that cannot be written fails the change and touches nothing.
    const std::string committed = FileText();
    std::filesystem::create_directory(File() + ".new");
    EXPECT_EQ(static_cast<LONG>(ERROR_REGISTRY_IO_FAILED), Set(key, "Lost", REG_SZ, Bytes("x")));
    EXPECT_EQ(committed, FileText());
    RegCloseKey(key);
}

TEST_F(ModuleRegistryTest, UnreadableFileFailsEveryCallAndIsKept) {
    const std::string foreign = "REGEDIT4\n\"orphan\"=\"value\"\n";
    WriteFile(File(), foreign);
    HKEY key = nullptr;
    EXPECT_EQ(static_cast<LONG>(ERROR_BADDB),
              RegOpenKeyExA(HKEY_CLASSES_ROOT, "X", 0, KEY_READ, &key));
    EXPECT_EQ(static_cast<LONG>(ERROR_BADDB), RegCreateKeyExA(HKEY_CLASSES_ROOT, "X", 0, nullptr, 0,
                                                              KEY_WRITE, nullptr, &key, nullptr));
    EXPECT_EQ(foreign, FileText());
}

TEST_F(ModuleRegistryTest, AFileBeyondFourMebibytesIsNotReadAndIsKept) {
    const std::string header = "REGEDIT4\n";
    const size_t bound = 4 * 1024 * 1024;
    const struct {
        size_t size;
        LONG status;
    } cases[] = {{bound, ERROR_FILE_NOT_FOUND}, {bound + 1, ERROR_BADDB}};
    for (const auto& c : cases) {
        const std::string text = header + std::string(c.size - header.size(), '\n');
        WriteFile(File(), text);
        HKEY key = nullptr;
        EXPECT_EQ(c.status, RegOpenKeyExA(HKEY_CLASSES_ROOT, "X", 0, KEY_READ, &key)) << c.size;
        EXPECT_EQ(c.size, FileText().size());
    }
}

TEST_F(ModuleRegistryTest, DefaultPlaceIsUnderTheConfigurationDirectory) {
    ::unsetenv("TESSELO_REGISTRY");
    const std::string config = (directory_ / "config").string();
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    EXPECT_EQ(config + "/tesselo/registry", tesselo::platform::RegistryFilePath());
    RegCloseKey(Create("Tesselo"));
    EXPECT_TRUE(std::filesystem::exists(config + "/tesselo/registry"));
    ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
