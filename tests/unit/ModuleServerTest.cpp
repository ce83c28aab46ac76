/*
 * Exercises the COM server as a client sees it: a class object is taken by class id, objects are
 * created from it, and DllCanUnloadNow tells whether something still holds the module. The helpers
 * hand back references that the caller must release. The module's count outlives a single test, so
 * a reference left behind would upset the S_OK checks of a later one. The last test walks the same
 * path through function pointers taken from the loaded shared library.
 */
#include <gtest/gtest.h>

#include "Dispatch.h"
#include "control/Identifiers.h"
#include "control/TesseloCtrl.h"
#include "module/ModuleEntryPoints.h"
#include "module/TesseloModule.h"
#include "platform/platform.h"

using namespace tesselo::testing;

namespace {

// The caller owns the returned reference. A failed call is recorded without stopping the test, so
// the check for null is left to the caller.
IClassFactory* ClassObject(REFCLSID clsid) {
    IClassFactory* factory = nullptr;
    EXPECT_EQ(S_OK,
              DllGetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
    return factory;
}

IDispatch* Create(IClassFactory* factory) {
    IDispatch* object = nullptr;
    EXPECT_EQ(S_OK,
              factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&object)));
    return object;
}

TEST(ModuleServerTest, BothFactoriesCreateObjectsAnsweringIDispatch) {
    for (const CLSID* clsid : {&CLSID_Tesselo, &CLSID_TesseloPropPage}) {
        IClassFactory* factory = ClassObject(*clsid);
        ASSERT_NE(nullptr, factory);
        IDispatch* object = Create(factory);
        ASSERT_NE(nullptr, object);
        IUnknown* unknown = nullptr;
        EXPECT_EQ(S_OK, object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)));
        unknown->Release();
        object->Release();

        // A non-null outer object is what asks for aggregation, so the factory itself can serve as
        // one. The result pointer starts as its own address because only a non-null start can show
        // that the refusal cleared it.
        IUnknown* outer = factory;
        void* aggregated = &aggregated;
        EXPECT_EQ(CLASS_E_NOAGGREGATION, factory->CreateInstance(outer, IID_IUnknown, &aggregated));
        EXPECT_EQ(nullptr, aggregated);
        void* other = nullptr;
        EXPECT_EQ(E_NOINTERFACE, factory->CreateInstance(nullptr, IID_IClassFactory, &other));
        factory->Release();
    }
    // A type library's id is a well-formed GUID that names no class, which brings out the
    // unknown-class answer.
    void* none = &none;
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE,
              DllGetClassObject(LIBID_TESSELOLib, IID_IClassFactory, &none));
    EXPECT_EQ(nullptr, none);
    EXPECT_EQ(S_OK, DllCanUnloadNow());
}

TEST(ModuleServerTest, FactoriesAreSingleInstanceWithTheirProgIds) {
    auto factories = tesselo::module::ModuleFactories();
    ASSERT_EQ(2u, factories.size());
    EXPECT_TRUE(CLSID_Tesselo == factories[0]->GetClassID());
    EXPECT_STREQ("QRV.Device.Lumeno.USBCtrl.1", factories[0]->GetProgID());
    EXPECT_TRUE(CLSID_TesseloPropPage == factories[1]->GetClassID());
    EXPECT_STREQ("QRV.Device.Lumeno.USBPropPage.1", factories[1]->GetProgID());
    for (COleObjectFactory* factory : factories) {
        EXPECT_FALSE(factory->IsMultiInstance());
    }
}

TEST(ModuleServerTest, ObjectThatCannotBeAllocatedIsOutOfMemory) {
    IClassFactory* factory = ClassObject(CLSID_Tesselo);
    // The class object is obtained before the hook goes in, so the refusal strikes the object that
    // CreateInstance makes.
    tesselo::platform::SetAllocationFailure([](tesselo::platform::Allocation kind, size_t) {
        return kind == tesselo::platform::Allocation::Object;
    });
    void* object = &object;
    EXPECT_EQ(E_OUTOFMEMORY, factory->CreateInstance(nullptr, IID_IDispatch, &object));
    // The hook stays in force until it is replaced, so it is lifted before the remaining checks.
    tesselo::platform::SetAllocationFailure(nullptr);
    EXPECT_EQ(nullptr, object);
    factory->Release();
    // A creation that failed must not leave the module counted as in use.
    EXPECT_EQ(S_OK, DllCanUnloadNow());
}

TEST(ModuleServerTest, CannotUnloadWhileAnObjectALockOrAClassObjectIsHeld) {
    // Unless the module starts out free, the S_FALSE answers below would prove nothing.
    ASSERT_EQ(S_OK, DllCanUnloadNow());
    IClassFactory* factory = ClassObject(CLSID_Tesselo);
    EXPECT_EQ(S_FALSE, DllCanUnloadNow());  // the class object itself

    IDispatch* control = Create(factory);
    ASSERT_EQ(S_OK, factory->LockServer(TRUE));
    factory->Release();
    EXPECT_EQ(S_FALSE, DllCanUnloadNow());  // a control and a lock
    control->Release();
    EXPECT_EQ(S_FALSE, DllCanUnloadNow());  // the lock
    factory->LockServer(FALSE);
    EXPECT_EQ(S_OK, DllCanUnloadNow());

    {
        CTesseloCtrl linked;  // a control of the program's own counts too
        EXPECT_EQ(S_FALSE, DllCanUnloadNow());
    }
    // The local control was destroyed at the closing brace and gave its count back.
    EXPECT_EQ(S_OK, DllCanUnloadNow());
}

// A host that knows only the library's file: load it, take its class object, create the
// control and call it through IDispatch alone.
TEST(ModuleServerTest, HostLoadingTheSharedLibraryDrivesTheControl) {
    HMODULE server = LoadLibraryA(TESSELO_SERVER_PATH);
    ASSERT_NE(nullptr, server);
    using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
    using CanUnloadNowFn = HRESULT (*)();
    auto getClassObject =
        reinterpret_cast<GetClassObjectFn>(GetProcAddress(server, "DllGetClassObject"));
    auto canUnloadNow = reinterpret_cast<CanUnloadNowFn>(GetProcAddress(server, "DllCanUnloadNow"));
    ASSERT_NE(nullptr, getClassObject);
    ASSERT_NE(nullptr, canUnloadNow);
    EXPECT_NE(nullptr, GetProcAddress(server, "DllRegisterServer"));
    EXPECT_NE(nullptr, GetProcAddress(server, "DllUnregisterServer"));
    // The component inside stays private to the library.
    EXPECT_EQ(nullptr, GetProcAddress(server, "_ZN12CTesseloCtrl10GetVersionEv"));

    IClassFactory* factory = nullptr;
    ASSERT_EQ(S_OK,
              getClassObject(CLSID_Tesselo, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
    IDispatch* control = nullptr;
    ASSERT_EQ(S_OK,
              factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&control)));
    // From here the control alone must keep the library in use, as the S_FALSE below shows.
    factory->Release();

    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(S_OK, InvokeMethod(control, 8, {}, &result));  // GetVersion
    EXPECT_EQ(VT_I4, result.vt);
    EXPECT_EQ(105, result.lVal);
    EXPECT_EQ(S_FALSE, canUnloadNow());
    control->Release();
    // Asked before FreeLibrary, because the function pointer leads into the library's own code.
    EXPECT_EQ(S_OK, canUnloadNow());
    EXPECT_TRUE(FreeLibrary(server));
}

}  // namespace
