// The registry store under the module's registration: values, keys and the file they live in.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "ModuleTestRegistry.h"

using namespace tesselo::testing;

namespace {

using ModuleRegistryTest = TestRegistry;

// Missing parents are created too, as with Tesselo\Parent\Child below. The caller closes the
// handle. EXPECT is used because ASSERT needs a function that returns nothing.
HKEY Create(const char* path) {
    HKEY key = nullptr;
    EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CLASSES_ROOT, path, 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, &key, nullptr));
    return key;
}

LONG Set(HKEY key, const char* name, DWORD type, const std::vector<BYTE>& data) {
    return RegSetValueExA(key, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
}

// Adds the closing NUL that REG_SZ data is stored and counted with: "x" becomes two bytes.
std::vector<BYTE> Bytes(const std::string& text) {
    std::vector<BYTE> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

// The data of a value, or nothing with the status when it cannot be read.
std::vector<BYTE> Data(const char* path, const char* name, DWORD* type, LONG* status) {
    HKEY key = nullptr;
    *status = RegOpenKeyExA(HKEY_CLASSES_ROOT, path, 0, KEY_READ, &key);
    if (*status != ERROR_SUCCESS) {
        return {};
    }
    std::vector<BYTE> data(256);
    DWORD size = static_cast<DWORD>(data.size());
    *status = RegQueryValueExA(key, name, nullptr, type, data.data(), &size);
    RegCloseKey(key);
    // On success size has come back as the length of the data; a failed query leaves an empty
    // vector and its status.
    data.resize(*status == ERROR_SUCCESS ? size : 0);
    return data;
}

// What the store says when both a read and a change refuse the file as no registry.
std::string WhyNotARegistry() {
    HKEY key = nullptr;
    // Both calls must return ERROR_BADDB, so neither reading nor changing may take the file for an
    // empty registry. The text returned below is the one in place after the create, the later of
    // the two.
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, "A", 0, KEY_READ, &key) !=
            static_cast<LONG>(ERROR_BADDB) ||
        RegCreateKeyExA(HKEY_CLASSES_ROOT, "A", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
            static_cast<LONG>(ERROR_BADDB)) {
        return "not refused with ERROR_BADDB";
    }
    return tesselo::platform::RegistryProblem();
}

// The mask drops the file type and keeps the permission bits. A failed stat gives 0, which is none
// of the modes the tests compare with.
mode_t ModeOf(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

TEST_F(ModuleRegistryTest, ValuesOfEveryKindSurviveTheFile) {
    struct Case {
        const char* name;
        DWORD type;
        std::vector<BYTE> data;
    };
    // These cases need different forms in the file. Quotes and backslashes are escaped. A newline
    // would break a quoted line, and a string without its NUL would gain one on reading, so both
    // are written as hex(1). The dword's bytes 91 05 02 00 are little-endian and become 00020591.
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
    // The key is closed and opened again in other letter case: lookups ignore case, while the file
    // keeps the spelling used at creation.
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
    // Two bytes cannot hold the 22 of the first case. The needed length comes back in size, so a
    // caller can allocate and ask again. The empty name means the default value, as null does.
    EXPECT_EQ(ERROR_MORE_DATA, RegQueryValueExA(key, "", nullptr, nullptr, small, &size));
    EXPECT_EQ(cases[0].data.size(), size);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              RegQueryValueExA(key, "Missing", nullptr, nullptr, nullptr, &size));
    RegCloseKey(key);

    const std::string text = FileText();
    EXPECT_EQ(0u, text.find("REGEDIT4\n"));
    // One unbroken run of text, so the values must stand in the order they were set.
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
    // A key with a child is refused, so a tree has to be removed from its leaves upwards.
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyA(HKEY_CLASSES_ROOT, "Tesselo\\Parent"));
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_CLASSES_ROOT, "tesselo\\PARENT\\child"));
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_CLASSES_ROOT, "Tesselo\\Parent"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteKeyA(HKEY_CLASSES_ROOT, "Tesselo\\Parent"));
    HKEY key = nullptr;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              RegOpenKeyExA(HKEY_CLASSES_ROOT, "Tesselo\\Parent", 0, KEY_READ, &key));

    // Deleting a key does not end a handle to it. Writing through the handle fails with
    // ERROR_KEY_DELETED, yet it is still closed once, and a second close is ERROR_INVALID_HANDLE.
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
    // Half of the text stands for a write cut short. Reading goes by the registry's own name, so
    // Kept is still found.
    WriteFile(File() + ".new", whole.substr(0, whole.size() / 2));
    EXPECT_EQ("before", Text("Tesselo", "Kept").value_or(""));
    ASSERT_EQ(ERROR_SUCCESS, Set(key, "Added", REG_SZ, Bytes("after")));
    EXPECT_EQ("after", Text("Tesselo", "Added").value_or(""));
    EXPECT_FALSE(std::filesystem::exists(File() + ".new"));

    // A new file that cannot be written fails the change and touches nothing.
    const std::string committed = FileText();
    // A directory under the new file's name keeps that file from being opened for writing.
    std::filesystem::create_directory(File() + ".new");
    EXPECT_EQ(static_cast<LONG>(ERROR_REGISTRY_IO_FAILED), Set(key, "Lost", REG_SZ, Bytes("x")));
    EXPECT_EQ(committed, FileText());
    RegCloseKey(key);
}

TEST_F(ModuleRegistryTest, UnreadableFileFailsEveryCallAndIsKept) {
    // The header is right, but a value stands before any key. A create that took this for an empty
    // registry would overwrite the text.
    const std::string foreign = "REGEDIT4\n\"orphan\"=\"value\"\n";
    WriteFile(File(), foreign);
    HKEY key = nullptr;
    EXPECT_EQ(static_cast<LONG>(ERROR_BADDB),
              RegOpenKeyExA(HKEY_CLASSES_ROOT, "X", 0, KEY_READ, &key));
    EXPECT_EQ(static_cast<LONG>(ERROR_BADDB), RegCreateKeyExA(HKEY_CLASSES_ROOT, "X", 0, nullptr, 0,
                                                              KEY_WRITE, nullptr, &key, nullptr));
    EXPECT_EQ(foreign, FileText());
}

TEST_F(ModuleRegistryTest, AFileBeyondOneMebibyteIsNotReadAndIsKept) {
    const std::string header = "REGEDIT4\n";
    const size_t bound = 1024 * 1024;
    // The limit counts the whole file and is inclusive. At 1048576 bytes, 9 of header and 1048567
    // line ends, the file is parsed and X is merely not found; one byte more gives ERROR_BADDB.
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

// What regedit itself writes: CRLF line ends, hex: for binary data, long hex lists continued
// over indented lines, upper-case digits.
TEST_F(ModuleRegistryTest, RegeditsOwnFormsAreRead) {
    // A backslash at the end of a line joins the next one to it, so Long is 41,42,43,00. The
    // number in hex(2) is kept as the value's type, and hex without a number is REG_BINARY.
    WriteFile(File(),
              "REGEDIT4\r\n\r\n[HKEY_CLASSES_ROOT\\Tesselo\\Forms]\r\n"
              "@=\"default\"\r\n\"Binary\"=hex:00,FF,10\r\n"
              "\"Long\"=hex(2):41,42,\\\r\n  43,\\\r\n  00\r\n\"Count\"=dword:0000002A\r\n");
    struct Case {
        const char* name;
        DWORD type;
        std::vector<BYTE> data;
    } const cases[] = {
        {nullptr, REG_SZ, Bytes("default")},
        {"Binary", REG_BINARY, {0x00, 0xFF, 0x10}},
        {"Long", 2, {'A', 'B', 'C', 0}},
        {"Count", REG_DWORD, {0x2A, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        DWORD type = REG_NONE;
        LONG status = ERROR_GEN_FAILURE;
        // Data fills type and status while this check is evaluated, so the checks on them must
        // come after it. status starts as an error to expose a call that leaves it unset.
        EXPECT_EQ(c.data, Data("Tesselo\\Forms", c.name, &type, &status)) << c.name;
        EXPECT_EQ(static_cast<LONG>(ERROR_SUCCESS), status) << c.name;
        EXPECT_EQ(c.type, type) << c.name;
    }
    // The parent a section implies exists, as an import creates it.
    EXPECT_TRUE(KeyExists("Tesselo"));
}

TEST_F(ModuleRegistryTest, UnreadableFileNamesItsFileAndLine) {
    struct Case {
        const char* text;
        const char* where;  // after the file's name
    } const cases[] = {
        {"not a registry\n", ":1: the first line is not REGEDIT4"},
        {"REGEDIT4\n\n\"orphan\"=\"value\"\n", ":3: a value before the first key"},
        {"REGEDIT4\r\n[HKEY_CLASSES_ROOT\\A\r\n", ":2: a key name without its closing bracket"},
        {"REGEDIT4\n[HKEY_CLASSES_ROOT\\A]\n@=dword:1\n\"x\"=hex:0g\n",
         ":4: a value that is not \"name\"=data or @=data"},
        {"REGEDIT4\n[HKEY_CLASSES_ROOT\\A]\n\"x\"=hex:01,\\\n  02,\\\n\n@=\"a\n",
         ":6: a value that is not \"name\"=data or @=data"},
    };
    for (const Case& c : cases) {
        WriteFile(File(), c.text);
        HKEY key = nullptr;
        EXPECT_EQ(static_cast<LONG>(ERROR_BADDB),
                  RegOpenKeyExA(HKEY_CLASSES_ROOT, "A", 0, KEY_READ, &key));
        EXPECT_EQ(File() + c.where, tesselo::platform::RegistryProblem()) << c.text;
        EXPECT_EQ(c.text, FileText());
    }
    WriteFile(File(), "REGEDIT4\n");
    RegCloseKey(Create("A"));
    // A file that reads well leaves the text empty, although the cases above had set it.
    EXPECT_EQ("", tesselo::platform::RegistryProblem());
}

// Whatever lies at the registry's path is refused unless it is a registry-sized regular file,
// and it is never read whole or replaced.
TEST_F(ModuleRegistryTest, OnlyARegularFileOfBoundedSizeIsRead) {
    // Opening a fifo for reading can block until a writer comes, and /dev/zero has no end, so the
    // kind of file must be known before it is read. For a link, the problem names what the link
    // leads to.
    struct Case {
        const char* what;
        void (*make)(const std::string& path);
        const char* problem;
    } const cases[] = {
        {"directory", [](const std::string& path) { std::filesystem::create_directory(path); },
         "registry: not a regular file"},
        {"fifo", [](const std::string& path) { ASSERT_EQ(0, ::mkfifo(path.c_str(), 0600)); },
         "registry: not a regular file"},
        {"large file",
         [](const std::string& path) {
             std::ofstream(path) << "REGEDIT4\n" << std::string(1024 * 1024, '\n');
         },
         "registry: larger than a registry may be (1 MiB)"},
        {"device",
         [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); },
         "/dev/zero: not a regular file"},
        {"linked folder",
         [](const std::string& path) {
             std::filesystem::create_directory(path + "-folder");
             std::filesystem::create_symlink(path + "-folder", path);
         },
         "registry-folder: not a regular file"},
    };
    for (const Case& c : cases) {
        // This removes a link itself and not its target, so the next case can put something else
        // at the path.
        std::filesystem::remove_all(File());
        c.make(File());
        const std::string problem = WhyNotARegistry();
        EXPECT_TRUE(problem.ends_with(c.problem)) << c.what << ": " << problem;
    }
    // Nothing was made beside what the path leads to.
    EXPECT_FALSE(std::filesystem::exists(File() + "-folder.lock"));
}

TEST_F(ModuleRegistryTest, ChangeThatWouldOutgrowTheSizeIsRefused) {
    HKEY key = Create("Tesselo");
    const std::string before = FileText();
    // 400 KiB is below the limit as data, but in hex a byte takes about three characters: 409600 *
    // 3 = 1228800, over 1048576. What is measured is the text to be written.
    EXPECT_EQ(static_cast<LONG>(ERROR_NOT_ENOUGH_QUOTA),
              Set(key, "Huge", REG_BINARY, std::vector<BYTE>(400 * 1024, 0xAB)));
    EXPECT_EQ(before, FileText());
    RegCloseKey(key);
}

TEST_F(ModuleRegistryTest, RewriteKeepsTheMode) {
    HKEY key = Create("Tesselo");
    // A change puts a new file in the registry's place, so the mode has to be carried over. Under
    // the common umask of 022 a newly created file would not come out as 0664.
    for (mode_t mode : {0600, 0640, 0664}) {
        ASSERT_EQ(0, ::chmod(File().c_str(), mode));
        // The low bytes of the modes are 80, A0 and B4 in hex, so each round has something new to
        // write.
        ASSERT_EQ(ERROR_SUCCESS, Set(key, "Mode", REG_DWORD, {BYTE(mode), 0, 0, 0}));
        EXPECT_EQ(mode, ModeOf(File()));
    }
    RegCloseKey(key);
}

TEST_F(ModuleRegistryTest, ReadOnlyFileIsReadButNotChanged) {
    HKEY key = Create("Tesselo");
    ASSERT_EQ(ERROR_SUCCESS, Set(key, "Mode", REG_DWORD, {0xB4, 0, 0, 0}));
    const std::string before = FileText();
    // Renaming a new file over this one takes write permission on the folder, not on the file, so
    // the store has to look at the mode itself.
    ASSERT_EQ(0, ::chmod(File().c_str(), 0444));
    EXPECT_EQ(static_cast<LONG>(ERROR_WRITE_PROTECT), Set(key, "Late", REG_SZ, Bytes("x")));
    EXPECT_EQ(File() + ": read-only; the change is refused", tesselo::platform::RegistryProblem());
    EXPECT_EQ(before, FileText());
    EXPECT_EQ(0444u, ModeOf(File()));
    // It is still read.
    DWORD type = REG_NONE;
    LONG status = ERROR_GEN_FAILURE;
    EXPECT_EQ((std::vector<BYTE>{0xB4, 0, 0, 0}), Data("Tesselo", "Mode", &type, &status));
    RegCloseKey(key);
}

TEST_F(ModuleRegistryTest, SymlinkedRegistryIsWrittenThroughToItsTarget) {
    for (const char* target : {"kept/registry", "dangling/registry"}) {
        const std::filesystem::path real = directory_ / target;
        std::filesystem::create_directories(real.parent_path());
        // The second target gets a folder but no file, so the link dangles and the create must
        // make the file where it points.
        if (std::string(target).starts_with("kept")) {
            WriteFile(real.string(), "REGEDIT4\n");
        }
        std::filesystem::remove(File());
        // The link's text is resolved from the folder that holds the link, not from the working
        // directory.
        std::filesystem::create_symlink(
            std::filesystem::path("..") / directory_.filename() / target, File());
        RegCloseKey(Create("Tesselo\\Linked"));
        // A rename onto the link's own name would have replaced it with a plain file.
        EXPECT_TRUE(std::filesystem::is_symlink(File())) << target;
        EXPECT_NE(std::string::npos, FileText().find("[HKEY_CLASSES_ROOT\\Tesselo\\Linked]"))
            << target;
        EXPECT_TRUE(std::filesystem::is_regular_file(real)) << target;
    }
}

TEST_F(ModuleRegistryTest, DefaultPlaceIsUnderTheConfigurationDirectory) {
    ::unsetenv("TESSELO_REGISTRY");
    const std::string config = (directory_ / "config").string();
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    EXPECT_EQ(config + "/tesselo/registry", tesselo::platform::RegistryFilePath());
    // Nothing in this test makes the config or tesselo folder, so the first change has to create
    // what is missing on the way.
    RegCloseKey(Create("Tesselo"));
    EXPECT_TRUE(std::filesystem::exists(config + "/tesselo/registry"));
    ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
