// tesselo serve's API through cpp-httplib's client: every route, its errors in words, and the
// rules that keep other sites and other hosts out (the token, the Host header, same-origin
// changes, bounded uploads). The built binary runs against its embedded camera, or against a
// lumenod that the tests stop and start again.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "LumenodProcess.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

const std::string kPicture = "1:DCIM/100LUMNO/LUMN0001.JPG";

// A `tesselo serve --port 0` of its own, stopped with Ctrl-C's signal.
class ServeProcess {
  public:
    // Starts the binary and returns once it has printed its address, so a test can send requests
    // at once. `options` go before the word serve; `device` becomes LUMENO_DEVICE for the child
    // alone.
    explicit ServeProcess(const std::vector<std::string>& options = {},
                          const std::string& device = "") {
        char pattern[] = "/tmp/tesselo-serve-XXXXXX";
        state_ = mkdtemp(pattern);
        int out[2];
        EXPECT_EQ(pipe(out), 0);
        pid_ = fork();
        if (pid_ == 0) {
            setenv("TESSELO_FAST_CLOCK", "1", 1);
            setenv("XDG_STATE_HOME", state_.c_str(), 1);
            if (!device.empty()) {
                setenv("LUMENO_DEVICE", device.c_str(), 1);
            }
            dup2(out[1], 1);
            close(out[0]);
            std::vector<std::string> words = options;
            // Port 0 lets the system pick a free port, so servers of several tests do not collide;
            // ReadAddress learns the number from the output.
            words.insert(words.end(), {"serve", "--port", "0"});
            std::vector<char*> argv = {const_cast<char*>(TESSELO_PATH)};
            for (std::string& word : words) {
                argv.push_back(word.data());
            }
            argv.push_back(nullptr);
            execv(TESSELO_PATH, argv.data());
            // Reached only when execv fails; _exit ends the child without running the test
            // program's own exit handlers.
            _exit(127);
        }
        // With the parent's write end still open, a server that died early would leave ReadAddress
        // waiting for ever instead of seeing the end of the output.
        close(out[1]);
        ReadAddress(out[0]);
        close(out[0]);
    }
    // Waits for the server to end before its state folder goes, as it may still use the folder
    // while it shuts down.
    ~ServeProcess() {
        kill(pid_, SIGINT);
        int status = 0;
        waitpid(pid_, &status, 0);
        std::error_code error;
        fs::remove_all(state_, error);
    }
    ServeProcess(const ServeProcess&) = delete;
    ServeProcess& operator=(const ServeProcess&) = delete;

    int Port() const { return port_; }
    const std::string& Token() const { return token_; }
    const std::string& Printed() const { return printed_; }
    std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }

  private:
    // A separate void method because ASSERT_GT returns from the function it stands in, which a
    // constructor does not allow. After such a failure the port stays 0 and the token empty.
    void ReadAddress(int from) {
        static const std::regex kAddress(R"(http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+))");
        char buffer[512];
        std::smatch found;
        // One read may bring only part of the text, and the pattern would accept a token cut
        // short, so the loop also waits for "Ctrl-C", which has to come after the address for this
        // to work. `found` points into `printed_`, so it holds only because the search runs again
        // after each append.
        while (!std::regex_search(printed_, found, kAddress) ||
               printed_.find("Ctrl-C") == std::string::npos) {
            ssize_t got = read(from, buffer, sizeof buffer);
            ASSERT_GT(got, 0) << "tesselo serve printed no address: " << printed_;
            printed_.append(buffer, static_cast<std::size_t>(got));
        }
        port_ = std::stoi(found[1]);
        token_ = found[2];
    }

    fs::path state_;
    pid_t pid_ = -1;
    int port_ = 0;
    std::string token_;
    std::string printed_;
};

// Whether `answer` holds a whole response: its head and the body its Content-Length states.
bool Complete(const std::string& answer) {
    // With the blank line at 40 and a length of 5, the answer is whole at 49 bytes. The 16 skipped
    // characters are "Content-Length: " itself. An answer that states no length never counts as
    // whole, and the reader then goes on until the connection closes or times out.
    std::size_t head = answer.find("\r\n\r\n");
    std::size_t length = answer.find("Content-Length: ");
    return head != std::string::npos && length != std::string::npos &&
           answer.size() >= head + 4 + std::stoul(answer.substr(length + 16));
}

// Sends `request` as it stands and reads one answer.
std::string RawExchange(int port, const std::string& request) {
    int connection = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A read that gets nothing for 20 seconds fails and ends the loop, so a silent server makes a
    // test fail and not hang.
    timeval patience{20, 0};
    setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    std::string answer;
    if (connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        write(connection, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
        char buffer[4096];
        ssize_t got = 0;
        // Completeness is tested before reading, since a server that keeps the connection open
        // would otherwise hold the last read until the timeout.
        while (!Complete(answer) && (got = read(connection, buffer, sizeof buffer)) > 0) {
            answer.append(buffer, static_cast<std::size_t>(got));
        }
    }
    close(connection);
    return answer;
}

// How a request presents itself.
struct Caller {
    bool tokenHeader = true;
    std::string host;    // empty: the server's own 127.0.0.1:PORT
    std::string origin;  // empty: none
    std::string cookie;  // a whole Cookie header
};

class ServeApi : public ::testing::Test {
  protected:
    // The tests share one server and its embedded camera, so files, settings and the clock carry
    // over from one to the next; a test that needs a name free has to erase what it made.
    static void SetUpTestSuite() { server_ = new ServeProcess(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    static httplib::Headers HeadersFor(const Caller& caller) {
        // Host is given outright so that a case can name another host while the connection still
        // goes to 127.0.0.1.
        httplib::Headers headers{{"Host", caller.host.empty() ? server_->Host() : caller.host}};
        if (caller.tokenHeader) {
            headers.emplace("X-Tesselo-Token", server_->Token());
        }
        if (!caller.origin.empty()) {
            headers.emplace("Origin", caller.origin);
        }
        if (!caller.cookie.empty()) {
            headers.emplace("Cookie", caller.cookie);
        }
        return headers;
    }

    static httplib::Client Client() {
        httplib::Client client("127.0.0.1", server_->Port());
        client.set_read_timeout(20, 0);
        return client;
    }

    // The result is empty when the exchange itself failed; test it before reading status or body.
    static httplib::Result Get(const std::string& path, const Caller& caller = {}) {
        return Client().Get(path, HeadersFor(caller));
    }

    static httplib::Result Post(const std::string& path, const Json& body,
                                const Caller& caller = {}) {
        return Client().Post(path, HeadersFor(caller), body.dump(), "application/json");
    }

    // Parses without exceptions: an exchange that failed gives null, and a body that is not JSON
    // gives a discarded value, for which contains() and is_array() are false.
    static Json JsonOf(const httplib::Result& result) {
        return result ? Json::parse(result->body, nullptr, false) : Json();
    }

    static std::vector<std::string> Names() {
        std::vector<std::string> names;
        // Kept in a variable because the loop holds a reference into it. When the request failed
        // it is null, "entries" is then created as null, and the list of names comes out empty.
        Json listing = JsonOf(Get("/api/files"));
        for (const Json& entry : listing["entries"]) {
            names.push_back(entry["name"]);
        }
        return names;
    }

    static bool Listed(const std::string& name) {
        std::vector<std::string> names = Names();
        return std::find(names.begin(), names.end(), name) != names.end();
    }

    static std::string Query(const std::string& path, const std::string& file) {
        // Escapes the characters a query cannot carry as they are. params_to_query_str is in
        // httplib's internal namespace, so a library upgrade may change it.
        return path + "?" + httplib::detail::params_to_query_str({{"file", file}});
    }

    static ServeProcess* server_;
};

ServeProcess* ServeApi::server_ = nullptr;

TEST_F(ServeApi, PrintsItsLoopbackAddressesWithTheToken) {
    EXPECT_EQ(server_->Token().size(), 32u);
    EXPECT_NE(server_->Printed().find("http://[::1]:" + std::to_string(server_->Port()) +
                                      "/?token=" + server_->Token()),
              std::string::npos);
    httplib::Client v6("::1", server_->Port());
    auto answer = v6.Get("/api/server", {{"Host", "[::1]:" + std::to_string(server_->Port())},
                                         {"X-Tesselo-Token", server_->Token()}});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
}

// Who is refused: a request without the token, a foreign or misspelt Host (DNS rebinding),
// and a change that another site could have sent.
TEST_F(ServeApi, RefusesWhatTheRulesKeepOut) {
    std::string port = std::to_string(server_->Port());
    // Browsers do not keep the cookies of one host apart by port, so the port in the cookie's name
    // stops two servers from overwriting each other's.
    std::string cookie = "tesselo-token-" + port + "=" + server_->Token();
    struct Case {
        const char* what;
        bool post;
        Caller caller;
        int status;
    };
    // The braces give tokenHeader, host, origin and cookie in that order. The wrong cookie is the
    // right one with a 0 added, so comparing only the first 32 characters would let it in. The
    // cookie alone is enough to read but not to change anything, since a browser sends it along by
    // itself.
    const Case cases[] = {
        {"no token", false, {false, "", "", ""}, 401},
        {"a wrong token in the cookie", false, {false, "", "", cookie + "0"}, 401},
        {"the token in the cookie", false, {false, "", "", cookie}, 200},
        {"localhost", false, {true, "localhost:" + port, "", ""}, 200},
        {"[::1]", false, {true, "[::1]:" + port, "", ""}, 200},
        {"a foreign host", false, {true, "camera.example:" + port, "", ""}, 403},
        {"another port", false, {true, "127.0.0.1:1", "", ""}, 403},
        {"no port", false, {true, "localhost", "", ""}, 403},
        {"a change with the cookie alone", true, {false, "", "", cookie}, 403},
        {"a change from another origin", true, {true, "", "http://camera.example", ""}, 403},
        {"a change from our origin", true, {true, "", "http://127.0.0.1:" + port, ""}, 200},
    };
    for (const Case& c : cases) {
        auto answer =
            c.post ? Post("/api/cancel", Json::object(), c.caller) : Get("/api/files", c.caller);
        ASSERT_TRUE(answer) << c.what;
        EXPECT_EQ(answer->status, c.status) << c.what;
        // Accepted answers are checked too: without this header a browser keeps the content from
        // scripts of other origins.
        EXPECT_FALSE(answer->has_header("Access-Control-Allow-Origin")) << c.what;
        if (c.status != 200) {
            EXPECT_FALSE(JsonOf(answer)["error"]["meaning"].get<std::string>().empty()) << c.what;
        }
    }
    // The token and host are right here, so Sec-Fetch-Site is the one thing left to refuse.
    auto crossSite = Client().Post("/api/cancel",
                                   {{"Host", server_->Host()},
                                    {"X-Tesselo-Token", server_->Token()},
                                    {"Sec-Fetch-Site", "cross-site"}},
                                   "{}", "application/json");
    ASSERT_TRUE(crossSite);
    EXPECT_EQ(crossSite->status, 403);
    auto page = Get("/", {false, "", "", ""});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 401);
    EXPECT_NE(page->body.find("token"), std::string::npos) << "a refusal is never a blank page";
}

TEST_F(ServeApi, TheFirstPageMovesTheTokenIntoACookie) {
    auto first = Get("/?token=" + server_->Token(), {false, "", "", ""});
    ASSERT_TRUE(first);
    // httplib does not follow redirects unless told to, so the redirect itself can be checked.
    EXPECT_EQ(first->status, 302);
    std::string cookie = first->get_header_value("Set-Cookie");
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
    EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
    // Up to the first semicolon is the name=value pair that a browser would send back; the
    // attributes stay behind.
    auto page = Get("/", {false, "", "", cookie.substr(0, cookie.find(';'))});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    // Scripts cannot read an HttpOnly cookie, and changes need more than the cookie, so the page
    // has to carry the token itself.
    EXPECT_NE(page->body.find(server_->Token()), std::string::npos);
    for (const char* asset : {"/app.js", "/api.js", "/format.js", "/camera.js", "/style.css"}) {
        auto answer = Get(asset);
        ASSERT_TRUE(answer) << asset;
        EXPECT_EQ(answer->status, 200) << asset;
    }
    EXPECT_EQ(Get("/nothing.js")->status, 404);
}

TEST_F(ServeApi, RefusesUploadsBeyondTheCameraBeforeReadingThem) {
    Json camera = JsonOf(Get("/api/camera"));
    std::uint64_t free = camera["status"]["free_bytes"];
    // One byte more than the camera has free is the smallest upload that cannot fit; 0x80000000 is
    // 2147483648, one above the largest signed 32-bit number.
    for (std::uint64_t size : {free + 1, std::uint64_t{0x80000000}}) {
        // Only the head and a few bytes are sent: a server that read the body would wait for
        // the rest in vain.
        std::string answer =
            RawExchange(server_->Port(),
                        "POST /api/upload?folder=1:MISC/&name=BIG.JPG HTTP/1.1\r\n"
                        "Host: " +
                            server_->Host() + "\r\nX-Tesselo-Token: " + server_->Token() +
                            "\r\nContent-Length: " + std::to_string(size) + "\r\n\r\nxxxx");
        EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << size << ": " << answer;
        EXPECT_NE(answer.find("free space"), std::string::npos) << answer;
    }
    auto noToken = Client().Post("/api/upload?folder=1:MISC/&name=A.JPG",
                                 {{"Host", server_->Host()}}, "abc", "application/octet-stream");
    ASSERT_TRUE(noToken);
    EXPECT_EQ(noToken->status, 401);
    // JSON bodies have a limit of their own, somewhere below this one's 100 kB, however much room
    // the camera has.
    auto bigJson = Post("/api/mkdir", Json{{"folder", std::string(100000, 'A')}});
    ASSERT_TRUE(bigJson);
    EXPECT_EQ(bigJson->status, 413);
    // A chunked body states no total. The first chunk announces ffffff, or 16777215, bytes and
    // sends four, so the refusal has to come without waiting for the rest.
    std::string chunked =
        RawExchange(server_->Port(), "POST /api/mkdir HTTP/1.1\r\nHost: " + server_->Host() +
                                         "\r\nX-Tesselo-Token: " + server_->Token() +
                                         "\r\nTransfer-Encoding: chunked\r\n\r\n"
                                         "ffffff\r\nAAAA");
    EXPECT_EQ(chunked.rfind("HTTP/1.1 413", 0), 0u) << chunked;
}

TEST_F(ServeApi, ListsTheCameraWithTheCommandLinesFields) {
    Json listing = JsonOf(Get("/api/files"));
    ASSERT_TRUE(listing.contains("entries"));
    Json picture;
    for (const Json& entry : listing["entries"]) {
        if (entry["name"] == kPicture) {
            picture = entry;
        }
    }
    ASSERT_TRUE(picture.is_object());
    for (const char* field :
         {"type", "size", "date", "compression", "width", "height", "depth", "audio", "new"}) {
        EXPECT_TRUE(picture.contains(field)) << field;
    }
}

TEST_F(ServeApi, ThumbnailsArePngsOfEightyBySixty) {
    auto first = Get(Query("/api/thumbnail", kPicture));
    ASSERT_TRUE(first);
    ASSERT_EQ(first->status, 200);
    EXPECT_EQ(first->get_header_value("Content-Type"), "image/png");
    const std::string& png = first->body;
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    // PNG stores numbers with the high byte first, the width at byte 16 and the height at 20. The
    // casts keep bytes from 0x80 up from turning negative.
    auto word = [&png](std::size_t at) {
        return (static_cast<unsigned char>(png[at]) << 24) |
               (static_cast<unsigned char>(png[at + 1]) << 16) |
               (static_cast<unsigned char>(png[at + 2]) << 8) |
               static_cast<unsigned char>(png[at + 3]);
    };
    EXPECT_EQ(word(16), 80u);
    EXPECT_EQ(word(20), 60u);
    EXPECT_EQ(Get(Query("/api/thumbnail", kPicture))->body, png) << "kept for the server's life";
}

// The data routes: what each sends, and the words of a file the camera does not have.
TEST_F(ServeApi, DownloadsDataWithItsNameAndType) {
    struct Case {
        const char* path;
        std::string file;
        const char* type;
        const char* starts;
    };
    // JPEG data starts with FF D8 and WAV data with RIFF, so the check covers the content as well
    // as the stated type. The audio is asked for by its picture's name.
    const Case cases[] = {
        {"/api/download", kPicture, "image/jpeg", "\xFF\xD8"},
        {"/api/screennail", kPicture, "image/jpeg", "\xFF\xD8"},
        {"/api/audio", "1:DCIM/100LUMNO/LUMN0002.JPG", "audio/wav", "RIFF"},
    };
    for (const Case& c : cases) {
        auto answer = Get(Query(c.path, c.file));
        ASSERT_TRUE(answer) << c.path;
        ASSERT_EQ(answer->status, 200) << c.path;
        EXPECT_EQ(answer->get_header_value("Content-Type"), c.type) << c.path;
        EXPECT_EQ(answer->body.rfind(c.starts, 0), 0u) << c.path;
    }
    auto original = Get(Query("/api/download", kPicture));
    EXPECT_EQ(original->get_header_value("Content-Disposition"),
              "attachment; filename=\"LUMN0001.JPG\"");
    auto missing = Get(Query("/api/download", "1:DCIM/100LUMNO/NONE.JPG"));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 422);
    EXPECT_EQ(JsonOf(missing)["error"]["meaning"], "no such file");
}

TEST_F(ServeApi, TagsComeAsTheCommandLineGivesThem) {
    Json tags = JsonOf(Get(Query("/api/tags", kPicture)));
    ASSERT_TRUE(tags["tags"].is_array());
    std::vector<std::string> codes;
    for (const Json& tag : tags["tags"]) {
        codes.push_back(tag["code"]);
    }
    EXPECT_NE(std::find(codes.begin(), codes.end(), "date"), codes.end());
    EXPECT_NE(std::find(codes.begin(), codes.end(), "imcn"), codes.end());
}

TEST_F(ServeApi, UploadsEraseAndFolders) {
    std::string bytes(10000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The steps of 13 run through all 256 byte values, NUL, CR and LF included, so an upload
        // treated as text would not come back the same.
        bytes[i] = static_cast<char>(i * 13);
    }
    // The name arrives as "notes of May.txt"; the stored form drops the blanks, turns to capitals
    // and keeps eight characters, so notesofMay becomes NOTESOFM.
    auto uploaded = Client().Post("/api/upload?folder=1:MISC/&name=notes%20of%20May.txt",
                                  HeadersFor({}), bytes, "application/octet-stream");
    ASSERT_TRUE(uploaded);
    ASSERT_EQ(uploaded->status, 200) << uploaded->body;
    EXPECT_EQ(JsonOf(uploaded), (Json{{"file", "1:MISC/NOTESOFM.TXT"}, {"bytes", 10000}}));
    EXPECT_EQ(Get(Query("/api/download", "1:MISC/NOTESOFM.TXT"))->body, bytes);

    auto created = Post("/api/mkdir", {{"folder", "1:DCIM/101LUMNO/"}});
    ASSERT_EQ(created->status, 200) << created->body;
    EXPECT_TRUE(Listed("1:DCIM/101LUMNO/"));

    auto erased = Post("/api/erase", {{"files", {"1:MISC/NOTESOFM.TXT", "1:DCIM/101LUMNO/"}}});
    ASSERT_EQ(erased->status, 200) << erased->body;
    EXPECT_FALSE(Listed("1:MISC/NOTESOFM.TXT"));
    EXPECT_FALSE(Listed("1:DCIM/101LUMNO/"));

    // Names from the page are never taken for options of the command behind the route.
    auto option = Post("/api/erase", {{"files", {"--help"}}});
    EXPECT_EQ(option->status, 422);
    // A request without files, like a folder without its final slash below, is malformed and gets
    // 400; 422 is for a well-formed request that could not be carried out.
    EXPECT_EQ(Post("/api/erase", Json::object())->status, 400);
    EXPECT_EQ(Client()
                  .Post("/api/upload?folder=1:MISC&name=A.TXT", HeadersFor({}), "a",
                        "application/octet-stream")
                  ->status,
              400);
}

// The kept thumbnails never outlive their file: a name erased and uploaded anew shows the new
// picture.
TEST_F(ServeApi, ThumbnailsFollowErasesAndUploads) {
    // The two source pictures must have different thumbnails, or the comparison below would prove
    // nothing.
    std::string first = Get(Query("/api/download", kPicture))->body;
    std::string second = Get(Query("/api/download", "1:DCIM/100LUMNO/LUMN0002.JPG"))->body;
    const std::string folder = "1:DCIM/102LUMNO/";
    const std::string shot = folder + "SHOT.JPG";
    auto place = [&](const std::string& picture) {
        auto put = Client().Post("/api/upload?folder=" + folder + "&name=shot.jpg", HeadersFor({}),
                                 picture, "application/octet-stream");
        EXPECT_EQ(put->status, 200) << put->body;
        // Asking for the thumbnail at once is what gives the server one to keep before the erase.
        return Get(Query("/api/thumbnail", shot))->body;
    };
    ASSERT_EQ(Post("/api/mkdir", {{"folder", folder}})->status, 200);
    std::string before = place(first);
    ASSERT_EQ(Post("/api/erase", {{"files", {shot}}})->status, 200);
    std::string afterFile = place(second);
    EXPECT_NE(afterFile, before);
    ASSERT_EQ(Post("/api/erase", {{"files", {folder}}})->status, 200);
}

TEST_F(ServeApi, CaptureNamesTheNewPicture) {
    auto captured = Post("/api/capture", {{"type", "stil"}});
    ASSERT_TRUE(captured);
    ASSERT_EQ(captured->status, 200) << captured->body;
    Json body = JsonOf(captured);
    // The picture stays on the shared camera afterwards, so other tests cannot rely on a fixed
    // number of files.
    ASSERT_EQ(body["new"].size(), 1u);
    std::string name = body["new"][0];
    EXPECT_TRUE(Listed(name));
    bool marked = false;
    Json listing = JsonOf(Get("/api/files"));
    for (const Json& entry : listing["entries"]) {
        marked = marked || (entry["name"] == name && entry["new"] == true);
    }
    EXPECT_TRUE(marked) << "a new picture is marked new until downloaded";
    ASSERT_EQ(Get(Query("/api/download", name))->status, 200);
    listing = JsonOf(Get("/api/files"));
    for (const Json& entry : listing["entries"]) {
        EXPECT_FALSE(entry["name"] == name && entry["new"] == true) << "downloaded whole";
    }
}

TEST_F(ServeApi, ATimeLapseHoldsTheCameraUntilStopped) {
    auto started = Post("/api/capture", {{"type", "tlap"}, {"count", 3}, {"interval", 10}});
    ASSERT_EQ(started->status, 200) << started->body;
    EXPECT_EQ(JsonOf(started)["new"].size(), 1u) << "the first picture is taken at once";
    auto still = Post("/api/capture", {{"type", "stil"}});
    EXPECT_EQ(still->status, 422);
    EXPECT_EQ(JsonOf(still)["error"]["meaning"], "not possible now");
    // Stopping is needed for more than this test: a series still running would make later captures
    // on the shared camera fail.
    EXPECT_EQ(JsonOf(Post("/api/capture", {{"stop", true}})), (Json{{"stopped", true}}));
    // The count is no number, yet a still picture goes through; 200 also shows that the camera is
    // free again.
    EXPECT_EQ(Post("/api/capture", {{"type", "stil"}, {"count", "many"}})->status, 200);
}

TEST_F(ServeApi, TheCameraPanelsRoutes) {
    Json camera = JsonOf(Get("/api/camera"));
    for (const char* field : {"control", "specification", "status", "clock", "power"}) {
        EXPECT_TRUE(camera.contains(field)) << field;
    }
    auto clock = Post("/api/clock", {{"set", "2021-03-04T05:06:07"}});
    ASSERT_EQ(clock->status, 200);
    EXPECT_EQ(JsonOf(clock)["clock"], "2021-03-04T05:06:07");
    EXPECT_EQ(Post("/api/clock", {{"set", "yesterday"}})->status, 400);

    Json features = JsonOf(Get("/api/features"));
    ASSERT_TRUE(features["features"].is_array());
    auto set = Post("/api/feature", {{"code", "qual"}, {"value", "Best"}});
    ASSERT_EQ(set->status, 200) << set->body;
    // The code is accepted but the value is refused, hence 422; the seven-letter code further
    // down, where the others have four, is turned away as malformed with 400.
    EXPECT_EQ(Post("/api/feature", {{"code", "qual"}, {"value", "51"}})->status, 422);
    EXPECT_EQ(Post("/api/restore", {{"code", "qual"}})->status, 200);
    EXPECT_EQ(Post("/api/restore", {{"code", "toolong"}})->status, 400);

    EXPECT_EQ(JsonOf(Get("/api/server"))["store"], "");
    EXPECT_EQ(JsonOf(Get("/api/queue"))["running"], nullptr);
    EXPECT_EQ(JsonOf(Post("/api/cancel", Json::object()))["cancelled"], false);
}

TEST_F(ServeApi, EventsStreamTheQueuesState) {
    std::string received;
    // The test does not wait for the stream to end: the callback returns false after the first
    // blank line, which makes httplib break off. That counts as a failed request, so `answer` is
    // not checked.
    auto answer = Client().Get("/api/events", HeadersFor({}),
                               [&received](const char* data, std::size_t length) {
                                   received.append(data, length);
                                   return received.find("\n\n") == std::string::npos;
                               });
    ASSERT_EQ(received.rfind("data: ", 0), 0u) << received;
    // The six characters skipped are "data: "; for "data: {}" the blank line is found at 8 and two
    // characters are parsed.
    Json state = Json::parse(received.substr(6, received.find("\n\n") - 6));
    EXPECT_TRUE(state.contains("running"));
    EXPECT_TRUE(state.contains("waiting"));
    EXPECT_TRUE(state.contains("progress"));
}

TEST(ServePort, ASecondServerOnTheSamePortRefusesToStart) {
    ServeProcess first;
    pid_t second = fork();
    if (second == 0) {
        int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        dup2(quiet, 2);
        std::string port = std::to_string(first.Port());
        // The alarm lasts through execl; its signal would end the process without an exit status,
        // so WIFEXITED below is false.
        alarm(20);  // a server that did start ends here, and the test fails rather than hangs
        execl(TESSELO_PATH, TESSELO_PATH, "serve", "--port", port.c_str(), nullptr);
        _exit(127);
    }
    int status = 0;
    waitpid(second, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST(ServeStore, SaysTheFolderIsNeverTouched) {
    char pattern[] = "/tmp/tesselo-store-XXXXXX";
    fs::path folder = mkdtemp(pattern);
    ServeProcess server({"--store", folder.string()});
    // Printed() stops growing once the address and "Ctrl-C" are in, so the sentence has to come by
    // then.
    EXPECT_NE(server.Printed().find("never touch the folder"), std::string::npos);
    fs::remove_all(folder);
}

// lumenod stopped: the camera's absence in words; started again: the same server answers.
TEST(ServeDevice, TheCameraGoingAwayAndComingBack) {
    auto daemon = std::make_unique<lumeno::testing::LumenodProcess>();
    ASSERT_TRUE(daemon->Ready());
    std::string socket = daemon->SocketPath();
    ServeProcess server({"--device"}, socket);
    httplib::Client client("127.0.0.1", server.Port());
    client.set_read_timeout(20, 0);
    httplib::Headers headers{{"Host", server.Host()}, {"X-Tesselo-Token", server.Token()}};
    EXPECT_EQ(client.Get("/api/files", headers)->status, 200);
    daemon->Stop(SIGTERM);
    auto away = client.Get("/api/files", headers);
    ASSERT_TRUE(away);
    // Accepts 502 and anything above, so the test does not fix which status reports the loss.
    EXPECT_GE(away->status, 502);
    EXPECT_FALSE(Json::parse(away->body)["error"]["meaning"].get<std::string>().empty());
    // The server is neither restarted nor told, so it has to find the camera again by itself at
    // the old path.
    lumeno::testing::LumenodProcess again({"--socket", socket});
    ASSERT_TRUE(again.Ready());
    EXPECT_EQ(client.Get("/api/files", headers)->status, 200);
}

}  // namespace
