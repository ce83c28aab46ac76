// The pages the server hands out, embedded in the binary at build time (cmake/EmbedFiles.cmake
// turns the files of serve/pages/ into a C++ source), so that they work offline and cannot
// differ from the binary that serves them.
#pragma once

#include <span>
#include <string_view>

namespace tesselo::cli::serve {

struct EmbeddedPage {
    std::string_view path;  // "/index.html"
    std::string_view type;  // "text/html; charset=utf-8"
    std::string_view bytes;
};

std::span<const EmbeddedPage> EmbeddedPages();

}  // namespace tesselo::cli::serve
