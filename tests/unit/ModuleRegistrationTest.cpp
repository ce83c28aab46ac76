/*
 * Runs the module's self-registration entry points against a registry kept in a file, and checks
 * the entries, the return codes and what is left after a removal or a failure. RegisteredEntries
 * lists the expected values, and both the registering and the unregistering test go through it.
 * Registering takes the type library first, then the control's class and its category, then the
 * property page; the failure tests rely on that order. The last test needs no registry and
 * compares the module's type library description with the IDL text.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "ModuleTestRegistry.h"
#include "control/Identifiers.h"
#include "module/ModuleEntryPoints.h"
#include "module/TesseloModule.h"

using namespace tesselo::testing;
using tesselo::platform::GuidText;

namespace {

const std::string kControl = "CLSID\\" + GuidText(CLSID_Tesselo);
const std::string kPage = "CLSID\\" + GuidText(CLSID_TesseloPropPage);
const std::string kLibrary = "TypeLib\\" + GuidText(LIBID_TESSELOLib);
// The tests look for this key with KeyExists and expect it to outlive unregistering.
const std::string kCategory =
    kControl + "\\Implemented Categories\\" + GuidText(CATID_HostCameraComponents);
const std::string kDispatch = "Interface\\" + GuidText(DIID__DTesselo);
const std::string kEvents = "Interface\\" + GuidText(DIID__DTesseloEvents);
const std::string kAutomationProxy = "{00020420-0000-0000-C000-000000000046}";

// The component is linked into the test program, so its module path is the program's own. A failed
// call returns length 0 and gives an empty string.
std::string ProgramFile() {
    char path[PATH_MAX];
    return std::string(path, GetModuleFileNameA(nullptr, path, sizeof path));
}

struct Entry {
    std::string key;
    const char* value;  // null: the default value
    std::string text;
};

// Everything registering writes, for a component that this program links.
std::vector<Entry> RegisteredEntries() {
    const std::string module = ProgramFile();
    // Keeps the trailing slash, as HELPDIR expects: /a/b/tests gives /a/b/.
    const std::string directory = module.substr(0, module.rfind('/') + 1);
    // The category key is not listed here; it is checked apart as a key without a value. The 2
    // under FLAGS is LIBFLAG_FCONTROL, and 409 is the language id in hexadecimal without a prefix.
    return {
        {kControl, nullptr, "QRV Device Lumeno USB Control"},
        {kControl + "\\InprocServer32", nullptr, module},
        {kControl + "\\InprocServer32", "ThreadingModel", "Apartment"},
        {kControl + "\\ProgID", nullptr, "QRV.Device.Lumeno.USBCtrl.1"},
        {kControl + "\\Control", nullptr, ""},
        {kControl + "\\ToolboxBitmap32", nullptr, module + ", 1"},
        {kControl + "\\MiscStatus", nullptr, "0"},
        {kControl + "\\MiscStatus\\1", nullptr, "132497"},  // 0x20591
        {kControl + "\\TypeLib", nullptr, GuidText(LIBID_TESSELOLib)},
        {kControl + "\\Version", nullptr, "1.0"},
        {"QRV.Device.Lumeno.USBCtrl.1", nullptr, "QRV Device Lumeno USB Control"},
        {"QRV.Device.Lumeno.USBCtrl.1\\CLSID", nullptr, GuidText(CLSID_Tesselo)},
        {kPage, nullptr, "QRV Device Lumeno USB Property Page"},
        {kPage + "\\InprocServer32", nullptr, module},
        {kLibrary + "\\1.0", nullptr, "QRV Device Lumeno USB ActiveX Control module"},
        {kLibrary + "\\1.0\\409\\win32", nullptr, module},
        {kLibrary + "\\1.0\\FLAGS", nullptr, "2"},
        {kLibrary + "\\1.0\\HELPDIR", nullptr, directory},
        {kDispatch, nullptr, "_DTesselo"},
        {kDispatch + "\\ProxyStubClsid32", nullptr, kAutomationProxy},
        {kDispatch + "\\TypeLib", nullptr, GuidText(LIBID_TESSELOLib)},
        {kDispatch + "\\TypeLib", "Version", "1.0"},
        {kEvents, nullptr, "_DTesseloEvents"},
        {kEvents + "\\ProxyStubClsid", nullptr, kAutomationProxy},
    };
}

CLSID ClassOfProgId(const char16_t* progId, HRESULT* result) {
    CLSID clsid{};
    *result = CLSIDFromProgID(progId, &clsid);
    return clsid;
}

// Unregisters while a child process registers; true when both succeed.
bool UnregisterWhileAnotherProcessRegisters() {
    // fork returns 0 in the child. _exit ends it there, without running the test program's exit
    // handlers or flushing its buffers a second time.
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(DllRegisterServer() == S_OK ? 0 : 1);
    }
    const HRESULT unregistering = DllUnregisterServer();
    int status = -1;
    // waitpid stands before the check of unregistering so that the child is reaped even when
    // unregistering failed. A failed fork gives -1, which child > 0 stops from reaching waitpid,
    // where it would mean any child.
    return child > 0 && ::waitpid(child, &status, 0) == child && unregistering == S_OK &&
           WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

using ModuleRegistrationTest = TestRegistry;

TEST_F(ModuleRegistrationTest, RegisteringWritesEveryEntryHostsLookFor) {
    ASSERT_EQ(S_OK, DllRegisterServer());
    for (const Entry& entry : RegisteredEntries()) {
        // The placeholder tells a missing value from an empty one, which is what the Control key
        // holds.
        EXPECT_EQ(entry.text, Text(entry.key, entry.value).value_or("<missing>"))
            << entry.key << " " << (entry.value ? entry.value : "@");
    }
    EXPECT_TRUE(KeyExists(kCategory));
    // Unlike the control, the page gets neither a ThreadingModel nor a ProgID.
    EXPECT_FALSE(Text(kPage + "\\InprocServer32", "ThreadingModel"));
    EXPECT_FALSE(KeyExists("QRV.Device.Lumeno.USBPropPage.1"));
    HRESULT result = E_FAIL;
    EXPECT_TRUE(CLSID_Tesselo == ClassOfProgId(u"QRV.Device.Lumeno.USBCtrl.1", &result));
    EXPECT_EQ(S_OK, result);

    // Registering again finds everything in place and changes nothing.
    const std::string once = FileText();
    ASSERT_EQ(S_OK, DllRegisterServer());
    EXPECT_EQ(once, FileText());
}

TEST_F(ModuleRegistrationTest, UnregisteringLeavesOnlyTheCategoryMembership) {
    ASSERT_EQ(S_OK, DllRegisterServer());
    ASSERT_EQ(S_OK, DllUnregisterServer());
    for (const Entry& entry : RegisteredEntries()) {
        EXPECT_FALSE(Text(entry.key, entry.value)) << entry.key;
    }
    // The control's own key is not in this list: the category key lies under it, so it has to
    // stay, though its default value is gone.
    for (const std::string& key :
         {kControl + "\\InprocServer32", kControl + "\\MiscStatus",
          std::string("QRV.Device.Lumeno.USBCtrl.1"), kPage, kLibrary, kDispatch, kEvents}) {
        EXPECT_FALSE(KeyExists(key)) << key;
    }
    EXPECT_TRUE(KeyExists(kCategory));
    HRESULT result = S_OK;
    ClassOfProgId(u"QRV.Device.Lumeno.USBCtrl.1", &result);
    EXPECT_EQ(CO_E_CLASSSTRING, result);

    // The type library is no longer there to unregister.
    EXPECT_EQ(SELFREG_E_TYPELIB, DllUnregisterServer());
    EXPECT_TRUE(KeyExists(kCategory));
}

TEST_F(ModuleRegistrationTest, TypeLibraryThatCannotBeRegisteredFailsFirst) {
    PointAt((directory_ / "missing" / "registry").string());
    // 0x80040200 is SELFREG_E_TYPELIB. Both directions return it because the type library is the
    // first step of each, and the registry's folder is not there to write in.
    EXPECT_EQ(static_cast<HRESULT>(0x80040200u), DllRegisterServer());
    EXPECT_EQ(static_cast<HRESULT>(0x80040200u), DllUnregisterServer());
}

TEST_F(ModuleRegistrationTest, UnreadableRegistryIsRefusedAndLeftAsItWas) {
    const std::string foreign = "not a registry\n";
    WriteFile(File(), foreign);
    EXPECT_EQ(static_cast<HRESULT>(0x80040200u), DllRegisterServer());
    EXPECT_EQ(foreign, FileText());
    EXPECT_EQ(File() + ":1: the first line is not REGEDIT4", tesselo::platform::RegistryProblem());
}

// Unregistering from a registry the user made read-only fails at its first step and leaves
// the file as it was.
TEST_F(ModuleRegistrationTest, ReadOnlyRegistryRefusesUnregistering) {
    ASSERT_EQ(S_OK, DllRegisterServer());
    const std::string registered = FileText();
    ASSERT_EQ(0, ::chmod(File().c_str(), 0444));
    EXPECT_EQ(static_cast<HRESULT>(0x80040200u), DllUnregisterServer());
    EXPECT_EQ(registered, FileText());
    EXPECT_EQ(File() + ": read-only; the change is refused", tesselo::platform::RegistryProblem());
}

// Two installers at once, one registering and one unregistering, in two processes: whichever
// runs second finds the registry as the first left it whole.
TEST_F(ModuleRegistrationTest, RegisterRacingUnregisterLeavesOneStateOrTheOther) {
    ASSERT_EQ(S_OK, DllRegisterServer());
    const std::string registered = FileText();
    ASSERT_EQ(S_OK, DllUnregisterServer());
    // Both end states are recorded before any race. This one is not an empty registry, since the
    // category key stays in it.
    const std::string unregistered = FileText();
    for (int round = 0; round < 4; ++round) {
        // Each round starts registered, so both calls can succeed in either order. If the child
        // goes first, it changes nothing and unregistering then removes the entries; if it goes
        // second, it puts them back.
        ASSERT_EQ(S_OK, DllRegisterServer());
        EXPECT_TRUE(UnregisterWhileAnotherProcessRegisters());
        const std::string text = FileText();
        const bool whole = text == registered || text == unregistered;
        EXPECT_TRUE(whole) << text;
    }
}

TEST_F(ModuleRegistrationTest, NoCategoriesManagerFailsWithTheClassRegistered) {
    tesselo::platform::SetComponentCategoriesInstalled(false);
    // 0x80040201 is SELFREG_E_CLASS. The control's class and ProgID are written before the
    // category step fails, and they are not rolled back.
    EXPECT_EQ(static_cast<HRESULT>(0x80040201u), DllRegisterServer());
    EXPECT_EQ("QRV Device Lumeno USB Control", Text(kControl).value_or(""));
    EXPECT_EQ(ProgramFile(), Text(kControl + "\\InprocServer32").value_or(""));
    EXPECT_TRUE(KeyExists("QRV.Device.Lumeno.USBCtrl.1\\CLSID"));
    EXPECT_FALSE(KeyExists(kControl + "\\Implemented Categories"));
    // The factories after the control's are not reached.
    EXPECT_FALSE(KeyExists(kPage));
}

// The module's description of its type library is the one the IDL declares.
TEST(ModuleTypeLibraryTest, DescriptionAgreesWithTheIdl) {
    std::ifstream file(std::string(TESSELO_SOURCE_DIR) + "/src/resources/Tesselo.idl");
    std::stringstream idl;
    idl << file.rdbuf();
    const std::string text = idl.str();
    std::smatch header;
    // header keeps iterators into text, so text must outlive it. The groups are uuid, major
    // version, minor version, lcid, help string and library name. An IDL that cannot be opened
    // leaves text empty and fails here.
    ASSERT_TRUE(
        std::regex_search(text, header,
                          std::regex(R"re(\[\s*uuid\(([0-9A-F-]+)\),\s*version\((\d+)\.(\d+)\),)re"
                                     R"re(\s*lcid\((0x[0-9a-fA-F]+)\),[^\]]*)re"
                                     R"re(helpstring\("([^"]*)"\),\s*control\s*\]\s*)re"
                                     R"re(library\s+(\w+))re")));
    const auto& typeLib = tesselo::module::TesseloTypeLibrary();
    EXPECT_EQ("{" + header[1].str() + "}", GuidText(*typeLib.libid));
    EXPECT_EQ(std::stoi(header[2]), typeLib.majorVersion);
    EXPECT_EQ(std::stoi(header[3]), typeLib.minorVersion);
    EXPECT_EQ(std::stoul(header[4], nullptr, 16), typeLib.lcid);
    EXPECT_EQ(header[5].str(), typeLib.helpString);
    EXPECT_EQ(header[6].str(), typeLib.name);
    EXPECT_EQ(tesselo::platform::LIBFLAG_FCONTROL, typeLib.flags);

    std::map<std::string, std::string> interfaces;  // name -> uuid
    // The pattern cannot cross a closing bracket, so a uuid is paired with a name only when
    // dispinterface follows its own attribute block. The library's uuid is passed over.
    const std::regex dispinterface(R"(uuid\(([0-9A-F-]+)\)[^\]]*\]\s*dispinterface\s+(\w+))");
    for (std::sregex_iterator it(text.begin(), text.end(), dispinterface), end; it != end; ++it) {
        interfaces[(*it)[2]] = "{" + (*it)[1].str() + "}";
    }
    ASSERT_EQ(interfaces.size(), typeLib.interfaces.size());
    for (const auto& entry : typeLib.interfaces) {
        // A name the IDL lacks makes operator[] insert an empty string, which equals no GUID text,
        // so the check fails.
        EXPECT_EQ(interfaces[entry.name], GuidText(*entry.iid)) << entry.name;
    }
}

}  // namespace
