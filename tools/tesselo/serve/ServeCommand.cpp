// tesselo serve: the camera in a browser. Two HTTP servers, one on 127.0.0.1 and one on ::1,
// share one API; this thread owns the control and runs the requests' work in turn.
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <cstdio>
#include <iostream>
#include <thread>

#include "../Cli.h"
#include "../Interrupt.h"
#include "../JsonBuilder.h"
#include "../Status.h"
#include "AccessRules.h"
#include "ControlQueue.h"
#include "WebApi.h"

extern char** environ;

namespace tesselo::cli {
namespace {

using serve::Access;
using serve::AccessRules;

struct ServeArgs {
    int port = 8421;
    bool open = false;
};

// JSON bodies of the API are small; only an upload is long, and it is bounded on its own.
constexpr std::uint64_t kLargestRequestBody = 64 * 1024;

// Searching backwards from position 0 tests the start of the path only. Everything outside /api/
// counts as a page, which decides the form of a refusal and whether the token is moved into a
// cookie.
bool IsPage(const std::string& path) {
    return path.rfind("/api/", 0) != 0;
}

// Runs ahead of the routes on both servers. Handled means the response is complete; Unhandled
// passes the request on to the routes. Access is checked first, so the later steps see only
// requests that hold the token.
httplib::Server::HandlerResponse Guard(const AccessRules& rules, const httplib::Request& request,
                                       httplib::Response& response) {
    Access access = rules.Check(request);
    if (access != Access::Allowed) {
        response.status = access == Access::NoToken ? 401 : 403;
        // The request's body may still be unread, and on a kept connection its bytes would be
        // taken for the next request.
        response.set_header("Connection", "close");
        if (IsPage(request.path)) {
            response.set_content(
                "<!doctype html><title>tesselo</title><p>" + AccessRules::Explain(access) + "</p>",
                "text/html; charset=utf-8");
        } else {
            Json refusal{{"error", LocalFailureJson(AccessRules::Explain(access), request.path)}};
            response.set_content(refusal.dump(), "application/json");
        }
        return httplib::Server::HandlerResponse::Handled;
    }
    // Without the header the length counts as 0, which is why chunked requests are tested for
    // separately below.
    std::uint64_t length =
        std::strtoull(request.get_header_value("Content-Length").c_str(), nullptr, 10);
    // A body without a stated length (chunked) could be of any size: the pages never send one.
    if (request.path != "/api/upload" &&
        (length > kLargestRequestBody || request.has_header("Transfer-Encoding"))) {
        response.status = 413;
        response.set_header("Connection", "close");
        Json refusal{
            {"error", LocalFailureJson("the request is too large: the API takes 64 KiB at most, "
                                       "and only with its length stated",
                                       request.path)}};
        response.set_content(refusal.dump(), "application/json");
        return httplib::Server::HandlerResponse::Handled;
    }
    if (IsPage(request.path) && request.has_param("token")) {
        // The token moves into a cookie and out of the address bar and the history.
        response.set_header("Set-Cookie", rules.SetCookie());
        // Redirects to the path alone, which drops the whole query: /?token=... becomes /. The
        // browser's next request then shows the cookie instead.
        response.set_redirect(request.path);
        return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
}

// Binds both loopback servers to one port; the port, or 0 when neither could bind.
int Bind(httplib::Server& v4, httplib::Server& v6, int port, bool* v4Bound, bool* v6Bound) {
    // For port 0 the system picks a free port for IPv4, and IPv6 is then bound to the same number,
    // so that one port serves both addresses. If IPv4 cannot bind at all, IPv6 picks the port.
    if (port == 0) {
        int chosen = v4.bind_to_any_port("127.0.0.1");
        *v4Bound = chosen > 0;
        port = *v4Bound ? chosen : v6.bind_to_any_port("::1");
        *v6Bound = !*v4Bound && port > 0;
        if (port <= 0) {
            return 0;
        }
    } else {
        *v4Bound = v4.bind_to_port("127.0.0.1", port);
    }
    // Skipped when IPv6 has already picked the port above. One bound server is enough, so a
    // machine without IPv6 still gets the IPv4 address.
    if (!*v6Bound) {
        *v6Bound = v6.bind_to_port("::1", port);
    }
    return *v4Bound || *v6Bound ? port : 0;
}

// The browser opener's process, or 0 when none started.
pid_t OpenBrowser(const std::string& address) {
    // No shell: the address is handed over as one argument.
    std::string program = "xdg-open";
    // posix_spawnp wants mutable pointers and a null at the end, but does not change the strings,
    // so the cast is only for the type.
    char* argv[] = {program.data(), const_cast<char*>(address.c_str()), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
        std::cerr << "tesselo: serve: cannot start xdg-open; open the address yourself\n";
        return 0;
    }
    return child;
}

// Lists only the addresses that were bound, since either server may be missing.
void PrintAddresses(const Context& context, int port, const std::string& token, bool v4, bool v6) {
    std::printf(
        "tesselo serve: the camera in a browser. Open this address (it holds the\n"
        "access token; the server answers nothing without it):\n");
    if (v4) {
        std::printf("    http://127.0.0.1:%d/?token=%s\n", port, token.c_str());
    }
    if (v6) {
        std::printf("    http://[::1]:%d/?token=%s\n", port, token.c_str());
    }
    if (!context.sessionOptions.store.empty()) {
        std::printf(
            "The camera holds a copy of %s in memory for this run: erases and uploads\n"
            "never touch the folder.\n",
            context.sessionOptions.store.c_str());
    }
    std::printf("Ctrl-C stops the server.\n");
    // Output to a pipe or a file is buffered in blocks, so without the flush the address might not
    // appear until the server ends.
    std::fflush(stdout);
}

int RunServe(Context& context, const ServeArgs& args) {
    // The session comes first: without it there would be nothing for the requests to work on, and
    // no port is taken.
    if (!context.Ready()) {
        return kExitFailure;
    }
    httplib::Server v4;
    httplib::Server v6;
    // Must happen before Bind, because the options are applied when the socket is created.
    for (httplib::Server* server : {&v4, &v6}) {
        // Not SO_REUSEPORT, which cpp-httplib sets by default: a second server on the port
        // would share its connections, each refusing the other's token.
        server->set_socket_options([](socket_t sock) {
            int yes = 1;
            // Lets a restarted server take the port again while old connections still linger in
            // TIME_WAIT.
            setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
    }
    bool v4Bound = false;
    bool v6Bound = false;
    int port = Bind(v4, v6, args.port, &v4Bound, &v6Bound);
    if (port == 0) {
        return context.FailLocal("serve: cannot listen on port " + std::to_string(args.port) +
                                 " of the loopback");
    }
    // Takes the port that was really bound, not args.port, which may be 0. The Host check, the
    // Origin check and the cookie's name all depend on it.
    AccessRules rules(AccessRules::NewToken(), port);
    serve::ControlQueue queue;
    serve::WebApi api(context, queue, rules);
    IndicatorSettings& indicators = context.session.Indicators();
    // Joins the session to the queue: a cancel reaches the transfer through this flag, and the
    // transfer's reports come back through the progress function.
    indicators.cancel = queue.CancelFlag();
    indicators.progress = [&queue](const std::string& text, long done, long total, bool final) {
        queue.Progress(text, done, total, final);
    };
    std::vector<std::thread> listeners;
    for (httplib::Server* server : {&v4, &v6}) {
        // Every handler is in place before the server's thread starts below. `rules` is captured
        // by reference and stays alive, because the threads are joined before this function
        // returns.
        server->set_pre_routing_handler([&rules](const httplib::Request& q, httplib::Response& r) {
            return Guard(rules, q, r);
        });
        // The answer leaves out the exception's own text and names only the path.
        server->set_exception_handler(
            [](const httplib::Request& q, httplib::Response& r, std::exception_ptr) {
                r.status = 500;
                r.set_content(
                    Json{{"error", LocalFailureJson("the server could not answer", q.path)}}.dump(),
                    "application/json");
            });
        api.Register(*server);
        if (server == &v4 ? v4Bound : v6Bound) {
            // listen_after_bind blocks until stop is called, so each bound server needs a thread
            // of its own. The pointer is captured by value because the loop variable changes.
            listeners.emplace_back([server] { server->listen_after_bind(); });
        }
    }
    PrintAddresses(context, port, rules.Token(), v4Bound, v6Bound);
    pid_t opener = 0;
    if (args.open) {
        opener = OpenBrowser("http://" + std::string(v4Bound ? "127.0.0.1" : "[::1]") + ":" +
                             std::to_string(port) + "/?token=" + rules.Token());
    }
    // This thread now runs the queued work until an interrupt is seen with the queue empty. From
    // then on Run refuses new jobs, so no request thread is left waiting for an owner that has
    // gone.
    queue.Serve([] { return InterruptRequested(); });
    if (opener != 0) {
        // Collects the opener if it has finished, without waiting for one that still runs.
        waitpid(opener, nullptr, WNOHANG);
    }
    // stop makes listen_after_bind return; the joins below would wait forever without it.
    v4.stop();
    v6.stop();
    for (std::thread& listener : listeners) {
        listener.join();
    }
    // The session belongs to the caller and outlives the queue, so its pointers into the queue
    // must be cleared before the queue is destroyed.
    indicators.cancel = nullptr;
    indicators.progress = nullptr;
    return kExitOk;
}

}  // namespace

void AddServeCommand(CLI::App& app, Context& context, std::function<int()>* action,
                     const std::vector<std::string>& /*arguments*/) {
    // The parser writes into these arguments and the stored action reads them later, so both
    // lambdas hold a share of them.
    auto args = std::make_shared<ServeArgs>();
    CLI::App* command = app.add_subcommand("serve", "The camera in a browser, on this computer");
    command->add_option("--port", args->port, "The port on 127.0.0.1 and ::1 (0: any free one)")
        ->capture_default_str();
    command->add_flag("--open", args->open, "Open the address in the desktop's browser");
    command->callback([args, &context, action] {
        *action = [args, &context] { return RunServe(context, *args); };
    });
}

}  // namespace tesselo::cli
