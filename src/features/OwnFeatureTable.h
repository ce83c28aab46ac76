// The seven features the component answers itself: their capabilities, built in memory
// without asking the camera, and the connection settings that give three of them a value.
#pragma once

#include <span>

#include "control/TesseloCtrl.h"
#include "features/FeatureCapability.h"

struct OwnFeatureTable {
    struct NamedValue {
        const char* name;
        LONG value;
    };

    struct Row {
        LONG code;
        const char* name;
        LONG form;  // kFormList or kFormRange
        LONG listDefault;
        std::span<const NamedValue> entries;
        tesselo::features::CapabilityRange range;
        // The field that holds its value; null for a feature without a value.
        LONG CTesseloCtrl::*setting;
        // 'baud' and 'cmpt': 0 is the only value that can be written, and their default.
        bool resettable;
    };

    // In the order the feature list appends them.
    static std::span<const Row> Rows();
    // The row of an own code, or null for a camera's code.
    static const Row* Find(LONG code);
    // A new capability record from CoTaskMemAlloc, or null when it cannot be allocated.
    static void* BuildCapability(const Row& row);
};
