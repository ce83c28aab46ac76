// Writing downloaded files so that none is ever lost or half written: each goes to a file
// without a name (or a hidden temporary one) in its folder and gets its name only when
// complete, without replacing a file of that name unless asked to.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace tesselo::cli {

enum class PublishOutcome {
    kWritten,
    kExists,  // a file of that name was there; it is left alone and nothing was written
    kFailed,  // nothing was written; `error` says why
};

// Writes `bytes` to `path` whole or not at all, with `modified` as its modification time.
// With `replace`, an existing file is replaced in one step; otherwise it is left alone.
PublishOutcome PublishFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                           std::optional<std::time_t> modified, bool replace, std::string* error);

}  // namespace tesselo::cli
