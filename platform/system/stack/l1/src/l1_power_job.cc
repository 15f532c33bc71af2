// The power job: up to five monitoring windows in every frame the other jobs leave wholly free,
// on the list's carriers in turn, until each carrier has its samples; the levels are summed in
// the request's own list.
#include <algorithm>
#include <array>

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

// The radio is free in the next frame for this SIM's scan: no job holds the frame now running
// but the scan itself (`ownLoad`: the windows it placed at the last frame's end), none has
// taken the next.
bool FrameFree(u32 sim, bool ownLoad)
{
    const u32 load = l1_Ctx.FrameLoadBitMap;
    return (load & kWholeFrame) == (ownLoad ? kWholeFrame : 0u) && (load >> 16) == 0 && l1_Ctx.NearMode != 1 &&
           l1_Ctx.WinAlloc.NbWin == 0 && l1_Ctx.ComBox.Owner == L1_COMBOX_FREE && l1a_CheckOtherBusy(sim) == 0;
}

// The windows placed at the end of one frame, read two frames later.
struct Batch {
    u16 carrier;
    u8 n;   // 0: nothing placed
    std::array<pal_RxWin_t, kWinsPerFrame> wins;
};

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
    // The results come two frames after the windows, and the chip keeps three frames' results
    // apart, so a carrier is placed at every frame's end while the ones before are still out.
    std::array<Batch, SPC_FRAME_SLOT_QTY> out {};   // by the frame count, modulo three
    const auto inFlight = [&out](u16 carrier) {
        return std::any_of(out.begin(), out.end(), [carrier](const Batch& b) { return b.n != 0 && b.carrier == carrier; });
    };
    u16 taken = 0;   // samples of every carrier in the sweeps placed
    u16 carrier = 0;
    bool ownLoad = false;
    for (u32 frame = 0; nb != 0; ) {
        sxr_WaitJDuration(1);
        ++frame;
        Batch& due = out[(frame + 1) % out.size()];   // placed two frames ago
        for (u8 k = 0; k < due.n; ++k) {
            ArfRssi_t& entry = req.List[due.carrier];
            entry.Rssi = static_cast<u16>(entry.Rssi + pal_GetMonResult(&due.wins[k]));
        }
        due.n = 0;
        const bool placedLast = ownLoad;
        ownLoad = false;
        if (taken >= samples) {
            if (std::none_of(out.begin(), out.end(), [](const Batch& b) { return b.n != 0; })) { break; }
            continue;
        }
        // A carrier's gain is its mean so far: its earlier sweep must be read first.
        if (inFlight(carrier) || !FrameFree(sim, placedLast) || !l1sync::TakeNextFrame(kWholeFrame)) { continue; }
        ownLoad = true;
        ArfRssi_t& entry = req.List[carrier];
        Batch& batch = out[frame % out.size()];
        batch.carrier = carrier;
        batch.n = static_cast<u8>(std::min<u16>(kWinsPerFrame, samples - taken));
        // The expected level: the carrier's mean so far, the driver's default on the first sweep.
        const u8 gain = taken == 0 ? l1meas::kNoGain : static_cast<u8>(entry.Rssi / taken);
        for (u8 k = 0; k < batch.n; ++k) {
            batch.wins[k] = {.Arfcn = entry.Arfcn, .Start = static_cast<s16>(k * (pal_pll_lock_time + 496)),
                             .Gain = gain, .WinIdx = l1sync::AllocWin(), .bw = 0};
            pal_SetMonRxWin(&batch.wins[k]);
        }
        if (++carrier == nb) {
            carrier = 0;
            taken = static_cast<u16>(taken + batch.n);
        }
    }
    sxr_WaitJDuration(1);
    l1s_PowerScanDone(msg, samples);
    sxr_AutoStop();
}
