// Upload (command 71): the host's block, or the backstore block the host proxy makes of it,
// in pieces of 17,920 bytes with the progress indicator; a cancelled upload erases the
// partly written file.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "control/TesseloCtrl.h"
#include "progress/ProgressSession.h"
#include "protocol/ByteOrder.h"
#include "protocol/CommandHeader.h"
#include "protocol/CommandWriter.h"
#include "protocol/Commands.h"
#include "protocol/FourCharCode.h"
#include "protocol/StatusCodes.h"
#include "records/FieldText.h"
#include "records/FileNames.h"
#include "records/FileReference.h"
#include "records/GlobalBlock.h"
#include "records/TaskMemBlock.h"

using namespace tesselo::protocol;
using namespace tesselo::records;

namespace {

constexpr DWORD kSetDataHeaderSize = 80;
constexpr DWORD kPieceSize = 17920;
constexpr DWORD kSetDataRequestSize = kSetDataHeaderSize + kPieceSize;
// These four 32-bit fields follow one another from 64 up to 80, where the piece's bytes start, so
// moving one means moving its neighbours.
constexpr size_t kReservedOffset = 64;
constexpr size_t kPieceOffsetOffset = 68;
constexpr size_t kPieceLengthOffset = 72;
constexpr size_t kTotalOffset = 76;

constexpr LONG kFormatFile = FourCharLong("file");
constexpr LONG kFormatBackstore = FourCharLong("bkst");
constexpr LONG kFormatJpeg = FourCharLong("JPEG");
constexpr LONG kConversionReserved = -1;

}  // namespace

// Checks the arguments and connects, builds one request with the file name in it, takes hold of
// the data as a block, then leaves the sending to SendPieces.
SCODE CTesseloCtrl::SetData(LONG lDataType, LONG* file, LONG /*lDataParam*/, LONG* lData,
                            LONG lDataSize) {
    if (file == nullptr || lData == nullptr) {
        return kStatusInvalidArgument;
    }
    if (LONG status = ConnectOnDemand(); status < 0) {
        return status;
    }
    // Held so that it can go before the erase of a cancelled upload.
    std::optional<TaskMemCommand> request;
    request.emplace(kCommandSetData, kSetDataRequestSize);
    if (!request->Allocated()) {
        return kStatusOutOfMemory;
    }
    CameraFileName name;
    if (ParseReference(file, NameRule::File, &name) != kStatusOk) {
        return kStatusInvalidArgument;
    }
    // The name is written once: SendPieces rewrites only the fields from offset 64 on and the
    // piece itself, so every command of the upload reuses it.
    PutFileName(*request, kCommandHeaderSize, name);

    // The handle travels as the pointer's value.
    const auto hostBlock = reinterpret_cast<HGLOBAL>(lData);
    GlobalBlock data;
    DWORD size = 0;
    // In this branch the size comes from the converted block, and lDataSize is not read.
    if (lDataType == kFormatBackstore) {
        if (hostProxy_ == nullptr) {
            return kStatusInvalidArgument;
        }
        LONG_PTR converted = 0;
        if (LONG status = hostProxy_->ConvertData(kFormatBackstore, hostBlock, kFormatJpeg,
                                                  &converted, kConversionReserved);
            status < 0) {
            return status;
        }
        const auto convertedBlock = reinterpret_cast<HGLOBAL>(converted);
        // Until Adopt succeeds the converted block is this method's to free, and returning without
        // that would leak it.
        if (!data.Adopt(convertedBlock)) {
            GlobalFree(convertedBlock);
            return kStatusInvalidArgument;
        }
        // The total travels in a 32-bit field, so a larger block is refused rather than cut short
        // by the cast below.
        if (data.Size() > UINT32_MAX) {
            return kStatusInvalidArgument;
        }
        size = static_cast<DWORD>(data.Size());
    } else if (lDataType == kFormatFile) {
        // Never read past the host's block, whatever size it names.
        if (lDataSize < 0 || static_cast<SIZE_T>(lDataSize) > GlobalSize(hostBlock) ||
            !data.Borrow(hostBlock)) {
            return kStatusInvalidArgument;
        }
        size = static_cast<DWORD>(lDataSize);
    } else {
        return kStatusInvalidArgument;
    }

    const LONG status =
        SendPieces(*request, data.Bytes(), size, FieldText(name.name, sizeof name.name));
    if (status == kStatusCancelled) {
        // Everything the upload held goes before the erase, whose status is not ours.
        data.Close();
        request.reset();
        EraseFile(file);
    }
    return status;
}

// Sends the data as a run of commands built in the same request, each giving its offset, its
// length and the total. 40,000 bytes go as pieces of 17,920, 17,920 and 4,160; 17,920 bytes go as
// one full piece and an empty one; 0 bytes go as a single empty piece.
LONG CTesseloCtrl::SendPieces(CommandWriter& request, const BYTE* data, DWORD size,
                              std::string_view name) {
    // Declared before progress, which is given its address, so that it outlives the session.
    BOOL cancelled = FALSE;
    ProgressSession progress;
    if (hostProxy_ != nullptr) {
        progress = ProgressSession::Open(this, ProgressSession::TransferRange(size), &cancelled,
                                         uploadCaption_ + std::string(name));
    }
    DWORD offset = 0;
    for (bool last = false; !last;) {
        progress.StepTo(offset);
        // Cancelling takes effect between pieces, not within a command; the status returned here
        // is what makes SetData erase the file.
        if (cancelled) {
            return kStatusCancelled;
        }
        DWORD pieceLength = kPieceSize;
        // The sum is formed in 64 bits because near 4 GiB it would wrap in 32 and miss the end.
        // The comparison is strict, so a full piece that exactly reaches size is not the last.
        if (std::uint64_t{offset} + kPieceSize > size) {
            pieceLength = size - offset;
            last = true;  // a piece shorter than 17,920 bytes, maybe empty, ends the upload
        }
        const DWORD length = kSetDataHeaderSize + pieceLength;
        request.SetLength(length);
        request.BE32(kReservedOffset, 0);
        request.BE32(kPieceOffsetOffset, offset);
        request.BE32(kPieceLengthOffset, pieceLength);
        request.BE32(kTotalOffset, size);
        if (pieceLength > 0) {
            request.Put(kSetDataHeaderSize, data + offset, pieceLength);
        }
        // Any status but kStatusOk ends the upload at this piece and becomes its result.
        if (LONG status = RunCommand(request, 0); status != kStatusOk) {
            return status;
        }
        offset += pieceLength;
    }
    return kStatusOk;
}
