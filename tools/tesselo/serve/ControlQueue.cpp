/*
 * Passes jobs from many threads to one. Run queues a job and sleeps until Serve, on the owner
 * thread, has run it and set its flag. One mutex guards the queue, the state and its version, and
 * is released while a job works, so that Progress, Cancel and State can be called meanwhile.
 */
#include "ControlQueue.h"

#include <chrono>

namespace tesselo::cli::serve {

// The caller must hold mutex_. All waiters share one condition variable, so all are woken and each
// tests its own condition.
void ControlQueue::Changed() {
    ++version_;
    changed_.notify_all();
}

bool ControlQueue::Run(const std::string& label, std::function<void()> job) {
    bool done = false;
    std::unique_lock lock(mutex_);
    if (closed_) {
        return false;
    }
    // Points at a local of the waiting thread, which stays valid because Run does not return
    // before it is true.
    jobs_.push_back(Job{label, std::move(job), &done});
    Changed();
    changed_.wait(lock, [&done] { return done; });
    return true;
}

void ControlQueue::Serve(const std::function<bool()>& stop) {
    std::unique_lock lock(mutex_);
    while (true) {
        // The wait is limited because an interrupt does not notify; `stop` gets asked about every
        // 100 ms.
        changed_.wait_for(lock, std::chrono::milliseconds(100), [this] { return !jobs_.empty(); });
        if (jobs_.empty()) {
            // Looked at only when the queue is empty, so jobs accepted before closing still run.
            if (closed_) {
                return;
            }
            // Asked without the lock, so that `stop` may take its time.
            lock.unlock();
            bool stopping = stop();
            lock.lock();
            if (stopping) {
                closed_ = true;
                Changed();
            }
            continue;
        }
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        running_ = job.label;
        progress_ = nullptr;
        // Cleared before each job, so a cancel meant for the last one cannot stop this one.
        cancel_.store(false);
        Changed();
        lock.unlock();
        job.work();
        lock.lock();
        running_.clear();
        progress_ = nullptr;
        *job.done = true;
        Changed();
    }
}

void ControlQueue::Close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    Changed();
}

bool ControlQueue::Closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

bool ControlQueue::Cancel() {
    std::lock_guard lock(mutex_);
    // Progress is set only between a transfer's first and final report, so it tells whether there
    // is anything to cancel.
    if (progress_.is_null()) {
        return false;
    }
    cancel_.store(true);
    return true;
}

void ControlQueue::Progress(const std::string& text, long done, long total, bool final) {
    std::lock_guard lock(mutex_);
    progress_ = final ? nlohmann::ordered_json()
                      : nlohmann::ordered_json{{"text", text}, {"done", done}, {"total", total}};
    Changed();
}

nlohmann::ordered_json ControlQueue::State() const {
    std::lock_guard lock(mutex_);
    nlohmann::ordered_json running = nullptr;
    if (!running_.empty()) {
        running = running_;
    }
    return {{"running", running},
            {"waiting", jobs_.size()},
            {"progress", progress_},
            {"closed", closed_}};
}

std::uint64_t ControlQueue::WaitForChange(std::uint64_t seen, int milliseconds) const {
    std::unique_lock lock(mutex_);
    // A change made before this call already differs from `seen` and returns at once. Closing also
    // ends the wait.
    changed_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                      [&] { return version_ != seen || closed_; });
    return version_;
}

}  // namespace tesselo::cli::serve
