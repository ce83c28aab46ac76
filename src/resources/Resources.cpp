/*
 * Keeps the component's texts and its dialog as tables in the code, looked up by numeric id. Both
 * lookups return pointers to static data, which callers must not free, or null for an unknown id.
 */
#include "resources/Resources.h"

namespace tesselo::resources {
namespace {

struct StringResource {
    UINT id;
    const char* text;
};

constexpr StringResource kStringTable[] = {
    {kIdsControlTypeName, "QRV Device Lumeno USB Control"},
    {kIdsPropPageTypeName, "QRV Device Lumeno USB Property Page"},
    {kIdsPropPageCaption, "General"},
    {kIdsSerialCaption, "Lumeno Camera (Serial)"},
    {kIdsInfraredCaption, "Lumeno Camera (Infared)"},
    {kIdsUsbCaption, "Lumeno Camera (USB)"},
    {kIdsSearchText, "Looking for Lumeno Camera"},
    {kIdsSearchSucceeded, "Looking for Lumeno Camera... connection successful."},
    {kIdsSearchFailed, "Looking for Lumeno Camera... connection failed."},
    {kIdsDownloadCaption, "Downloading "},
    {kIdsReservedText, "Lumeno Camera"},
    {kIdsUploadCaption, "Uploading "},
};

}  // namespace

const char* LoadResourceString(UINT id) {
    // The first match wins, so a repeated id would hide the later text.
    for (const auto& entry : kStringTable) {
        if (entry.id == id) {
            return entry.text;
        }
    }
    return nullptr;
}

const DialogTemplate* LoadDialogTemplate(UINT id) {
    // Built once, on the first call, and shared by later ones. Dialog ids are separate from string
    // ids: 200 is this page here and its caption in the string table.
    static const DialogTemplate kPropPage{
        kIddPropPage,
        250,
        62,
        "MS Sans Serif",
        8,
        true,
        nullptr,
        {{-1, "STATIC",
          "TODO: Place controls to manipulate properties of Tesselo Control on this dialog.", 7, 25,
          229, 16, true, true}},
    };
    return id == kIddPropPage ? &kPropPage : nullptr;
}

}  // namespace tesselo::resources
