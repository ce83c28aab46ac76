// One host session: the camera it talks to, the control it created through the class factory,
// the host proxy and the progress indicators. The shell keeps one session across commands.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Automation.h"
#include "JpegProxy.h"
#include "NewFileJournal.h"
#include "ProgressIndicator.h"

namespace lumeno {
class VirtualCamera;
}

namespace tesselo::cli {

struct SessionOptions {
    bool device = false;   // the daemon's \\.\LUMENO instead of an embedded camera
    std::string store;     // a folder of pictures for the embedded camera
    std::string faults;    // the embedded camera's fault rules (camera/README.md)
    bool debug = false;    // trace every member call and device exchange
    std::string debugLog;  // into this file instead of stderr
};

class Session {
  public:
    Session() = default;
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Sets the camera up and creates and initialises the control. False with `error` set
    // when that cannot be done.
    bool Start(const SessionOptions& options, std::string* error);
    bool Started() const { return started_; }

    Control& Ctrl() { return *control_; }
    JpegProxy& Proxy() { return proxy_; }
    IndicatorSettings& Indicators() { return indicators_; }

    // Runs a transfer (`call`, GetData or SetData) with indicators allowed, so that Ctrl-C can
    // cancel it. The connection is made first, without one: a search the transfer started
    // would show it, hold its outcome for seconds, and take Ctrl-C as the search's cancel.
    LONG Transfer(const std::function<LONG()>& call);

    // The journal of the files reported new and not yet downloaded (NewFiles.h opens it).
    std::unique_ptr<NewFileJournal>& Journal() { return journal_; }

  private:
    bool started_ = false;
    std::shared_ptr<lumeno::VirtualCamera> camera_;
    bool installedDevice_ = false;
    bool traced_ = false;
    JpegProxy proxy_;
    IndicatorSettings indicators_;
    std::unique_ptr<Control> control_ = std::make_unique<Control>();
    std::unique_ptr<NewFileJournal> journal_;
};

}  // namespace tesselo::cli
