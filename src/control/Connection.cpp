// The connection: the search over ports with its progress indicator, the verification of a
// standing connection, and the on-demand rule every camera method follows.
#include <cstring>

#include "control/TesseloCtrl.h"
#include "platform/NewObject.h"
#include "progress/ProgressSession.h"
#include "protocol/ByteOrder.h"
#include "protocol/CommandHeader.h"
#include "protocol/StatusCodes.h"
#include "transport/UsbTransport.h"

using namespace tesselo::protocol;

namespace {

constexpr WORD kCommandStatus = 3;
constexpr DWORD kStatusReplySize = 24;
constexpr WORD kFirstPort = 1;
constexpr WORD kLastPort = 6;
constexpr DWORD kProbeWaitMs = 200;
constexpr DWORD kSuccessShownMs = 2000;
constexpr DWORD kFailureShownMs = 3000;

}  // namespace

SCODE CTesseloCtrl::Connect(BOOL bConnect) {
    if (!bConnect) {
        DropConnection();
        return kStatusOk;
    }
    return connected_ ? VerifyConnection() : SearchForCamera();
}

SCODE CTesseloCtrl::IsConnected(BOOL* IsConnected) {
    if (IsConnected == nullptr) {
        return kStatusInvalidArgument;
    }
    *IsConnected = connected_ ? TRUE : FALSE;
    return kStatusOk;
}

LONG CTesseloCtrl::VerifyConnection() {
    if (transport_->Transact(kCommandStatus, nullptr, 0, transport_->replyBuffer,
                             kStatusReplySize) < 0) {
        delete transport_;
        transport_ = nullptr;
        connected_ = FALSE;
        actualPort_ = 0;
        return kStatusLinkFailed;
    }
    if (ReplyResultValue() == 0) {
        return kStatusOk;
    }
    // The camera answered, so the link stands; only the port is no longer vouched for.
    actualPort_ = 0;
    return StatusFromResult(ReplyResult());
}

LONG CTesseloCtrl::SearchForCamera() {
    if (transport_ == nullptr) {
        transport_ = tesselo::platform::NewObject<UsbTransport>();
        if (transport_ == nullptr) {
            return kStatusOutOfMemory;
        }
    }
    actualPort_ = 0;
    bool found = false;
    BOOL cancelled = FALSE;

    ProgressSession progress;
    if (showProgress_ && hostProxy_ != nullptr) {
        progress = ProgressSession::Open(this, kLastPort, &cancelled, searchText_);
        // Shown at most once per disconnection, whether or not it could be created.
        showProgress_ = FALSE;
    }

    for (WORD port = kFirstPort; port <= kLastPort; ++port) {
        if (progress.IsOpen()) {
            progress->StepIt();
            if (cancelled) {
                break;
            }
        }
        if (transport_->Probe(port, baudRate_) == kStatusOk) {
            actualPort_ = port;
            found = true;
        }
        transport_->Delay(kProbeWaitMs);
        if (found) {
            break;
        }
    }

    if (progress.IsOpen()) {
        progress->SetPos(kLastPort);
        if (found) {
            progress->SetText(successText_.c_str());
            transport_->Delay(kSuccessShownMs);
        } else if (!cancelled) {
            progress->SetText(failureText_.c_str());
            transport_->Delay(kFailureShownMs);
        }
        progress.Close();
    }

    if (!found) {
        connected_ = FALSE;
        delete transport_;
        transport_ = nullptr;
        return kStatusNoCamera;
    }
    connected_ = TRUE;
    return kStatusOk;
}

LONG CTesseloCtrl::ConnectOnDemand() {
    if (connected_) {
        return kStatusOk;
    }
    LONG status = Connect(TRUE);
    return status < 0 ? status : kStatusOk;
}

LONG CTesseloCtrl::RunTransaction(WORD command, const void* request, DWORD length,
                                  DWORD replyCapacity) {
    if (transport_ == nullptr || transport_->Transact(command, request, length,
                                                      transport_->replyBuffer, replyCapacity) < 0) {
        Connect(FALSE);
        return kStatusLinkFailed;
    }
    return kStatusOk;
}

LONG CTesseloCtrl::RunCommand(WORD command, const void* request, DWORD length,
                              DWORD replyCapacity) {
    LONG status = RunTransaction(command, request, length, replyCapacity);
    if (status != kStatusOk) {
        return status;
    }
    return StatusFromResult(ReplyResult());
}

ReplyView CTesseloCtrl::Reply() const {
    if (transport_ == nullptr) {
        return ReplyView(nullptr, 0);
    }
    return ReplyView(transport_->replyBuffer, transport_->replyLength);
}

WORD CTesseloCtrl::ReplyResult() const {
    WORD word = 0;
    if (transport_ != nullptr) {
        std::memcpy(&word, transport_->replyBuffer + kHeaderResultOffset, sizeof word);
    }
    return word;
}

WORD CTesseloCtrl::ReplyResultValue() const {
    return transport_ != nullptr ? ReadBE16(transport_->replyBuffer, kHeaderResultOffset) : 0;
}
