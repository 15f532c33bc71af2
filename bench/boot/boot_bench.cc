// The main job's boot in guest instructions: the module with the sample application on a fresh
// flash, from the boot ROM's reset entry to the application's first trace line, with the trace
// reader attached as scripts/run.sh has it. The first run finds the simulated time of that line;
// the counted runs boot to it and do everything but the boot, and their difference is the boot.
// Then the main job left running with no cell in reach (layer 1 searching the band, the tasks
// idle), per TDMA frame: the difference of two counted runs past the boot, ten seconds apart.
//   boot_bench              the figures
//   boot_bench to TIME      (counted) boots for TIME simulated units
//   boot_bench none         (counted) the same set-up without the boot
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "flash_image.h"
#include "host_commands.h"
#include "insn_count.h"
#include "runner.h"
#include "sim/host_link.h"
#include "sim/memory.h"
#include "sim/models/air_model.h"
#include "trace_view.h"

namespace {

constexpr const char* kFirstLine = "demo: main task started";
constexpr sim::Time kSearchLimit = sim::Seconds(5);
// The span the search is counted over: past the boot and the first power scan, long enough to
// hold several of the band's power scans (about 2.5 s each) whole.
constexpr sim::Time kNoCellFrom = sim::Seconds(6);
constexpr sim::Time kNoCellSpan = sim::Seconds(10);

bool FreshFlashWithDemo()
{
    std::ifstream in(HX41_DEMO_SO, std::ios::binary);
    const std::vector<std::uint8_t> demo {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    sim::Memory& memory = sim::Memory::Instance();
    memory.EraseFlash();
    const std::span<std::uint8_t> flash {memory.FlashForModel(), sim::kFlash.size};
    return !demo.empty() && flash_image::WriteBoot(flash) && flash_image::WriteUserImage(flash, demo);
}

// Boots for `duration`; the trace reader's bytes in `trace`.
sim::runner::Report Boot(sim::Time duration, std::vector<std::uint8_t>& trace)
{
    sim::Board board;
    sim::ByteQueueLink reader;
    reader.Send(trace::SetTransmission(true));
    board.hostLink = &reader;
    const sim::runner::Report report = sim::runner::RunModule(board, duration);
    trace = reader.Received();
    return report;
}

// The simulated time just past the application's first line, or nothing when it never comes.
std::optional<sim::Time> FirstLineTime()
{
    std::vector<std::uint8_t> bytes;
    (void)Boot(kSearchLimit, bytes);
    trace::TraceView view;
    view.Feed(bytes);
    for (const trace::Line& l : view.Lines()) {
        if (l.text.find(kFirstLine) != std::string::npos) {
            // Up-time ticks run at 16384 Hz; one tick more takes the line's whole record.
            return static_cast<sim::Time>(l.tick + 1u) * sim::kUnitsPerSecond / 16384u;
        }
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!FreshFlashWithDemo()) {
        std::fprintf(stderr, "boot_bench: cannot write the flash with %s\n", HX41_DEMO_SO);
        return 1;
    }
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "none") { return 0; }
    if (mode == "to" && argc > 2) {
        std::vector<std::uint8_t> bytes;
        const sim::runner::Report r = Boot(std::strtoull(argv[2], nullptr, 10), bytes);
        return r.last.reason == sim::StopReason::TimeLimit ? 0 : 1;
    }
    const std::optional<sim::Time> at = FirstLineTime();
    if (!at) {
        std::printf("The boot to the application's first line: \"%s\" never came\n", kFirstLine);
        return 1;
    }
    std::printf("The boot from reset to the application's first line (\"%s\"), fresh flash\n", kFirstLine);
    std::printf("  simulated time: %.6f s\n", static_cast<double>(*at) / sim::kUnitsPerSecond);
    // The flash is fresh again in each counted run: both start from the same erased module.
    bench::PrintGuestInstructions(bench::GuestInstructionsPerOperation(argv[0], {"to", std::to_string(*at)}, {"none"}, 1),
                                  "boot");
    const double frames = static_cast<double>(kNoCellSpan) / static_cast<double>(sim::kFrame);
    std::printf("The main job with no cell, layer 1 searching the band (%.0f s to %.0f s after reset)\n",
                static_cast<double>(kNoCellFrom) / sim::kUnitsPerSecond,
                static_cast<double>(kNoCellFrom + kNoCellSpan) / sim::kUnitsPerSecond);
    bench::PrintGuestInstructions(bench::GuestInstructionsPerOperation(argv[0], {"to", std::to_string(kNoCellFrom + kNoCellSpan)},
                                                                       {"to", std::to_string(kNoCellFrom)}, frames),
                                  "frame");
    return 0;
}
