// Power-on to camped and registered, in simulated time, for the booted image on a scripted cell of
// the home network (no network behind it: the cell only broadcasts), with the steps in between:
// the card answering its reset, the card's start done (class 32), the power scan (RR's request to
// layer 1's levels; RR asks it when the stack starts, before the card, and the search the card's
// opening asks for takes the scan under way), the cell synchronised, camped (the cell reported to MM) and the
// power-on shell's first registration report (class 64; 2 is registered home). A warm start: the
// card updated in the cell's location area, on the flash of an earlier run that camped on the
// same cell (its stored BA list), registered at camping; a cold start: a fresh flash and a card
// never updated, which camps but whose location update nothing answers here (the report that
// follows the failed attempt is printed as it comes). A benchmark to run by hand, not a test:
//   registration_time_bench [SECONDS]       each run SECONDS of simulated time (default 30)
// HX_REGISTRATION_TRACE=DIR writes each run's trace lines, timed, to DIR/cold_trace.txt and
// DIR/warm_trace.txt.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "home_cell.h"
#include "host_commands.h"
#include "system_boot.h"

namespace {

constexpr unsigned kTicksPerSecond = 16384;
constexpr double kFrameSeconds = 60.0 / 13000;
// Trace modules: layer 1, RR, MM (the power-on shell's lines are always on). The levels reach the
// module with the reader's first commands: a fresh run's first second is not traced (its
// power request among it); a later run of the same process keeps the levels from its start.
constexpr std::uint8_t kModules[] = {2, 3, 5};

struct Step {
    const char* what;
    const char* line;   // the text of the first trace line that marks it
};
constexpr Step kSteps[] = {
    {"card answered its reset", "CFW SIM 0: reset 0 answered"},
    {"card's start done (class 32)", "Shell: SIM 0 reports class 32"},
    {"power scan asked (L1_POWER_REQ)", "--> <L1_POWER_REQ>"},
    {"RR's search with the card", "<-- <RR_PLMN_SEARCH_REQ>"},
    {"power scan answered", "<-- <L1_POWER_RSP>"},
    {"cell synchronised", "<-- <L1_SYNCH_FOUND>"},
    {"camped (cell to MM)", "--> <RR_CELL_IND>"},
    {"first registration report", "Shell: SIM 0 reports class 64"},
};

// Up-time seconds of each trace line: the reader stamps lines with layer 1's frame count, which
// starts after the boot; a line carrying the kernel's tick gives the offset. Layer 1 moves its
// count onto a base cell's frame number ("Base cell ... frames N": N frames on), which is no time.
std::vector<std::optional<double>> Times(const std::vector<std::string>& lines)
{
    std::optional<double> offset;
    double frameTime = 0;
    double jumped = 0;   // seconds the frame count was moved on
    std::vector<std::optional<double>> times;
    std::vector<double> frameTimes;
    for (const std::string& line : lines) {
        unsigned frame = 0;
        unsigned lost = 0;
        if (std::sscanf(line.c_str(), "STAMP frame %u, %u", &frame, &lost) == 2) { frameTime = frame * kFrameSeconds - jumped; }
        if (const size_t base = line.find("Base cell "); base != std::string::npos) {
            unsigned arfcn = 0;
            int tn = 0;
            int shift = 0;
            int frames = 0;
            if (std::sscanf(line.c_str() + base, "Base cell 0x%x Tn %d shift %d frames %d", &arfcn, &tn, &shift, &frames) == 4) {
                jumped += frames * kFrameSeconds;
            }
        }
        const size_t tick = line.find(" tick ");
        if (!offset && line.rfind("TEXT", 0) == 0 && tick != std::string::npos) {
            offset = std::strtoul(line.c_str() + tick + 6, nullptr, 10) / double(kTicksPerSecond) - frameTime;
        }
        frameTimes.push_back(frameTime);
    }
    for (double t : frameTimes) { times.push_back(offset ? std::optional<double>(t + *offset) : std::nullopt); }
    return times;
}

void Run(const char* title, bool warm, double seconds)
{
    std::vector<std::vector<std::uint8_t>> levels;
    for (std::uint8_t m : kModules) { levels.push_back(trace::SetTraceLevel(m, 0xFFFF)); }
    const system_test::ReaderRun run = system_test::BootBesideHomeCell(system_test::Subscriber1004Card(warm), seconds, levels);
    const std::vector<std::optional<double>> times = Times(run.lines);
    if (const char* dir = std::getenv("HX_REGISTRATION_TRACE")) {
        const std::string path = std::string(dir) + (warm ? "/warm_trace.txt" : "/cold_trace.txt");
        if (std::FILE* f = std::fopen(path.c_str(), "w")) {
            for (size_t i = 0; i < run.lines.size(); ++i) {
                if (run.lines[i].rfind("STAMP", 0) != 0) { std::fprintf(f, "%8.3f %s\n", times[i].value_or(-1), run.lines[i].c_str()); }
            }
            std::fclose(f);
        }
    }
    std::printf("%s:\n", title);
    for (size_t i = 0; i < run.lines.size(); ++i) {
        if (run.lines[i].find("RR: stored list 0:") != std::string::npos) {
            std::printf("  %s\n", run.lines[i].c_str() + run.lines[i].find("RR:"));
        }
        if (const size_t scan = run.lines[i].find("L1: power scan of"); scan != std::string::npos && times[i]) {
            std::printf("  %s at %.2f s\n", run.lines[i].c_str() + scan, *times[i]);
        }
    }
    // The requests that count: the last ones before layer 1's levels came.
    size_t answered = run.lines.size();
    for (size_t i = 0; i < run.lines.size() && answered == run.lines.size(); ++i) {
        if (run.lines[i].find("<-- <L1_POWER_RSP>") != std::string::npos) { answered = i; }
    }
    for (const Step& step : kSteps) {
        const std::string text = step.line;
        const bool search = text.find("RR_PLMN_SEARCH_REQ") != std::string::npos || text.find("L1_POWER_REQ") != std::string::npos;
        std::optional<size_t> at;
        for (size_t i = 0; i < (search ? answered : run.lines.size()) && (search || !at); ++i) {
            if (run.lines[i].find(step.line) != std::string::npos) { at = i; }
        }
        if (at && times[*at]) {
            const std::string& line = run.lines[*at];
            const size_t shell = line.find("reports class");
            std::printf("  %-32s %6.2f s%s%s\n", step.what, *times[*at], shell == std::string::npos ? "" : "  ",
                        shell == std::string::npos ? "" : line.substr(shell).c_str());
        } else {
            std::printf("  %-32s not in the trace of %.0f s\n", step.what, seconds);
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 30;
    std::printf("simulated seconds from power-on, booted image on a scripted cell of 001-01 (ARFCN 871)\n");
    if (!system_test::FreshFlash()) {
        std::printf("the boot area could not be written\n");
        return 1;
    }
    Run("cold start (fresh flash, card never updated)", false, seconds);
    // The flash as the cold start left it: the module has camped on this cell before.
    Run("warm start (the same flash again, card updated in the cell's location area)", true, seconds);
    return 0;
}
