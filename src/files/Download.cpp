// Download (command 66): whole files and audio in pieces with the progress indicator,
// thumbnails and screennails in one command; the thumbnail as a bitmap, the camera's
// backstore format converted to JPEG by the host proxy.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "control/TesseloCtrl.h"
#include "files/ThumbnailBitmap.h"
#include "progress/ProgressSession.h"
#include "protocol/ByteOrder.h"
#include "protocol/CommandHeader.h"
#include "protocol/CommandWriter.h"
#include "protocol/Commands.h"
#include "protocol/FourCharCode.h"
#include "protocol/ListReply.h"
#include "protocol/StatusCodes.h"
#include "records/FieldText.h"
#include "records/FileNames.h"
#include "records/FileReference.h"
#include "records/GlobalBlock.h"

using namespace tesselo::protocol;
using namespace tesselo::records;
using tesselo::files::BuildThumbnailBitmap;

namespace {

constexpr DWORD kGetDataRequestSize = 80;
constexpr size_t kRequestKindOffset = 64;
constexpr size_t kRequestOffsetOffset = 68;
constexpr DWORD kPieceWaitMs = 40;

// Piece reply: offset, length and total at 12, 16, 20; the piece at 24 (28 for audio).
constexpr size_t kPieceOffsetOffset = 12;
constexpr size_t kPieceLengthOffset = 16;
constexpr size_t kPieceTotalOffset = 20;
constexpr size_t kPieceDataOffset = 24;
constexpr size_t kAudioPieceDataOffset = 28;
// One-command reply: image length at 24, height at 28, width at 32, the image at 40.
constexpr size_t kImageLengthOffset = 24;
constexpr size_t kImageHeightOffset = 28;
constexpr size_t kImageWidthOffset = 32;
constexpr size_t kImageDataOffset = 40;

constexpr LONG kFormatJpeg = FourCharLong("JPEG");
constexpr LONG kFormatBackstore = FourCharLong("bkst");
constexpr LONG kConversionReserved = -1;

enum class Transfer { Pieces, Bitmap, Raw };

struct DataType {
    LONG code;
    DWORD requestKind;  // 0 whole file, 1 thumbnail, 2 audio, 3 screennail
    Transfer transfer;
    size_t pieceDataOffset;
    bool backstore;  // handed to the host proxy for JPEG
};

constexpr DataType kDataTypes[] = {
    {FourCharLong("file"), 0, Transfer::Pieces, kPieceDataOffset, false},
    {kFormatBackstore, 0, Transfer::Pieces, kPieceDataOffset, true},
    {FourCharLong("thum"), 1, Transfer::Bitmap, 0, false},
    {FourCharLong("snal"), 3, Transfer::Raw, 0, true},
    {FourCharLong("audo"), 2, Transfer::Pieces, kAudioPieceDataOffset, false},
    {FourCharLong("rthm"), 1, Transfer::Raw, 0, false},
    {FourCharLong("rscn"), 3, Transfer::Raw, 0, false},
};

const DataType* FindDataType(LONG code) {
    auto found = std::find_if(std::begin(kDataTypes), std::end(kDataTypes),
                              [code](const DataType& type) { return type.code == code; });
    return found != std::end(kDataTypes) ? found : nullptr;
}

// The image of a one-command reply, as the camera sent it or as a bitmap for 'thum'.
LONG DecodeOneCommand(const ReplyView& reply, Transfer transfer, LONG* pDataSize, HGLOBAL* data) {
    auto imageLength = reply.BE32(kImageLengthOffset);
    if (!imageLength) {
        return kStatusUnexpectedReply;
    }
    GlobalBlock block;
    if (transfer == Transfer::Raw) {
        if (*imageLength == 0) {
            return kStatusInvalidArgument;
        }
        if (!reply.Holds(kImageDataOffset, *imageLength)) {
            return kStatusUnexpectedReply;
        }
        if (!block.Allocate(*imageLength)) {
            return kStatusOutOfMemory;
        }
        reply.CopyOut(kImageDataOffset, block.Bytes(), *imageLength);
    } else {
        const auto signedLength = static_cast<LONG>(*imageLength);
        if (signedLength <= 0) {
            return kStatusInvalidArgument;
        }
        auto height = reply.BE32(kImageHeightOffset);
        auto width = reply.BE32(kImageWidthOffset);
        if (!height || !width || !reply.Holds(kImageDataOffset, *imageLength)) {
            return kStatusUnexpectedReply;
        }
        if (LONG status =
                BuildThumbnailBitmap(reply.Data() + kImageDataOffset, *imageLength,
                                     static_cast<LONG>(*width), static_cast<LONG>(*height), &block);
            status != kStatusOk) {
            return status;
        }
    }
    if (pDataSize != nullptr) {
        *pDataSize = static_cast<LONG>(block.Size());
    }
    *data = block.Release();
    return kStatusOk;
}

// One piece of a transfer as its reply states it.
struct Piece {
    DWORD offset;
    DWORD length;
    DWORD total;
};

// The piece of a reply, when its three words lie within it.
std::optional<Piece> ReadPiece(const ReplyView& reply) {
    auto offset = reply.BE32(kPieceOffsetOffset);
    auto length = reply.BE32(kPieceLengthOffset);
    auto total = reply.BE32(kPieceTotalOffset);
    if (!offset || !length || !total) {
        return std::nullopt;
    }
    return Piece{*offset, *length, *total};
}

// The block for the first piece's total, which is also stored at pDataSize (if given):
// -100008 for a total of 0, -100009 when the block cannot be allocated.
LONG StartTransfer(const Piece& first, LONG* pDataSize, GlobalBlock* block) {
    if (first.total == 0) {
        return kStatusInvalidArgument;
    }
    if (pDataSize != nullptr) {
        *pDataSize = static_cast<LONG>(first.total);
    }
    return block->Allocate(first.total) ? kStatusOk : kStatusOutOfMemory;
}

}  // namespace

SCODE CTesseloCtrl::GetData(LONG lDataType, LONG* file, LONG /*lDataParam*/, LONG_PTR* pData,
                            LONG* pDataSize) {
    if (file == nullptr || pData == nullptr) {
        return kStatusInvalidArgument;
    }
    if (LONG status = ConnectOnDemand(); status < 0) {
        return status;
    }
    *pData = 0;
    if (pDataSize != nullptr) {
        *pDataSize = 0;
    }
    FixedCommand<kGetDataRequestSize> request(kCommandGetData, kGetDataRequestSize);
    CameraFileName name;
    if (ParseReference(file, NameRule::File, &name) != kStatusOk) {
        return kStatusInvalidArgument;
    }
    PutFileName(request, kCommandHeaderSize, name);
    const DataType* type = FindDataType(lDataType);
    if (type == nullptr) {
        return kStatusInvalidArgument;
    }
    request.BE32(kRequestKindOffset, type->requestKind);

    HGLOBAL data = nullptr;
    LONG status = kStatusOk;
    if (type->transfer == Transfer::Pieces) {
        status = DownloadInPieces(request, type->pieceDataOffset,
                                  FieldText(name.name, sizeof name.name), pDataSize, &data);
    } else {
        status = RunCommand(request, 0);
        if (status == kStatusOk) {
            status = DecodeOneCommand(Reply(), type->transfer, pDataSize, &data);
        }
    }
    if (status == kStatusOk && type->backstore) {
        status = ConvertBackstore(data, pData);
    } else if (status == kStatusOk) {
        *pData = reinterpret_cast<LONG_PTR>(data);
    }
    // Only a cancelled transfer leaves its total for the host; every other failure hands
    // over nothing at all.
    if (status != kStatusOk && status != kStatusCancelled && pDataSize != nullptr) {
        *pDataSize = 0;
    }
    return status;
}

LONG CTesseloCtrl::DownloadInPieces(CommandWriter& request, size_t pieceDataOffset,
                                    std::string_view name, LONG* pDataSize, HGLOBAL* data) {
    GlobalBlock block;
    BOOL cancelled = FALSE;
    ProgressSession progress;  // closed before the block is released, on every way out
    DWORD offset = 0;
    DWORD total = 0;
    size_t written = 0;
    for (bool first = true;; first = false) {
        Wait(kPieceWaitMs);
        request.BE32(kRequestOffsetOffset, offset);
        if (LONG status = RunCommand(request, 0); status != kStatusOk) {
            return status;
        }
        const ReplyView reply = Reply();
        const std::optional<Piece> piece = ReadPiece(reply);
        if (!piece) {
            return kStatusUnexpectedReply;
        }
        if (first) {
            // The first reply's total holds for the whole transfer.
            if (LONG status = StartTransfer(*piece, pDataSize, &block); status != kStatusOk) {
                return status;
            }
            total = piece->total;
            if (hostProxy_ != nullptr) {
                progress = ProgressSession::Open(this, ProgressSession::TransferRange(total),
                                                 &cancelled, downloadCaption_ + std::string(name));
            }
        }
        const std::uint64_t next = std::uint64_t{piece->offset} + piece->length;
        const bool reachesTotal = next >= total;
        if (!reply.Holds(pieceDataOffset, piece->length)) {
            return kStatusUnexpectedReply;
        }
        // A piece that does not move the transfer on would be asked for again forever.
        if (!reachesTotal && (piece->length == 0 || next <= offset)) {
            return kStatusUnexpectedReply;
        }
        progress.StepTo(static_cast<DWORD>(std::min<std::uint64_t>(next, total)));
        if (cancelled) {
            return kStatusCancelled;
        }
        // Pieces are stored in the order they arrive, never past the first reply's total.
        const size_t count = std::min<size_t>(piece->length, total - written);
        reply.CopyOut(pieceDataOffset, block.Bytes() + written, count);
        written += count;
        if (reachesTotal || written == total) {
            break;
        }
        offset = static_cast<DWORD>(next);
    }
    progress.Close();
    *data = block.Release();
    return kStatusOk;
}

LONG CTesseloCtrl::ConvertBackstore(HGLOBAL data, LONG_PTR* pData) {
    if (hostProxy_ == nullptr) {
        GlobalFree(data);
        return kStatusInvalidArgument;
    }
    LONG_PTR converted = 0;
    LONG status = hostProxy_->ConvertData(kFormatJpeg, data, kFormatBackstore, &converted,
                                          kConversionReserved);
    if (status < 0) {
        GlobalFree(data);
        return status;
    }
    // The proxy has taken the downloaded block over: it is neither released nor used again.
    *pData = converted;
    return kStatusOk;
}
