/*
 * Turns the text a user types for a file into full camera references. Resolve takes text with a
 * drive or folder as it stands and checks other text against the listing, first as positions, then
 * as a bare name. Load fetches that listing once and keeps it in entries_ and files_, which
 * Listing and Files copy out. Camera failures come back as the status, but bad input comes back as
 * kOk with the problem text set, so callers must check both.
 */
#include "FileResolver.h"

#include <algorithm>
#include <cctype>

#include "Members.h"
#include "Status.h"

namespace tesselo::cli {
namespace {

std::string NamePart(const std::string& ref) {
    // Either separator ends the prefix: "1:DCIM/A.JPG" and "1:A.JPG" both give "A.JPG".
    std::size_t cut = ref.find_last_of("/:");
    return cut == std::string::npos ? ref : ref.substr(cut + 1);
}

bool SameText(const std::string& a, const std::string& b) {
    // This form of std::equal reads as many characters of b as a holds, so the sizes must match
    // first. The casts keep bytes above 127 from reaching toupper as negative values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

bool LooksLikeRange(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) || c == ',' || c == '-';
    });
}

// "3", "2-4" or "1,3,5-6": every bound is checked against `count` before any is expanded.
bool ParseRange(const std::string& text, std::size_t count, std::vector<std::size_t>* picks,
                std::string* problem) {
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    std::size_t start = 0;
    // Running while start equals the size sends the empty part after a trailing comma, as in "1,",
    // to ParseNumber instead of dropping it.
    while (start <= text.size()) {
        std::size_t comma = std::min(text.find(',', start), text.size());
        std::string part = text.substr(start, comma - start);
        std::size_t dash = part.find('-');
        auto first = ParseNumber(part.substr(0, dash));
        auto last = dash == std::string::npos ? first : ParseNumber(part.substr(dash + 1));
        if (!first || !last || *first < 1 || *last < *first) {
            *problem = "\"" + text + "\" is not a position (1), a range (1-3) or a list (1,4-5)";
            return false;
        }
        if (static_cast<std::uint64_t>(*last) > count) {
            *problem = "position " + std::to_string(*last) + " is past the last file (the " +
                       "camera holds " + std::to_string(count) + ")";
            return false;
        }
        spans.emplace_back(static_cast<std::size_t>(*first), static_cast<std::size_t>(*last));
        start = comma + 1;
    }
    // With 6 files, "1,3,5-6" has become the spans 1-1, 3-3 and 5-6 and yields 1, 3, 5, 6. Repeats
    // and overlaps stay, in the order typed.
    for (auto [first, last] : spans) {
        for (std::size_t i = first; i <= last; ++i) {
            picks->push_back(i);
        }
    }
    return true;
}

}  // namespace

bool IsFolderRef(const std::string& ref) {
    return !ref.empty() && ref.back() == '/';
}

std::string WithDrive(const std::string& text) {
    return text.find(':') == std::string::npos ? "1:" + text : text;
}

LONG FileResolver::Resolve(const std::string& text, std::vector<std::string>* refs,
                           std::string* problem) {
    // A drive or folder makes the listing unnecessary, so the camera is not asked here whether the
    // file exists.
    if (text.find(':') != std::string::npos || text.find('/') != std::string::npos) {
        refs->push_back(WithDrive(text));
        return kOk;
    }
    if (LONG status = Load(); status != kOk) {
        return status;
    }
    if (LooksLikeRange(text)) {
        std::vector<std::size_t> picks;
        if (!ParseRange(text, files_.size(), &picks, problem)) {
            return kOk;
        }
        for (std::size_t pick : picks) {
            refs->push_back(files_[pick - 1]);
        }
        return kOk;
    }
    std::vector<std::string> matches;
    std::copy_if(files_.begin(), files_.end(), std::back_inserter(matches),
                 [&text](const std::string& file) { return SameText(NamePart(file), text); });
    if (matches.size() > 1) {
        *problem = text + " names " + std::to_string(matches.size()) + " files; give one of:";
        for (const std::string& match : matches) {
            *problem += "\n  " + match;
        }
        return kOk;
    }
    // Not in the listing: the camera decides whether it has it.
    refs->push_back(matches.empty() ? "1:" + text : matches.front());
    return kOk;
}

LONG FileResolver::ResolveEach(const std::vector<std::string>& texts,
                               std::vector<std::string>* refs, std::string* problem) {
    for (const std::string& text : texts) {
        // Resolve returns kOk for bad input, so the problem text is tested too; it must be empty
        // on entry or the loop stops after the first text. References from earlier texts stay in
        // refs when a later one fails.
        if (LONG status = Resolve(text, refs, problem); status != kOk || !problem->empty()) {
            return status;
        }
    }
    return kOk;
}

LONG FileResolver::Listing(std::vector<std::string>* entries) {
    // The copy below is made on failure too and is then empty, because Load fills the members only
    // after success.
    LONG status = Load();
    *entries = entries_;
    return status;
}

LONG FileResolver::Files(std::vector<std::string>* files) {
    LONG status = Load();
    *files = files_;
    return status;
}

LONG FileResolver::Load() {
    if (loaded_) {
        return kOk;
    }
    std::vector<std::string> all;
    LONG status = ListRefs(context_.Ctrl(), dispid::kGetFileList, nullptr, &all);
    if (status != kOk) {
        return status;
    }
    // Set only after success, so a failed call leaves the cache empty and the next request asks
    // the camera again.
    loaded_ = true;
    // The whole-camera listing names a top folder both as a top folder and as a folder.
    for (const std::string& ref : all) {
        // Searching the vector itself drops repeats while keeping the camera's order, on which the
        // positions depend.
        if (std::find(entries_.begin(), entries_.end(), ref) == entries_.end()) {
            entries_.push_back(ref);
            if (!IsFolderRef(ref)) {
                files_.push_back(ref);
            }
        }
    }
    return kOk;
}

}  // namespace tesselo::cli
