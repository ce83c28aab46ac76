// CTesseloCtrl: the camera control. One member function per member of the automation
// interface; each subsystem defines its members in its own folder (features/, files/,
// system/). Every member returns a status (0 or a negative code) and never throws.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "control/HostProxy.h"
#include "platform/DispatchMap.h"
#include "platform/OleControl.h"
#include "platform/platform.h"
#include "protocol/CommandWriter.h"
#include "protocol/ReplyView.h"

class UsbTransport;
class CProgressBar;

class CTesseloCtrl : public COleControl {
  public:
    CTesseloCtrl();
    ~CTesseloCtrl() override;

    // Identity and housekeeping (control/TesseloCtrl.cpp).
    LONG GetOwnerID();
    void SetOwnerID(LONG ownerId);
    SCODE Initialize(LONG* pQRVControlPrxy);
    SCODE Open(LONG lParam1, LONG lParam2);
    SCODE Close();
    SCODE DoAction(LONG lMsg, LONG lParam1, LONG lParam2, LONG lParam3, LONG lParam4);
    LONG GetComponentSubType();
    LONG GetManufacturer();
    LONG GetVersion();
    LONG GetFlags();
    BSTR GetCaption();

    // Connection (control/Connection.cpp).
    SCODE Connect(BOOL bConnect);
    SCODE IsConnected(BOOL* IsConnected);

    // Specification, status, error, features and capture (features/).
    SCODE GetSpecification(LONG* pSpecifications);
    SCODE GetStatus(LONG* pStatus);
    SCODE GetError(LONG* pError);
    SCODE GetFeatureList(LONG* pNumOfFeatures, LONG_PTR* pTypeList);
    SCODE GetFeatureCapability(LONG lFeatureType, LONG_PTR* pCapability);
    SCODE GetFeature(LONG lFeatureType, LONG_PTR* pFeature);
    SCODE SetFeature(LONG* lFeature);
    SCODE GetFeatureDefault(LONG lFeatureType, BOOL bDefaultType, LONG_PTR* pDeviceData);
    SCODE SetFeatureDefault(LONG* pFeatureData);
    SCODE RestoreFeatureDefault(LONG lFeatureType, BOOL bDefaultType);
    SCODE StartCapture(LONG lDataType, LONG* pCaptureParam);
    SCODE StopCapture(LONG lDataType, LONG* pCaptureParam);
    SCODE GetS1Mode(LONG* pS1);
    SCODE SetS1Mode(LONG s1);

    // File store (files/).
    SCODE GetFileList(LONG* pFolder, LONG* pNumOfFileAndDirectories, LONG_PTR* pFileDirList);
    SCODE GetFileInfo(LONG* file, LONG* pFileInfo);
    SCODE EraseFile(LONG* file);
    SCODE GetData(LONG lDataType, LONG* file, LONG lDataParam, LONG_PTR* pData, LONG* pDataSize);
    SCODE SetData(LONG lDataType, LONG* file, LONG lDataParam, LONG* lData, LONG lDataSize);
    SCODE GetNewFileList(LONG* pNumberFiles, LONG_PTR* pFileList);
    SCODE CreateDirectory(LONG* pFolder);
    SCODE CreateGroup(LONG* pFolder, LONG lNumOfFiles, LONG* pFileList);
    SCODE GetFileTag(LONG* pFile, LONG lFeatureType, LONG_PTR* pDeviceData);
    SCODE SetFileTag(LONG* pFile, LONG lFeatureType, LONG* pDeviceData);

    // System services (system/).
    SCODE GetClock(LONG* pDataAndTime);
    SCODE SetClock(LONG* pDataAndTime);
    SCODE GetPower(LONG* pPowerState);
    SCODE SetPower(LONG lPowerState);
    SCODE ReadHostPRAM(LONG lOffset, LONG* lpSize, LONG* pData);
    SCODE WriteHostPRAM(LONG lOffset, LONG* lpSize, LONG* pData);
    SCODE GetSystemFileList(LONG* lpNumOfFiles, LONG_PTR* pFileList);
    SCODE RunApp(LONG* pFile, LONG* pParam);
    SCODE GetScriptName(LONG* pFile, LONG* pName);
    SCODE SendReceiveCameraDirect(LONG* lpSendSize, LONG* lpSend, LONG* lpReceiveSize,
                                  LONG* lpReceive);

    // COleControl.
    std::span<const tesselo::platform::DispatchEntry> GetDispatchMap() const override;
    void DoPropExchange(CPropExchange* exchange) override;
    void OnResetState() override;
    void OnDraw(CDC* dc, const CRect& bounds, const CRect& invalid) override;
    DWORD GetControlFlags() override;

    // Properties verb and property page (control/TesseloPropPages.cpp).
    std::span<const OleVerbEntry> GetVerbMap() const override;
    std::span<const PropPageEntry> GetPropPages() const override;

  private:
    friend struct TesseloCtrlInspector;  // tests read the connection state
    // Features (features/): the table of the component's own features names the connection
    // settings that answer 'baud', 'cmpt' and 'cmpc'.
    friend struct OwnFeatureTable;

    // Tears the connection down as Connect(FALSE) does: no command reaches the camera.
    void DropConnection();
    LONG VerifyConnection();
    LONG SearchForCamera();
    // One transaction as the transport takes it; every Run... above comes through here.
    LONG Exchange(WORD command, const void* request, DWORD length, DWORD replyCapacity);
    LONG MapResult(LONG transactionStatus) const;

    // The on-demand rule, written once (control/Connection.cpp). Every camera method checks
    // its arguments, then calls ConnectOnDemand, then runs its transactions through
    // RunTransaction or RunCommand, then decodes Reply().
    //
    // 0 when a connection stands, after searching for the camera if none did; otherwise the
    // search's negative status (-100002, -100009), to be returned unchanged.
    LONG ConnectOnDemand();
    // Runs one transaction on the connection's transport: the request the writer built, or
    // the header-only `command` (replyCapacity 0: the driver tells the size). A failed
    // transaction disconnects and gives -100001, whatever the transport reported; a writer
    // that did not hold its command gives -100008 and sends nothing; otherwise 0, with the
    // reply and its result word left for the caller.
    LONG RunTransaction(const tesselo::protocol::CommandWriter& request, DWORD replyCapacity);
    LONG RunTransaction(WORD command, DWORD replyCapacity);
    // The common case: RunTransaction, then a non-zero result word as StatusFromResult of it.
    LONG RunCommand(const tesselo::protocol::CommandWriter& request, DWORD replyCapacity);
    LONG RunCommand(WORD command, DWORD replyCapacity);
    // A command the host built, sent as it is (its buffer holds the 2 spare bytes), with the
    // same handling as RunCommand; the driver tells the reply's size.
    LONG RunHostCommand(const BYTE* command, DWORD length);
    // The reply of the last transaction, as far as it arrived, and its result word as it
    // lies in the reply (for StatusFromResult).
    tesselo::protocol::ReplyView Reply() const;
    WORD ReplyResult() const;
    // The reply's result word decoded, 0 for success.
    WORD ReplyResultValue() const;
    // The transport's busy wait on the millisecond clock; nothing when there is no transport.
    void Wait(DWORD milliseconds);

    // File store (files/): the steps behind GetFileList, GetData and SetData, run once the
    // arguments are checked and the connection stands.
    //
    // One folder's entries, or the top folders, folders and files of the whole camera, as a
    // host list stored at count and list (both 0 beforehand; left 0 on failure).
    LONG ListFolder(const LONG* pFolder, LONG* count, LONG_PTR* list);
    LONG ListWholeCamera(LONG* count, LONG_PTR* list);
    // The piece transfer of the get-data request (its file and kind written), each piece's
    // bytes taken from pieceDataOffset. On success *data is the unlocked block holding the
    // first reply's total, which is stored at pDataSize (if given) on the first reply.
    LONG DownloadInPieces(tesselo::protocol::CommandWriter& request, size_t pieceDataOffset,
                          std::string_view name, LONG* pDataSize, HGLOBAL* data);
    // Hands the downloaded backstore block to the host proxy for JPEG, the converted block to
    // *pData on success. Takes `data` over: released unless the proxy took it.
    LONG ConvertBackstore(HGLOBAL data, LONG_PTR* pData);
    // Sends `size` bytes of data in pieces through the set-data request buffer (its file
    // written), with the indicator when a host proxy is set: 0, the transaction's status, or
    // -100005 when the user cancelled before a piece.
    LONG SendPieces(tesselo::protocol::CommandWriter& request, const BYTE* data, DWORD size,
                    std::string_view name);

    // The fields, in the order the control has always kept them.
    IQRVControlProxy* hostProxy_ = nullptr;
    LONG ownerId_ = 0;
    BOOL connected_ = FALSE;
    LONG baudRate_ = 0;
    LONG portSetting_ = 0;
    LONG actualPort_ = 0;
    UsbTransport* transport_ = nullptr;
    BOOL showProgress_ = TRUE;
    std::string caption_;
    std::string searchText_;
    std::string successText_;
    std::string failureText_;
    std::string downloadCaption_;
    std::string uploadCaption_;

    // System services (system/): where the pass-through copies a host command whose length is
    // a multiple of 64, so that the 2 bytes the transport sends after it are zeros of ours,
    // never bytes from beyond the host's buffer.
    static constexpr DWORD kPassThroughCommandMax = 32767;
    BYTE passThroughCommand_[kPassThroughCommandMax + 2] = {};
};
