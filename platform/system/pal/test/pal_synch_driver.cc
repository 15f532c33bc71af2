#include "pal_synch_driver.h"

#include <cstdlib>

#include "pal_layer_setup.h"
#include "pal_mailbox_internal.h"
#include "sim/models/bcpu_model.h"
#include "sim/models/rfin_dma_model.h"
#include "sim/models/tcu_model.h"
#include "sim/models/xcv_model.h"
#include "spc_mailbox.h"
#include "sxr_mem.h"

// The kernel's heap, which the result getters' block copies use, and its idle hook, which the
// transceiver driver registers with.
extern "C" void* _sxr_HMalloc(u32 size, u8) { return std::calloc(1, size); }
extern "C" BOOL sxs_RegisterDebugIdleHookFunc(void (*)(void)) { return TRUE; }

void RecordingSource::Capture(const sim::XcvModel::Window& tuning, sim::Time captureStart, std::uint32_t firstSymbol,
                              unsigned samplesPerSymbol, std::span<sim::RfSample> out)
{
    inner_.Capture(tuning, captureStart, firstSymbol, samplesPerSymbol, out);
    for (std::size_t k = 0; k < out.size(); ++k) {
        const sim::Time at = captureStart + (firstSymbol + k / samplesPerSymbol) * sim::air::kSymbol +
                             (k % samplesPerSymbol) * (sim::air::kSymbol / samplesPerSymbol);
        samples[at] = out[k];
    }
}

PalSynchDriver::PalSynchDriver() : frontEnd(air)
{
    UseDefaultCalibration();
    const sim::RunResult r = Run([] {
        OpenRadioDrivers();
        palHwInit();
        palStartBcpu();
    });
    EXPECT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    chip.Model<sim::BcpuModel>().RfinDma().SetSampleSource(&recorder);
}

SynchOutcome PalSynchDriver::SearchSynch(UINT16 arfcn, UINT8 gain, const CellTimeline& cell, int frames)
{
    SynchOutcome out;
    bool schAsked = false;
    // The search's own window comes first: the level's monitoring windows and earlier searches
    // would otherwise be taken for its start.
    chip.Model<sim::XcvModel>().ClearWindows();
    RunFrames(frames, [&](int n) {
        if (n == 1) {
            pal_RxWin_t fch = RxWin(2, kFchDate, arfcn, gain);
            pal_SetFchRxWin(&fch);
        }
        if (n > 1 && !out.found && pal_GetFchResult(2, &out.fch)) {
            out.found = true;
            pal_CloseFchRxWin(0);
            // The cell this search camps on: its offset moves the AFC, so the windows that
            // follow are tuned onto the carrier.
            pal_FrequencyTuning(out.fch.FOf, arfcn);
            // The result counts symbols from the search's start (less its 14 symbols of early
            // opening) to 3 symbols before the burst's end.
            constexpr INT32 kPreOpening = 14;
            constexpr INT32 kToBurstStart = 148 - (148 - 142) / 2;
            const sim::Time searchStart = chip.Model<sim::XcvModel>().Windows().front().start;
            out.fchBurstStart = searchStart + sim::QuarterBits(4 * (out.fch.TOf + kPreOpening - kToBurstStart));
            out.fchTruth = cell.FrameAt(out.fchBurstStart + sim::QuarterBits(300));
            // The next SCH burst after the FCCH found (from the truth: the frame arithmetic that
            // finds it is layer 1's).
            const std::uint32_t fcchFn = out.fchTruth.fn;
            out.schFn = (fcchFn + (fcchFn % 51 == 40 ? 11 : 10) + 1) % sim::kHyperframe;
        }
        if (schAsked && !out.schRead && g_mailbox.spc2pal.statWin.rx.sch[0].valid != SPC_SCH_NOT_YET) {
            out.schGood = pal_GetSchResult(0, &out.sch);
            out.schRead = true;
        }
        if (out.found && !schAsked) { schAsked = AskSch(out, arfcn, gain, cell); }
        if (resultTrace != nullptr) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(&g_mailbox.spc2pal);
            resultTrace->emplace_back(bytes, bytes + sizeof g_mailbox.spc2pal);
        }
    });
    return out;
}

// Asks the SCH window when the SCH burst falls in the frame being prepared: the capture opens 48
// quarter bits before the date, plus the set-up the FCCH window's start shows.
bool PalSynchDriver::AskSch(const SynchOutcome& out, UINT16 arfcn, UINT8 gain, const CellTimeline& cell)
{
    const auto& fcchWin = chip.Model<sim::XcvModel>().Windows().front();
    const INT32 setUp = static_cast<INT32>(fcchWin.count) - (kFchDate - 56);
    const sim::Time schAt = cell.FrameStart(out.schFn, out.fchBurstStart + 10 * sim::kFrame);
    const sim::Time nextWrap = chip.Now() - sim::QuarterBits(chip.Model<sim::TcuModel>().Count()) + sim::kFrame;
    if (schAt < nextWrap || schAt >= nextWrap + sim::kFrame) { return false; }
    const INT32 date = static_cast<INT32>((schAt - nextWrap) / sim::kQuarterBit) - setUp;
    pal_RxWin_t win = RxWin(0, static_cast<INT16>(date), arfcn, gain);
    pal_SetSchRxWin(&win, 0);   // the AFC carries the offset
    return true;
}
