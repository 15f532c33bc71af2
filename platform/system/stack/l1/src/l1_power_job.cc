// The power job: up to five monitoring windows in every frame the other jobs leave wholly free,
// on the list's carriers in turn, until each carrier has its samples; the levels are summed in
// the request's own list.
#include <algorithm>

#include "l1_meas_internal.h"
#include "l1_sync_internal.h"
#include "pal_context.h"
#include "pal_frame.h"
#include "pal_mailbox.h"

namespace {

constexpr u8 kWinsPerFrame = 5;
constexpr u16 kShortList = 20;        // shorter lists get more samples per carrier
constexpr u16 kShortListSamples = 6;
constexpr u16 kLongListSamples = 4;
constexpr u16 kWholeFrame = 0xFFFF;

// The radio is wholly free in the next frame for this SIM's scan.
bool FrameFree(u32 sim)
{
    return l1_Ctx.FrameLoadBitMap == 0 && l1_Ctx.NearMode != 1 && l1_Ctx.WinAlloc.NbWin == 0 &&
           l1_Ctx.ComBox.Owner == L1_COMBOX_FREE && l1a_CheckOtherBusy(sim) == 0;
}

}  // namespace

u16 l1s_PowerSamplesPerCarrier(u16 carriers) { return carriers < kShortList ? kShortListSamples : kLongListSamples; }

extern "C" void l1s_PowerJob(void* Data)
{
    auto* msg = static_cast<Msg_t*>(Data);
    const u32 sim = l1meas::HeadOf(msg).SimId;
    l1_PowerReq_t& req = l1meas::BodyOf<l1_PowerReq_t>(msg);
    const u16 nb = req.Nb;
    for (u16 i = 0; i < nb; ++i) { req.List[i].Rssi = 0; }
    const u16 samples = l1s_PowerSamplesPerCarrier(nb);
    // Sweeps over the list, each taking up to five samples of a carrier in one frame: the
    // monitoring windows of a frame read one recording after another, so that a window's
    // capture may run on into the next window's; on one carrier that stays a sample of it.
    u16 taken = 0;   // samples of every carrier in the sweeps done
    u16 carrier = 0;
    while (taken < samples && nb != 0) {
        sxr_WaitJDuration(1);
        if (!FrameFree(sim) || !l1sync::TakeNextFrame(kWholeFrame)) { continue; }
        ArfRssi_t& entry = req.List[carrier];
        const u8 n = static_cast<u8>(std::min<u16>(kWinsPerFrame, samples - taken));
        // The expected level: the carrier's mean so far, the driver's default on the first sweep.
        const u8 gain = taken == 0 ? l1meas::kNoGain : static_cast<u8>(entry.Rssi / taken);
        pal_RxWin_t wins[kWinsPerFrame] {};
        for (u8 k = 0; k < n; ++k) {
            wins[k] = {.Arfcn = entry.Arfcn, .Start = static_cast<s16>(k * (pal_pll_lock_time + 496)), .Gain = gain,
                       .WinIdx = l1sync::AllocWin(), .bw = 0};
            pal_SetMonRxWin(&wins[k]);
        }
        sxr_WaitJDuration(2);
        for (u8 k = 0; k < n; ++k) { entry.Rssi = static_cast<u16>(entry.Rssi + pal_GetMonResult(&wins[k])); }
        if (++carrier == nb) {
            carrier = 0;
            taken = static_cast<u16>(taken + n);
        }
    }
    sxr_WaitJDuration(1);
    l1s_PowerScanDone(msg, samples);
    sxr_AutoStop();
}
