/*
 * Turns a string resource and a dialog template into the caption and window description that the
 * page hands to its base class constructor, with empty fallbacks when either lookup returns null.
 */
#include "control/TesseloPropPage.h"

#include "resources/Resources.h"

using namespace tesselo::resources;

namespace {

// What creating the dialog from its template gives: a child window holding one window per
// item, visible and grouped as the template says.
DialogWindow CreateFromTemplate(const DialogTemplate* dialog) {
    // These values are the result for a null template: a 0 by 0 child window without controls.
    DialogWindow window{0, 0, "", 0, WS_CHILD, "", {}};
    if (dialog == nullptr) {
        return window;
    }
    window.width = dialog->width;
    window.height = dialog->height;
    window.fontName = dialog->fontName;
    window.pointSize = dialog->pointSize;
    window.style = dialog->child ? WS_CHILD : 0;
    window.caption = dialog->caption != nullptr ? dialog->caption : "";
    for (const DialogItem& item : dialog->items) {
        const DWORD style =
            WS_CHILD | (item.visible ? WS_VISIBLE : 0) | (item.group ? WS_GROUP : 0);
        // CRect takes edges, not sizes: x 10 with width 50 gives a right edge of 60.
        window.controls.push_back(
            DialogControl{item.id, item.windowClass, item.text,
                          CRect(item.x, item.y, item.x + item.width, item.y + item.height), style});
    }
    return window;
}

// The null check matters because constructing a std::string from a null pointer is undefined.
std::string ResourceText(UINT id) {
    const char* text = LoadResourceString(id);
    return text != nullptr ? text : "";
}

}  // namespace

CTesseloPropPage::CTesseloPropPage()
    : COlePropertyPage(ResourceText(kIdsPropPageCaption),
                       CreateFromTemplate(LoadDialogTemplate(kIddPropPage))) {}
