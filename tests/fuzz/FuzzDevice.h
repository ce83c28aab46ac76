// A driver for "\\.\LUMENO" whose every reply, and every failure of its requests, comes from
// the fuzz input; and the host's side of a call: exact-size heap records and the checks on
// every block the component hands over.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "FuzzInput.h"
#include "camera/VirtualCamera.h"
#include "control/HostProxy.h"
#include "platform/platform.h"

namespace tesselo::fuzz {

// Seeds are made by running a target on its arguments alone with a recorder set: once the
// input is exhausted the virtual camera answers, and each answer is appended to `recorded`
// in the input's own form, so that the arguments followed by `recorded` replay the exchange.
struct SeedRecorder {
    lumeno::VirtualCamera* camera;
    std::vector<std::uint8_t> recorded;
    std::vector<std::vector<std::uint8_t>> commands;  // as written, for the camera's seeds
};
void SetSeedRecorder(SeedRecorder* recorder);

// Per written command the input gives: a mode byte, then (unless the mode says the bytes are
// raw) a result word, a payload size and the payload, and a fault byte. The header is built
// around the payload so that the decoders are reached; the mode can still corrupt its length
// field, hand over raw bytes, or fail any of the driver's requests.
class FuzzDevice : public platform::DeviceDriver {
  public:
    explicit FuzzDevice(FuzzInput& input) : input_(input) {}

    bool Open() override;
    void Close() override;
    bool Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                 DWORD* returned) override;

  private:
    // Reads one reply (and its faults) from `input`; false when the write is to fail.
    bool TakeReply(FuzzInput& input, const BYTE* command);

    struct Pending {
        std::vector<BYTE> bytes;
        bool failControl = false;
        bool announceZero = false;
        bool failRead = false;
        int notReadyPolls = 0;
        std::optional<DWORD> deliver;
    };

    FuzzInput& input_;
    std::optional<Pending> pending_;
    bool open_ = false;
};

// Installs a FuzzDevice and a clock that advances 50 ms per read (so busy waits and
// time-outs end quickly) for one run of a target, with no allocation hook left behind.
class FuzzSession {
  public:
    explicit FuzzSession(FuzzInput& input);
    ~FuzzSession();
    FuzzSession(const FuzzSession&) = delete;
    FuzzSession& operator=(const FuzzSession&) = delete;

  private:
    DWORD now_ = 1000;
};

// The host's records: each an exact-size heap block, so a write or read past it is caught.
class HostRecords {
  public:
    LONG* Record(std::vector<std::uint8_t> contents);
    LONG_PTR* Handed();  // where the component stores a block's address; 0 beforehand
    // The addresses the component stored, in the order Handed() gave the slots.
    std::vector<LONG_PTR> HandedBlocks() const;

  private:
    std::vector<std::unique_ptr<std::uint8_t[]>> records_;
    std::vector<std::unique_ptr<LONG_PTR>> handed_;
};

// Reads every byte of a task-memory block the component handed over, after checking that it
// holds at least `needed` bytes (what its own count or kind says it carries), and frees it.
// A block of another allocator, or one too small, aborts the run.
void CheckAndFreeTaskBlock(LONG_PTR address, size_t needed);

// What a FeatureValue block needs to hold: the kind its first 8 bytes give, its value's bytes.
size_t FeatureValueNeeds(LONG_PTR block);
// A host FeatureValue record with this code, exactly as long as its kind (from the input) says.
std::vector<std::uint8_t> FeatureRecord(FuzzInput& input, LONG code);

// Reads every byte of a global block handed to the host, after checking that it is unlocked
// and holds exactly `size` bytes when a size is given, and frees it. A block that is no
// global block, still locked or of another size aborts the run.
void CheckAndFreeGlobalBlock(LONG_PTR handle, std::optional<size_t> size);

// The host's proxy: checks every block it is given to convert (readable to its stated size)
// and answers, as the input says, with a new block of its own or a failure. A block given for
// JPEG (a download's) it takes over and frees; one given for backstore is the host's own.
class FuzzProxy : public IQRVControlProxy {
  public:
    explicit FuzzProxy(FuzzInput& input) : input_(input) {}
    LONG ConvertData(LONG wanted, HGLOBAL data, LONG given, LONG_PTR* converted,
                     LONG reserved) override;

  private:
    FuzzInput& input_;
};

// Aborts the run when a block is left allocated or the device left open.
void CheckNothingLeft(size_t taskBlocksBefore, size_t globalBlocksBefore);

}  // namespace tesselo::fuzz
