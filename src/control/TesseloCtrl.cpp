/*
 * Sets up and tears down the control's state, answers the fixed identity queries and fills in some
 * of the control framework's overrides. The constructor loads the caption and progress texts from
 * the string table. The destructor and Initialize both clear the connection through
 * ReleaseTransport, and both paths set showProgress_ again. Initialize also takes the host proxy,
 * without which a search shows no indicator.
 */
#include "control/TesseloCtrl.h"

#include <vector>

#include "protocol/FourCharCode.h"
#include "resources/Resources.h"
#include "transport/UsbTransport.h"

using namespace tesselo::resources;
using tesselo::protocol::FourCharLong;

namespace {

constexpr LONG kComponentSubType = FourCharLong("cmra");
constexpr LONG kManufacturer = FourCharLong("ZELK");
constexpr LONG kComponentVersion = 105;
constexpr LONG kComponentFlags = 4;
constexpr WORD kVersionMajor = 1;
constexpr WORD kVersionMinor = 0;

// A missing string becomes empty text, since std::string must not be built from a null pointer.
std::string ResourceText(UINT id) {
    const char* text = LoadResourceString(id);
    return text != nullptr ? text : "";
}

}  // namespace

CTesseloCtrl::CTesseloCtrl()
    : caption_(ResourceText(kIdsUsbCaption)),
      searchText_(ResourceText(kIdsSearchText)),
      successText_(ResourceText(kIdsSearchSucceeded)),
      failureText_(ResourceText(kIdsSearchFailed)),
      downloadCaption_(ResourceText(kIdsDownloadCaption)),
      uploadCaption_(ResourceText(kIdsUploadCaption)) {
    // The progress indicator is hosted as a child control.
    EnableControlContainer();
}

// Defined where UsbTransport is a complete type, which unique_ptr needs to destroy it.
CTesseloCtrl::~CTesseloCtrl() {
    DropConnection();
}

// Clears all three together, so that connected_ is not left TRUE without a transport.
void CTesseloCtrl::ReleaseTransport() {
    transport_.reset();
    connected_ = FALSE;
    actualPort_ = 0;
}

void CTesseloCtrl::DropConnection() {
    ReleaseTransport();
    showProgress_ = TRUE;
}

LONG CTesseloCtrl::GetOwnerID() {
    return ownerId_;
}

void CTesseloCtrl::SetOwnerID(LONG ownerId) {
    ownerId_ = ownerId;
}

SCODE CTesseloCtrl::Initialize(LONG* pQRVControlPrxy) {
    ReleaseTransport();
    baudRate_ = 0;
    portSetting_ = 0;
    // Reinterpreted, not converted: the host must pass the address of its IQRVControlProxy base
    // itself. Only the pointer is kept, so the object must outlive its use here.
    hostProxy_ = reinterpret_cast<IQRVControlProxy*>(pQRVControlPrxy);
    showProgress_ = TRUE;
    return 0;
}

SCODE CTesseloCtrl::Open(LONG /*lParam1*/, LONG /*lParam2*/) {
    return 0;
}

SCODE CTesseloCtrl::Close() {
    return 0;
}

SCODE CTesseloCtrl::DoAction(LONG /*lMsg*/, LONG /*lParam1*/, LONG /*lParam2*/, LONG /*lParam3*/,
                             LONG /*lParam4*/) {
    return 0;
}

LONG CTesseloCtrl::GetComponentSubType() {
    return kComponentSubType;
}

LONG CTesseloCtrl::GetManufacturer() {
    return kManufacturer;
}

LONG CTesseloCtrl::GetVersion() {
    return kComponentVersion;
}

LONG CTesseloCtrl::GetFlags() {
    return kComponentFlags;
}

BSTR CTesseloCtrl::GetCaption() {
    // The caption is ANSI text; the string table holds only ASCII, so each byte is a code unit.
    std::vector<OLECHAR> wide(caption_.begin(), caption_.end());
    // The length is passed because wide has no terminator; SysAllocStringLen adds one.
    return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

void CTesseloCtrl::DoPropExchange(CPropExchange* exchange) {
    // Major goes in the high word and minor in the low, so 1.0 gives 0x00010000.
    ExchangeVersion(exchange, (static_cast<DWORD>(kVersionMajor) << 16) | kVersionMinor, TRUE);
    COleControl::DoPropExchange(exchange);
}

void CTesseloCtrl::OnResetState() {
    COleControl::OnResetState();
}

void CTesseloCtrl::OnDraw(CDC* dc, const CRect& bounds, const CRect& /*invalid*/) {
    dc->FillRect(&bounds, GetStockObject(WHITE_BRUSH));
    dc->Ellipse(&bounds);
}

DWORD CTesseloCtrl::GetControlFlags() {
    return COleControl::GetControlFlags() | kControlFlagWindowlessActivate;
}
