// tesselo as a photographer uses it, end to end: no download may overwrite, flatten away or
// silently skip a file; new files stay new until downloaded; batches carry on; folders are
// erased only when asked; capture, watch, and input that tries to mislead it.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "CliProcess.h"
#include "LumenodProcess.h"

namespace {

using namespace tesselo::testing;
using Json = nlohmann::json;

// An empty `part` is found in every text, so a case further down whose message is empty checks the
// exit status alone.
bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Every file under `folder`, hidden ones included, relative to it.
std::vector<std::string> FilesUnder(const fs::path& folder) {
    std::vector<std::string> files;
    // With an error_code a folder that does not exist gives an empty walk instead of an exception,
    // so a test may ask about an output folder that was never made.
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
        // Folders are not counted, so an empty result still allows the output folder itself to
        // have been created.
        if (entry.is_regular_file()) {
            files.push_back(fs::relative(entry.path(), folder).string());
        }
    }
    // Directory iteration has no set order; sorting lets the tests compare with an exact list.
    std::sort(files.begin(), files.end());
    return files;
}

// A store with one name in two folders, each file's bytes telling which it is.
void MakeTwinStore(const Scratch& scratch) {
    for (const char* folder : {"store/A", "store/B"}) {
        // The path doubles as the content: store/A/SAME.TXT holds the text "store/A", which the
        // downloads are compared with.
        fs::create_directories(scratch.Path() / folder);
        // The unnamed stream closes at the end of the statement, so the bytes are on disk before
        // tesselo is started.
        std::ofstream(scratch.Path() / folder / "SAME.TXT") << folder;
    }
}

// Runs the same two-file store through the default layout, --flat and --flat with a pattern, then
// tries the pattern on a file without a folder and on thumbnails. The order matters: TOP.TXT joins
// the store only after the --all runs, whose expected lists hold two files.
TEST(TesseloPhoto, SameNamesInTwoFoldersNeverShareALocalFile) {
    Scratch scratch;
    MakeTwinStore(scratch);
    const std::vector<std::string> store = {"--store", "store"};
    Outcome kept = RunTesselo(With(store, {"get", "--all", "-o", "out"}), scratch);
    ASSERT_EQ(kept.exit, 0) << kept.err;
    EXPECT_EQ(ReadAll(scratch.Path() / "out/A/SAME.TXT"), "store/A");
    EXPECT_EQ(ReadAll(scratch.Path() / "out/B/SAME.TXT"), "store/B");

    // Flattened, the two would collide: refused before anything is written, naming both.
    Outcome flat = RunTesselo(With(store, {"get", "--all", "--flat", "-o", "flat"}), scratch);
    EXPECT_EQ(flat.exit, 2);
    EXPECT_TRUE(Contains(flat.err, "1:A/SAME.TXT and 1:B/SAME.TXT would both be written"))
        << flat.err;
    // The collision must be found from the names of the whole batch; checking file by file would
    // leave A/SAME.TXT behind before B/SAME.TXT was refused.
    EXPECT_TRUE(FilesUnder(scratch.Path() / "flat").empty());

    // A pattern that tells them apart, derived outputs following its name.
    Outcome named = RunTesselo(
        With(store, {"get", "--all", "--flat", "-o", "named", "--filename", "%03n-%F-%f.%C"}),
        scratch);
    ASSERT_EQ(named.exit, 0) << named.err;
    // %03n is the file's number in the batch padded to three digits, %F its folder, %f its name
    // without extension and %C the extension: the first file, A/SAME.TXT, becomes 001-A-SAME.TXT.
    EXPECT_EQ(FilesUnder(scratch.Path() / "named"),
              (std::vector<std::string>{"001-A-SAME.TXT", "002-B-SAME.TXT"}));
    // A file at the top of the store has an empty %F. Expanded literally, "%F/%f.%C" would give
    // "/TOP.TXT", an absolute path; the file must land at top/TOP.TXT instead.
    std::ofstream(scratch.Path() / "store/TOP.TXT") << "top";
    Outcome top = RunTesselo(
        With(store, {"get", "1:TOP.TXT", "-o", "top", "--filename", "%F/%f.%C"}), scratch);
    ASSERT_EQ(top.exit, 0) << top.err;
    EXPECT_EQ(ReadAll(scratch.Path() / "top/TOP.TXT"), "top");
    Outcome thumbs = RunTesselo(
        {"get", "1", "--thumbnail", "-o", "dated", "--filename", "%Y/%m/%d/%H%M%S_%f.%C"}, scratch);
    ASSERT_EQ(thumbs.exit, 0) << thumbs.err;
    // One thumbnail request writes two files, a .bmp and a .png, and both follow the pattern. The
    // date fields come from the camera's date of the file, 2004-05-17 10:15:00, and _thumb is put
    // between the name and the extension.
    EXPECT_EQ(FilesUnder(scratch.Path() / "dated"),
              (std::vector<std::string>{"2004/05/17/101500_LUMN0001_thumb.bmp",
                                        "2004/05/17/101500_LUMN0001_thumb.png"}));
}

// Runs one download over an existing file under three policies. Without a flag the file is kept
// and the run fails with 1; --skip-existing keeps it and succeeds; --force-overwrite replaces it
// and succeeds.
TEST(TesseloPhoto, AnExistingFileIsReplacedOnlyWhenAsked) {
    Scratch scratch;
    struct Case {
        std::vector<std::string> flags;
        int exit;
        bool replaced;
    };
    const Case cases[] = {
        {{}, 1, false},
        {{"--skip-existing"}, 0, false},
        {{"--force-overwrite"}, 0, true},
    };
    for (const Case& c : cases) {
        // Written afresh for each case and truncated on opening, so no case depends on what the
        // one before left there.
        std::ofstream(scratch.Path() / "LUMN0001.JPG") << "mine";
        Outcome outcome = RunTesselo(With({"get", "LUMN0001.JPG"}, c.flags), scratch);
        EXPECT_EQ(outcome.exit, c.exit) << outcome.err;
        // A file counts as replaced when its content is no longer "mine"; the downloaded bytes
        // themselves are not compared here.
        EXPECT_EQ(ReadAll(scratch.Path() / "LUMN0001.JPG") != "mine", c.replaced);
        // The message is required only where keeping the file is a failure.
        if (c.exit != 0) {
            EXPECT_TRUE(Contains(outcome.err, "exists; left alone")) << outcome.err;
        }
    }
}

TEST(TesseloPhoto, ADownloadCarriesTheCameraDate) {
    Scratch scratch;
    ASSERT_EQ(RunTesselo({"get", "LUMN0001.JPG"}, scratch).exit, 0);
    // The camera's date of the file (2004-05-17 10:15:00), taken as local time.
    std::tm expected{};
    // tm_year counts from 1900 and tm_mon from 0, so 104 and 4 mean May 2004.
    expected.tm_year = 104;
    expected.tm_mon = 4;
    expected.tm_mday = 17;
    expected.tm_hour = 10;
    expected.tm_min = 15;
    // -1 leaves it to mktime whether summer time was in force on that day; 0 would give a time one
    // hour off in zones that have it in May.
    expected.tm_isdst = -1;
    struct stat st {};
    ASSERT_EQ(stat((scratch.Path() / "LUMN0001.JPG").c_str(), &st), 0);
    // mktime works in the test's own time zone, so the two agree only while tesselo runs in the
    // same zone.
    EXPECT_EQ(st.st_mtime, std::mktime(&expected));
}

TEST(TesseloPhoto, AFullDiskLeavesNoFileAndSaysWhy) {
    Scratch scratch;
    // A limit on file size stands in for the full disk: writing past 4096 bytes fails with the
    // system's "File too large". Both pictures must be longer than that for the expected two
    // failures.
    Outcome outcome = RunTesselo({"get", "LUMN0001.JPG", "LUMN0002.JPG", "-o", "out"}, scratch, {},
                                 "", Limits{.fileSize = 4096});
    EXPECT_EQ(outcome.exit, 1);
    EXPECT_TRUE(Contains(outcome.err, "cannot write out/LUMN0001.JPG: File too large"))
        << outcome.err;
    EXPECT_TRUE(Contains(outcome.err, "get: 0 of 2 files downloaded, 2 failed")) << outcome.err;
    // FilesUnder lists hidden files too, so this also rules out a temporary file left from the
    // failed write.
    EXPECT_TRUE(FilesUnder(scratch.Path() / "out").empty());
}

// Finished files wait unnamed and are named together; however many there are, and however few
// descriptors the program may hold them with, every one is written, and they are reported in
// the batch's order (the camera lists them by name).
TEST(TesseloPhoto, AManyFileBatchIsWrittenWholeWithFewDescriptors) {
    Scratch scratch;
    constexpr int kFiles = 300;  // more than are ever named at once
    fs::create_directory(scratch.Path() / "store");
    for (int i = 0; i < kFiles; ++i) {
        // Each file holds its own number, so contents swapped between files would show.
        std::ofstream(scratch.Path() / "store" / ("F" + std::to_string(i) + ".TXT")) << i;
    }
    // The first pass has no limit on descriptors. In the second, 40 cannot hold 300 finished files
    // open at once, so tesselo has to name some and close them before it goes on.
    for (rlim_t descriptors : {RLIM_INFINITY, rlim_t{40}}) {
        // The limit goes into the folder name only to keep the two passes apart; a shared folder
        // would make the second meet existing files.
        fs::path out = "out" + std::to_string(descriptors);
        Outcome outcome = RunTesselo({"--store", "store", "--json", "get", "--all", "-o", out},
                                     scratch, {}, "", Limits{.descriptors = descriptors});
        ASSERT_EQ(outcome.exit, 0) << outcome.err;
        EXPECT_EQ(FilesUnder(scratch.Path() / out).size(), std::size_t{kFiles});
        const Json json = Json::parse(outcome.out);
        std::vector<std::string> reported;
        for (const Json& output : json["downloaded"]) {
            reported.push_back(output["file"]);
        }
        EXPECT_EQ(reported.size(), std::size_t{kFiles});
        // The names are sorted as text, so F10.TXT comes before F2.TXT. They share one output
        // folder, which leaves their order unchanged.
        EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
        for (int i : {0, 137, kFiles - 1}) {
            EXPECT_EQ(ReadAll(scratch.Path() / out / ("F" + std::to_string(i) + ".TXT")),
                      std::to_string(i));
        }
    }
}

// The writer threads keep off the processor the batch's thread runs on, and share it where
// the process has no other: on one processor and on two, every file is written.
TEST(TesseloPhoto, ABatchIsWrittenWholeOnOneProcessorAndOnTwo) {
    cpu_set_t allowed;
    // The choice is made from the processors this process may use. A fixed number such as 0 could
    // lie outside its set, and pinning tesselo to it would then fail.
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    std::vector<int> processors;
    for (int processor = 0; processor < CPU_SETSIZE && processors.size() < 2; ++processor) {
        if (CPU_ISSET(processor, &allowed)) {
            processors.push_back(processor);
        }
    }
    Scratch scratch;
    constexpr int kFiles = 60;
    fs::create_directory(scratch.Path() / "store");
    for (int i = 0; i < kFiles; ++i) {
        std::ofstream(scratch.Path() / "store" / ("F" + std::to_string(i) + ".TXT")) << i;
    }
    // Runs once with the first processor, then with the first two. Where only one is allowed the
    // loop ends after the first pass.
    for (std::size_t count = 1; count <= processors.size(); ++count) {
        const fs::path out = "out" + std::to_string(count);
        Limits limits;
        limits.processors.assign(processors.begin(),
                                 processors.begin() + static_cast<std::ptrdiff_t>(count));
        Outcome outcome = RunTesselo({"--store", "store", "-q", "get", "--all", "-o", out}, scratch,
                                     {}, "", limits);
        ASSERT_EQ(outcome.exit, 0) << count << " processors: " << outcome.err;
        EXPECT_EQ(FilesUnder(scratch.Path() / out).size(), std::size_t{kFiles}) << count;
        EXPECT_EQ(ReadAll(scratch.Path() / out / "F42.TXT"), "42") << count;
    }
}

// The bytes waiting to be written are bounded (16 MiB): a batch of more waits for the writer
// between files, and still ends with every file written whole.
TEST(TesseloPhoto, ABatchLargerThanTheBytesHeldForWritingIsWrittenWhole) {
    Scratch scratch;
    fs::create_directory(scratch.Path() / "store");
    std::vector<std::string> contents;
    for (char name : {'A', 'B', 'C'}) {
        // 6 << 20 is 6 MiB. A and B together make 12 MiB and fit under the bound; C would bring
        // the total to 18, so it has to wait unless enough has been written by then.
        contents.push_back(std::string(6 << 20, name));  // 18 MiB in all
        std::ofstream(scratch.Path() / "store" / (std::string(1, name) + ".DAT"))
            << contents.back();
    }
    // E.TXT comes after the large files by name, so it also shows that the batch goes on after a
    // wait.
    std::ofstream(scratch.Path() / "store" / "E.TXT") << "small";
    Outcome outcome = RunTesselo({"--store", "store", "-q", "get", "--all", "-o", "out"}, scratch);
    ASSERT_EQ(outcome.exit, 0) << outcome.err;
    for (std::size_t i = 0; i < contents.size(); ++i) {
        const std::string name = std::string(1, static_cast<char>('A' + i)) + ".DAT";
        // Compared inside EXPECT_TRUE, so that a mismatch reports the name and does not print two
        // strings of 6 MiB.
        EXPECT_TRUE(ReadAll(scratch.Path() / "out" / name) == contents[i]) << name;
    }
    EXPECT_EQ(ReadAll(scratch.Path() / "out" / "E.TXT"), "small");
}

// Depends on timing: the interrupt has to arrive after tesselo has started and before BIG.DAT is
// complete. A change to the file's size, the delay or the sleep must keep it between the two.
TEST(TesseloPhoto, CtrlCMidFileLeavesNothingBehind) {
    Scratch scratch;
    fs::create_directory(scratch.Path() / "store");
    std::ofstream(scratch.Path() / "store" / "BIG.DAT") << std::string(2 << 20, 'x');
    std::ofstream(scratch.Path() / "store" / "SMALL.DAT") << "small";
    // The delay slows the camera, so that 2 MiB are still on their way when the sleep below ends.
    Process process({"--store", "store", "get", "1:BIG.DAT", "1:SMALL.DAT", "-o", "out"},
                    {{"TESSELO_DEVICE_DELAY_MS", "5"}}, scratch);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    process.Interrupt();
    Outcome outcome = process.Wait();
    // 6 is the status of an interrupted run, distinct from the 1 of a failed download.
    EXPECT_EQ(outcome.exit, 6) << outcome.err;
    // Neither the file cut short, nor a temporary one, nor the files after it.
    EXPECT_TRUE(FilesUnder(scratch.Path() / "out").empty());
}

// The journal: a listing or a failed download leaves new files new, until a download.
void NewFilesStayNewUntilDownloaded(const std::vector<std::string>& camera,
                                    const Environment& environment) {
    Scratch scratch;
    std::ofstream(scratch.Path() / "NOTE.TXT") << "note";
    // A regular file called "blocked" makes it impossible to create blocked/out, so that download
    // fails on the local side.
    std::ofstream(scratch.Path() / "blocked") << "a file where a folder would go";
    struct Step {
        std::vector<std::string> args;
        int exit;
        bool listsNote;  // whether its stdout names the new file
    };
    // The steps build on each other and must stay in this order. NOTE.TXT is put, listed as new,
    // survives a failed download and a second listing, is then fetched, and only after that is
    // missing from ls --new.
    const Step steps[] = {
        {{"put", "NOTE.TXT", "1:MISC/"}, 0, true},
        {{"ls", "--new"}, 0, true},  // the camera forgets its mark here
        {{"get", "--all", "--new", "-o", "blocked/out"}, 1, false},
        {{"--json", "ls", "--new"}, 0, true},
        {{"get", "--all", "--new", "-o", "out"}, 0, true},
        {{"ls", "--new"}, 0, false},
    };
    for (const Step& step : steps) {
        // Each step is a program run of its own, so what is new has to be remembered from one run
        // to the next.
        Outcome outcome = RunTesselo(With(camera, step.args), scratch, environment);
        EXPECT_EQ(outcome.exit, step.exit) << step.args.front() << ": " << outcome.err;
        // Checked both ways: the name must also be absent where listsNote is false, as in the
        // output of the failed download.
        EXPECT_EQ(Contains(outcome.out, "1:MISC/NOTE.TXT"), step.listsNote) << outcome.out;
    }
    // A single file lands directly in the output folder, without MISC.
    EXPECT_EQ(ReadAll(scratch.Path() / "out/NOTE.TXT"), "note");
}

// The same sequence inside one process, fed through standard input. The shell goes on after the
// failed third command, so the later download and listing still run.
TEST(TesseloPhoto, NewFilesStayNewInAShell) {
    Scratch scratch;
    std::ofstream(scratch.Path() / "NOTE.TXT") << "note";
    std::ofstream(scratch.Path() / "blocked") << "x";
    Outcome outcome = RunTesselo({"shell"}, scratch, {},
                                 "put NOTE.TXT 1:MISC/\nls --new\nget --all --new -o blocked/out\n"
                                 "get --all --new -o out\nls --new --json\n");
    EXPECT_EQ(outcome.exit, 1) << outcome.err;  // the shell's first failure
    EXPECT_EQ(ReadAll(scratch.Path() / "out/NOTE.TXT"), "note");
    // Only the last command prints JSON, so the empty list can come from no other listing: nothing
    // is new after the download.
    EXPECT_TRUE(Contains(outcome.out, "\"entries\": []")) << outcome.out;
}

TEST(TesseloPhoto, NewFilesStayNewAcrossRunsOfLumenod) {
    // The daemon keeps the camera's state while separate tesselo runs come and go, so it has to
    // live until the helper returns.
    lumeno::testing::LumenodProcess daemon;
    ASSERT_TRUE(daemon.Ready());
    // --device goes in front of each step's arguments, and LUMENO_DEVICE tells the program which
    // socket to use.
    NewFilesStayNewUntilDownloaded({"--device"}, {{"LUMENO_DEVICE", daemon.SocketPath()}});
}

// Separates a download of the whole file from one of its thumbnail. A.TXT is fetched both ways and
// the captured picture through capture --download, while B.TXT is only uploaded.
TEST(TesseloPhoto, WhatWasDownloadedWholeIsNewNoLonger) {
    Scratch scratch;
    std::ofstream(scratch.Path() / "A.TXT") << "a";
    std::ofstream(scratch.Path() / "B.TXT") << "b";
    Outcome outcome = RunTesselo({"shell"}, scratch, {},
                                 "put A.TXT B.TXT 1:MISC/\ncapture --download -o shots\n"
                                 "get 1:MISC/A.TXT --thumbnail -o thumbs\nget 1:MISC/A.TXT -o got\n"
                                 "ls --new --json\n");
    // B.TXT was never downloaded: still new; the rest were downloaded whole.
    EXPECT_TRUE(Contains(outcome.out, "\"name\": \"1:MISC/B.TXT\"")) << outcome.out;
    EXPECT_FALSE(Contains(outcome.out, "\"name\": \"1:MISC/A.TXT\"")) << outcome.out;
    // The capture is named LUMN0003.JPG because the camera already holds 0001 and 0002. The "name"
    // key ties these checks to the JSON listing, since the other commands print plain text.
    EXPECT_FALSE(Contains(outcome.out, "\"name\": \"1:DCIM/100LUMNO/LUMN0003.JPG\""))
        << outcome.out;
}

// Five commands share one shell: a refusal, a dry run, a listing, the real erase and a last
// listing. Both listings are in JSON, so the word "entries" marks where each begins.
TEST(TesseloPhoto, FolderEraseNeedsRecursiveAndSaysWhatWentWithIt) {
    Scratch scratch;
    Outcome outcome =
        RunTesselo({"shell"}, scratch, {},
                   "rm 1:DCIM/\nrm -r --dry-run 1:DCIM/\nls --json\nrm -r 1:DCIM/\nls --json\n");
    // The status of the refused first command is kept, although the later rm -r succeeds.
    EXPECT_EQ(outcome.exit, 2);
    // The count takes in what lies deeper: the folder 100LUMNO and the three files in it make 4.
    EXPECT_TRUE(Contains(outcome.err, "rm 1:DCIM/: holds 4 files and folders; rm -r erases it"))
        << outcome.err;
    EXPECT_TRUE(Contains(outcome.out, "would erase 1:DCIM/100LUMNO/LUMN0001.JPG")) << outcome.out;
    EXPECT_TRUE(Contains(outcome.out, "erased 1:DCIM/100LUMNO/PANO0001.BKS\n")) << outcome.out;
    // The folder gets a line of its own besides those of its files.
    EXPECT_TRUE(Contains(outcome.out, "erased 1:DCIM/\n")) << outcome.out;
    // DCIM is still there after the refusal and the dry run, gone after rm -r.
    std::size_t second = outcome.out.find("\"entries\"", outcome.out.find("\"entries\"") + 1);
    EXPECT_TRUE(Contains(outcome.out.substr(0, second), "1:DCIM/100LUMNO/LUMN0001.JPG"));
    // The text from the second "entries" on is the last listing alone. The "erased" lines also
    // name 1:DCIM/, but they are printed before it.
    EXPECT_FALSE(Contains(outcome.out.substr(second), "1:DCIM/"));
}

TEST(TesseloPhoto, ABatchCarriesOnPastAFailingFile) {
    Scratch scratch;
    // The missing name stands between two good positions, so LUMN0002.JPG arrives only if the
    // batch goes on after the failure.
    Outcome outcome = RunTesselo({"--json", "get", "1", "NOSUCH.JPG", "2", "-o", "out"}, scratch);
    // A refusal by the camera ends with 5; in the upload below, a file missing on the local side
    // ends with 1.
    EXPECT_EQ(outcome.exit, 5);
    EXPECT_TRUE(Contains(outcome.err, "get 1:NOSUCH.JPG: no such file (-101004)")) << outcome.err;
    EXPECT_EQ(FilesUnder(scratch.Path() / "out"),
              (std::vector<std::string>{"LUMN0001.JPG", "LUMN0002.JPG"}));
    // Standard output must still parse as one JSON document after a failure, as the messages go to
    // standard error.
    Json json = Json::parse(outcome.out);
    EXPECT_EQ(json["downloaded"].size(), 2u);
    EXPECT_EQ(json["failed"][0]["meaning"], "no such file");

    std::ofstream(scratch.Path() / "A.TXT") << "a";
    std::ofstream(scratch.Path() / "C.TXT") << "c";
    // B.TXT is never created, so the middle upload fails and the listing shows whether C.TXT still
    // went through.
    Outcome put = RunTesselo({"shell"}, scratch, {}, "put A.TXT B.TXT C.TXT 1:MISC/\nls MISC\n");
    EXPECT_EQ(put.exit, 1);
    EXPECT_TRUE(Contains(put.err, "put: 2 of 3 files uploaded, 1 failed")) << put.err;
    EXPECT_TRUE(Contains(put.out, "1:MISC/A.TXT\n") && Contains(put.out, "1:MISC/C.TXT\n"))
        << put.out;

    // The missing file comes first, so erasing README.TXT proves that rm went on.
    Outcome rm = RunTesselo({"rm", "1:MISC/NOPE.TXT", "1:MISC/README.TXT"}, scratch);
    EXPECT_EQ(rm.exit, 5);
    EXPECT_TRUE(Contains(rm.out, "erased 1:MISC/README.TXT")) << rm.out;
    EXPECT_TRUE(Contains(rm.err, "rm: 1 of 2 files erased, 1 failed")) << rm.err;
}

TEST(TesseloPhoto, AmbiguousNamesAndPositions) {
    Scratch scratch;
    MakeTwinStore(scratch);
    Outcome ambiguous = RunTesselo({"--store", "store", "get", "SAME.TXT"}, scratch);
    // A bare name that fits several files is refused with their full names, and none of them is
    // picked.
    EXPECT_EQ(ambiguous.exit, 2);
    EXPECT_TRUE(Contains(ambiguous.err,
                         "SAME.TXT names 2 files; give one of:\n  1:A/SAME.TXT\n"
                         "  1:B/SAME.TXT"))
        << ambiguous.err;
    Json ls = Json::parse(RunTesselo({"--json", "ls"}, scratch).out);
    // Positions count files alone: this is the fourth entry, yet its position is 1. Whole objects
    // are compared, so an extra key in an entry would fail as well.
    EXPECT_EQ(ls["entries"][3],
              (Json{{"position", 1}, {"name", "1:DCIM/100LUMNO/LUMN0001.JPG"}, {"type", "file"}}));
}

TEST(TesseloPhoto, ATimeLapseIsDownloadedWhole) {
    Scratch scratch;
    Outcome outcome = RunTesselo({"--json", "capture", "--type", "tlap", "--count", "3", "--delay",
                                  "5", "--download", "-o", "shots"},
                                 scratch);
    ASSERT_EQ(outcome.exit, 0) << outcome.err;
    Json json = Json::parse(outcome.out);
    // A brace list of plain strings becomes a JSON array, so the order of the names is checked
    // too. Numbering goes on from the two pictures already there: 0003 to 0005.
    EXPECT_EQ(json["made"], (Json{"1:DCIM/100LUMNO/LUMN0003.JPG", "1:DCIM/100LUMNO/LUMN0004.JPG",
                                  "1:DCIM/100LUMNO/LUMN0005.JPG"}));
    EXPECT_EQ(FilesUnder(scratch.Path() / "shots"),
              (std::vector<std::string>{"LUMN0003.JPG", "LUMN0004.JPG", "LUMN0005.JPG"}));
}

TEST(TesseloPhoto, WatchDownloadsNewFilesAndRunsTheHook) {
    Scratch scratch;
    // The hook gets its data through ACTION and ARGUMENT and appends one line per call, so
    // hook.log records the order of the calls.
    std::ofstream(scratch.Path() / "hook.sh") << "echo \"$ACTION|$ARGUMENT\" >> hook.log\n";
    std::ofstream(scratch.Path() / "A.TXT") << "a";
    // A.TXT is uploaded before watch starts, so watch has to fetch what is already new and not
    // just what arrives later. --count 1 ends it after that one file.
    Outcome outcome = RunTesselo(
        {"shell"}, scratch, {},
        "put A.TXT 1:MISC/\nwatch --count 1 --interval 1 -o w --hook-script 'sh hook.sh'\n");
    ASSERT_EQ(outcome.exit, 0) << outcome.err;
    // Unlike the single download with get --new, watch keeps the camera folder MISC below the
    // output folder.
    EXPECT_EQ(ReadAll(scratch.Path() / "w/MISC/A.TXT"), "a");
    EXPECT_EQ(ReadAll(scratch.Path() / "hook.log"),
              "init|\nstart|\ndownload|w/MISC/A.TXT\nstop|\n");
}

TEST(TesseloPhoto, HostileInputIsRefusedBeforeItDoesHarm) {
    Scratch scratch;
    fs::create_directory(scratch.Path() / "folder");
    // Opening a fifo for reading blocks until there is a writer, and none ever comes; tesselo has
    // to look at the file type first or it would hang.
    mkfifo((scratch.Path() / "fifo").c_str(), 0600);
    // Sparse: a read of it would take 3 GiB.
    std::ofstream(scratch.Path() / "huge");
    // The suffix is needed: 3 << 30 does not fit in an int.
    fs::resize_file(scratch.Path() / "huge", 3ull << 30);
    struct Case {
        std::vector<std::string> args;
        int exit;
        std::string message;
    };
    // Numbers must be checked before they are narrowed: 4294967297 is 2^32 + 1 and would become
    // the valid offset 1 in 32 bits. A name that leads out through ".." ends with 1, like other
    // failed files, while an absolute or unknown pattern is refused with 2.
    const Case cases[] = {
        {{"tag", "set", "1", "ownr", "99999999999999"}, 2, "is not a 32-bit number"},
        {{"tag", "set", "1", "ownr", "--code", "JPEGS"}, 2, "is not a four-character code"},
        {{"get", "1-99999999999"}, 2, "is past the last file"},
        {{"get", "0"}, 2, "is not a position"},
        {{"pram", "read", "4294967297", "2"}, 2, "the offset is a number from 0"},
        {{"feature", "set", "expc", "-99999999999"}, 2, ""},
        {{"get", "1", "--filename", "../%f.%C"}, 1, "its name would leave the output folder"},
        {{"get", "1", "--filename", "/tmp/%f"}, 2, "not an absolute path"},
        {{"get", "1", "--filename", "%q"}, 2, "--filename: use"},
        {{"capture", "--count", "-1"}, 2, ""},
        {{"put", "folder", "X"}, 1, "put folder: is a folder"},
        {{"put", "fifo", "X"}, 1, "put fifo: is not a regular file"},
        {{"put", "/dev/zero", "X"}, 1, "is not a regular file"},
        {{"put", "huge", "X"}, 1, "is larger than a camera file can be"},
        {{"put", "fifo", "huge", "X"}, 2, "several files go into a camera folder"},
    };
    for (const Case& c : cases) {
        Outcome outcome = RunTesselo(c.args, scratch);
        EXPECT_EQ(outcome.exit, c.exit) << c.args.front() << ": " << outcome.err;
        EXPECT_TRUE(Contains(outcome.err, c.message)) << outcome.err;
    }
    // "../%f.%C" for file 1 would have written LUMN0001.JPG beside the scratch folder.
    EXPECT_FALSE(fs::exists(scratch.Path().parent_path() / "LUMN0001.JPG"));
}

TEST(TesseloPhoto, ValuesAndStatusesInWords) {
    Scratch scratch;
    Outcome tags = RunTesselo({"tag", "get", "1"}, scratch);
    EXPECT_TRUE(Contains(tags.out, "imcn  JPEG\n")) << tags.out;
    EXPECT_TRUE(Contains(tags.out, "date  2004-05-17\n")) << tags.out;
    EXPECT_TRUE(Contains(tags.out, "time  10:15:00\n")) << tags.out;
    Outcome code =
        RunTesselo({"shell"}, scratch, {},
                   "tag set 1 ownr --code ABCD\ntag set 1 ownr 1234\ntag get 1 ownr --json\n");
    // The number takes the place of the code ABCD in the same tag, and the last command prints it
    // as a JSON number.
    EXPECT_TRUE(Contains(code.out, "\"value\": 1234")) << code.out << code.err;
    EXPECT_EQ(RunTesselo({"feature", "get", "qual"}, scratch).out, "Better (2)\n");
    Outcome features = RunTesselo({"features"}, scratch);
    EXPECT_TRUE(Contains(features.out, "Better (2)   list Good=1, Better=2, Best=3\n"));
    EXPECT_TRUE(Contains(features.out, "range -20..20 step 5\n")) << features.out;
    Outcome refused = RunTesselo({"mkdir", "1:DCIM/"}, scratch);
    EXPECT_TRUE(Contains(refused.err, "already exists (-101005)")) << refused.err;
    // The fault makes the write of command 66 fail, which is a broken link (4) and not a refusal
    // by the camera (5).
    Outcome gone = RunTesselo({"--faults", "66:failwrite", "get", "1", "-o", "out"}, scratch);
    EXPECT_EQ(gone.exit, 4);
    EXPECT_TRUE(Contains(gone.err,
                         "the camera link failed (-100001)\n  the camera stopped "
                         "answering: check that it is switched on and connected"))
        << gone.err;
    Outcome unnamed = RunTesselo({"--faults", "112:result=77", "clock"}, scratch);
    // 77 has no wording of its own, so the number is shown. The status is -101000 minus the
    // result: -101077.
    EXPECT_TRUE(Contains(unnamed.err, "camera result 77 (-101077)")) << unnamed.err;
    EXPECT_EQ(RunTesselo({"--version"}, scratch).out, "tesselo 1.0\n");
    Outcome help = RunTesselo({"shell"}, scratch, {}, "help  # the commands\nexit\n");
    // The text after # must be ignored and exit must end the shell, both without counting as a
    // failure.
    EXPECT_EQ(help.exit, 0);
    EXPECT_TRUE(Contains(help.out, "watch")) << help.out;
}

TEST(TesseloPhoto, StoreNamesWhatItLeavesOut) {
    Scratch scratch;
    fs::create_directory(scratch.Path() / "store");
    std::ofstream(scratch.Path() / "store" / "a long name.jpg") << "x";
    Outcome outcome = RunTesselo({"--store", "store", "ls"}, scratch);
    // A file that does not fit the camera's naming is reported and skipped; the listing itself
    // still succeeds.
    EXPECT_EQ(outcome.exit, 0);
    EXPECT_TRUE(Contains(outcome.err,
                         "left out of the store: store/a long name.jpg (not an 8.3 "
                         "name)"))
        << outcome.err;
}

TEST(TesseloPhoto, DebugTracesCallsAndExchangesOfEveryBinding) {
    lumeno::testing::LumenodProcess daemon;
    ASSERT_TRUE(daemon.Ready());
    Scratch scratch;
    // The empty list runs the default binding and --device the daemon; both must log the same
    // lines.
    for (const std::vector<std::string>& camera :
         {std::vector<std::string>{}, std::vector<std::string>{"--device"}}) {
        Outcome outcome = RunTesselo(With(camera, {"--debug-logfile", "debug.log", "clock"}),
                                     scratch, {{"LUMENO_DEVICE", daemon.SocketPath()}});
        ASSERT_EQ(outcome.exit, 0) << outcome.err;
        std::string log = ReadAll(scratch.Path() / "debug.log");
        // The hex line is the command as sent: length 8, version 1, then command 112 as 0070. The
        // length leaves out its own four bytes, so 12 bytes are shown; the reply's 16 adds the
        // eight bytes of the clock.
        for (const char* line : {" call GetClock(0x", "-> 0 (success)",
                                 "command: length 8, version 1, command 112\n    "
                                 "000000080100000000700000\n",
                                 "reply: length 16, version 1, command 112, result 0 (success)"}) {
            EXPECT_TRUE(Contains(log, line)) << line << " not in\n" << log;
        }
    }
}

}  // namespace
