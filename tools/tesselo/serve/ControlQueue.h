// The control is single-threaded: one thread owns it and runs every request's work on it, in
// the order the requests came. The other threads (the HTTP servers') only queue work and wait.
// Cancelling bypasses the queue: it sets a flag that the progress indicator passes on to the
// running transfer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace tesselo::cli::serve {

class ControlQueue {
  public:
    // Queues `job` and returns once the owner thread has run it; false, without running it,
    // when the queue has closed.
    bool Run(const std::string& label, std::function<void()> job);

    // The owner thread: runs queued work until `stop` answers true (asked when there is none)
    // or the queue is closed, and then what is still waiting.
    void Serve(const std::function<bool()>& stop);
    // No more work is taken; waiting requests are still run.
    void Close();

    // Sets the cancel flag while a transfer runs; false when there is none.
    bool Cancel();
    const std::atomic<bool>* CancelFlag() const { return &cancel_; }

    // What the indicator reports of the running transfer.
    void Progress(const std::string& text, long done, long total, bool final);

    // The state the pages show: {"running", "waiting", "progress"}; `version` changes with it.
    nlohmann::ordered_json State() const;
    // Waits until the state's version differs from `seen` or `milliseconds` pass; the version.
    std::uint64_t WaitForChange(std::uint64_t seen, int milliseconds) const;
    bool Closed() const;

  private:
    struct Job {
        std::string label;
        std::function<void()> work;
        bool* done;
    };
    void Changed();

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<Job> jobs_;
    std::string running_;
    bool closed_ = false;
    std::uint64_t version_ = 0;
    nlohmann::ordered_json progress_;
    std::atomic<bool> cancel_{false};
};

}  // namespace tesselo::cli::serve
