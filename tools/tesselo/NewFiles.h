// The camera's new files as a user means them: what the camera marks as new plus what the
// journal still holds from earlier listings, until each is downloaded whole.
#pragma once

#include <string>
#include <vector>

#include "Cli.h"
#include "NewFileJournal.h"

namespace tesselo::cli {

// The camera's date of `ref`, from its 'date' and 'time' tags: all a download needs to know
// before it starts, in two exchanges where the whole information record takes eight.
LONG ReadFileDate(Control& control, const std::string& ref, CameraDateTime* date);

// The size and date the camera gives for `ref`, and its whole information record.
LONG DescribeFile(Control& control, const std::string& ref, NewFileEntry* file, HostFileInfo* info);

// The new files, oldest record first: the journal's entries still on the camera, then those
// the camera marks now (recorded in the journal before they are returned). A non-zero status
// is the camera's; a journal that cannot be read or written leaves `journalError` set.
LONG ListNewFiles(Context& context, std::vector<NewFileEntry>* files, std::string* journalError);

// Before a download of files the camera may mark as new: the marks go into the journal
// (listing them clears them), so that what the download takes whole is new no longer and
// the other marked files stay new. False, with `journalError` set, on a journal failure; a
// camera failure is left to the download to meet.
bool AbsorbNewMarks(Context& context, std::string* journalError);

// Whole-file downloads of `files` succeeded: they are new no longer.
bool RecordDownloaded(Context& context, const std::vector<NewFileEntry>& files,
                      std::string* journalError);

}  // namespace tesselo::cli
