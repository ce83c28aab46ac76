// CTesseloCtrl: the camera control. One member function per member of the automation
// interface; each subsystem defines its members in its own folder (features/, files/,
// system/). Every member returns a status (0 or a negative code) and never throws.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "control/HostProxy.h"
#include "platform/DispatchMap.h"
#include "platform/OleControl.h"
#include "platform/platform.h"
#include "protocol/CommandWriter.h"
#include "protocol/ReplyView.h"
#include "records/FileNames.h"
#include "records/FileReference.h"

class UsbTransport;
class CProgressBar;

class CTesseloCtrl : public COleControl {
  public:
    CTesseloCtrl();
    ~CTesseloCtrl() override;

    // Statuses. Every camera method (Connect's search aside) runs one frame: it checks its
    // arguments (-100008), connects on demand (the search's -100002 or -100009, returned
    // unchanged), disconnects after a failed transaction (-100001) and maps a non-zero result
    // word n to -101000 - n (or -100016 outside 1..999); those are "the frame's statuses"
    // below. A member writes nothing for the host unless it returns 0, where its line does
    // not say otherwise.

    // Identity and housekeeping (control/TesseloCtrl.cpp): they never fail.
    LONG GetOwnerID();
    void SetOwnerID(LONG ownerId);
    // 0 always: drops the transport without a command, resets the connection state and
    // keeps the host proxy (null is no proxy).
    SCODE Initialize(LONG* pQRVControlPrxy);
    SCODE Open(LONG lParam1, LONG lParam2);  // 0, nothing else
    SCODE Close();                           // 0, nothing else
    SCODE DoAction(LONG lMsg, LONG lParam1, LONG lParam2, LONG lParam3, LONG lParam4);  // 0
    LONG GetComponentSubType();                                                         // 'cmra'
    LONG GetManufacturer();                                                             // 'ZELK'
    LONG GetVersion();                                                                  // 105
    LONG GetFlags();                                                                    // 4
    BSTR GetCaption();  // a new string the caller frees; null without memory

    // Connection (control/Connection.cpp).
    // FALSE: 0, after dropping the connection. TRUE without a connection: 0 when a port
    // answers, -100002 when none does or the user cancels, -100009 without memory for the
    // transport. TRUE on a connection: 0, -100001 (disconnected) when the status query
    // fails, its mapped result word when the camera refuses it.
    SCODE Connect(BOOL bConnect);
    SCODE IsConnected(BOOL* IsConnected);  // 0; -100008 for a null flag

    // Specification, status, error, features and capture (features/).
    // The frame's statuses; -100009 when the identification request cannot be allocated and
    // -100001 when it fails (both leave the record filled from the product information);
    // -100016 for a reply too short for its count or word. A refused identification is 0.
    SCODE GetSpecification(LONG* pSpecifications);
    // The frame's statuses; -100016 for a reply short of its words. Written only when both
    // status commands succeed.
    SCODE GetStatus(LONG* pStatus);
    // The frame's statuses; -100016 for a clock reply short of the clock. A report whose
    // length promises more than arrived is read with the missing bytes as 0. Bytes 14 and 15
    // of the record are never written.
    SCODE GetError(LONG* pError);
    // The frame's statuses; -100016 when the camera lists no feature; -100009 without memory
    // for the list, the count then set.
    SCODE GetFeatureList(LONG* pNumOfFeatures, LONG_PTR* pTypeList);
    // 0; -100008 for code 0 or a null address, or a capability shorter than its entries;
    // -100007 when the camera says nothing of the feature; -100016 for an unknown form or a
    // length past what arrived; -100009 without memory; the frame's statuses. Own features
    // need no camera.
    SCODE GetFeatureCapability(LONG lFeatureType, LONG_PTR* pCapability);
    // 0; -100008 for code 0 or a null address; -100007 for an own feature without a value;
    // -100016 for a reply without its value; -100009 without memory; the frame's statuses.
    SCODE GetFeature(LONG lFeatureType, LONG_PTR* pFeature);
    // 0; -100008 for a null record, code 0 or a value an own setting refuses; -100007 for an
    // own feature that cannot be set; the frame's statuses.
    SCODE SetFeature(LONG* lFeature);
    // As GetFeature, the selector sent as received.
    SCODE GetFeatureDefault(LONG lFeatureType, BOOL bDefaultType, LONG_PTR* pDeviceData);
    // As SetFeature, except that every own feature is -100007.
    SCODE SetFeatureDefault(LONG* pFeatureData);
    // 0; -100007 for an own feature without a default; the frame's statuses.
    SCODE RestoreFeatureDefault(LONG lFeatureType, BOOL bDefaultType);
    // 0; -100008 for an unknown type or a missing parameter (after connecting); the frame's
    // statuses, and those of the feature reads a camera time-lapse makes.
    SCODE StartCapture(LONG lDataType, LONG* pCaptureParam);
    SCODE StopCapture(LONG lDataType, LONG* pCaptureParam);  // 0; the frame's statuses
    // 0; -100008 for a null address; -100016 for a reply without its mode; the frame's.
    SCODE GetS1Mode(LONG* pS1);
    SCODE SetS1Mode(LONG s1);  // 0; the frame's statuses

    // File store (files/). A host reference that does not convert, or names a folder where
    // a file is needed, is -100008 (after connecting).
    // 0; -100009 without memory for the list; the frame's statuses. Count and list are 0 on
    // every failure.
    SCODE GetFileList(LONG* pFolder, LONG* pNumOfFileAndDirectories, LONG_PTR* pFileDirList);
    // 0; the first failing tag read's status (the fields before it stay written); the size
    // request's frame statuses; -100016 for a size reply without its size.
    SCODE GetFileInfo(LONG* file, LONG* pFileInfo);
    SCODE EraseFile(LONG* file);  // 0; -100008 for a drive's root; the frame's statuses
    // 0; -100008 for an unknown type or a total of 0; -100005 when the user cancels (the
    // total stays at pDataSize); -100016 for a piece or image that contradicts the reply;
    // -100009 without memory; the host proxy's failure for a backstore; the frame's.
    SCODE GetData(LONG lDataType, LONG* file, LONG lDataParam, LONG_PTR* pData, LONG* pDataSize);
    // 0; -100008 for an unknown type, a size past the host's block or a backstore without a
    // host proxy; -100005 when the user cancels (the partial file is erased); -100009
    // without memory; the host proxy's failure; the frame's statuses.
    SCODE SetData(LONG lDataType, LONG* file, LONG lDataParam, LONG* lData, LONG lDataSize);
    // As GetFileList, for the files the camera reports as new.
    SCODE GetNewFileList(LONG* pNumberFiles, LONG_PTR* pFileList);
    SCODE CreateDirectory(LONG* pFolder);  // 0; -100008 for a drive's root; the frame's
    // 0; -100008 for a bad count or member reference; -100009 without memory; the frame's.
    SCODE CreateGroup(LONG* pFolder, LONG lNumOfFiles, LONG* pFileList);
    // 0; -100016 for a reply without its value; -100009 without memory; the frame's.
    SCODE GetFileTag(LONG* pFile, LONG lFeatureType, LONG_PTR* pDeviceData);
    SCODE SetFileTag(LONG* pFile, LONG lFeatureType, LONG* pDeviceData);  // 0; the frame's

    // System services (system/).
    // 0; -100016 for a reply short of the clock; the frame's statuses.
    SCODE GetClock(LONG* pDataAndTime);
    // 0; -100008 for a time the camera cannot hold (before connecting); the frame's.
    SCODE SetClock(LONG* pDataAndTime);
    // 0; -100016 for a reply short of the state; the frame's statuses.
    SCODE GetPower(LONG* pPowerState);
    SCODE SetPower(LONG lPowerState);  // 0; the frame's statuses
    // 0; -100008 for a negative size; -100016 for a count past the asked size or the reply;
    // the frame's statuses.
    SCODE ReadHostPRAM(LONG lOffset, LONG* lpSize, LONG* pData);
    // 0; -100008 for a size the camera cannot take; -100009 without memory; -100016 for a
    // reply without its count; the frame's statuses.
    SCODE WriteHostPRAM(LONG lOffset, LONG* lpSize, LONG* pData);
    // 0 (count and list 0 for none); -100009 without memory, the count then set; the frame's.
    SCODE GetSystemFileList(LONG* lpNumOfFiles, LONG_PTR* pFileList);
    SCODE RunApp(LONG* pFile, LONG* pParam);  // 0; the frame's statuses
    // 0; -100016 for a reply short of the name; the frame's statuses.
    SCODE GetScriptName(LONG* pFile, LONG* pName);
    // 0, the reply cut to the host's size; -100008 for a command shorter than its header or
    // a negative size; the frame's statuses.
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
    // Destroys the transport, if any, and clears the connection it carried: the one place
    // the transport goes.
    void ReleaseTransport();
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
    // ConnectOnDemand, then the host's file reference as the protocol's name under `rule`:
    // 0, the search's status, or -100008 when the reference does not convert. A reference is
    // converted only once connected, so a bad one can cause a search before it is refused.
    LONG ConnectForFile(const LONG* reference, tesselo::records::NameRule rule,
                        tesselo::records::CameraFileName* name);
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
    // The reply of the last transaction by the one reply rule: as far as its length field
    // states, cut to the bytes that arrived (StatedReply); and its result word as it lies in
    // the reply (for StatusFromResult). Every decoder reads the reply from here.
    tesselo::protocol::ReplyView Reply() const;
    // The bytes that arrived, whatever the length field states: only for the capability,
    // which weighs its length field against them itself.
    tesselo::protocol::ReplyView ArrivedReply() const;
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
    std::unique_ptr<UsbTransport> transport_;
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
