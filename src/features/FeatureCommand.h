// The small fixed commands of the feature and capture methods: a header, then big-endian
// words and at most one feature value, in a buffer of the method's own.
#pragma once

#include "platform/platform.h"
#include "protocol/ByteOrder.h"
#include "protocol/CommandHeader.h"
#include "records/FeatureValue.h"

class FeatureCommand {
  public:
    // The longest of them: header, selector, code and a 32-byte value.
    static constexpr DWORD kMaxLength = 52;

    explicit FeatureCommand(WORD number) : number_(number) {}

    FeatureCommand& Word(DWORD value) {
        tesselo::protocol::WriteBE32(bytes_, length_, value);
        length_ += 4;
        return *this;
    }
    // The value in its wire form: 4, 16 or 32 bytes by the record's kind.
    FeatureCommand& Value(const tesselo::records::FeatureValue& record) {
        length_ += static_cast<DWORD>(tesselo::records::WriteWireValue(record, bytes_ + length_));
        return *this;
    }

    WORD Number() const { return number_; }
    DWORD Length() const { return length_; }
    // The finished command; its header states the length reached so far.
    const BYTE* Bytes() {
        BuildCommandHeader(bytes_, length_, number_);
        return bytes_;
    }

  private:
    WORD number_;
    DWORD length_ = tesselo::protocol::kCommandHeaderSize;
    BYTE bytes_[kMaxLength + tesselo::protocol::kCommandSpareBytes] = {};
};
