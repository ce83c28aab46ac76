// Telling whether a peer's thread waits for this thread's processor, from /proc's stat lines.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/posix/SharedProcessor.h"

namespace {

using tesselo::platform::PeerWaitsForThisProcessor;
using tesselo::platform::StatSaysRunnableOn;

// A stat line of a thread in state `state` on processor `processor`, its name `name`.
std::string StatLine(const std::string& name, char state, int processor) {
    std::string line = "4242 (" + name + ") " + state;
    // Fields 4 to 38, then the processor (39) and what follows it.
    for (int field = 4; field <= 38; ++field) {
        line += " " + std::to_string(field);
    }
    return line + " " + std::to_string(processor) + " 0 0 0 0 0\n";
}

TEST(SharedProcessor, AStatLineSaysWhetherTheThreadWaitsOnAProcessor) {
    struct Case {
        std::string text;
        int processor;
        bool runnable;
    };
    const Case cases[] = {
        {StatLine("lumenod", 'R', 3), 3, true},
        {StatLine("lumenod", 'R', 3), 4, false},
        {StatLine("lumenod", 'S', 3), 3, false},
        // A name may hold spaces and parentheses: only the fields after the last ')' count.
        {StatLine("a) R 7 (b", 'R', 12), 12, true},
        {StatLine("x) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 "
                  "28 29 30 31 32 33 34 35 36 3 (y",
                  'S', 5),
         3, false},
        {"", 0, false},
        {"4242 (lumenod) R 1 2 3", 0, false},  // cut short
        {StatLine("lumenod", 'R', 3).substr(0, 40), 3, false},
        {"4242 lumenod R", 0, false},  // no name in parentheses
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StatSaysRunnableOn(c.text, c.processor), c.runnable) << c.text;
    }
}

TEST(SharedProcessor, NoProcessAndTheCallingThreadWaitForNothing) {
    EXPECT_FALSE(PeerWaitsForThisProcessor(0));
    EXPECT_FALSE(PeerWaitsForThisProcessor(-1));
    // This process: the one thread that runs is this one, which runs here and does not wait.
    EXPECT_FALSE(PeerWaitsForThisProcessor(::getpid()));
}

}  // namespace
