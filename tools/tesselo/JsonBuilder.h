// The JSON form of everything tesselo reports: one builder for `--json` and any other front
// end, so that a field keeps one name and one shape wherever it is shown.
#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "HostRecords.h"
#include "NewFileJournal.h"
#include "platform/platform.h"

namespace tesselo::cli {

using Json = nlohmann::ordered_json;

// {"status": -101004, "meaning": "no such file", "context": "get 1:X.JPG"}
Json StatusJson(LONG status, const std::string& context);
// A failure of the host's own: {"status": null, "meaning": "cannot write ...", "context": ...}
Json LocalFailureJson(const std::string& meaning, const std::string& context);
// One failed item of a batch: {"file", "status" (null for a failure of the host's own),
// "meaning"}
Json ItemFailureJson(const std::string& file, LONG status);
Json ItemLocalFailureJson(const std::string& file, const std::string& meaning);
// {"size", "date", "compression", "width", "height", "depth", "audio"}
Json FileInfoJson(const HostFileInfo& info);
// A listing entry: {"position": N (files only, the number `get N` takes), "name", "type"}
Json ListingEntryJson(std::size_t position, const std::string& ref);
// {"name", "size", "date"}
Json NewFileJson(const NewFileEntry& file);
Json SpecificationJson(const CameraSpecification& specification);
Json CameraStatusJson(const CameraStatus& status);
// One written output of a download: {"file", "output", "bytes", "camera_size"}
Json OutputJson(const std::string& ref, const std::string& output, std::size_t bytes,
                LONG cameraSize);

}  // namespace tesselo::cli
