// hx41-sim: boots the module from its flash file and reports what happened.
#include <cstdio>
#include <string>

#include "runner.h"
#include "sim/memory.h"

int main(int argc, char** argv)
{
    sim::runner::Options options;
    std::string error;
    if (!sim::runner::ParseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    sim::Memory::Instance().UseFlashFile(options.flash);
    sim::Board board;
    board.paced = options.paced;
    const sim::runner::Report report = sim::runner::RunModule(board, options.duration);
    std::fputs(sim::runner::Format(report).c_str(), stdout);
    // The exit status is 1 only when the last run ended in a fault; a deadlock, time limit or
    // power-off still gives 0, and 2 means the options did not parse.
    return report.last.reason == sim::StopReason::Fault ? 1 : 0;
}
