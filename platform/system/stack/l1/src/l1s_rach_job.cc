// The RACH job: CHANNEL REQUEST access bursts on the serving cell's RACH, spread and spaced by
// the random-access parameters RR took from the cell (TS 44.018 3.3.1.1.2), each one reported to
// RR with the reduced frame number it went in, until NbMaxRetrans + 1 bursts have gone.
#include <algorithm>
#include <array>

#include "hal_assert.h"
#include "l1.h"
#include "l1_cnx_internal.h"
#include "l1_dedicated.h"
#include "l1_sync_internal.h"
#include "msg_head.h"
#include "pal_frame.h"
#include "pal_mailbox.h"
#include "sxr_mem.h"
#include "sxr_tls.h"

namespace {

constexpr u8 kStackWords = 250;
constexpr u8 kPriority = 112;
constexpr u8 kIdleTypeCcch = 1;
constexpr s32 kFrameQb = 5000;
constexpr s32 kSlotQb = 625;
constexpr s32 kUplinkLagQb = 3 * kSlotQb;   // uplink frames start three timeslots after the downlink
constexpr s32 kAccessBurstQb = 352;
constexpr u8 kAccessBuffer = 0;
constexpr u8 kRandomUser = 3;

// Uplink of combination V: frames 4-5, 14-36 and 45-46 carry the RACH, the others the SDCCH/4
// and SACCH/C4 sub-channels.
constexpr std::array<bool, 51> kCombinedRach = [] {
    std::array<bool, 51> rach {};
    for (u8 t3 = 0; t3 < 51; ++t3) { rach[t3] = t3 == 4 || t3 == 5 || (t3 >= 14 && t3 <= 36) || t3 == 45 || t3 == 46; }
    return rach;
}();
static_assert(kCombinedRach[4] && !kCombinedRach[6] && kCombinedRach[36] && !kCombinedRach[37] && kCombinedRach[46]);

u16 random(u16 max) { return _sxr_Random(max, kRandomUser); }

// Where the access burst of the next frame goes: its date in the layer frame, and the cell's
// uplink frame it falls in.
struct Slot {
    s16 start;
    u32 cellFn;
};
Slot nextBurst(const l1_Cell_t& cell, u8 tn)
{
    const s32 qb = cell.QbOf + tn * kSlotQb + kUplinkLagQb;
    const u32 layerFn = l1s_FnAdd(l1_Ctx.Fn, 1);
    return {static_cast<s16>(qb % kFrameQb), l1s_FnAdd(layerFn, cell.FnOf - qb / kFrameQb)};
}

void sendRachInd(u32 sim, u16 info, u32 cellFn)
{
    void* msg = l1sync::NewMsg(L1_RACH_IND, sim, sizeof(l1_RachInd_t));
    *l1sync::MsgBody<l1_RachInd_t>(msg) = {.Info = info, .RFN = static_cast<u16>(cellFn % L1_RFN_MAX)};
    sxr_Send(msg, l1sync::kRrMbx, 0);
}

// One access burst in the next frame; false when the frame has no room for it.
bool sendBurst(u32 sim, const l1_Cell_t& cell, const l1_RachOnReq_t& req, const Slot& slot)
{
    if (!l1sync::TakeNextFrame(l1sync::LoadUnits(slot.start, kAccessBurstQb))) { return false; }
    const u16 info = static_cast<u16>(req.RachInfo | random(static_cast<u16>((1u << req.RandSize) - 2)));
    const u8 power = l1s_TxPower(req.TxPower, cell.Arfcn, sim);
    pal_ABurstDesc_t burst {.Data = info, .BufIdx = kAccessBuffer, .Bsic = cell.Bsic,
                            .Size = 8};
    pal_ABurstEncoding(&burst);
    l1_SetRadioOf(sim);
    pal_TxWin_t win {.Arfcn = cell.Arfcn, .Start = slot.start, .RouteMap = {kAccessBuffer, 0, 0, 0},
                     .TxPower = {power, power, power, power}, .WinIdx = l1sync::AllocWin(), .BstIdx = 0,
                     .Tsc = 0, .TA = 0, .TxBitMap = 1};
    pal_SetTxWin(&win);
    sendRachInd(sim, info, slot.cellFn);
    sxs_fprintf(L1S_TRC, "L1: RACH 0x%x SIM %u fn %u power %u", info, static_cast<unsigned>(sim),
                static_cast<unsigned>(slot.cellFn), power);
    return true;
}

}  // namespace

const sxr_JbDesc_t l1s_RachJbDesc = {l1s_RachJob, l1s_ExitRach, "Rach job", L1_RACH_JOB_ID, kStackWords, kPriority};

// A draw over max(T, 8) RACH frames, at least one for an ordinary SIM; a test SIM may start at
// once. A draw of a second frame's wait or more is shortened by one.
extern "C" u16 l1s_RachInitialSpread(const l1_RachOnReq_t* Req)
{
    const u16 widest = std::max<u16>(Req->T, 8);
    const u16 draw = Req->TestSim != 0 ? random(widest) : static_cast<u16>(1 + random(static_cast<u16>(widest - 1)));
    return draw >= 2 ? static_cast<u16>(draw - 1) : draw;
}

extern "C" bool l1s_IsRachFrame(u8 T3, bool Combined) { return !Combined || (T3 < 51 && kCombinedRach[T3]); }

extern "C" void l1s_RachJob(void* Msg)
{
    const u32 sim = static_cast<MsgHead_t*>(Msg)->SimId;
    auto* req = reinterpret_cast<l1_RachOnReq_t*>(static_cast<u8*>(Msg) + sizeof(MsgHead_t));
    // Only the CCCH's RACH is served: a packet common control channel is never camped on.
    if (req->IdleType != kIdleTypeCcch) { hal_DbgAssert("L1: RACH on access type %u", req->IdleType); }
    l1_Ctx.RachOnReq = req;
    u16 countdown = l1s_RachInitialSpread(req);
    u8 sent = 0;
    for (;;) {
        sxr_WaitJDuration(1);
        const l1_Cell_t* cell = l1_Ctx.Serving[sim].Cell;
        if (cell == nullptr) { continue; }
        const u8 tn = l1_Ctx.CchReq[sim] != nullptr ? l1_Ctx.CchReq[sim]->Tn : l1_Ctx.Tn;
        const Slot slot = nextBurst(*cell, tn);
        if (!l1s_IsRachFrame(static_cast<u8>(slot.cellFn % 51), l1_Ctx.Serving[sim].BcchSdcchComb != 0)) { continue; }
        if (countdown > 0) {
            --countdown;
            continue;
        }
        if (!sendBurst(sim, *cell, *req, slot)) { continue; }
        if (++sent > req->NbMaxRetrans) { break; }
        countdown = static_cast<u16>(req->S + (req->T > 0 ? random(static_cast<u16>(req->T - 1)) : 0));
    }
    l1a_ASynchJobDeletion(l1_Ctx.Job[L1_RACH_JOB]);
    sxr_AutoStop();
}

// A stopped job keeps its request (a re-base of the frame clock resumes it); a deleted one frees it.
extern "C" void l1s_ExitRach(void* Msg, u8 JobNb, u8 Mode)
{
    if (Mode == SXR_JOB_STOP) { return; }
    l1_Ctx.RachOnReq = nullptr;
    if (l1_Ctx.Job[L1_RACH_JOB] == JobNb) { l1_Ctx.Job[L1_RACH_JOB] = L1_NO_JOB; }
    void* block = Msg;
    _sxr_HFree(&block);
}
