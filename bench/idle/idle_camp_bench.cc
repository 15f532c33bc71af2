// Idle camping's cost: layer 1 camped on a scripted cell that sends empty paging, through the
// physical layer and the BCPU program on the simulated chip (the normal bursts answered by the
// stand-in), once with every frame's interrupt and once with the frames between paging blocks
// skipped by the low-power synchroniser. Reported: simulated seconds per host second of camping
// and the host time an hour of it takes, and, where the emulator's instruction counter is at
// hand, guest instructions per camped second (the simulator's work included: compare versions).
// The camping with skipped frames is checked as it goes: every paging block of the span read and
// no other, the frame number and the cell's timing kept, the synchroniser's calibration held.
//
//   idle_camp_bench [seconds [BS_PA_MFRMS]]
// camps `seconds` with skipped frames (default 3600) and a tenth of it with every frame.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "hal_lps.h"
#include "insn_count.h"
#include "itf_l1.h"
#include "l1.h"
#include "l1_idle.h"
#include "l1_air_bench.h"
#include "scripted_ccch.h"
#include "sim/models/tcu_model.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr u32 kSim = 0;
constexpr u16 kArfcn = 40;

struct Camped {
    bool done = false;
    double wallSeconds = 0;
    double simulatedSeconds = 0;
    std::size_t skips = 0;
    // What the span checks.
    std::size_t ownBlocks = 0;     // paging blocks of group 0 that started in the span
    std::size_t ownRead = 0;       // of them read
    std::size_t otherRead = 0;     // other blocks read
    double timingErrorQb = 0;      // the serving cell's timing against the cell's, at the end
    bool calibrationHeld = false;  // the synchroniser's rate as it was at the start
};

// Paging group 0 with one reserved access-grant block: the first non-reserved CCCH block of the
// multiframes whose index is a multiple of BS_PA_MFRMS.
bool OwnBlock(u32 fn, u8 paMfrms) { return (fn / 51) % paMfrms == 0 && fn % 51 == sim::test::kCcchBlockStart[1]; }

// Synchronises, camps on paging group 0 and, once the synchroniser is calibrated (or after as
// long without it), camps `seconds` more: the span measured.
Camped Camp(bool skipFrames, u32 seconds, u8 paMfrms)
{
    l1_air::AirBench bench;
    if (skipFrames) { bench.SkipFrames(); }
    sim::test::CellConfig cell;
    cell.arfcn = kArfcn;
    cell.bsic = 0x1D;
    cell.levelDbm = -70;
    cell.link.fnAtEpoch = 5000;
    auto empty = [](std::uint32_t) -> std::optional<sim::test::L2Block> { return sim::test::kDummyPaging; };
    sim::test::ScriptedCell& truth = bench.AddCell(cell);
    truth.SetCcch(empty);
    bench.Bursts().SetBlockScript(empty);
    auto cellFn = [&truth] { return sim::FrameNumberAt(truth.Config().link, sim::Chip::Current().Now()); };
    Camped out;
    bench.Run([&] {
        l1_air::InitReq(kSim);
        task_bench::Sleep(20);
        l1_air::SynchReq(kSim, kArfcn, 80);
        if (!l1_air::WaitRr(L1_SYNCH_FOUND, kSim, 4000)) { return; }
        task_bench::Post(L1_MBX, L1_CCH_REQ, kSim, {static_cast<u8>(kArfcn), static_cast<u8>(kArfcn >> 8), 0, 1, paMfrms, 0, 0, 0, 0, 0});
        task_bench::Sleep(6000);
        if (skipFrames && g_halLpsCtx.lpsState != HAL_LPS_CALIBRATED) { return; }
        const std::size_t skips = bench.SkipEnds().size();
        const u32 rate = g_halLpsCtx.lpsRate;
        const u32 fromFn = cellFn() + 10;
        const sim::Time from = sim::Chip::Current().Now();
        const auto start = Clock::now();
        task_bench::Sleep(seconds * 1000);
        out.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        out.simulatedSeconds = static_cast<double>(sim::Chip::Current().Now() - from) / static_cast<double>(sim::Seconds(1));
        out.skips = bench.SkipEnds().size() - skips;
        out.done = true;
        const u32 toFn = cellFn() - 6;   // the last block's bursts answered
        for (u32 fn = fromFn; fn < toFn; ++fn) { out.ownBlocks += OwnBlock(fn, paMfrms) ? 1 : 0; }
        // The stand-in may name a block's first burst after a skip by the frame before it.
        std::set<u32> own;
        for (const auto& [fn, bursts] : bench.Bursts().BlockBursts()) {
            if (fn < fromFn || fn >= toFn) { continue; }
            const u32 block = OwnBlock(fn + 1, paMfrms) ? fn + 1 : fn;
            if (OwnBlock(block, paMfrms)) {
                own.insert(block);
            } else {
                ++out.otherRead;
            }
        }
        out.ownRead = own.size();
        // Between two skips the frame clock runs and the layer's cell timing can be compared.
        const auto& tcu = sim::Chip::Current().Model<sim::TcuModel>();
        (void)task_bench::WaitUntil([&] { return l1_Ctx.Sleep == 0 && !tcu.LpsSkipping() && !sim::Chip::Current().IrqPending(); },
                                    5000, 1);
        const l1_Cell_t* serving = l1_air::CellOn(kSim, kArfcn);
        out.timingErrorQb = serving != nullptr ? l1_air::TimingErrorQb(*serving, truth) : 1e9;
        out.calibrationHeld = !skipFrames || (g_halLpsCtx.lpsState == HAL_LPS_CALIBRATED && g_halLpsCtx.lpsRate == rate);
        task_bench::Post(L1_MBX, L1_STOP_CH_REQ, kSim, {L1_STOP_CCCH | L1_STOP_BCCH});
        task_bench::Sleep(50);
        l1_air::InitReq(kSim);
        task_bench::Sleep(100);
    }, sim::Seconds(seconds + 60));
    return out;
}

// Prints the figures and the checks; false when a check failed.
bool Report(const char* name, const Camped& c)
{
    std::printf("%s\n", name);
    if (!c.done) {
        std::printf("  not camped: the cell was not found or the synchroniser not calibrated\n");
        return false;
    }
    const double rate = c.simulatedSeconds / c.wallSeconds;
    std::printf("  %8.1f simulated s per host s over %.0f s camped; an hour takes %.1f s host", rate, c.simulatedSeconds,
                3600.0 / rate);
    if (c.skips != 0) { std::printf(" (%.2f skips per simulated s)", static_cast<double>(c.skips) / c.simulatedSeconds); }
    std::printf("\n");
    const bool ok = c.ownRead == c.ownBlocks && c.otherRead == 0 && std::abs(c.timingErrorQb) < 8 && c.calibrationHeld;
    std::printf("  paging blocks read %zu of %zu, %zu others; serving timing error %.1f quarter bits; calibration %s: %s\n",
                c.ownRead, c.ownBlocks, c.otherRead, c.timingErrorQb, c.calibrationHeld ? "held" : "changed",
                ok ? "as expected" : "FAILED");
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    // A counted run: one mode, as the parent asked.
    if (argc == 4 && std::strcmp(argv[1], "--one") == 0) {
        return Camp(std::strcmp(argv[2], "skip") == 0, static_cast<u32>(std::atoi(argv[3])), 5).done ? 0 : 1;
    }
    const u32 seconds = argc > 1 ? static_cast<u32>(std::atoi(argv[1])) : 3600;
    const u8 paMfrms = argc > 2 ? static_cast<u8>(std::atoi(argv[2])) : 5;
    if (paMfrms < 2 || paMfrms > 9) {
        std::printf("BS_PA_MFRMS runs from 2 to 9\n");
        return 2;
    }
    std::printf("camped on a cell with empty paging, BS_PA_MFRMS %u\n", paMfrms);
    bool ok = Report("every frame's interrupt", Camp(false, std::max(seconds / 10, 1u), paMfrms));
    ok = Report("the frames between paging blocks skipped", Camp(true, seconds, paMfrms)) && ok;
    // Counted runs of 60 and 0 camped seconds (BS_PA_MFRMS 5): their difference is the camping alone.
    for (const char* mode : {"noskip", "skip"}) {
        std::printf("%s:\n", mode);
        bench::PrintGuestInstructions(bench::GuestInstructionsPerOperation(argv[0], {"--one", mode, "60"}, {"--one", mode, "0"}, 60),
                                      "camped second");
    }
    return ok ? 0 : 1;
}
