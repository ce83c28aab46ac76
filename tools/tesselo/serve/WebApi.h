// The JSON API under /api/ and the embedded pages. Every answer about the camera comes from the
// same commands as tesselo's own (run with --json on the control's thread), so the field names
// are theirs; pictures and file data come straight from the control's downloads.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <httplib.h>

#include "../Cli.h"
#include "AccessRules.h"
#include "ControlQueue.h"

namespace tesselo::cli::serve {

class WebApi {
  public:
    WebApi(Context& context, ControlQueue& queue, const AccessRules& rules);
    void Register(httplib::Server& server);

    // A command's outcome: its exit status and the JSON it emitted.
    struct Outcome {
        int exit = 1;
        Json json;
    };

  private:
    Outcome Command(std::vector<std::string> words, const std::vector<std::string>& names = {});
    LONG Download(LONG type, const std::string& file, bool transfer,
                  std::vector<std::uint8_t>* bytes);

    void Page(const httplib::Request& request, httplib::Response& response) const;
    void Files(httplib::Response& response);
    void Thumbnail(const httplib::Request& request, httplib::Response& response);
    void Data(const httplib::Request& request, httplib::Response& response, LONG type);
    void Tags(const httplib::Request& request, httplib::Response& response);
    void Upload(const httplib::Request& request, httplib::Response& response,
                const httplib::ContentReader& reader);
    void Changes(const std::string& what, const httplib::Request& request,
                 httplib::Response& response);
    void Capture(const httplib::Request& request, httplib::Response& response);
    void Camera(httplib::Response& response);
    void Events(httplib::Response& response);
    void Forget(const std::string& file);

    Context& context_;
    ControlQueue& queue_;
    const AccessRules& rules_;
    std::mutex mutex_;  // guards the cache: the handlers run on the servers' threads
    std::map<std::string, std::shared_ptr<const std::vector<std::uint8_t>>> thumbnails_;
};

// The HTTP status that goes with an exit status of tesselo.
int HttpStatusFor(int exit);
// An 8.3 camera name for a name from another file system: upper case, letters, digits, '_'
// and '-' only, a base of at most 8 and an extension of at most 3 characters; empty when
// nothing usable is left.
std::string CameraName(const std::string& name);

}  // namespace tesselo::cli::serve
