/*
 * Keeps a constant table of feature rows and turns a row into one contiguous capability record.
 * Find searches the table that Rows returns, and BuildCapability lays a row out as a head followed
 * by either a range or a list head with its entries. The named values have static storage, so the
 * spans in the rows stay valid as long as the program runs. No function here changes shared state,
 * so they can be called in any order.
 */
#include "features/OwnFeatureTable.h"

#include <cstring>

#include "protocol/FourCharCode.h"
#include "records/FieldText.h"

using namespace tesselo::features;
using tesselo::protocol::FourCharLong;

namespace {

using NamedValue = OwnFeatureTable::NamedValue;

constexpr NamedValue kEraseTypes[] = {{"Can erase single file", FourCharLong("iers")}};
constexpr NamedValue kGetDataTypes[] = {
    {"file", FourCharLong("file")},
    {"backstore", FourCharLong("bkst")},
    {"thumbnail (RGB)", FourCharLong("thum")},
    {"screennail (backstore)", FourCharLong("snal")},
    {"audio", FourCharLong("audo")},
    {"raw thumbnail", FourCharLong("rthm")},
    {"raw screennail", FourCharLong("rscn")},
};
// SetData takes the first two of GetData's types.
constexpr std::span<const NamedValue> kSetDataTypes(kGetDataTypes, 2);
constexpr NamedValue kBaudRates[] = {{"0", 0}};
constexpr NamedValue kPorts[] = {{"auto", 0}};
// Each value is the number in the COM name, so 3 reads as COM3, and 0 means the port is not known.
constexpr NamedValue kActualPorts[] = {{"Unknown", 0}, {"COM1", 1}, {"COM2", 2}, {"COM3", 3},
                                       {"COM4", 4},    {"COM5", 5}, {"COM6", 6}};

// A name bounded by its field, whose last byte is always a NUL.
void CopyName(char* field, size_t size, const char* name) {
    tesselo::records::CopyToField(field, size, name);
    // The size must be at least 1, or this index wraps and the write lands outside the field.
    field[size - 1] = 0;
}

}  // namespace

std::span<const OwnFeatureTable::Row> OwnFeatureTable::Rows() {
    // Static, because the returned span and the row pointers from Find refer to this array after
    // the call ends.
    static const Row kRows[] = {
        {FourCharLong("eras"),
         "EraseFile types",
         kFormList,
         FourCharLong("iers"),
         kEraseTypes,
         {},
         nullptr,
         false},
        {FourCharLong("evts"),
         "GetStatus delay",
         kFormRange,
         0,
         {},
         {200, 3000, 500},
         nullptr,
         false},
        {FourCharLong("pget"),
         "GetData types",
         kFormList,
         FourCharLong("file"),
         kGetDataTypes,
         {},
         nullptr,
         false},
        {FourCharLong("pset"),
         "SetData types",
         kFormList,
         FourCharLong("file"),
         kSetDataTypes,
         {},
         nullptr,
         false},
        {FourCharLong("baud"),
         "Baud rates",
         kFormList,
         0,
         kBaudRates,
         {},
         &CTesseloCtrl::baudRate_,
         true},
        {FourCharLong("cmpt"),
         "Ports",
         kFormList,
         0,
         kPorts,
         {},
         &CTesseloCtrl::portSetting_,
         true},
        {FourCharLong("cmpc"),
         "Actual port",
         kFormList,
         0,
         kActualPorts,
         {},
         &CTesseloCtrl::actualPort_,
         false},
    };
    return kRows;
}

const OwnFeatureTable::Row* OwnFeatureTable::Find(LONG code) {
    // Iterating by reference matters: the address returned must be that of the table's row, not of
    // a loop copy.
    for (const Row& row : Rows()) {
        if (row.code == code) {
            return &row;
        }
    }
    return nullptr;
}

void* OwnFeatureTable::BuildCapability(const Row& row) {
    const bool isList = row.form == kFormList;
    // The size must cover what is written below: for 'pget', the entries offset plus seven
    // entries.
    const size_t size = isList ? ListCapabilitySize(row.entries.size()) : kRangeCapabilitySize;
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(size));
    if (block == nullptr) {
        return nullptr;
    }
    // The name starts zeroed, so no uninitialised bytes reach the record.
    CapabilityHead head{row.code, row.form, {}};
    CopyName(head.name, sizeof head.name, row.name);
    std::memcpy(block, &head, sizeof head);
    // A range row ends here, and its entries and listDefault are ignored; 'evts' just copies 200,
    // 3000, 500.
    if (!isList) {
        std::memcpy(block + kCapabilityPartOffset, &row.range, sizeof row.range);
        return block;
    }
    const CapabilityListHead listHead{static_cast<LONG>(row.entries.size()), row.listDefault};
    std::memcpy(block + kCapabilityPartOffset, &listHead, sizeof listHead);
    size_t offset = kCapabilityEntriesOffset;
    for (const NamedValue& named : row.entries) {
        CapabilityListEntry entry{{}, named.value};
        CopyName(entry.name, sizeof entry.name, named.name);
        std::memcpy(block + offset, &entry, sizeof entry);
        offset += sizeof entry;
    }
    return block;
}
