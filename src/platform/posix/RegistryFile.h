// The registry store's file form: the text regedit exports ("REGEDIT4", "[key]" sections,
// "name"=value lines), read with regedit's own variants (CRLF line ends, hex: for binary
// values, hex lists continued over lines ending in a backslash) and written in one form.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace tesselo::platform::registry {

// A file larger than this is not a registry we wrote; reading it whole would let any file
// at the registry's path take the host's memory.
inline constexpr size_t kMaxFileSize = 1024 * 1024;

struct Value {
    std::string name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

struct Key {
    std::string path;
    std::vector<Value> values;
};

// Keys by their folded full path. Every key's parent is in the map too, except the roots.
using Hive = std::map<std::string, Key>;

// Why a text is not a registry, and on which line (1 for the first).
struct ParseError {
    size_t line = 0;
    std::string reason;
};

std::string Folded(const std::string& text);
bool IsRoot(const std::string& path);

// An empty text is an empty registry. Keys missing above a key are added, as an import
// adds them; a value named twice in one key keeps its last data.
std::optional<Hive> ParseFile(std::string_view text, ParseError* error);
std::string SerializeFile(const Hive& hive);

}  // namespace tesselo::platform::registry
