// Who may talk to the server: a browser on this machine that holds the printed token. The
// server binds only the loopback, names itself only by loopback names (a page another site
// loads through DNS rebinding carries a foreign Host), and takes nothing that changes the
// camera without the token in a header and a same-origin request.
#pragma once

#include <string>

#include <httplib.h>

namespace tesselo::cli::serve {

enum class Access {
    Allowed,
    ForeignHost,  // the Host header names no loopback address of this server
    NoToken,      // no token, or a wrong one, in the query, the cookie or the header
    CrossSite,    // a change asked by another origin, or without the token header
};

class AccessRules {
  public:
    AccessRules(std::string token, int port) : token_(std::move(token)), port_(port) {}

    // 32 random hexadecimal digits from the system's random source.
    static std::string NewToken();

    Access Check(const httplib::Request& request) const;
    // The words a refused request reads.
    static std::string Explain(Access access);

    const std::string& Token() const { return token_; }
    int Port() const { return port_; }
    // The cookie that keeps the token once the first page has carried it.
    std::string CookieName() const { return "tesselo-token-" + std::to_string(port_); }
    std::string SetCookie() const;

  private:
    bool HostAllowed(const std::string& host) const;
    bool SameToken(const std::string& given) const;
    bool TokenGiven(const httplib::Request& request) const;

    std::string token_;
    int port_;
};

}  // namespace tesselo::cli::serve
