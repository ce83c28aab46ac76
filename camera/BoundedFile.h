#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumeno {

// The whole of a regular file of at most `maxBytes`, or nullopt with the reason in `error`:
// a folder, a device such as /dev/zero, a pipe or a file larger than the bound is refused
// before it is read, and a file that grows while it is read is refused at the bound.
std::optional<std::vector<std::uint8_t>> ReadBoundedFile(const std::string& path,
                                                         std::size_t maxBytes, std::string* error);

}  // namespace lumeno
