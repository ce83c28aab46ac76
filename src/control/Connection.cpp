// The connection: the search over ports with its progress indicator, the verification of a
// standing connection, and the on-demand rule every camera method follows.
#include <cstring>

#include "control/TesseloCtrl.h"
#include "platform/NewObject.h"
#include "progress/ProgressSession.h"
#include "protocol/ByteOrder.h"
#include "protocol/CommandHeader.h"
#include "protocol/Commands.h"
#include "protocol/ListReply.h"
#include "protocol/StatusCodes.h"
#include "transport/UsbTransport.h"

using namespace tesselo::protocol;

namespace {

constexpr DWORD kStatusReplySize = 24;
constexpr WORD kFirstPort = 1;
// Also passed to the progress indicator when it opens and used as its final position, so changing
// the port range changes the indicator with it.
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

// Needs a standing connection, because transport_ is used without a null check. SearchForCamera
// sets connected_ with a live transport, and ReleaseTransport clears both together.
LONG CTesseloCtrl::VerifyConnection() {
    if (transport_->Transact(kCommandStatus, nullptr, 0, transport_->replyBuffer,
                             kStatusReplySize) < 0) {
        // Unlike DropConnection, this leaves showProgress_ as it is, so if the indicator was
        // already shown, the next search runs without it.
        ReleaseTransport();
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
        transport_.reset(tesselo::platform::NewObject<UsbTransport>());
        if (transport_ == nullptr) {
            return kStatusOutOfMemory;
        }
    }
    actualPort_ = 0;
    bool found = false;
    // Declared before the session that is given its address, so it is destroyed after it.
    BOOL cancelled = FALSE;

    ProgressSession progress;
    if (showProgress_ && hostProxy_ != nullptr) {
        progress = ProgressSession::Open(this, kLastPort, &cancelled, searchText_);
        // Shown at most once per disconnection, whether or not it could be created.
        showProgress_ = FALSE;
    }

    // The first port that answers ends the loop. With none answering, the waits alone add 6 x 200
    // = 1200 ms to the probes.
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
        // Runs after a successful probe too, which is why the loop exits below and not inside the
        // branch above.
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
        // A failed search keeps no transport, so the next one builds its own. showProgress_ stays
        // FALSE once used, so repeated on-demand searches run without the indicator until
        // DropConnection or Initialize sets it again.
        ReleaseTransport();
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

LONG CTesseloCtrl::ConnectForFile(const LONG* reference, tesselo::records::NameRule rule,
                                  tesselo::records::CameraFileName* name) {
    if (LONG status = ConnectOnDemand(); status < 0) {
        return status;
    }
    return tesselo::records::ParseReference(reference, rule, name);
}

// A missing transport counts as a failed transaction. Disconnecting goes through Connect(FALSE),
// which also sets showProgress_, so the next search can show its indicator again. A reply that
// arrived gives 0 even when its result word reports a refusal; MapResult weighs that.
LONG CTesseloCtrl::Exchange(WORD command, const void* request, DWORD length, DWORD replyCapacity) {
    if (transport_ == nullptr || transport_->Transact(command, request, length,
                                                      transport_->replyBuffer, replyCapacity) < 0) {
        Connect(FALSE);
        return kStatusLinkFailed;
    }
    return kStatusOk;
}

// The transaction's status must be tested first: after a failed transaction the transport is gone,
// and ReplyResult would read 0, as if the camera had accepted the command.
LONG CTesseloCtrl::MapResult(LONG transactionStatus) const {
    return transactionStatus != kStatusOk ? transactionStatus : StatusFromResult(ReplyResult());
}

LONG CTesseloCtrl::RunTransaction(const CommandWriter& request, DWORD replyCapacity) {
    if (!request.Intact()) {
        return kStatusInvalidArgument;
    }
    return Exchange(request.Number(), request.Bytes(), request.Length(), replyCapacity);
}

LONG CTesseloCtrl::RunTransaction(WORD command, DWORD replyCapacity) {
    return Exchange(command, nullptr, 0, replyCapacity);
}

LONG CTesseloCtrl::RunCommand(const CommandWriter& request, DWORD replyCapacity) {
    return MapResult(RunTransaction(request, replyCapacity));
}

LONG CTesseloCtrl::RunCommand(WORD command, DWORD replyCapacity) {
    return MapResult(RunTransaction(command, replyCapacity));
}

LONG CTesseloCtrl::RunHostCommand(const BYTE* command, DWORD length) {
    return MapResult(Exchange(0, command, length, 0));
}

ReplyView CTesseloCtrl::ArrivedReply() const {
    if (transport_ == nullptr) {
        return ReplyView(nullptr, 0);
    }
    return ReplyView(transport_->replyBuffer, transport_->replyLength);
}

ReplyView CTesseloCtrl::Reply() const {
    return StatedReply(ArrivedReply());
}

WORD CTesseloCtrl::ReplyResult() const {
    WORD word = 0;
    if (transport_ != nullptr) {
        // Copied without reordering: on a little-endian machine the reply bytes 00 05 give 0x0500
        // here, while ReplyResultValue gives 5. memcpy also avoids a misaligned read.
        std::memcpy(&word, transport_->replyBuffer + kHeaderResultOffset, sizeof word);
    }
    return word;
}

void CTesseloCtrl::Wait(DWORD milliseconds) {
    if (transport_ != nullptr) {
        transport_->Delay(milliseconds);
    }
}

// Without a transport this gives 0, the same as success, so it is meaningful only after a
// transaction that succeeded.
WORD CTesseloCtrl::ReplyResultValue() const {
    return transport_ != nullptr ? ReadBE16(transport_->replyBuffer, kHeaderResultOffset) : 0;
}
