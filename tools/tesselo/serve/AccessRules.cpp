/*
 * Decides whether an HTTP request may be answered. Check tests the Host header, then the token,
 * then, for methods other than GET and HEAD, where the request came from, and the first failure is
 * the answer. The token may arrive in the query, a cookie or a header, and SameToken makes every
 * comparison. SetCookie stores it under the same name that TokenGiven later looks up.
 */
#include "AccessRules.h"

#include <random>

namespace tesselo::cli::serve {
namespace {

// Splits the header at semicolons and returns the first cookie whose whole name matches, or an
// empty string. In "a=1; b=2" the second pair is " b=2": the name starts at 1, the equals sign is
// at 2, and the value is "2".
std::string CookieValue(const std::string& cookies, const std::string& name) {
    std::size_t at = 0;
    while (at < cookies.size()) {
        std::size_t end = cookies.find(';', at);
        std::string pair = cookies.substr(at, end == std::string::npos ? end : end - at);
        std::size_t first = pair.find_first_not_of(' ');
        std::size_t equals = pair.find('=');
        if (first != std::string::npos && equals != std::string::npos &&
            pair.substr(first, equals - first) == name) {
            return pair.substr(equals + 1);
        }
        if (end == std::string::npos) {
            break;
        }
        at = end + 1;
    }
    return {};
}

bool ChangesSomething(const std::string& method) {
    return method != "GET" && method != "HEAD";
}

}  // namespace

std::string AccessRules::NewToken() {
    std::random_device source;
    static const char kDigits[] = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 4; ++i) {
        // Each word supplies 32 bits as eight digits, lowest four bits first; four words make the
        // 32 digits.
        unsigned word = source();
        for (int j = 0; j < 8; ++j) {
            token.push_back(kDigits[(word >> (4 * j)) & 15]);
        }
    }
    return token;
}

// The name and the port must both match exactly, such as localhost:8421. A Host without the port
// is refused.
bool AccessRules::HostAllowed(const std::string& host) const {
    std::string port = ":" + std::to_string(port_);
    for (const char* name : {"localhost", "127.0.0.1", "[::1]"}) {
        if (host == name + port) {
            return true;
        }
    }
    return false;
}

bool AccessRules::SameToken(const std::string& given) const {
    // Compared in constant time, so that the answer's timing tells nothing of the token.
    if (given.size() != token_.size()) {
        return false;
    }
    // Mismatches are gathered and judged only after the last character; leaving the loop early
    // would show how many characters were right.
    unsigned difference = 0;
    for (std::size_t i = 0; i < given.size(); ++i) {
        difference |= static_cast<unsigned char>(given[i] ^ token_[i]);
    }
    return difference == 0;
}

bool AccessRules::TokenGiven(const httplib::Request& request) const {
    return SameToken(request.get_param_value("token")) ||
           SameToken(CookieValue(request.get_header_value("Cookie"), CookieName())) ||
           SameToken(request.get_header_value("X-Tesselo-Token"));
}

Access AccessRules::Check(const httplib::Request& request) const {
    if (!HostAllowed(request.get_header_value("Host"))) {
        return Access::ForeignHost;
    }
    if (!TokenGiven(request)) {
        return Access::NoToken;
    }
    if (ChangesSomething(request.method)) {
        // A header that only a script of our own origin can add: another site's form or
        // fetch cannot, since the server answers no CORS preflight.
        std::string origin = request.get_header_value("Origin");
        std::string site = request.get_header_value("Sec-Fetch-Site");
        // Clients that are not browsers often send no Origin, so its absence passes and the token
        // header decides. The Host used for the comparison has already been checked.
        bool sameOrigin = origin.empty() || origin == "http://" + request.get_header_value("Host");
        // TokenGiven may have been satisfied by the cookie, which a browser attaches by itself, so
        // the header is demanded separately here. A missing Sec-Fetch-Site is accepted, because
        // not every client sends it.
        if (!SameToken(request.get_header_value("X-Tesselo-Token")) || !sameOrigin ||
            (!site.empty() && site != "same-origin" && site != "none")) {
            return Access::CrossSite;
        }
    }
    return Access::Allowed;
}

std::string AccessRules::Explain(Access access) {
    switch (access) {
        case Access::Allowed:
            return "allowed";
        case Access::ForeignHost:
            return "the Host header names no loopback address of this server";
        case Access::NoToken:
            return "the access token is missing or wrong: open the address tesselo serve printed";
        case Access::CrossSite:
            return "a change must come from this server's own page, with its token";
    }
    return "refused";
}

std::string AccessRules::SetCookie() const {
    // HttpOnly hides the cookie from scripts, and SameSite=Strict keeps browsers from sending it
    // with requests from other sites. The port is part of the name because browsers do not
    // separate cookies by port.
    return CookieName() + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict";
}

}  // namespace tesselo::cli::serve
