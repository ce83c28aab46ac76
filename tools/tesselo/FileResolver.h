// The camera files a command names, as the user names them: "1:DCIM/100LUMNO/LUMN0001.JPG",
// "DCIM/100LUMNO/LUMN0001.JPG", a bare name found in the listing, or positions in the
// listing of files ("2", "1-3", "1,4-5"), the numbers `ls` shows.
#pragma once

#include <string>
#include <vector>

#include "Cli.h"

namespace tesselo::cli {

class FileResolver {
  public:
    explicit FileResolver(Context& context) : context_(context) {}

    // Adds the files `text` names to `refs`. A non-zero status is the camera's; `problem` is
    // set, and nothing added, when the text names no file rightly: a bare name that two
    // files share (the full names listed), a position past the last file.
    LONG Resolve(const std::string& text, std::vector<std::string>* refs, std::string* problem);
    // Every text in order, or the first status or problem.
    LONG ResolveEach(const std::vector<std::string>& texts, std::vector<std::string>* refs,
                     std::string* problem);

    // The whole camera's listing: folders and files, each once, in the camera's order.
    LONG Listing(std::vector<std::string>* entries);
    // Only the files of the listing: position N is files[N - 1].
    LONG Files(std::vector<std::string>* files);

  private:
    LONG Load();

    Context& context_;
    bool loaded_ = false;
    std::vector<std::string> entries_;
    std::vector<std::string> files_;
};

bool IsFolderRef(const std::string& ref);
// "DCIM/X.JPG" and "X.JPG" on the user drive; "2:..." as given.
std::string WithDrive(const std::string& text);

}  // namespace tesselo::cli
