// tesselo: the command-line host and automation console of the camera component.
#include "Cli.h"
#include "Interrupt.h"

int main(int argc, char** argv) {
    using namespace tesselo::cli;
    InstallInterruptHandler();
    Session session;
    Context context{session, {}, false, false, nullptr};
    return RunCommandLine(context, std::vector<std::string>(argv + 1, argv + argc), false);
}
