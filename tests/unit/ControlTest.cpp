/*
 * Checks the control's members by direct calls and through the automation Invoke path, and then
 * holds the interface against its type library. The dispatch table is compared with the parsed IDL
 * file by DISPID, name and types, and the member table with the same file line by line, so the
 * three descriptions cannot drift apart. A changed member has to be changed in all three before
 * these tests pass. The IDL file is read from the source tree at run time, under
 * TESSELO_SOURCE_DIR.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "ControlState.h"
#include "Dispatch.h"
#include "ScriptedDevice.h"
#include "control/MemberTable.h"
#include "control/TesseloCtrl.h"
#include "platform/Window.h"

using namespace tesselo::testing;
using tesselo::platform::AutomationTypeName;
using tesselo::platform::DispatchKind;

namespace {

// Keeps the low byte of each character, which is exact for the ASCII captions compared here. The
// BSTR stays the caller's to free.
std::string Narrow(BSTR text) {
    std::string narrow;
    for (UINT i = 0; i < SysStringLen(text); ++i) {
        narrow.push_back(static_cast<char>(text[i]));
    }
    return narrow;
}

TEST(ControlTest, FreshControlHasItsIdentityAndNoConnection) {
    CTesseloCtrl control;
    EXPECT_EQ(0, control.GetOwnerID());
    EXPECT_EQ(0x636D7261, control.GetComponentSubType());
    EXPECT_EQ(0x5A454C4B, control.GetManufacturer());
    EXPECT_EQ(105, control.GetVersion());
    EXPECT_EQ(4, control.GetFlags());
    EXPECT_FALSE(TesseloCtrlInspector::Connected(control));
    EXPECT_EQ(nullptr, TesseloCtrlInspector::Transport(control));
    EXPECT_TRUE(TesseloCtrlInspector::ShowProgress(control));
    EXPECT_EQ(nullptr, TesseloCtrlInspector::HostProxy(control));
    EXPECT_TRUE(control.ControlContainerEnabled());
}

TEST(ControlTest, CaptionIsANewStringEachCall) {
    CTesseloCtrl control;
    BSTR first = control.GetCaption();
    BSTR second = control.GetCaption();
    // Both strings are alive at this point, so different addresses prove two allocations; after a
    // free, the second could have reused the first one's place.
    EXPECT_NE(first, second);
    EXPECT_EQ("Lumeno Camera (USB)", Narrow(first));
    EXPECT_EQ("Lumeno Camera (USB)", Narrow(second));
    SysFreeString(first);
    SysFreeString(second);
}

TEST(ControlTest, HousekeepingMembersReturnZeroAndChangeNothing) {
    CTesseloCtrl control;
    control.SetOwnerID(77);
    EXPECT_EQ(0, control.Open(-1, 123456));
    EXPECT_EQ(0, control.Close());
    EXPECT_EQ(0, control.DoAction(1, 2, 3, 4, 5));
    EXPECT_EQ(77, control.GetOwnerID());
    EXPECT_FALSE(TesseloCtrlInspector::Connected(control));
}

struct DummyProxy : IQRVControlProxy {
    LONG ConvertData(LONG, HGLOBAL, LONG, LONG_PTR*, LONG) override { return 0; }
};

TEST(ControlTest, InitializeStoresTheProxyAndAcceptsNull) {
    CTesseloCtrl control;
    DummyProxy proxy;
    // The static_cast comes first so that the address is that of the interface; the
    // reinterpret_cast then only gives it the LONG pointer type that Initialize takes.
    EXPECT_EQ(0,
              control.Initialize(reinterpret_cast<LONG*>(static_cast<IQRVControlProxy*>(&proxy))));
    EXPECT_EQ(&proxy, TesseloCtrlInspector::HostProxy(control));
    EXPECT_TRUE(TesseloCtrlInspector::ShowProgress(control));
    EXPECT_EQ(0, control.Initialize(nullptr));
    EXPECT_EQ(nullptr, TesseloCtrlInspector::HostProxy(control));
}

TEST(ControlTest, DrawsAWhiteFillAndAnInscribedEllipse) {
    CTesseloCtrl control;
    // The canvas starts in a colour that none of the checks expects, so a pixel left unpainted
    // fails. The grey brush is selected to tell the ellipse, drawn with the current brush, from
    // the fill, which is white whatever brush is current.
    CMemoryDC dc(40, 20, RGB(1, 2, 3));
    GdiObject grey{GdiObject::Kind::Brush, RGB(128, 128, 128), false};
    dc.SelectObject(&grey);
    control.OnDraw(&dc, CRect(0, 0, 40, 20), CRect(0, 0, 40, 20));
    EXPECT_EQ(RGB(255, 255, 255), dc.Pixel(0, 0)) << "corner: the white fill";
    EXPECT_EQ(RGB(255, 255, 255), dc.Pixel(39, 19));
    EXPECT_EQ(RGB(128, 128, 128), dc.Pixel(20, 10)) << "centre: the current brush";
    EXPECT_EQ(RGB(0, 0, 0), dc.Pixel(20, 0)) << "top of the ellipse: the current pen";
    EXPECT_EQ(RGB(0, 0, 0), dc.Pixel(0, 10));
}

TEST(ControlTest, FlagsAddWindowlessActivation) {
    CTesseloCtrl control;
    EXPECT_EQ(0x11u, control.GetControlFlags());
}

TEST(ControlTest, PropertyExchangeStoresOnlyTheVersion) {
    CTesseloCtrl control;
    control.SetOwnerID(5);
    CPropExchange saving(false);
    control.DoPropExchange(&saving);
    // Comparing the whole map means that one more saved property fails the test; the owner set
    // above is not among them.
    EXPECT_EQ((std::map<std::string, LONG>{{"_Version", 0x00010000}}), saving.properties);

    CPropExchange loading(true);
    loading.properties["_Version"] = 0x00000001;
    CTesseloCtrl loaded;
    loaded.DoPropExchange(&loading);
    EXPECT_EQ(0x00000001u, loaded.LoadedVersion());
    EXPECT_EQ(0, loaded.GetOwnerID()) << "OwnerID is not persisted";
    loaded.OnResetState();
    EXPECT_EQ(0, loaded.GetOwnerID());
}

TEST(ControlDispatchTest, IdentityMembersAnswerThroughInvoke) {
    CTesseloCtrl control;
    VARIANT result;
    struct Case {
        DISPID dispid;
        LONG value;
    } cases[] = {{6, 0x636D7261}, {7, 0x5A454C4B}, {8, 105}, {9, 4}};
    for (const auto& c : cases) {
        ASSERT_EQ(S_OK, InvokeMethod(&control, c.dispid, {}, &result));
        EXPECT_EQ(VT_I4, result.vt);
        EXPECT_EQ(c.value, result.lVal);
    }
    ASSERT_EQ(S_OK, InvokeMethod(&control, 10, {}, &result));
    EXPECT_EQ(VT_BSTR, result.vt);
    EXPECT_EQ("Lumeno Camera (USB)", Narrow(result.bstrVal));
    // The variant owns the string, and Narrow has copied its text by now, so clearing it here
    // frees the caption.
    VariantClear(&result);

    ASSERT_EQ(S_OK,
              InvokeMethod(&control, 5,
                           {LongArg(1), LongArg(2), LongArg(3), LongArg(4), LongArg(5)}, &result));
    EXPECT_EQ(VT_ERROR, result.vt);
    EXPECT_EQ(0, result.scode);
}

TEST(ControlDispatchTest, OwnerIdIsAPropertyWithGetAndPut) {
    CTesseloCtrl control;
    ASSERT_EQ(S_OK, PutProperty(&control, 1, LongArg(-42)));
    EXPECT_EQ(-42, control.GetOwnerID());
    VARIANT result;
    ASSERT_EQ(S_OK, GetProperty(&control, 1, &result));
    EXPECT_EQ(VT_I4, result.vt);
    EXPECT_EQ(-42, result.lVal);
}

TEST(ControlDispatchTest, BadCallsAreRefusedWithDispatchErrors) {
    CTesseloCtrl control;
    VARIANT result;
    EXPECT_EQ(DISP_E_MEMBERNOTFOUND, InvokeMethod(&control, 999, {}, &result));
    // Member 3 takes two arguments. The first call is short by one; the second has the right count
    // and fails on the type of its second argument.
    EXPECT_EQ(DISP_E_BADPARAMCOUNT, InvokeMethod(&control, 3, {LongArg(1)}, &result));
    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    EXPECT_EQ(DISP_E_TYPEMISMATCH, InvokeMethod(&control, 3, {LongArg(1), text}, &result));
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // Member 8 answers as a method in the identity test, so this refusal comes from asking for it
    // as a property.
    EXPECT_EQ(DISP_E_MEMBERNOTFOUND, control.Invoke(8, IID_NULL, 0, DISPATCH_PROPERTYGET, &none,
                                                    &result, nullptr, nullptr));
}

TEST(ControlDispatchTest, NamesResolveToDispids) {
    CTesseloCtrl control;
    // Lower case on purpose: names are matched without regard to case. The array is writable
    // because LPOLESTR is not a const pointer.
    OLECHAR name[] = u"getversion";
    LPOLESTR names[] = {name};
    DISPID dispid = 0;
    ASSERT_EQ(S_OK, control.GetIDsOfNames(IID_NULL, names, 1, 0, &dispid));
    EXPECT_EQ(8, dispid);
    OLECHAR unknown[] = u"Nothing";
    names[0] = unknown;
    EXPECT_EQ(DISP_E_UNKNOWNNAME, control.GetIDsOfNames(IID_NULL, names, 1, 0, &dispid));
}

TEST(ControlDispatchTest, ReferenceCountingFollowsCom) {
    auto* control = new CTesseloCtrl;
    IDispatch* dispatch = nullptr;
    ASSERT_EQ(S_OK, control->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)));
    // The count goes from 1 at creation to 2 with the query and back to 1 here. The failed query
    // below adds nothing, so the last Release returns 0 and destroys the control, which is why no
    // delete follows.
    EXPECT_EQ(1u, dispatch->Release());
    void* none = nullptr;
    EXPECT_EQ(E_NOINTERFACE, control->QueryInterface(IID_IClassFactory, &none));
    EXPECT_EQ(0u, control->Release());
}

// One description of the interface: every entry of the dispatch table must be the member of
// the type library with the same DISPID, name and types.
struct IdlMember {
    std::string result;
    std::string name;
    std::vector<std::string> params;
};

// Reads the IDL text in one pass for methods and one for properties, keyed by DISPID. A file that
// cannot be opened gives an empty map, and two members with one DISPID collapse into a single
// entry; the caller's check for 46 members guards against both.
std::map<DISPID, IdlMember> ParseIdl() {
    std::ifstream file(std::string(TESSELO_SOURCE_DIR) + "/src/resources/Tesselo.idl");
    std::stringstream text;
    text << file.rdbuf();
    std::map<DISPID, IdlMember> members;
    std::regex method(R"(\[id\((\d+)\)[^\]]*\]\s*(\w+)\s+(\w+)\s*\(([^)]*)\);)");
    std::regex property(R"(\[id\((\d+)\)[^\]]*\]\s*(\w+)\s+(\w+)\s*;)");
    // The capture runs up to the parameter's name: "long value" gives "long " with its blank,
    // which is why blanks are erased afterwards.
    std::regex param(R"(\s*([\w]+\s*\*?)\s*\w+\s*)");
    // The iterators below point into this string, so it has to be a named variable that outlives
    // both loops.
    std::string content = text.str();
    for (std::sregex_iterator it(content.begin(), content.end(), method), end; it != end; ++it) {
        IdlMember member{(*it)[2], (*it)[3], {}};
        std::string params = (*it)[4];
        std::stringstream list(params);
        std::string one;
        while (std::getline(list, one, ',')) {
            std::smatch m;
            if (std::regex_match(one, m, param)) {
                std::string type = m[1];
                type.erase(std::remove(type.begin(), type.end(), ' '), type.end());
                member.params.push_back(type);
            }
        }
        members[std::stoi((*it)[1])] = member;
    }
    for (std::sregex_iterator it(content.begin(), content.end(), property), end; it != end; ++it) {
        members[std::stoi((*it)[1])] = IdlMember{(*it)[2], (*it)[3], {}};
    }
    return members;
}

TEST(ControlDispatchTest, TableAgreesWithTheTypeLibrary) {
    auto idl = ParseIdl();
    ASSERT_EQ(46u, idl.size());
    CTesseloCtrl control;
    DISPID previous = 0;
    for (const auto& entry : control.GetDispatchMap()) {
        SCOPED_TRACE(entry.name);
        EXPECT_GT(entry.dispid, previous) << "DISPID order, no duplicates";
        previous = entry.dispid;
        // Has to come before the lookup, since operator[] would insert an empty member for an
        // unknown DISPID.
        ASSERT_EQ(1u, idl.count(entry.dispid));
        const IdlMember& member = idl[entry.dispid];
        EXPECT_EQ(member.name, entry.name);
        EXPECT_EQ(member.result, AutomationTypeName(entry.result));
        std::vector<std::string> params;
        for (UINT i = 0; i < entry.paramCount; ++i) {
            params.push_back(AutomationTypeName(entry.params[i]));
        }
        EXPECT_EQ(member.params, params);
        EXPECT_EQ(entry.kind == DispatchKind::Property, entry.dispid == 1);
    }
}

// The type library's members are the member table's, line for line: DISPID, help text,
// result, name, and every parameter's type and name, in DISPID order.
std::string IdlLine(const tesselo::members::Member& member) {
    using tesselo::members::Result;
    using tesselo::members::Type;
    std::string line = "[id(" + std::to_string(member.dispid) + "), helpstring(\"" +
                       std::string(member.help) + "\")] ";
    if (member.result == Result::Property) {
        return line + "long " + std::string(member.name) + ";";
    }
    // A result that is neither Property, Status nor Long is written as BSTR, and a parameter type
    // without a case of its own as long*. A new enumerator therefore needs its own branch here.
    const char* result = member.result == Result::Status ? "SCODE"
                         : member.result == Result::Long ? "long"
                                                         : "BSTR";
    line += std::string(result) + " " + std::string(member.name) + "(";
    for (size_t i = 0; i < member.params.size(); ++i) {
        const auto& param = member.params[i];
        const char* type = param.type == Type::Long      ? "long"
                           : param.type == Type::Bool    ? "VARIANT_BOOL"
                           : param.type == Type::BoolRef ? "VARIANT_BOOL*"
                                                         : "long*";
        line += (i == 0 ? "" : ", ") + std::string(type) + " " + std::string(param.name);
    }
    return line + ");";
}

TEST(MemberTableTest, TypeLibraryIsTheMemberTableWhole) {
    std::ifstream file(std::string(TESSELO_SOURCE_DIR) + "/src/resources/Tesselo.idl");
    std::vector<std::string> idl;
    for (std::string line; std::getline(file, line);) {
        const size_t start = line.find("[id(");
        if (start != std::string::npos) {
            // Cutting at the bracket drops the indentation but keeps the rest of the line, so
            // spacing and help text have to match exactly, and a member has to stand on one line.
            idl.push_back(line.substr(start));
        }
    }
    std::vector<std::string> table;
    for (const auto& member : tesselo::members::kMembers) {
        table.push_back(IdlLine(member));
    }
    EXPECT_EQ(table, idl);
}

}  // namespace
