// Every camera method against every fault of the link, of the camera's reply and of memory.
// The virtual camera answers each command as a real one would; a fault replaces or bends the
// answer to one exchange of the method, so every exchange of every method meets every fault.
// For each cell: the documented status, the host's records as they were, nothing left with
// the host, the connection as the fault leaves it, the device closed and no block leaked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "ControlState.h"
#include "FakeIndicator.h"
#include "FakeProxy.h"
#include "FeatureTestSupport.h"
#include "ScriptedDevice.h"
#include "camera/VirtualCamera.h"
#include "control/TesseloCtrl.h"
#include "progress/ProgressBar.h"
#include "protocol/ByteOrder.h"
#include "protocol/StatusCodes.h"
#include "records/CameraDateTime.h"
#include "records/FeatureValue.h"
#include "records/FileNames.h"

using namespace tesselo::testing;
using namespace tesselo::protocol;
namespace platform = tesselo::platform;

namespace {

constexpr BYTE kCanaryByte = 0xCD;

// Set while the host allocates its own blocks: those are not the method's allocations.
bool hostAllocating = false;

// The host's side of one call: records it hands in (canary-filled when the method is to fill
// them), the addresses where the method stores blocks it allocates for the host (task memory,
// or global memory for data), and global blocks of the host's that the method only reads.
class HostRecords {
  public:
    LONG* Out(size_t size) { return Add(Bytes(size, kCanaryByte), Kind::Plain); }
    LONG* In(const Bytes& contents) { return Add(contents, Kind::Plain); }
    template <typename T>
    LONG* In(const T& record) {
        Bytes bytes(sizeof record);
        std::memcpy(bytes.data(), &record, sizeof record);
        return In(bytes);
    }
    LONG_PTR* Handed() { return HandedSlot(Kind::HandedTask); }
    LONG_PTR* HandedGlobal() { return HandedSlot(Kind::HandedGlobal); }
    // The handle of a global block of the host's holding `contents`, which it frees at the end.
    LONG* HostGlobal(const Bytes& contents) {
        hostAllocating = true;
        HGLOBAL block = GlobalAlloc(GHND, contents.size());
        hostAllocating = false;
        std::memcpy(GlobalLock(block), contents.data(), contents.size());
        GlobalUnlock(block);
        hostGlobals_.push_back({block, contents});
        return reinterpret_cast<LONG*>(block);
    }

    // Whether every record holds what the host put there, apart from those set to 0.
    bool Untouched(const std::vector<size_t>& zeroed = {}) const {
        for (size_t i = 0; i < records_.size(); ++i) {
            Bytes expected = records_[i].initial;
            if (std::find(zeroed.begin(), zeroed.end(), i) != zeroed.end()) {
                expected.assign(expected.size(), 0);
            }
            if (std::memcmp(records_[i].storage.data(), expected.data(), expected.size()) != 0) {
                return false;
            }
        }
        return true;
    }
    // Every record's bytes and every handed block's bytes, after which the blocks are freed;
    // false for a host block found changed or gone.
    std::vector<Bytes> TakeContents(bool* hostBlocksIntact, size_t* blocksHanded) {
        std::vector<Bytes> contents;
        *blocksHanded = 0;
        for (Record& record : records_) {
            const auto* bytes = reinterpret_cast<const BYTE*>(record.storage.data());
            LONG_PTR address = 0;
            std::memcpy(&address, bytes, sizeof address);
            if (record.kind == Kind::Plain) {
                contents.emplace_back(bytes, bytes + record.initial.size());
            } else if (address == 0) {
                contents.emplace_back();
            } else if (std::memcmp(bytes, record.initial.data(), sizeof address) != 0) {
                contents.push_back(record.kind == Kind::HandedTask ? TakeTaskBlock(address)
                                                                   : TakeGlobalBlock(address));
                ++*blocksHanded;
                std::memcpy(record.storage.data(), record.initial.data(), sizeof address);
            }
        }
        *hostBlocksIntact = true;
        for (const HostBlock& host : hostGlobals_) {
            *hostBlocksIntact =
                *hostBlocksIntact &&
                TakeGlobalBlock(reinterpret_cast<LONG_PTR>(host.block)) == host.contents;
        }
        hostGlobals_.clear();
        return contents;
    }

  private:
    enum class Kind { Plain, HandedTask, HandedGlobal };
    struct Record {
        std::vector<std::uint64_t> storage;  // aligned for the LONG and LONG_PTR views
        Bytes initial;
        Kind kind;
    };
    struct HostBlock {
        HGLOBAL block;
        Bytes contents;
    };
    static Bytes TakeGlobalBlock(LONG_PTR handle) {
        auto block = reinterpret_cast<HGLOBAL>(handle);
        Bytes bytes;
        if (const auto* data = static_cast<const BYTE*>(GlobalLock(block))) {
            bytes.assign(data, data + GlobalSize(block));
            GlobalUnlock(block);
        }
        GlobalFree(block);
        return bytes;
    }
    LONG_PTR* HandedSlot(Kind kind) {
        return reinterpret_cast<LONG_PTR*>(Add(Bytes(sizeof(LONG_PTR), kCanaryByte), kind));
    }
    LONG* Add(const Bytes& contents, Kind kind) {
        Record& record = records_.emplace_back();
        record.storage.assign((contents.size() + 7) / 8, 0);
        std::memcpy(record.storage.data(), contents.data(), contents.size());
        record.initial = contents;
        record.kind = kind;
        return reinterpret_cast<LONG*>(record.storage.data());
    }
    std::deque<Record> records_;
    std::vector<HostBlock> hostGlobals_;
};

using Call = std::function<LONG(CTesseloCtrl&, HostRecords&)>;

enum class Fault {
    DeviceAbsent,
    OpenRefused,
    WriteFails,
    ControlFails,
    AnnouncedZero,
    NothingDelivered,
    ShorterThanHeader,
    CutInPayload,
    LengthBeyondArrival,
    BusyFourTimes,
    Result1,
    Result999,
    Result1000,
    ResultFFFF,
    AllocationFails,  // the exchange index counts allocations instead
};

const char* Name(Fault fault) {
    static const char* const kNames[] = {
        "device absent",       "open refused",     "write fails",
        "control fails",       "announced size 0", "nothing delivered",
        "shorter than header", "cut in payload",   "length beyond",
        "busy four times",     "result 1",         "result 999",
        "result 1000",         "result 0xFFFF",    "allocation fails",
    };
    return kNames[static_cast<int>(fault)];
}

// A departure of one method from the common outcome of a fault at one exchange (or of the
// failure of one allocation).
struct Exception {
    Fault fault;
    size_t exchange;
    LONG status;
    bool writesRecords = false;       // the method documents what it writes before failing
    std::vector<size_t> zeroed = {};  // records it sets to 0 on the way out (in call order)
    bool reconnects = false;          // connects again after the fault and goes on
};

// The records a method documents to set to 0 before its first command, failure or not
// (counted in the order the call hands them over).
struct Preset {
    std::vector<size_t> records;
    bool beforeConnecting = false;  // else only once connected
};

// What the host and the camera offer a method beyond its arguments.
struct Setting {
    bool proxy = false;           // the host passed its proxy: conversions and indicators
    bool proxyTakesBlock = true;  // the proxy frees the block it converts
    bool newPicture = false;      // the camera holds a picture no listing has shown yet
    bool fillsAsItGoes = false;   // once at the camera, a failure keeps what was written
};

struct Method {
    const char* name;
    Call call;
    // A reply cut inside its payload: -100016 for records, 0 for lists and pass-through.
    LONG cutStatus = kStatusUnexpectedReply;
    std::vector<Exception> exceptions = {};
    std::optional<Preset> preset = std::nullopt;
    Setting setting = {};
};

tesselo::records::HostFileRef Ref(const char* text) {
    tesselo::records::HostFileRef reference{};
    reference.format = 1;
    std::strncpy(reference.text, text, sizeof reference.text - 1);
    return reference;
}

tesselo::records::FeatureValue Value(const char* code, DWORD number) {
    tesselo::records::FeatureValue value{};
    value.code = static_cast<LONG>(Code(code));
    value.kind = 1;
    value.value.number = number;
    return value;
}

const auto kZoom = static_cast<LONG>(Code("zoom"));

// GetFileInfo reads seven tags (exchanges 0 to 6, each allocating a record) and then the
// size. A file need not have the seventh, 'sdss': its failure leaves the method to go on, and
// a link failure on it, which disconnected the control, is followed by connecting again for
// the size (which a camera refusing to be opened denies).
std::vector<Exception> SoundTagIsOptional() {
    std::vector<Exception> exceptions;
    for (Fault fault : {Fault::WriteFails, Fault::ControlFails, Fault::AnnouncedZero,
                        Fault::NothingDelivered, Fault::ShorterThanHeader}) {
        exceptions.push_back({fault, 6, 0, false, {}, true});
    }
    exceptions.push_back({Fault::OpenRefused, 6, kStatusNoCamera});
    for (Fault fault : {Fault::BusyFourTimes, Fault::Result1, Fault::Result999, Fault::Result1000,
                        Fault::ResultFFFF}) {
        exceptions.push_back({fault, 6, 0});
    }
    exceptions.push_back({Fault::AllocationFails, 7, 0});
    exceptions.push_back({Fault::CutInPayload, 7, kStatusUnexpectedReply});  // the size is cut
    return exceptions;
}

std::vector<Method> Methods() {
    return {
        // The verification reads only the result word.
        {"Connect", [](CTesseloCtrl& c, HostRecords&) { return c.Connect(TRUE); }, 0},
        {"GetSpecification",
         [](CTesseloCtrl& c, HostRecords& h) { return c.GetSpecification(h.Out(276)); },
         0,
         // Identification is asked after the record is filled from the product information;
         // a camera that refuses it has answered, and a failure of it keeps what was filled.
         {{Fault::OpenRefused, 1, kStatusLinkFailed, true},
          {Fault::WriteFails, 1, kStatusLinkFailed, true},
          {Fault::NothingDelivered, 1, kStatusLinkFailed, true},
          {Fault::ShorterThanHeader, 1, kStatusLinkFailed, true},
          {Fault::CutInPayload, 1, 0},
          {Fault::BusyFourTimes, 1, 0},
          {Fault::Result1, 1, 0},
          {Fault::Result999, 1, 0},
          {Fault::Result1000, 1, 0},
          {Fault::ResultFFFF, 1, 0},
          {Fault::AllocationFails, 1, kStatusOutOfMemory, true}}},
        {"GetStatus", [](CTesseloCtrl& c, HostRecords& h) { return c.GetStatus(h.Out(76)); }},
        // A header-only reply whose length field promises more is read as a report as it
        // lies, with the bytes that did not arrive as zeros, instead of the clock.
        {"GetError",
         [](CTesseloCtrl& c, HostRecords& h) { return c.GetError(h.Out(84)); },
         kStatusUnexpectedReply,
         {{Fault::LengthBeyondArrival, 0, kStatusOk}}},
        {"GetFeatureList",
         [](CTesseloCtrl& c, HostRecords& h) {
             LONG* count = h.Out(4);
             return c.GetFeatureList(count, h.Handed());
         },
         0,
         {{Fault::AllocationFails, 1, kStatusOutOfMemory, true}},  // the count stays set
         Preset{{0}}},
        {"GetFeatureCapability",
         [](CTesseloCtrl& c, HostRecords& h) { return c.GetFeatureCapability(kZoom, h.Handed()); },
         kStatusUnexpectedReply,
         // The length field tells where the capability ends.
         {{Fault::LengthBeyondArrival, 0, kStatusUnexpectedReply}},
         Preset{{0}, true}},
        {"GetFeature",
         [](CTesseloCtrl& c, HostRecords& h) { return c.GetFeature(kZoom, h.Handed()); },
         0,  // an integer's four bytes arrive in the first half of the value
         {},
         Preset{{0}, true}},
        {"SetFeature",
         [](CTesseloCtrl& c, HostRecords& h) { return c.SetFeature(h.In(Value("zoom", 40))); }},
        {"GetFeatureDefault",
         [](CTesseloCtrl& c, HostRecords& h) {
             return c.GetFeatureDefault(kZoom, TRUE, h.Handed());
         },
         0,
         {},
         Preset{{0}, true}},
        {"SetFeatureDefault",
         [](CTesseloCtrl& c, HostRecords& h) {
             return c.SetFeatureDefault(h.In(Value("zoom", 10)));
         }},
        {"RestoreFeatureDefault",
         [](CTesseloCtrl& c, HostRecords&) { return c.RestoreFeatureDefault(kZoom, TRUE); }},
        {"StartCapture",
         [](CTesseloCtrl& c, HostRecords&) {
             return c.StartCapture(static_cast<LONG>(Code("tlap")),
                                   reinterpret_cast<LONG*>(std::uintptr_t{0x0501000A}));
         }},
        {"StopCapture", [](CTesseloCtrl& c, HostRecords&) { return c.StopCapture(0, nullptr); }},
        {"GetS1Mode", [](CTesseloCtrl& c, HostRecords& h) { return c.GetS1Mode(h.Out(4)); }},
        {"SetS1Mode", [](CTesseloCtrl& c, HostRecords&) { return c.SetS1Mode(1); }},
        {"GetClock", [](CTesseloCtrl& c, HostRecords& h) { return c.GetClock(h.Out(14)); }},
        {"SetClock",
         [](CTesseloCtrl& c, HostRecords& h) {
             return c.SetClock(h.In(tesselo::records::CameraDateTime{2004, 5, 17, 12, 30, 45, 0}));
         }},
        {"GetPower", [](CTesseloCtrl& c, HostRecords& h) { return c.GetPower(h.Out(4)); }},
        // A refused power change reads as a link failure that keeps the connection.
        {"SetPower",
         [](CTesseloCtrl& c, HostRecords&) { return c.SetPower(1); },
         kStatusUnexpectedReply,
         {{Fault::BusyFourTimes, 0, kStatusLinkFailed},
          {Fault::Result1, 0, kStatusLinkFailed},
          {Fault::Result999, 0, kStatusLinkFailed},
          {Fault::Result1000, 0, kStatusLinkFailed},
          {Fault::ResultFFFF, 0, kStatusLinkFailed}}},
        {"ReadHostPRAM",
         [](CTesseloCtrl& c, HostRecords& h) {
             LONG* size = h.In(LONG{16});
             return c.ReadHostPRAM(8, size, h.Out(16));
         }},
        {"WriteHostPRAM",
         [](CTesseloCtrl& c, HostRecords& h) {
             LONG* size = h.In(LONG{4});
             return c.WriteHostPRAM(8, size, h.In(Bytes{1, 2, 3, 4}));
         }},
        {"GetSystemFileList",
         [](CTesseloCtrl& c, HostRecords& h) {
             LONG* count = h.Out(4);
             return c.GetSystemFileList(count, h.Handed());
         },
         0,
         {{Fault::AllocationFails, 1, kStatusOutOfMemory, true}},  // the count stays stored
         Preset{{0, 1}}},
        {"RunApp",
         [](CTesseloCtrl& c, HostRecords& h) {
             return c.RunApp(h.In(Ref("2:SYSTEM/SLIDESHO.APP")), nullptr);
         }},
        {"GetScriptName",
         [](CTesseloCtrl& c, HostRecords& h) {
             LONG* file = h.In(Ref("2:SYSTEM/NIGHTLAP.SCR"));
             return c.GetScriptName(file, h.Out(32));
         }},
        {"SendReceiveCameraDirect",
         [](CTesseloCtrl& c, HostRecords& h) {
             LONG* sendSize = h.In(LONG{12});
             LONG* send = h.In(Bytes{0, 0, 0, 8, 1, 0, 0, 0, 0, 3, 0, 0});
             LONG* receiveSize = h.In(LONG{64});
             return c.SendReceiveCameraDirect(sendSize, send, receiveSize, h.Out(64));
         },
         0,
         // The reply is handed back as it came, its length field too.
         {{Fault::LengthBeyondArrival, 0, 0}}},
        {"GetFileList folder",
         [](CTesseloCtrl& c, HostRecords& h) {
             LONG* folder = h.In(Ref("1:DCIM/100LUMNO/"));
             LONG* count = h.Out(4);
             return c.GetFileList(folder, count, h.Handed());
         },
         0,
         {},
         Preset{{1, 2}}},
        {"GetFileList camera",
         [](CTesseloCtrl& c, HostRecords& h) {
             LONG* count = h.Out(4);
             return c.GetFileList(nullptr, count, h.Handed());
         },
         0,
         {},
         Preset{{0, 1}}},
        {"GetNewFileList",
         [](CTesseloCtrl& c, HostRecords& h) {
             LONG* count = h.Out(4);
             return c.GetNewFileList(count, h.Handed());
         },
         0,
         {},
         Preset{{0, 1}},
         {.newPicture = true}},
        {"GetFileInfo",
         [](CTesseloCtrl& c, HostRecords& h) {
             LONG* file = h.In(Ref("1:DCIM/100LUMNO/LUMN0001.JPG"));
             return c.GetFileInfo(file, h.Out(164));
         },
         0,  // each tag's value arrives in the first half of its entry
         SoundTagIsOptional(),
         std::nullopt,
         {.fillsAsItGoes = true}},
        {"EraseFile file",
         [](CTesseloCtrl& c, HostRecords& h) {
             return c.EraseFile(h.In(Ref("1:MISC/README.TXT")));
         }},
        // A refused first folder erase is followed by the second, which the camera grants.
        {"EraseFile folder",
         [](CTesseloCtrl& c, HostRecords& h) { return c.EraseFile(h.In(Ref("1:MISC/"))); },
         kStatusUnexpectedReply,
         {{Fault::BusyFourTimes, 0, 0},
          {Fault::Result1, 0, 0},
          {Fault::Result999, 0, 0},
          {Fault::Result1000, 0, 0},
          {Fault::ResultFFFF, 0, 0}}},
        {"GetData file",
         [](CTesseloCtrl& c, HostRecords& h) {
             LONG* file = h.In(Ref("1:MISC/MEMO0001.WAV"));
             LONG_PTR* data = h.HandedGlobal();
             return c.GetData(static_cast<LONG>(Code("file")), file, 0, data, h.Out(4));
         },
         kStatusUnexpectedReply,
         {},
         Preset{{1, 2}}},
        {"GetData audo",
         [](CTesseloCtrl& c, HostRecords& h) {
             LONG* file = h.In(Ref("1:DCIM/100LUMNO/LUMN0002.JPG"));
             LONG_PTR* data = h.HandedGlobal();
             return c.GetData(static_cast<LONG>(Code("audo")), file, 0, data, h.Out(4));
         },
         kStatusUnexpectedReply,
         {},
         Preset{{1, 2}},
         {.proxy = true}},
        {"GetData bkst",
         [](CTesseloCtrl& c, HostRecords& h) {
             LONG* file = h.In(Ref("1:DCIM/100LUMNO/PANO0001.BKS"));
             LONG_PTR* data = h.HandedGlobal();
             return c.GetData(static_cast<LONG>(Code("bkst")), file, 0, data, h.Out(4));
         },
         kStatusUnexpectedReply,
         {},
         Preset{{1, 2}},
         {.proxy = true}},
        {"GetData thum",
         [](CTesseloCtrl& c, HostRecords& h) {
             LONG* file = h.In(Ref("1:DCIM/100LUMNO/LUMN0001.JPG"));
             LONG_PTR* data = h.HandedGlobal();
             return c.GetData(static_cast<LONG>(Code("thum")), file, 0, data, h.Out(4));
         },
         kStatusUnexpectedReply,
         {},
         Preset{{1, 2}}},
        {"GetData rthm",
         [](CTesseloCtrl& c, HostRecords& h) {
             LONG* file = h.In(Ref("1:DCIM/100LUMNO/LUMN0001.JPG"));
             LONG_PTR* data = h.HandedGlobal();
             return c.GetData(static_cast<LONG>(Code("rthm")), file, 0, data, h.Out(4));
         },
         kStatusUnexpectedReply,
         {},
         Preset{{1, 2}}},
        {"GetData rscn",
         [](CTesseloCtrl& c, HostRecords& h) {
             LONG* file = h.In(Ref("1:DCIM/100LUMNO/PANO0001.BKS"));
             LONG_PTR* data = h.HandedGlobal();
             return c.GetData(static_cast<LONG>(Code("rscn")), file, 0, data, h.Out(4));
         },
         kStatusUnexpectedReply,
         {},
         Preset{{1, 2}}},
        {"GetData snal",
         [](CTesseloCtrl& c, HostRecords& h) {
             LONG* file = h.In(Ref("1:DCIM/100LUMNO/PANO0001.BKS"));
             LONG_PTR* data = h.HandedGlobal();
             return c.GetData(static_cast<LONG>(Code("snal")), file, 0, data, h.Out(4));
         },
         kStatusUnexpectedReply,
         {},
         Preset{{1, 2}},
         {.proxy = true}},
        {"SetData file",
         [](CTesseloCtrl& c, HostRecords& h) {
             LONG* file = h.In(Ref("1:MISC/NOTES.TXT"));
             return c.SetData(static_cast<LONG>(Code("file")), file, 0,
                              h.HostGlobal(Bytes(20000, 0x3C)), 20000);
         }},
        {"SetData bkst",
         [](CTesseloCtrl& c, HostRecords& h) {
             LONG* file = h.In(Ref("1:MISC/PANO0002.BKS"));
             return c.SetData(static_cast<LONG>(Code("bkst")), file, 0,
                              h.HostGlobal(Bytes(500, 0xA5)), 500);
         },
         kStatusUnexpectedReply,
         {},
         std::nullopt,
         {.proxy = true, .proxyTakesBlock = false}},
        {"CreateDirectory",
         [](CTesseloCtrl& c, HostRecords& h) { return c.CreateDirectory(h.In(Ref("1:NEW/"))); }},
        {"CreateGroup",
         [](CTesseloCtrl& c, HostRecords& h) {
             LONG* group = h.In(Ref("1:DCIM/100LUMNO/GROUP"));
             const auto first = Ref("1:DCIM/100LUMNO/LUMN0001.JPG");
             const auto second = Ref("1:DCIM/100LUMNO/LUMN0002.JPG");
             Bytes members(2 * sizeof first);
             std::memcpy(members.data(), &first, sizeof first);
             std::memcpy(members.data() + sizeof first, &second, sizeof second);
             return c.CreateGroup(group, 2, h.In(members));
         }},
        // A record that cannot be allocated leaves the address 0.
        {"GetFileTag one",
         [](CTesseloCtrl& c, HostRecords& h) {
             LONG* file = h.In(Ref("1:DCIM/100LUMNO/LUMN0001.JPG"));
             return c.GetFileTag(file, static_cast<LONG>(Code("imwd")), h.Handed());
         },
         0,  // an integer's four bytes arrive in the first half of the entry
         {{Fault::AllocationFails, 1, kStatusOutOfMemory, false, {1}}}},
        {"GetFileTag all",
         [](CTesseloCtrl& c, HostRecords& h) {
             LONG* file = h.In(Ref("1:DCIM/100LUMNO/LUMN0001.JPG"));
             return c.GetFileTag(file, -1, h.Handed());
         },
         0,  // the block holds the tag data that arrived

         {{Fault::AllocationFails, 1, kStatusOutOfMemory, false, {1}}}},
        {"SetFileTag",
         [](CTesseloCtrl& c, HostRecords& h) {
             LONG* file = h.In(Ref("1:DCIM/100LUMNO/LUMN0001.JPG"));
             return c.SetFileTag(file, 1, h.In(Value("sdss", 1)));
         }},
    };
}

bool Polls(Fault fault) {
    return fault == Fault::ControlFails || fault == Fault::AnnouncedZero;
}

bool IsLinkFault(Fault fault) {
    return fault == Fault::OpenRefused || fault == Fault::WriteFails || Polls(fault) ||
           fault == Fault::NothingDelivered || fault == Fault::ShorterThanHeader;
}

struct WordFault {
    WORD word;
    LONG status;
};

std::optional<WordFault> ResultWordOf(Fault fault) {
    switch (fault) {
        case Fault::Result1:
            return WordFault{1, -101001};
        case Fault::Result999:
            return WordFault{999, -101999};
        case Fault::Result1000:
            return WordFault{1000, kStatusUnexpectedReply};
        case Fault::ResultFFFF:
            return WordFault{0xFFFF, kStatusUnexpectedReply};
        case Fault::BusyFourTimes:
            return WordFault{12, -101012};
        default:
            return std::nullopt;
    }
}

// One method called once against the virtual camera, with one fault at one exchange.
struct Outcome {
    LONG status = 0;
    bool untouched = true;
    std::vector<Bytes> contents;
    bool connected = false;
    size_t exchanges = 0;
    std::vector<bool> polled;     // per exchange: whether the reply's size was asked for
    std::vector<size_t> payload;  // per exchange: payload bytes of the camera's reply
    size_t liveTask = 0;
    size_t liveGlobal = 0;
    size_t openHandles = 0;
    size_t allocations = 0;
    std::optional<platform::Allocation> failedKind;
    bool reachedDevice = false;
    bool hostBlocksIntact = true;
    size_t blocksHanded = 0;
};

struct Cell {
    std::optional<Fault> fault;
    size_t exchange = 0;
    std::optional<size_t> failAllocation;
    bool disconnected = false;  // the call starts with a search, as after Connect(FALSE)
};

Outcome RunCell(const Method& method, const Cell& cell) {
    DeviceFixture fx;
    lumeno::VirtualCamera camera(lumeno::CameraProfile::Default(),
                                 lumeno::VirtualCamera::DefaultStore(),
                                 [] { return std::int64_t{1084797045}; });
    if (method.setting.newPicture) {
        camera.TakePicture(0);
    }
    FakeProxy proxy;
    proxy.output = Bytes(300, 0x5A);
    proxy.takesBlock = method.setting.proxyTakesBlock;
    std::optional<FakeIndicator> indicator;
    Outcome run;
    size_t writes = 0;
    size_t busyLeft = 0;
    ScriptedDevice& device = *fx.device;
    device.SetResponder([&](const Bytes& command) {
        const size_t index = writes++;
        run.polled.push_back(false);
        const WORD number = ReadBE16(command.data(), 8);
        if (busyLeft > 0) {
            --busyLeft;
            return Reply(number, 12);
        }
        ScriptedReply reply;
        if (cell.fault && index == cell.exchange) {
            if (auto word = ResultWordOf(*cell.fault)) {
                busyLeft = *cell.fault == Fault::BusyFourTimes ? 3 : 0;
                run.payload.push_back(0);
                return Reply(number, word->word);
            }
        }
        reply.bytes = camera.Handle(command).bytes;
        run.payload.push_back(reply.bytes.size() > 12 ? reply.bytes.size() - 12 : 0);
        if (!cell.fault || index != cell.exchange) {
            if (cell.fault == Fault::OpenRefused && index + 1 == cell.exchange) {
                device.RefuseOpen(true);
            }
            return reply;
        }
        switch (*cell.fault) {
            case Fault::WriteFails:
                reply.failWrite = true;
                break;
            case Fault::ControlFails:
                reply.failControl = true;
                break;
            case Fault::AnnouncedZero:
                reply.announcedSize = 0;
                break;
            case Fault::NothingDelivered:
                reply.deliver = 0;
                break;
            case Fault::ShorterThanHeader:
                reply.deliver = 6;
                break;
            case Fault::CutInPayload:
                reply.bytes.resize(12 + run.payload.back() / 2);
                break;
            case Fault::LengthBeyondArrival:
                WriteBE32(reply.bytes.data(), 0, ReadBE32(reply.bytes.data(), 0) + 1000);
                break;
            default:
                break;
        }
        return reply;
    });

    CTesseloCtrl control;
    if (method.setting.proxy) {
        indicator.emplace(CLSID_ProgressIndicator, &fx.clock);
        control.Initialize(proxy.AsArgument());
    }
    if (cell.fault != Fault::DeviceAbsent && !cell.disconnected) {
        EXPECT_EQ(0, control.Connect(TRUE));
    }
    if (cell.fault == Fault::DeviceAbsent) {
        fx.Uninstall();
    }
    if (cell.fault == Fault::OpenRefused && cell.exchange == 0) {
        device.RefuseOpen(true);
    }
    device.ClearEvents();
    const size_t taskBefore = platform::LiveTaskMemBlocks();
    const size_t globalBefore = platform::LiveGlobalBlocks();
    platform::SetAllocationFailure([&](platform::Allocation kind, size_t) {
        if (hostAllocating) {
            return false;
        }
        const size_t allocation = run.allocations++;
        if (cell.failAllocation == allocation) {
            run.failedKind = kind;
        }
        return cell.failAllocation == allocation;
    });

    HostRecords host;
    run.status = method.call(control, host);
    platform::SetAllocationFailure({});

    // Which exchanges asked the driver for the reply's size: a reply-state request comes
    // between a write and the next write.
    size_t exchange = 0;
    for (const DeviceEvent& event : device.Events()) {
        if (event.kind == DeviceEvent::Kind::Write) {
            ++exchange;
        } else if (event.kind == DeviceEvent::Kind::Control && exchange > 0) {
            run.polled[exchange - 1] = true;
        }
    }
    run.exchanges = writes;
    // The device is opened once the method is past connecting (or by the search's probe).
    const bool reachedDevice =
        device.Count(DeviceEvent::Kind::Open) + device.Count(DeviceEvent::Kind::OpenRefused) > 0;
    const auto& preset = method.preset;
    std::vector<size_t> zeroed;
    if (preset && (preset->beforeConnecting || reachedDevice)) {
        zeroed = preset->records;
    }
    const Fault met = cell.failAllocation ? Fault::AllocationFails : cell.fault.value_or(Fault{});
    const size_t where = cell.failAllocation.value_or(cell.exchange);
    for (const Exception& e : method.exceptions) {
        if ((cell.fault || cell.failAllocation) && e.fault == met && e.exchange == where) {
            zeroed.insert(zeroed.end(), e.zeroed.begin(), e.zeroed.end());
        }
    }
    run.reachedDevice = reachedDevice;
    run.untouched = host.Untouched(zeroed);
    run.connected = TesseloCtrlInspector::Connected(control) != FALSE;
    run.contents = host.TakeContents(&run.hostBlocksIntact, &run.blocksHanded);
    run.liveTask = platform::LiveTaskMemBlocks() - taskBefore;
    run.liveGlobal = platform::LiveGlobalBlocks() - globalBefore;
    run.openHandles = platform::OpenDeviceHandles();
    return run;
}

struct Expected {
    LONG status;
    bool connected;
    bool writesRecords = false;
};

Expected ExpectedOf(const Method& method, const Outcome& clean, const Outcome& run, Fault fault,
                    size_t exchange) {
    for (const Exception& e : method.exceptions) {
        if (e.fault == fault && e.exchange == exchange) {
            return {e.status, e.reconnects || !IsLinkFault(fault), e.writesRecords};
        }
    }
    if (fault == Fault::DeviceAbsent) {
        return {kStatusNoCamera, false};
    }
    // With a host proxy every object after the transport is a progress indicator, and one
    // that cannot be created leaves the call to go on without it.
    if (fault == Fault::AllocationFails && method.setting.proxy && exchange != 0 &&
        run.failedKind == platform::Allocation::Object) {
        return {clean.status, true};
    }
    if (fault == Fault::AllocationFails) {
        // The first allocation is the transport's, for the search: no connection results.
        return {kStatusOutOfMemory, exchange != 0};
    }
    // A reply whose size comes from the method, not from the driver, is read without asking.
    if (Polls(fault) && !clean.polled[exchange]) {
        return {clean.status, true};
    }
    if (IsLinkFault(fault)) {
        return {kStatusLinkFailed, false};
    }
    if (auto word = ResultWordOf(fault)) {
        return {word->status, true};
    }
    if (fault == Fault::CutInPayload) {
        return {method.cutStatus, true};
    }
    return {clean.status, true};  // the length field claims more than arrived: no matter
}

size_t cellsChecked = 0;

void Check(const Method& method, const Outcome& clean, const Outcome& run, Fault fault,
           size_t exchange) {
    ++cellsChecked;
    const Expected expected = ExpectedOf(method, clean, run, fault, exchange);
    std::string wrong;
    if (run.status != expected.status) {
        wrong += " status " + std::to_string(run.status) + " (not " +
                 std::to_string(expected.status) + ")";
    }
    if (run.connected != expected.connected) {
        wrong += run.connected ? " still connected" : " disconnected";
    }
    if (fault == Fault::DeviceAbsent && run.exchanges != 0) {
        wrong += " sent a command";
    }
    const bool departs =
        std::any_of(method.exceptions.begin(), method.exceptions.end(),
                    [&](const Exception& e) { return e.fault == fault && e.exchange == exchange; });
    if (fault == Fault::LengthBeyondArrival && !departs && run.contents != clean.contents) {
        wrong += " output differs";
    }
    const bool mayWrite =
        expected.writesRecords || (method.setting.fillsAsItGoes && run.reachedDevice);
    if (run.status != 0 && !mayWrite && !run.untouched) {
        wrong += " records written";
    }
    if (run.status != 0 && run.blocksHanded != 0) {
        wrong += " a block handed over";
    }
    if (!run.hostBlocksIntact) {
        wrong += " host block changed";
    }
    if (run.liveTask != 0 || run.liveGlobal != 0) {
        wrong += " blocks left";
    }
    if (run.openHandles != 0) {
        wrong += " device open";
    }
    if (!wrong.empty()) {
        ADD_FAILURE() << method.name << ", " << Name(fault) << " at " << exchange << ":" << wrong;
    }
}

TEST(FaultMatrixTest, EveryMethodMeetsEveryFault) {
    const Fault kFaults[] = {
        Fault::DeviceAbsent,      Fault::OpenRefused,   Fault::WriteFails,
        Fault::ControlFails,      Fault::AnnouncedZero, Fault::NothingDelivered,
        Fault::ShorterThanHeader, Fault::CutInPayload,  Fault::LengthBeyondArrival,
        Fault::BusyFourTimes,     Fault::Result1,       Fault::Result999,
        Fault::Result1000,        Fault::ResultFFFF,
    };
    for (const Method& method : Methods()) {
        const Outcome clean = RunCell(method, {std::nullopt, 0, std::nullopt});
        ASSERT_EQ(0, clean.status) << method.name;
        ASSERT_GT(clean.exchanges, 0u) << method.name;
        ASSERT_EQ(0u, clean.liveTask + clean.liveGlobal + clean.openHandles) << method.name;

        for (Fault fault : kFaults) {
            const size_t exchanges = fault == Fault::DeviceAbsent ? 1 : clean.exchanges;
            for (size_t exchange = 0; exchange < exchanges; ++exchange) {
                if (fault == Fault::CutInPayload && clean.payload[exchange] == 0) {
                    continue;
                }
                Check(method, clean, RunCell(method, {fault, exchange, std::nullopt}), fault,
                      exchange);
            }
        }

        // Each allocation of the call, from a disconnected control (the transport is the
        // first), failing in turn.
        const Outcome counted = RunCell(method, {std::nullopt, 0, std::nullopt, true});
        for (size_t allocation = 0; allocation < counted.allocations; ++allocation) {
            Check(method, clean, RunCell(method, {std::nullopt, 0, allocation, true}),
                  Fault::AllocationFails, allocation);
        }
    }
    RecordProperty("cells", static_cast<int>(cellsChecked));
}

}  // namespace
