// The small fixed commands of the feature and capture methods: a header, then big-endian
// words and at most one feature value, in a buffer of the method's own.
#pragma once

#include "platform/platform.h"
#include "protocol/CommandWriter.h"
#include "records/FeatureValue.h"
#include "records/TaggedValue.h"

// The longest of them: header, selector, code and a 32-byte value.
constexpr DWORD kFeatureCommandMaxLength = 52;

class FeatureCommand : public tesselo::protocol::FixedCommand<kFeatureCommandMaxLength> {
  public:
    explicit FeatureCommand(WORD number) : FixedCommand(number) {}

    FeatureCommand& Word(DWORD value) {
        Append32(value);
        return *this;
    }
    // The value in its wire form: 4, 16 or 32 bytes by the record's kind.
    FeatureCommand& Value(const tesselo::records::FeatureValue& record) {
        const size_t size = tesselo::records::ValueSizeOfKind(static_cast<DWORD>(record.kind));
        if (BYTE* wire = AppendRoom(size)) {
            tesselo::records::WriteWireValue(record, wire);
        }
        return *this;
    }
};
