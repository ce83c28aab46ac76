// The component's resources: string table, the property page's dialog template and the
// toolbox bitmap. User-visible text comes from here and nowhere else.
#pragma once

#include <vector>

#include "platform/platform.h"

namespace tesselo::resources {

constexpr UINT kIdsControlTypeName = 1;
constexpr UINT kIdsPropPageTypeName = 2;
constexpr UINT kIdsPropPageCaption = 200;
constexpr UINT kIdsSerialCaption = 201;
constexpr UINT kIdsInfraredCaption = 202;
constexpr UINT kIdsUsbCaption = 203;
constexpr UINT kIdsSearchText = 204;
constexpr UINT kIdsSearchSucceeded = 205;
constexpr UINT kIdsSearchFailed = 206;
constexpr UINT kIdsDownloadCaption = 207;
constexpr UINT kIdsReservedText = 208;
constexpr UINT kIdsUploadCaption = 209;

// The text of a string resource, or null when the table has none under that id.
const char* LoadResourceString(UINT id);

constexpr UINT kIddPropPage = 200;
constexpr UINT kIdbToolbox = 1;

struct DialogItem {
    int id;
    const char* windowClass;
    const char* text;
    int x, y, width, height;
    bool visible;
    bool group;
};

struct DialogTemplate {
    UINT id;
    int width, height;  // dialog units
    const char* fontName;
    int pointSize;
    bool child;
    const char* caption;  // null: no caption
    std::vector<DialogItem> items;
};

// The dialog template of that id, or null.
const DialogTemplate* LoadDialogTemplate(UINT id);

}  // namespace tesselo::resources
