// Runs the built tesselo binary end to end: every command against the embedded virtual camera
// and against a lumenod, the JSON it prints, its exit statuses, Ctrl-C during transfers, and
// the console calling every member.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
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

// Every command, with the fields its JSON must carry. Each runs in a process of its own, so
// none relies on what an earlier one changed in an embedded camera.
struct CommandCase {
    // Appended after the camera options and --json. The first two words also label a failure, so a
    // row needs at least one.
    std::vector<std::string> args;
    // Only the presence of these top-level keys is checked, never their values;
    // JsonKeepsItsFieldNames pins some of those.
    std::vector<std::string> fields;
};

// The order of the rows matters because they share a scratch directory. The two put rows upload
// out/PANO0001.jpg and out/DCIM/100LUMNO/LUMN0001.JPG, which the get rows for --backstore and
// --all have to write first. The rm row removes 1:MISC/ and so has to follow the rows that read or
// fill it.
const CommandCase kCommands[] = {
    {{"info"}, {"control", "specification", "status"}},
    {{"ls"}, {"entries"}},
    {{"ls", "-l", "DCIM/100LUMNO"}, {"entries"}},
    {{"ls", "--new"}, {"entries"}},
    {{"get", "LUMN0001.JPG", "--thumbnail", "-o", "out"}, {"downloaded", "skipped"}},
    {{"get", "1", "--raw-thumbnail", "-o", "out"}, {"downloaded"}},
    {{"get", "1", "--screennail", "-o", "out"}, {"downloaded"}},
    {{"get", "LUMN0002.JPG", "--audio", "-o", "out"}, {"downloaded"}},
    {{"get", "PANO0001.BKS", "--backstore", "-o", "out"}, {"downloaded"}},
    {{"get", "--all", "--skip-existing", "-o", "out"}, {"downloaded", "skipped"}},
    {{"put", "out/PANO0001.jpg", "1:DCIM/100LUMNO/UPLOAD.BKS", "--backstore"}, {"file", "bytes"}},
    {{"put", "out/DCIM/100LUMNO/LUMN0001.JPG", "1:MISC/"}, {"file", "bytes"}},
    // The put above made a second LUMN0001.JPG (on lumenod's camera): full names from here.
    {{"tag", "get", "DCIM/100LUMNO/LUMN0001.JPG"}, {"file", "tags"}},
    {{"tag", "set", "DCIM/100LUMNO/LUMN0001.JPG", "ownr", "12"}, {"file", "tag", "value"}},
    {{"tag", "get", "DCIM/100LUMNO/LUMN0001.JPG", "imwd"}, {"file", "tags"}},
    {{"mkdir", "1:DCIM/101LUMNO/"}, {"created"}},
    {{"group", "GROUP1", "DCIM/100LUMNO/LUMN0001.JPG", "LUMN0002.JPG"}, {"group", "members"}},
    {{"features"}, {"features"}},
    {{"feature", "get", "qual"}, {"code", "kind", "value"}},
    {{"feature", "set", "qual", "Best"}, {"code", "done"}},
    {{"feature", "default", "qual", "--selector", "0"}, {"code", "kind", "value"}},
    {{"feature", "set-default", "qual", "1"}, {"code", "done"}},
    {{"feature", "restore", "qual"}, {"code", "done"}},
    {{"clock", "--set", "2021-03-04T05:06:07"}, {"clock"}},
    {{"clock"}, {"clock"}},
    {{"power"}, {"power", "state"}},
    {{"power", "standby"}, {"power"}},
    {{"s1", "1"}, {"s1"}},
    {{"s1"}, {"s1"}},
    {{"pram", "write", "8", "cafe"}, {"offset", "size"}},
    {{"pram", "read", "8", "2"}, {"offset", "size", "data"}},
    {{"sysfiles"}, {"files"}},
    {{"run", "SLIDESHO.APP"}, {"started"}},
    {{"script-name", "NIGHTLAP.SCR"}, {"file", "name"}},
    {{"raw", "--command", "112"}, {"status", "size", "reply"}},
    {{"capture", "--download", "-o", "shots"}, {"captured", "downloaded"}},
    {{"capture", "--type", "tlap", "--count", "2", "--delay", "0"}, {"captured"}},
    {{"rm", "-r", "1:MISC/README.TXT", "1:MISC/"}, {"erased"}},
    {{"register"}, {"registered", "hresult"}},
    {{"unregister"}, {"unregistered", "hresult"}},
};

// Runs the whole table against one choice of camera: `camera` holds the options that select it and
// `environment` the variables those options need. Each row must exit with 0 and print exactly one
// JSON document, and afterwards the downloaded files are checked on disk. It returns void because
// the ASSERT macros need that.
void RunEveryCommand(const std::vector<std::string>& camera, const Environment& environment) {
    Scratch scratch;
    for (const CommandCase& command : kCommands) {
        // The shared options go before the command, giving for example "--device --json tag get
        // ...".
        std::vector<std::string> args = With(camera, {"--json"});
        args = With(args, command.args);
        Outcome outcome = RunTesselo(args, scratch, environment);
        std::string name =
            command.args.front() + (command.args.size() > 1 ? " " + command.args[1] : "");
        // An assertion rather than an expectation: it leaves the function at the first failing
        // command, since later rows may need the files that one should have written.
        ASSERT_EQ(outcome.exit, 0) << name << ": " << outcome.err;
        // With exceptions switched off, bad output gives a discarded value, so the next check can
        // name the command and show what it printed.
        Json json = Json::parse(outcome.out, nullptr, false);
        ASSERT_FALSE(json.is_discarded()) << name << ": " << outcome.out;
        for (const std::string& field : command.fields) {
            EXPECT_TRUE(json.contains(field)) << name << " lacks " << field;
        }
    }
    // What the commands left behind.
    for (const char* file :
         {"LUMN0001_thumb.bmp", "LUMN0001_thumb.png", "LUMN0001_thumb.yuv", "LUMN0001_screen.jpg",
          "LUMN0002.wav", "PANO0001.jpg", "DCIM/100LUMNO/LUMN0001.JPG", "MISC/README.TXT"}) {
        EXPECT_TRUE(fs::exists(scratch.Path() / "out" / file)) << file;
    }
    std::string png = ReadAll(scratch.Path() / "out" / "LUMN0001_thumb.png");
    // The PNG signature starts with a byte that is not text, so the readable letters are at
    // offsets 1 to 3.
    EXPECT_EQ(png.substr(1, 3), "PNG");
    std::string bmp = ReadAll(scratch.Path() / "out" / "LUMN0001_thumb.bmp");
    // A BMP is a 14-byte file header, a 40-byte info header and then the pixels, here 240 * 60 =
    // 14400 bytes: 14454 in total. The bitmap GetData returns in memory lacks the file header and
    // is 14 bytes shorter.
    EXPECT_EQ(bmp.size(), 14u + 40u + 240u * 60u);
}

TEST(TesseloCli, EveryCommandAgainstTheEmbeddedCamera) {
    RunEveryCommand({}, {});
}

TEST(TesseloCli, EveryCommandAgainstLumenod) {
    lumeno::testing::LumenodProcess daemon;
    // Stops here if the daemon did not come up, as otherwise the command table would fail for a
    // reason unrelated to the commands.
    ASSERT_TRUE(daemon.Ready());
    RunEveryCommand({"--device"}, {{"LUMENO_DEVICE", daemon.SocketPath()}});
}

// Pins names and values that scripts reading the JSON would depend on. The calls put --json both
// before and after the command, so both positions have to keep working.
TEST(TesseloCli, JsonKeepsItsFieldNames) {
    Scratch scratch;
    Json ls = Json::parse(RunTesselo({"ls", "--json"}, scratch).out);
    // Guards the index below. It also catches a missing "entries" key, which reads as null and
    // counts as empty.
    ASSERT_FALSE(ls["entries"].empty());
    // Compares the whole object, so an added field fails as surely as a renamed one. The extra
    // parentheses keep the macro from splitting its arguments at the commas inside the braces.
    EXPECT_EQ(ls["entries"][0], (Json{{"name", "1:DCIM/"}, {"type", "folder"}}));
    Json info = Json::parse(RunTesselo({"--json", "info"}, scratch).out);
    EXPECT_EQ(info["control"]["caption"], "Lumeno Camera (USB)");
    EXPECT_EQ(info["specification"]["vendor"], "Lumeno");
    Json value = Json::parse(RunTesselo({"feature", "get", "qual", "--json"}, scratch).out);
    EXPECT_EQ(value, (Json{{"code", "qual"}, {"kind", 1}, {"value", 2}}));
    Json clock =
        Json::parse(RunTesselo({"clock", "--set", "2001-02-03T04:05:06", "--json"}, scratch).out);
    EXPECT_EQ(clock["clock"], "2001-02-03T04:05:06");
}

TEST(TesseloCli, ExitStatusesNameTheFailure) {
    Scratch scratch;
    struct Case {
        std::vector<std::string> args;
        Environment environment;
        // 2 stands for a request that is itself wrong, 3 for no camera, 4 for a broken link and 5
        // for an error such as naming a file the camera lacks. The interrupted download below adds
        // 6 for a cancelled transfer.
        int exit;
        // Looked for anywhere in the error output, so a row can give just the part that matters,
        // such as the code.
        std::string message;
    };
    // Built inside the test because the first row needs the scratch path: none.sock is never
    // created there, so no running daemon can answer on it.
    const Case cases[] = {
        {{"--device", "ls"},
         {{"LUMENO_DEVICE", (scratch.Path() / "none.sock").string()}},
         3,
         "no camera found (-100002)"},
        {{"--faults", "112:failwrite", "clock"}, {}, 4, "the camera link failed (-100001)"},
        {{"rm", "1:NOPE/GONE.JPG"}, {}, 5, "(-101004)"},
        {{"get", "--backstore", "LUMN0001.JPG"}, {}, 2, "not a backstore picture"},
        {{"ls", "--bogus"}, {}, 2, ""},
        {{"s1", "7"}, {}, 2, "s1"},
        {{"invoke", "NoSuchMember"}, {}, 2, "no member"},
    };
    for (const Case& c : cases) {
        Outcome outcome = RunTesselo(c.args, scratch, c.environment);
        EXPECT_EQ(outcome.exit, c.exit) << c.args.back() << ": " << outcome.err;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
    }
    // Asking for help succeeds even though no file to get is named.
    EXPECT_EQ(RunTesselo({"get", "--help"}, scratch).exit, 0);
}

TEST(TesseloCli, InterruptedDownloadEndsCancelledWithoutOutput) {
    Scratch scratch;
    fs::create_directory(scratch.Path() / "store");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the process that reads it starts. 2 << 20 is 2097152 bytes.
    std::ofstream(scratch.Path() / "store" / "BIG.DAT") << std::string(2 << 20, 'x');
    Process process({"--store", "store", "get", "1:BIG.DAT", "-o", "out"},
                    {{"TESSELO_DEVICE_DELAY_MS", "5"}}, scratch);
    // The interrupt has to land while the transfer is running. If the file size or the device
    // delay is changed, this pause must still outlast the start of the process yet end before the
    // download does.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    process.Interrupt();
    Outcome outcome = process.Wait();
    EXPECT_EQ(outcome.exit, 6) << outcome.err;
    EXPECT_NE(outcome.err.find("transfer cancelled by the user (-100005)"), std::string::npos)
        << outcome.err;
    // Not even a partial file may remain under the final name.
    EXPECT_FALSE(fs::exists(scratch.Path() / "out" / "BIG.DAT"));
}

// Ctrl-C must cancel the put but leave the shell running, because the ls that follows on the same
// input shows whether the camera kept part of the file.
TEST(TesseloCli, InterruptedUploadLeavesNoPartialFile) {
    Scratch scratch;
    std::ofstream(scratch.Path() / "BIG.DAT") << std::string(2 << 20, 'x');
    // One camera across both commands: the shell's.
    Process process({"shell"}, {{"TESSELO_DEVICE_DELAY_MS", "20"}}, scratch,
                    "put BIG.DAT 1:BIG.DAT\nls --json\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    process.Interrupt();
    Outcome outcome = process.Wait();
    EXPECT_NE(outcome.err.find("transfer cancelled by the user (-100005)"), std::string::npos)
        << outcome.err;
    // The entire standard output must parse as one document, so the cancelled put may print
    // nothing there; its message belongs on the error output.
    Json ls = Json::parse(outcome.out, nullptr, false);
    ASSERT_FALSE(ls.is_discarded()) << outcome.out;
    for (const Json& entry : ls["entries"]) {
        EXPECT_NE(entry["name"], "1:BIG.DAT");
    }
}

TEST(TesseloCli, ShellKeepsOneConnection) {
    Scratch scratch;
    // The first IsConnected runs before anything has connected and shows 0. The clock command then
    // connects, and the last call shows 1 only if the shell keeps that connection open between
    // commands.
    Outcome outcome = RunTesselo({"shell"}, scratch, {},
                                 "invoke IsConnected out\nclock\ninvoke IsConnected out\n");
    ASSERT_EQ(outcome.exit, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("value  0"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find("value  1"), std::string::npos) << outcome.out;
}

// One call of every member, with arguments that give each something to show.
const std::pair<const char*, const char*> kInvocations[] = {
    {"OwnerID", ""},
    {"OwnerID", "i32:7"},
    {"Initialize", "proxy"},
    {"Open", "i32:1 i32:2"},
    {"Close", ""},
    {"DoAction", "i32:0 i32:0 i32:0 i32:0 i32:0"},
    {"GetComponentSubType", ""},
    {"GetManufacturer", ""},
    {"GetVersion", ""},
    {"GetFlags", ""},
    {"GetCaption", ""},
    {"Connect", "bool:1"},
    {"IsConnected", "out"},
    {"GetSpecification", "buf:276"},
    {"GetStatus", "buf:76"},
    {"GetError", "buf:84"},
    {"GetFeatureList", "out out"},
    {"GetFeatureCapability", "code:qual out"},
    {"GetFeature", "code:qual out"},
    {"SetFeature", "hex:6c617571_01000000_03000000"},
    {"GetFeatureDefault", "code:qual bool:1 out"},
    {"SetFeatureDefault", "hex:6c617571_01000000_02000000"},
    {"RestoreFeatureDefault", "code:qual bool:1"},
    {"StartCapture", "code:stil null"},
    {"StopCapture", "i32:0 null"},
    {"GetFileList", "null out out"},
    {"GetFileInfo", "ref:1:DCIM/100LUMNO/LUMN0001.JPG buf:164"},
    {"EraseFile", "ref:1:MISC/README.TXT"},
    {"GetData", "code:thum ref:1:DCIM/100LUMNO/LUMN0001.JPG i32:0 out out"},
    {"SetData", "code:file ref:1:MISC/NEW.TXT i32:0 global:68656c6c6f i32:5"},
    {"GetNewFileList", "out out"},
    {"GetS1Mode", "out"},
    {"SetS1Mode", "i32:1"},
    {"CreateDirectory", "ref:1:DCIM/101LUMNO/"},
    {"CreateGroup", "ref:1:GROUP1 i32:1 ref:1:DCIM/100LUMNO/LUMN0001.JPG"},
    {"GetFileTag", "ref:1:DCIM/100LUMNO/LUMN0001.JPG code:imwd out"},
    {"SetFileTag", "ref:1:DCIM/100LUMNO/LUMN0001.JPG code:ownr hex:726e776f_01000000_05000000"},
    {"GetClock", "buf:14"},
    {"SetClock", "hex:e407_0100_0200_0300_0400_0500_0000"},
    {"GetPower", "out"},
    {"SetPower", "i32:0"},
    {"ReadHostPRAM", "i32:0 long:8 buf:64"},
    {"WriteHostPRAM", "i32:0 long:4 hex:01020304"},
    {"GetSystemFileList", "out out"},
    {"RunApp", "ref:2:SYSTEM/SLIDESHO.APP null"},
    {"GetScriptName", "ref:2:SYSTEM/NIGHTLAP.SCR buf:32"},
    {"SendReceiveCameraDirect", "long:12 hex:000000080100000000700000_0000 long:64 buf:64"},
};

// Sends the whole table through one shell, so calls see what earlier ones did: IsConnected gives 1
// because Connect precedes it, and GetFeature still reads 2 because SetFeature comes later.
TEST(TesseloCli, InvokeCallsEveryMemberAndShowsItsOutputs) {
    Scratch scratch;
    std::string script;
    for (const auto& [member, args] : kInvocations) {
        script += std::string("invoke --json ") + member + " " + args + "\n";
    }
    Outcome outcome = RunTesselo({"shell"}, scratch, {}, script);
    std::istringstream stream(outcome.out);
    std::map<std::string, Json> results;
    Json result;
    // The output is a run of JSON documents with no separator but whitespace, read one at a time.
    // Skipping whitespace before peeking matters: after the last document the parser would
    // otherwise be handed empty input and throw.
    while (stream >> std::ws && stream.peek() != EOF && (stream >> result)) {
        results.emplace(result["member"].get<std::string>(), result);  // the first OwnerID: get
    }
    // The table has 47 rows, but OwnerID appears twice and the map keeps one entry per member,
    // which leaves 46. A new member in the table raises this number.
    EXPECT_EQ(results.size(), 46u) << outcome.err;
    for (const auto& [member, json] : results) {
        EXPECT_FALSE(json.contains("invoke_error")) << member;
        // Results without a status are passed over, and StopCapture only has to come back without
        // an invoke_error.
        if (json.contains("status") && member != "StopCapture") {
            EXPECT_EQ(json["status"], 0) << member << ": " << json.dump();
        }
    }
    EXPECT_EQ(results["GetVersion"]["result"], 105);
    EXPECT_EQ(results["GetCaption"]["result"], "Lumeno Camera (USB)");
    EXPECT_EQ(results["OwnerID"]["result"], 0);
    // The output of the argument at `index` (0-based) of `member`'s call.
    auto output = [&results](const std::string& member, std::size_t index) {
        for (const Json& out : results[member]["outputs"]) {
            if (out["index"] == index) {
                return out;
            }
        }
        // A null result makes the comparisons below fail with a readable message when an output is
        // absent.
        return Json();
    };
    // Task memory and global memory blocks with their bytes.
    const Json list = output("GetFeatureList", 1)["block"];
    EXPECT_EQ(list["memory"], "task");
    // Four bytes for each feature, with the count taken from the call's first output.
    EXPECT_EQ(list["size"], 4 * output("GetFeatureList", 0)["value"].get<int>());
    const Json bitmap = output("GetData", 3)["block"];
    EXPECT_EQ(bitmap["memory"], "global");
    EXPECT_EQ(bitmap["size"], 40 + 240 * 60);
    // 28000000 is 40 as a little-endian 32-bit number, the size field that opens a bitmap info
    // header.
    EXPECT_EQ(bitmap["hex"].get<std::string>().substr(0, 8), "28000000");
    EXPECT_EQ(output("GetData", 4)["value"], 40 + 240 * 60);
    // Three little-endian 32-bit values: the code qual, whose letters therefore appear reversed,
    // then kind 1 and value 2, matching what "feature get qual" prints.
    EXPECT_EQ(output("GetFeature", 1)["block"]["hex"],
              "6c61757101000000"
              "02000000");
    // This argument goes in as 64, the size of the reply buffer, and comes back as 20.
    EXPECT_EQ(output("SendReceiveCameraDirect", 2)["value"], 20);
    EXPECT_EQ(output("IsConnected", 0)["value"], 1);
    EXPECT_EQ(output("GetScriptName", 1)["hex"].get<std::string>().substr(0, 8), "4e696768");
}

}  // namespace
