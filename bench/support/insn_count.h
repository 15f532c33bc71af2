// Guest instructions per operation, where the instruction-counting plugin of the emulator is at
// hand: the benchmark runs itself again under the counter, once with the operations and once
// without, and divides the difference. The count is exact and independent of the machine's load,
// unlike host time under user-mode emulation.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace bench {

// True inside a run started by GuestInstructionsPerOperation: the run that is counted must not
// count again.
bool IsCountedRun();

// (instructions of `self args` - instructions of `self baseArgs`) / operations; nothing where
// there is no counter or a counted run failed.
std::optional<double> GuestInstructionsPerOperation(const char* self, const std::vector<std::string>& args,
                                                    const std::vector<std::string>& baseArgs, double operations);

// Prints "  guest instructions per <unit>: N" or why there is no figure.
void PrintGuestInstructions(const std::optional<double>& perOperation, const char* unit);

}  // namespace bench
