#pragma once

#include "camera/FileStore.h"

namespace lumeno {

// A small store so that a camera works with nothing on disk (contents in
// camera/README.md). Built once per process and copied, because encoding its
// JPEGs is the slowest thing a camera does when it is made.
class SampleStore {
  public:
    static constexpr std::int32_t kUserDrive = 1;

    static FileStore Build();
    // An empty store with the user drive and no files.
    static FileStore Empty();
};

}  // namespace lumeno
