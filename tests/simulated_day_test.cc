// The booted image camped on a scripted cell for hours of simulated time, run as fast as the host
// goes: layer 1 reads the block of its paging group in every paging period, across hyperframe
// wraps where the cell's BS_PA_MFRMS divides the 53,248 multiframes of a hyperframe and where it
// does not (there the multiframe index modulo BS_PA_MFRMS jumps at the wrap), with the cell's
// system information changing BS_PA_MFRMS between the wraps; every simulated hour the kernel's
// heaps and pools hold what they held after the first settled hour, and the module never restarts.
//
// HX_SIMULATED_DAY_HOURS sets the simulated hours (4 by default, two wraps; 24 for the day, seven).
// HX_SIMULATED_DAY_TRACE=M,N,... turns the trace modules M, N, ... on at all levels and writes what
// the reader saw to simulated_day_trace.txt in the working directory.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "home_cell.h"
#include "host_commands.h"
#include "kernel_memory.h"
#include "scripted_ccch.h"
#include "scripted_cell.h"
#include "sim/models/sim_card.h"
#include "system_boot.h"

namespace {

constexpr std::uint32_t kHyperframe = 2715648;
constexpr std::uint32_t kMultiframe = 51;
constexpr sim::Time kFrame = sim::kUnitsPerSecond * 60 / 13000;   // 4.615 ms
constexpr sim::Time kHour = sim::Seconds(3600);
// The cell's frame number at the start: its first wrap comes this many frames into the run, once
// the module has found the cell and camped.
constexpr std::uint32_t kFramesBeforeFirstWrap = 51 * 1600;   // 6.3 minutes
constexpr sim::Time kCamped = sim::Seconds(120);               // from power-on, with margin
// After a change of the system information, the module reads the new BS_PA_MFRMS from the BCCH
// within this time; its blocks are not counted meanwhile.
constexpr sim::Time kSettle = sim::Seconds(120);
// The test card's IMSI ends in 004: IMSI mod 1000 = 4.
constexpr unsigned kImsiMod1000 = 4;

// The paging block of the card's group: in the multiframes whose index modulo BS_PA_MFRMS is
// `multiframe`, starting at frame `start` of the 51-multiframe.
struct OwnBlock {
    std::uint32_t multiframe;
    std::uint32_t start;
};
OwnBlock OwnBlockFor(unsigned paMfrms)
{
    constexpr unsigned kBlocksPerMultiframe = 2;   // combined CCCH, one block reserved for access grants
    const unsigned group = kImsiMod1000 % (kBlocksPerMultiframe * paMfrms);
    return {group / kBlocksPerMultiframe, sim::test::kCcchBlockStart[1 + group % kBlocksPerMultiframe]};
}

// BS_PA_MFRMS from `from` on; the first from the start.
struct PagingPeriod {
    sim::Time from;
    unsigned paMfrms;
};

// Hyperframe wraps alternate between values that do not and that do divide 53,248 = 2^12 x 13.
constexpr unsigned kWrapPeriods[] = {5, 4, 7, 8, 3, 2, 9};

sim::Time WrapTime(unsigned k) { return (kFramesBeforeFirstWrap + static_cast<sim::Time>(k) * kHyperframe) * kFrame; }

// The schedule for `duration`: the period of each wrap set an hour before it (at the start for
// the first), and between the wraps, an hour after each, a change back to 6, so that each wrap's
// value is a change the module follows.
std::vector<PagingPeriod> Schedule(sim::Time duration)
{
    std::vector<PagingPeriod> periods {{0, kWrapPeriods[0]}};
    for (unsigned k = 0; WrapTime(k) < duration; ++k) {
        if (k > 0) { periods.push_back({WrapTime(k) - kHour, kWrapPeriods[k % std::size(kWrapPeriods)]}); }
        if (WrapTime(k) + kHour < duration) { periods.push_back({WrapTime(k) + kHour, 6}); }
    }
    return periods;
}

// The cell's truth of what the module read: the first frame of each CCCH block layer 1 sampled,
// counted in frames since the run's start (the cell's frame numbers wrap).
class ReadLog {
public:
    explicit ReadLog(std::uint32_t fnAtStart) : fnAtStart_(fnAtStart) {}

    void Read(std::uint32_t fn)
    {
        const std::uint64_t since = (static_cast<std::uint64_t>(fn) + kHyperframe - fnAtStart_) % kHyperframe;
        // The hyperframes passed since the start: the frame nearest the last one read.
        std::uint64_t frame = last_ - last_ % kHyperframe + since;
        if (frame + kHyperframe / 2 < last_) { frame += kHyperframe; }
        if (frame > last_ + kHyperframe / 2 && frame >= kHyperframe) { frame -= kHyperframe; }
        last_ = frame;
        if (frame >= read_.size()) { read_.resize(frame + 1024 * 1024, false); }
        read_[frame] = true;
    }
    bool WasRead(std::uint64_t frame) const { return frame < read_.size() && read_[frame]; }
    std::uint32_t FnAt(std::uint64_t frame) const { return static_cast<std::uint32_t>((fnAtStart_ + frame) % kHyperframe); }

private:
    std::uint32_t fnAtStart_;
    std::uint64_t last_ = 0;
    std::vector<bool> read_;
};

struct Tally {
    unsigned expected = 0;
    std::vector<std::uint32_t> missed;   // the cell's frame numbers of blocks not read
};

// The own paging blocks the cell sent in [from, to), outside the settling after each change.
Tally Count(const ReadLog& log, const std::vector<PagingPeriod>& periods, sim::Time from, sim::Time to)
{
    Tally tally;
    for (std::uint64_t mf = from / kFrame / kMultiframe; (mf + 1) * kMultiframe * kFrame <= to; ++mf) {
        const sim::Time at = mf * kMultiframe * kFrame;
        const PagingPeriod* period = &periods.front();
        for (const PagingPeriod& p : periods) {
            if (p.from <= at) { period = &p; }
        }
        if (at < from || (period->from != 0 && at < period->from + kSettle)) { continue; }
        const OwnBlock own = OwnBlockFor(period->paMfrms);
        const std::uint64_t first = mf * kMultiframe;
        if ((log.FnAt(first) / kMultiframe) % period->paMfrms != own.multiframe) { continue; }
        ++tally.expected;
        if (!log.WasRead(first + own.start)) { tally.missed.push_back(log.FnAt(first + own.start)); }
    }
    return tally;
}

struct Usage {
    std::vector<std::uint32_t> heaps;
    std::vector<unsigned> clusters;
    bool operator==(const Usage&) const = default;
};
Usage UsageNow()
{
    const kernel_memory::Figures f = kernel_memory::Read();
    Usage u;
    for (const kernel_memory::Heap& h : f.heaps) { u.heaps.push_back(h.used); }
    for (const kernel_memory::UserCluster& c : f.userClusters) { u.clusters.push_back(c.used); }
    return u;
}
std::string Describe(const Usage& u)
{
    std::string text;
    for (std::uint32_t h : u.heaps) { text += " " + std::to_string(h); }
    text += " |";
    for (unsigned c : u.clusters) { text += " " + std::to_string(c); }
    return text;
}

std::string LastLines(const system_test::ReaderRun& run)
{
    std::string text;
    for (std::size_t i = run.lines.size() > 30 ? run.lines.size() - 30 : 0; i < run.lines.size(); ++i) { text += "\n" + run.lines[i]; }
    return text;
}

unsigned Hours()
{
    const char* hours = std::getenv("HX_SIMULATED_DAY_HOURS");
    return hours != nullptr && std::atoi(hours) > 0 ? static_cast<unsigned>(std::atoi(hours)) : 4;
}

}  // namespace

TEST(SimulatedDay, EveryPagingBlockIsReadAcrossTheHyperframeWrapsAndTheKernelsMemoryStaysAtItsBaseline)
{
    const sim::Time duration = Hours() * kHour;
    const std::vector<PagingPeriod> periods = Schedule(duration);
    ASSERT_TRUE(system_test::FreshFlash());

    sim::test::CellConfig config;
    config.arfcn = 871;
    config.band = 2;
    config.slots[0] = sim::test::SlotUse::BcchCcchSdcch4;
    config.link.epoch = sim::QuarterBits(1234);
    config.link.fnAtEpoch = kHyperframe - kFramesBeforeFirstWrap;
    sim::test::ScriptedCell cell(config);
    cell.SetBcch(system_test::HomeCellSystemInformation(periods.front().paMfrms));
    ReadLog log(config.link.fnAtEpoch);
    cell.SetCcch([&log](std::uint32_t fn) -> std::optional<sim::test::L2Block> {
        log.Read(fn);
        return std::nullopt;
    });
    sim::runner::OnAir onAir;
    onAir.transmitter = &cell;
    onAir.link = config.link;

    // The world: the cell's system information at each change, and the kernel's memory read every
    // hour, the first reading after the first hour the baseline.
    std::vector<sim::runner::Action> world;
    for (const PagingPeriod& p : periods) {
        if (p.from == 0) { continue; }
        sim::runner::Action change;
        change.at = p.from;
        change.text = "BS_PA_MFRMS " + std::to_string(p.paMfrms);
        change.apply = [&cell, paMfrms = p.paMfrms](sim::Chip&) { cell.SetBcch(system_test::HomeCellSystemInformation(paMfrms)); };
        world.push_back(change);
    }
    std::vector<Usage> hourly;
    for (unsigned hour = 1; hour <= Hours(); ++hour) {
        sim::runner::Action read;
        read.at = hour * kHour - sim::Seconds(1);
        read.text = "memory";
        read.apply = [&hourly](sim::Chip&) { hourly.push_back(UsageNow()); };
        world.push_back(read);
    }
    std::stable_sort(world.begin(), world.end(), [](const auto& a, const auto& b) { return a.at < b.at; });

    std::vector<std::pair<unsigned, sim::SimCardDescription>> cards {{0u, system_test::Subscriber1004Card(true)}};
    sim::Board board;
    const auto hostStart = std::chrono::steady_clock::now();
    std::vector<std::vector<std::uint8_t>> levels;
    if (const char* modules = std::getenv("HX_SIMULATED_DAY_TRACE")) {
        for (const char* m = modules; *m != 0;) {
            char* end = nullptr;
            levels.push_back(trace::SetTraceLevel(static_cast<std::uint8_t>(std::strtoul(m, &end, 10)), 0xFFFF));
            m = *end == ',' ? end + 1 : end;
        }
    }
    const system_test::ReaderRun run = system_test::BootWithReader(board, duration, world, levels, &cards, onAir);
    if (std::getenv("HX_SIMULATED_DAY_TRACE")) {
        std::FILE* f = std::fopen("simulated_day_trace.txt", "w");
        std::fputs(run.Text().c_str(), f);
        std::fclose(f);
    }
    const double hostSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - hostStart).count();
    std::printf("%u simulated hours in %.1f s of host time\n", Hours(), hostSeconds);

    EXPECT_EQ(run.report.last.reason, sim::StopReason::TimeLimit)
        << "at " << run.report.elapsed / sim::kMillisecond << " ms: " << run.report.last.message << LastLines(run);
    EXPECT_EQ(run.report.restarts, 0u);
    unsigned wraps = 0;
    for (unsigned k = 0; WrapTime(k) < duration; ++k) { ++wraps; }
    ASSERT_GE(wraps, 2u) << "a wrap where BS_PA_MFRMS divides the hyperframe's multiframes and one where it does not";

    for (unsigned hour = 0; hour < Hours(); ++hour) {
        const Tally t = Count(log, periods, hour == 0 ? kCamped : hour * kHour, (hour + 1) * kHour);
        std::printf("hour %2u: %u paging blocks of the own group, %zu missed\n", hour, t.expected, t.missed.size());
        EXPECT_GT(t.expected, 0u) << "hour " << hour;
        std::string missed;
        for (std::size_t i = 0; i < t.missed.size() && i < 10; ++i) { missed += " " + std::to_string(t.missed[i]); }
        EXPECT_TRUE(t.missed.empty()) << "hour " << hour << ": blocks not read, at frames" << missed;
    }
    ASSERT_EQ(hourly.size(), Hours());
    for (unsigned hour = 1; hour < hourly.size(); ++hour) {
        EXPECT_EQ(hourly[hour], hourly[0]) << "hour " << hour + 1 << ":" << Describe(hourly[hour]) << " against"
                                           << Describe(hourly[0]);
    }
}
