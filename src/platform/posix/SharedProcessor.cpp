/*
 * Tells whether some thread of a process is runnable on the calling thread's processor, by reading
 * the state and processor fields that Linux keeps for each thread under /proc. One function walks
 * the process's task directory and hands each thread's text to the other, which only parses and
 * touches no file. Whatever cannot be opened, read or parsed counts as not waiting. The answer is
 * a snapshot, since a thread may have moved or stopped by the time the caller acts on it.
 */
#include "platform/posix/SharedProcessor.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace tesselo::platform {

bool StatSaysRunnableOn(std::string_view stat, int processor) {
    // The name in parentheses may hold anything, parentheses and spaces too: the fields
    // counted are those after the last ')'. The state is the first of them, the processor
    // the 37th (the 39th of the line).
    const std::size_t close = stat.rfind(')');
    if (close == std::string_view::npos) {
        return false;
    }
    std::string_view rest = stat.substr(close + 1);
    // Counted from 0 at the state, so index 36 is the 37th field after the name; the pid and the
    // name before it make that the 39th of the line.
    constexpr int kProcessorField = 36;
    char state = 0;
    for (int field = 0; field <= kProcessorField; ++field) {
        const std::size_t start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos) {
            return false;
        }
        rest.remove_prefix(start);
        // find gives npos when the value ends the text, and min turns that into the length that is
        // left.
        const std::size_t end = std::min(rest.find(' '), rest.size());
        const std::string_view value = rest.substr(0, end);
        if (field == 0) {
            // A state of any length but one becomes 0, which cannot equal 'R' below.
            state = value.size() == 1 ? value[0] : 0;
        } else if (field == kProcessorField) {
            int on = -1;
            const auto [ptr, error] =
                std::from_chars(value.data(), value.data() + value.size(), on);
            // The whole field must be a number: "3x" parses as 3 but leaves ptr short of the end,
            // so it is refused.
            return error == std::errc() && ptr == value.data() + value.size() && state == 'R' &&
                   on == processor;
        }
        rest.remove_prefix(end);
    }
    return false;
}

bool PeerWaitsForThisProcessor(pid_t pid) {
    const int processor = sched_getcpu();
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/task", static_cast<int>(pid));
    DIR* tasks = ::opendir(path);
    // Either call may have failed alone, so a directory that did open must still be closed.
    if (processor < 0 || tasks == nullptr) {
        if (tasks != nullptr) {
            ::closedir(tasks);
        }
        return false;
    }
    // The calling thread runs there itself; it does not wait.
    char self[16];
    // Entries of the task directory are thread ids in decimal, so comparing text is enough. This
    // matters when `pid` is the caller's own process.
    std::snprintf(self, sizeof self, "%d", static_cast<int>(::gettid()));
    bool waits = false;
    while (const dirent* task = ::readdir(tasks)) {
        if (task->d_name[0] == '.' || std::strcmp(task->d_name, self) == 0) {
            continue;
        }
        char statPath[64 + sizeof task->d_name + 8];
        std::snprintf(statPath, sizeof statPath, "%s/%s/stat", path, task->d_name);
        const int fd = ::open(statPath, O_RDONLY | O_CLOEXEC);
        // A thread may end between the listing and the open; the others are still worth asking.
        if (fd < 0) {
            continue;
        }
        char text[1024];
        const ssize_t got = ::read(fd, text, sizeof text);
        ::close(fd);
        // read adds no terminator, so the length travels with the text.
        if (got > 0 && StatSaysRunnableOn({text, static_cast<std::size_t>(got)}, processor)) {
            waits = true;
            break;
        }
    }
    ::closedir(tasks);
    return waits;
}

}  // namespace tesselo::platform
