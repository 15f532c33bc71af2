/*
 * Measures an operation's cost by running the program again under the instruction counter through
 * a shell, once with the operations and once with the base arguments. An environment variable
 * marks those child runs, so they neither start further counts nor print figures. A missing
 * counter or a failed run travels back as an empty optional, which the printing turns into a
 * message.
 */
#include "insn_count.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bench {
namespace {

constexpr const char* kCountedVariable = "HX_BENCH_COUNTED";

// Single quotes stop the shell from expanding anything; a quote inside the word closes the string,
// adds an escaped quote and reopens it, so it's becomes 'it'\''s'.
std::string Quoted(const std::string& word)
{
    std::string out(1, '\'');
    for (char c : word) {
        if (c == '\'') {
            out.append("'\\''");
        } else {
            out.push_back(c);
        }
    }
    out.push_back('\'');
    return out;
}

// The counter prints "guest instructions: N" on standard error when the program exits; the
// program's own output is dropped.
std::optional<double> Count(const char* self, const std::vector<std::string>& args)
{
    std::string command = std::string(kCountedVariable) + "=1 " + Quoted(HX_QEMU_INSN_COUNT) + " " + Quoted(self);
    for (const std::string& a : args) { command += " " + Quoted(a); }
    // The order matters: standard error is pointed at the pipe first, and only then is standard
    // output sent to /dev/null.
    command += " 2>&1 >/dev/null";
    FILE* out = popen(command.c_str(), "r");
    if (out == nullptr) { return std::nullopt; }
    std::optional<double> count;
    char line[256];
    while (std::fgets(line, sizeof line, out) != nullptr) {
        unsigned long long n = 0;
        if (std::sscanf(line, "guest instructions: %llu", &n) == 1) { count = static_cast<double>(n); }
    }
    if (pclose(out) != 0) { return std::nullopt; }
    return count;
}

}  // namespace

bool IsCountedRun() { return std::getenv(kCountedVariable) != nullptr; }

std::optional<double> GuestInstructionsPerOperation(const char* self, const std::vector<std::string>& args,
                                                    const std::vector<std::string>& baseArgs, double operations)
{
    if (IsCountedRun() || std::strlen(HX_QEMU_INSN_COUNT) == 0 || access(HX_QEMU_INSN_COUNT, X_OK) != 0) {
        return std::nullopt;
    }
    const std::optional<double> with = Count(self, args);
    const std::optional<double> without = Count(self, baseArgs);
    if (!with || !without || operations <= 0) { return std::nullopt; }
    // Start-up and shutdown costs cancel out: 1,200,000 instructions with 100 operations against
    // 200,000 with none gives 10,000 each.
    return (*with - *without) / operations;
}

void PrintGuestInstructions(const std::optional<double>& perOperation, const char* unit)
{
    if (IsCountedRun()) { return; }
    if (perOperation) {
        std::printf("  guest instructions per %s: %.0f\n", unit, *perOperation);
    } else {
        std::printf("  guest instructions per %s: no instruction counter here\n", unit);
    }
}

}  // namespace bench
