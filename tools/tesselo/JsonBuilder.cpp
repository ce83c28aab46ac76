/*
 * Turns statuses, failures, file records and camera records into JSON objects, one function for
 * each shape. The functions keep no state and do not call one another; a front end picks the one
 * that fits and prints or nests the result. Keys appear in the order they are written here,
 * because Json is an ordered type. Numeric flags in the records become true or false, and
 * fixed-size character fields go through FieldText with their size.
 */
#include "JsonBuilder.h"

#include "Cli.h"
#include "Status.h"

namespace tesselo::cli {

Json StatusJson(LONG status, const std::string& context) {
    return Json{{"status", status}, {"meaning", StatusMeaning(status)}, {"context", context}};
}

// Has the same keys as StatusJson, so a reader handles both alike; the null status marks a failure
// with no status number, whose meaning is the caller's own text.
Json LocalFailureJson(const std::string& meaning, const std::string& context) {
    return Json{{"status", nullptr}, {"meaning", meaning}, {"context", context}};
}

Json ItemFailureJson(const std::string& file, LONG status) {
    return Json{{"file", file}, {"status", status}, {"meaning", StatusMeaning(status)}};
}

// The null status keeps this entry in the same shape as ItemFailureJson, so both kinds can stand
// in one list.
Json ItemLocalFailureJson(const std::string& file, const std::string& meaning) {
    return Json{{"file", file}, {"status", nullptr}, {"meaning", meaning}};
}

Json FileInfoJson(const HostFileInfo& info) {
    return Json{{"size", info.size},
                {"date", DateTimeText(info.created)},
                {"compression", FieldText(info.compressionText, sizeof info.compressionText)},
                {"width", info.width},
                {"height", info.height},
                {"depth", info.depth},
                {"audio", info.hasAudio != 0}};
}

Json ListingEntryJson(std::size_t position, const std::string& ref) {
    // A trailing slash is what marks a folder. The empty test comes first because back() on an
    // empty string is undefined; an empty ref counts as a file.
    bool folder = !ref.empty() && ref.back() == '/';
    Json entry = Json::object();
    // Added before the name so that it leads the entry: position 3 and "1:A.JPG" give position,
    // name, type, while "1:DCIM/" gives only name and type.
    if (!folder) {
        entry["position"] = position;
    }
    entry["name"] = ref;
    entry["type"] = folder ? "folder" : "file";
    return entry;
}

Json NewFileJson(const NewFileEntry& file) {
    return Json{{"name", file.name}, {"size", file.size}, {"date", file.date}};
}

Json SpecificationJson(const CameraSpecification& s) {
    // Taking the field as a reference to an array of 32 keeps sizeof at 32 instead of a pointer's
    // size, and a field of another length does not compile.
    auto text = [](const char(&field)[32]) { return FieldText(field, sizeof field); };
    return Json{{"vendor", text(s.vendor)},
                {"product", text(s.product)},
                {"serial_number", s.serialNumber},
                {"hardware_revision", s.hardwareRevision},
                {"firmware_revision", s.firmwareRevision},
                {"firmware_name", text(s.firmwareName)},
                {"camera_name", text(s.cameraName)},
                {"pictures", s.pictureCount},
                {"shots", s.shotCount},
                {"ram_size", s.ramSize},
                {"parameter_memory_size", s.parameterMemorySize},
                {"identify_word", s.identifyWord},
                {"identify_text", text(s.identifyText)}};
}

Json CameraStatusJson(const CameraStatus& s) {
    // The word p2 appears twice, as free_bytes and as the third entry of words, which becomes a
    // JSON array of the three raw words.
    return Json{{"files", s.files},
                {"new_files", s.newFiles},
                {"power", s.power},
                {"store_full", s.storeFull != 0},
                {"error_waiting", s.errorWaiting != 0},
                {"clock_set", s.clockSet != 0},
                {"medium_present", s.mediumPresent != 0},
                {"time_lapse_running", s.timeLapseRunning != 0},
                {"file_new", s.fileNew != 0},
                {"s1_mode", s.s1Mode != 0},
                {"free_bytes", s.p2},
                {"words", {s.p0, s.p1, s.p2}}};
}

Json OutputJson(const std::string& ref, const std::string& output, std::size_t bytes,
                LONG cameraSize) {
    // Both sizes are passed through side by side without being compared, so a difference between
    // them shows only to the reader.
    return Json{{"file", ref}, {"output", output}, {"bytes", bytes}, {"camera_size", cameraSize}};
}

}  // namespace tesselo::cli
