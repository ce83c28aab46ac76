// Whether a peer process waits for the processor this thread holds. The host and the device
// daemon look for each other's frames for a moment without sleeping; where the scheduler has
// put both on one processor, a look that kept it would keep the other from answering for the
// rest of the moment at every exchange, so a look that has waited a while asks this and then
// yields. It yields only then: a yield hands the processor to whatever else may run there, on a
// busy machine for a whole time slice at every look.
#pragma once
#include <sys/types.h>

#include <string_view>

namespace tesselo::platform {

// A thread of process `pid` is ready to run on the processor this thread runs on. False when
// that cannot be told (no /proc, another user's process).
bool PeerWaitsForThisProcessor(pid_t pid);

// From the text of /proc/PID/task/TID/stat: whether the thread is ready to run or running on
// `processor`. False for a text that is not of that form.
bool StatSaysRunnableOn(std::string_view stat, int processor);

}  // namespace tesselo::platform
