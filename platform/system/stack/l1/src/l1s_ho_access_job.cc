// The handover-access job: HANDOVER ACCESS bursts carrying the handover reference on the new
// channel, in the uplink frames its connection job hands over (TS 44.018 3.4.4.2). After a
// non-synchronised handover they go on until the network's PHYSICAL INFORMATION stops the job;
// after the other kinds four bursts go and the job ends itself.
#include "hal_critical_section.h"
#include "l1.h"
#include "l1_cnx_internal.h"
#include "l1_sync_internal.h"
#include "msg_head.h"
#include "pal_context.h"
#include "pal_frame.h"
#include "pal_mailbox.h"

using namespace l1sync;

namespace {

constexpr u8 kStackWords = 250;
constexpr u8 kPriority = 109;
constexpr s32 kSlotQb = 625;
constexpr s32 kFrameQb = 5000;
constexpr s32 kUnitQb = 312;
constexpr s32 kUplinkLagQb = 3 * kSlotQb;
constexpr u16 kFastPllQb = 156;
constexpr u8 kAccessBuffer = 0;
constexpr u8 kHoRefBits = 8;

// The request the running access job serves; only its connection job hands frames over.
const l1_ConnectReq_t* g_accessReq;

l1_ConnectReq_t* requestOf(void* msg) { return reinterpret_cast<l1_ConnectReq_t*>(static_cast<u8*>(msg) + sizeof(MsgHead_t)); }

// One access burst in the next frame at the channel's uplink slot, without timing advance.
bool sendBurst(u32 sim, const l1_ConnectReq_t& req)
{
    const l1_Cell_t* cell = l1s_FindCell(req.Arfcn, FALSE, sim);
    if (cell == nullptr) { return false; }
    const s16 start = static_cast<s16>((cell->QbOf + req.TN * kSlotQb + kUplinkLagQb) % kFrameQb);
    const s32 length = kSlotQb + (pal_pll_lock_time > kFastPllQb ? kUnitQb : 0);
    if (!TakeNextFrame(LoadUnits(start, length))) { return false; }
    const u16 arfcn = l1_CnxCarrier(req);
    const l1s_CnxCtx_t* ctx = l1_Ctx.TACtx;
    const u8 power = l1s_TxPower(ctx != nullptr ? ctx->TxPwrCtx.Current : req.PowerLevel, arfcn, sim);
    pal_ABurstDesc_t burst {.Data = req.HORef, .BufIdx = kAccessBuffer, .Bsic = req.Bsic, .Size = kHoRefBits};
    pal_ABurstEncoding(&burst);
    l1_SetRadioOf(sim);
    pal_TxWin_t win {.Arfcn = arfcn, .Start = start, .RouteMap = {kAccessBuffer, 0, 0, 0},
                     .TxPower = {power, power, power, power}, .WinIdx = AllocWin(), .BstIdx = 0, .Tsc = 0, .TA = 0,
                     .TxBitMap = 1};
    pal_SetTxWin(&win);
    sxs_fprintf(L1S_TRC, "L1: HANDOVER ACCESS 0x%x on 0x%x BSIC %u power %u", req.HORef, arfcn, req.Bsic, power);
    return true;
}

}  // namespace

const sxr_JbDesc_t l1s_HoAccessJbDesc = {l1s_HoAccessJob, l1s_ExitHoAccess, "Ho access job", L1_HO_ACCESS_JOB_ID,
                                         kStackWords, kPriority};

extern "C" bool l1s_HoAccessRuns(const l1_ConnectReq_t* Req)
{
    return l1_Ctx.Job[L1_HO_ACCESS_JOB] != L1_NO_JOB && g_accessReq == Req;
}

extern "C" bool l1s_HandOverUplink(const l1_ConnectReq_t* Req, bool UplinkFrame)
{
    if (!l1s_HoAccessRuns(Req)) { return false; }
    // Raised in every frame of the connection job: the access job waits for it in each frame.
    sxr_RaiseFrameJEvent(L1_EVT_HO_ACCESS, reinterpret_cast<void*>(static_cast<uintptr_t>(UplinkFrame ? 1 : 0)));
    return UplinkFrame;
}

extern "C" void l1s_HoAccessJob(void* Msg)
{
    const u32 sim = static_cast<MsgHead_t*>(Msg)->SimId;
    const l1_ConnectReq_t& req = *requestOf(Msg);
    g_accessReq = &req;
    u8 sent = 0;
    // The connection job that started this one raises the event from its next frame on.
    sxr_WaitJDuration(1);
    for (;;) {
        const bool handed = reinterpret_cast<uintptr_t>(sxr_WaitJEvent(L1_EVT_HO_ACCESS, SXR_THIS_FRAME)) != 0;
        if (handed && sendBurst(sim, req)) { ++sent; }
        if (req.HoType != L1_HO_NON_SYNC && sent >= L1_HO_ACCESS_BURSTS) { break; }
        sxr_WaitJDuration(1);
    }
    {
        CriticalSection cs;   // the connection job sends its own bursts from the next frame on
        g_accessReq = nullptr;
        l1_Ctx.Job[L1_HO_ACCESS_JOB] = L1_NO_JOB;
    }
    l1a_ASynchJobDeletion(sxr_GetActiveJob());
    sxr_AutoStop();
}

// The request belongs to the connection job: nothing to free.
extern "C" void l1s_ExitHoAccess(void*, u8 JobNb, u8 Mode)
{
    if (Mode == SXR_JOB_STOP) { return; }
    if (l1_Ctx.Job[L1_HO_ACCESS_JOB] == JobNb) { l1_Ctx.Job[L1_HO_ACCESS_JOB] = L1_NO_JOB; }
    if (l1_Ctx.Job[L1_HO_ACCESS_JOB] == L1_NO_JOB) { g_accessReq = nullptr; }
}
