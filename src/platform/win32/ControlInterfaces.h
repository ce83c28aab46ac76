// What a container asks of an ActiveX control, on Windows: embedding (IOleObject), in-place
// activation with a window of its own or windowless, drawing (IViewObjectEx), persistence,
// connection points, property pages, class information and quick activation. One object per
// control implements them all; its IUnknown is the control's, so COM identity holds, and the
// work is done by the control's own COleControl overrides (OnDraw, DoPropExchange,
// GetControlFlags, the verb map, the property pages).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"

class COleControl;

namespace tesselo::platform {

class ControlInterfaces;

// One source of the control's connection points: sinks advised on `iid`.
class ConnectionPoint final : public IConnectionPoint {
  public:
    ConnectionPoint(ControlInterfaces& owner, const IID& iid) : owner_(owner), iid_(iid) {}
    ConnectionPoint(const ConnectionPoint&) = delete;
    ConnectionPoint& operator=(const ConnectionPoint&) = delete;
    ~ConnectionPoint();

    STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(GetConnectionInterface)(IID* iid) override;
    STDMETHOD(GetConnectionPointContainer)(IConnectionPointContainer** container) override;
    STDMETHOD(Advise)(IUnknown* sink, DWORD* cookie) override;
    STDMETHOD(Unadvise)(DWORD cookie) override;
    STDMETHOD(EnumConnections)(IEnumConnections** connections) override;

    const IID& Iid() const { return iid_; }

  private:
    ControlInterfaces& owner_;
    const IID& iid_;
    std::vector<CONNECTDATA> sinks_;
    DWORD nextCookie_ = 1;
};

class ControlInterfaces final : public IOleObject,
                                public IOleInPlaceObjectWindowless,
                                public IOleInPlaceActiveObject,
                                public IOleControl,
                                public IViewObjectEx,
                                public IPersistStreamInit,
                                public IPersistStorage,
                                public IPersistPropertyBag,
                                public IConnectionPointContainer,
                                public ISpecifyPropertyPages,
                                public IProvideClassInfo2,
                                public IQuickActivate {
  public:
    explicit ControlInterfaces(COleControl& control);
    ControlInterfaces(const ControlInterfaces&) = delete;
    ControlInterfaces& operator=(const ControlInterfaces&) = delete;
    ~ControlInterfaces();

    // The interface `riid` of the control, when it is one of these; null otherwise.
    void* Find(REFIID riid);
    COleControl& Control() { return control_; }
    IUnknown* Identity();

    // The window the control's children are parented by: its own when it has one, else the
    // container's while it is in-place active; null when not in-place active.
    HWND WindowForChildren() const;

    // IUnknown, delegated to the control.
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;

    // IOleObject
    STDMETHOD(SetClientSite)(IOleClientSite* site) override;
    STDMETHOD(GetClientSite)(IOleClientSite** site) override;
    STDMETHOD(SetHostNames)(LPCOLESTR containerApp, LPCOLESTR containerObject) override;
    STDMETHOD(Close)(DWORD saveOption) override;
    STDMETHOD(SetMoniker)(DWORD which, IMoniker* moniker) override;
    STDMETHOD(GetMoniker)(DWORD assign, DWORD which, IMoniker** moniker) override;
    STDMETHOD(InitFromData)(IDataObject* data, BOOL creation, DWORD reserved) override;
    STDMETHOD(GetClipboardData)(DWORD reserved, IDataObject** data) override;
    STDMETHOD(DoVerb)
    (LONG verb, LPMSG message, IOleClientSite* site, LONG index, HWND parent,
     LPCRECT position) override;
    STDMETHOD(EnumVerbs)(IEnumOLEVERB** verbs) override;
    STDMETHOD(Update)() override;
    STDMETHOD(IsUpToDate)() override;
    STDMETHOD(GetUserClassID)(CLSID* clsid) override;
    STDMETHOD(GetUserType)(DWORD form, LPOLESTR* userType) override;
    STDMETHOD(SetExtent)(DWORD aspect, SIZEL* size) override;
    STDMETHOD(GetExtent)(DWORD aspect, SIZEL* size) override;
    STDMETHOD(Advise)(IAdviseSink* sink, DWORD* connection) override;
    STDMETHOD(Unadvise)(DWORD connection) override;
    STDMETHOD(EnumAdvise)(IEnumSTATDATA** advise) override;
    STDMETHOD(GetMiscStatus)(DWORD aspect, DWORD* status) override;
    STDMETHOD(SetColorScheme)(LOGPALETTE* palette) override;

    // IOleWindow, IOleInPlaceObject(Windowless), IOleInPlaceActiveObject
    STDMETHOD(GetWindow)(HWND* window) override;
    STDMETHOD(ContextSensitiveHelp)(BOOL enterMode) override;
    STDMETHOD(InPlaceDeactivate)() override;
    STDMETHOD(UIDeactivate)() override;
    STDMETHOD(SetObjectRects)(LPCRECT position, LPCRECT clip) override;
    STDMETHOD(ReactivateAndUndo)() override;
    STDMETHOD(OnWindowMessage)(UINT message, WPARAM w, LPARAM l, LRESULT* result) override;
    STDMETHOD(GetDropTarget)(IDropTarget** target) override;
    STDMETHOD(TranslateAccelerator)(LPMSG message) override;
    STDMETHOD(OnFrameWindowActivate)(BOOL activate) override;
    STDMETHOD(OnDocWindowActivate)(BOOL activate) override;
    STDMETHOD(ResizeBorder)(LPCRECT border, IOleInPlaceUIWindow* window, BOOL frame) override;
    STDMETHOD(EnableModeless)(BOOL enable) override;

    // IOleControl
    STDMETHOD(GetControlInfo)(CONTROLINFO* info) override;
    STDMETHOD(OnMnemonic)(MSG* message) override;
    STDMETHOD(OnAmbientPropertyChange)(DISPID dispid) override;
    STDMETHOD(FreezeEvents)(BOOL freeze) override;

    // IViewObject, IViewObject2, IViewObjectEx
    STDMETHOD(Draw)
    (DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* device, HDC targetDevice, HDC draw,
     LPCRECTL bounds, LPCRECTL metafileBounds, BOOL(STDMETHODCALLTYPE* shouldContinue)(ULONG_PTR),
     ULONG_PTR argument) override;
    STDMETHOD(GetColorSet)
    (DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* device, HDC targetDevice,
     LOGPALETTE** colours) override;
    STDMETHOD(Freeze)(DWORD aspect, LONG index, void* aspectInfo, DWORD* freeze) override;
    STDMETHOD(Unfreeze)(DWORD freeze) override;
    STDMETHOD(SetAdvise)(DWORD aspects, DWORD flags, IAdviseSink* sink) override;
    STDMETHOD(GetAdvise)(DWORD* aspects, DWORD* flags, IAdviseSink** sink) override;
    STDMETHOD(GetExtent)(DWORD aspect, LONG index, DVTARGETDEVICE* device, LPSIZEL size) override;
    STDMETHOD(GetRect)(DWORD aspect, LPRECTL rect) override;
    STDMETHOD(GetViewStatus)(DWORD* status) override;
    STDMETHOD(QueryHitPoint)
    (DWORD aspect, LPCRECT bounds, POINT location, LONG closeHint, DWORD* hit) override;
    STDMETHOD(QueryHitRect)
    (DWORD aspect, LPCRECT bounds, LPCRECT location, LONG closeHint, DWORD* hit) override;
    STDMETHOD(GetNaturalExtent)
    (DWORD aspect, LONG index, DVTARGETDEVICE* device, HDC targetDevice, DVEXTENTINFO* info,
     LPSIZEL size) override;

    // IPersist, IPersistStreamInit, IPersistStorage, IPersistPropertyBag
    STDMETHOD(GetClassID)(CLSID* clsid) override;
    STDMETHOD(IsDirty)() override;
    STDMETHOD(Load)(LPSTREAM stream) override;
    STDMETHOD(Save)(LPSTREAM stream, BOOL clearDirty) override;
    STDMETHOD(GetSizeMax)(ULARGE_INTEGER* size) override;
    STDMETHOD(InitNew)() override;
    STDMETHOD(InitNew)(IStorage* storage) override;
    STDMETHOD(Load)(IStorage* storage) override;
    STDMETHOD(Save)(IStorage* storage, BOOL sameAsLoad) override;
    STDMETHOD(SaveCompleted)(IStorage* storage) override;
    STDMETHOD(HandsOffStorage)() override;
    STDMETHOD(Load)(IPropertyBag* bag, IErrorLog* log) override;
    STDMETHOD(Save)(IPropertyBag* bag, BOOL clearDirty, BOOL saveAll) override;

    // IConnectionPointContainer
    STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints** points) override;
    STDMETHOD(FindConnectionPoint)(REFIID riid, IConnectionPoint** point) override;

    // ISpecifyPropertyPages, IProvideClassInfo2
    STDMETHOD(GetPages)(CAUUID* pages) override;
    STDMETHOD(GetClassInfo)(ITypeInfo** typeInfo) override;
    STDMETHOD(GetGUID)(DWORD kind, GUID* guid) override;

    // IQuickActivate
    STDMETHOD(QuickActivate)(QACONTAINER* container, QACONTROL* control) override;
    STDMETHOD(SetContentExtent)(LPSIZEL size) override;
    STDMETHOD(GetContentExtent)(LPSIZEL size) override;

  private:
    HRESULT ActivateInPlace(bool uiActivate, IOleClientSite* site, HWND parent, LPCRECT position);
    HRESULT EnterInPlace(IOleClientSite* site);
    HRESULT ActivateUi();
    bool CreateOwnWindow(HWND parent);
    void ReleaseInPlaceSite();
    void DrawInto(HDC dc, const RECT& bounds);
    // The properties the control's exchange saves, with the extent; and their loading.
    std::map<std::string, LONG> SavedProperties();
    std::vector<BYTE> SavedStream();
    HRESULT LoadProperties(const std::map<std::string, LONG>& properties);
    friend LRESULT CALLBACK ControlWindowProc(HWND, UINT, WPARAM, LPARAM);

    COleControl& control_;
    IOleClientSite* site_ = nullptr;
    IOleAdviseHolder* adviseHolder_ = nullptr;
    IAdviseSink* viewSink_ = nullptr;
    DWORD viewAspects_ = 0;
    DWORD viewFlags_ = 0;
    SIZEL extent_;
    // In-place activation.
    IOleInPlaceSite* inPlaceSite_ = nullptr;
    IOleInPlaceSiteWindowless* windowlessSite_ = nullptr;
    IOleInPlaceFrame* frame_ = nullptr;
    IOleInPlaceUIWindow* uiWindow_ = nullptr;
    HWND containerWindow_ = nullptr;
    HWND window_ = nullptr;
    RECT position_{};
    bool inPlaceActive_ = false;
    bool uiActive_ = false;
    ULONG frozenEvents_ = 0;
    ConnectionPoint events_;
    ConnectionPoint propertyNotify_;
};

// The control's interfaces object, made on first use; null when it cannot be allocated.
ControlInterfaces* NewControlInterfaces(COleControl& control);
void DeleteControlInterfaces(ControlInterfaces* interfaces);

// The class id, dispatch interface and event interface that the control's type library
// gives its coclass.
const CLSID& ControlClassId();
const IID& ControlDispatchIid();
const IID& ControlEventsIid();

}  // namespace tesselo::platform
