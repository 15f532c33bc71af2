// L1_POWER_REQ: one power scan at a time on the one radio. A request of the other SIM while a
// scan runs is parked (one at most) and started when the scan ends; when both SIMs scan the
// same bands over long lists, one pass answers both.
#include <algorithm>

#include "hal_critical_section.h"
#include "l1_job_tools.h"
#include "l1_meas_internal.h"
#include "sxr_sbx.h"

using namespace l1meas;

namespace {

constexpr u8 kPowerStackWords = 250;
constexpr u16 kSharedListFrom = 34;   // more carriers than a neighbour list: a whole-band scan
constexpr u32 kListHead = sizeof(u16) * 2;

// The message the power job works on, until it is answered or freed.
Msg_t* g_scanMsg;
l1a_PowerCtx_t g_powerCtx;

bool WellFormed(Msg_t* msg)
{
    const u32 size = BodySize(msg);
    if (size < kListHead) { return false; }
    const u16 nb = BodyOf<l1_PowerReq_t>(msg).Nb;
    return nb <= L1_POWER_LIST_SIZE && kListHead + u32{nb} * sizeof(ArfRssi_t) <= size;
}

void StartScan(Msg_t* msg)
{
    const u8 job = l1_Ctx.Job[L1_POWER_JOB];
    g_scanMsg = msg;
    sxr_StartJob(job, msg);
}

void PowerReqDeferred(u32 msg) { l1a_PowerReq(reinterpret_cast<Msg_t*>(static_cast<uintptr_t>(msg))); }

void Park(Msg_t* msg)
{
    if (l1_Ctx.MemPwrReq[0] != nullptr) {
        sxs_fprintf(L1_ERR_TRC, "L1: power request of SIM %u refused, one is parked already",
                    static_cast<unsigned>(HeadOf(msg).SimId));
        FreeMsg(msg);
        return;
    }
    l1_Ctx.MemPwrReq[0] = msg;
    ++l1_Ctx.NbPwrReq;
    l1_Ctx.MemPwrBitmap |= 1;
    sxs_fprintf(L1A_TRC, "L1: power request of SIM %u parked", static_cast<unsigned>(HeadOf(msg).SimId));
}

Msg_t* Unpark()
{
    Msg_t* msg = l1_Ctx.MemPwrReq[0];
    l1_Ctx.MemPwrReq[0] = nullptr;
    if (msg != nullptr) {
        --l1_Ctx.NbPwrReq;
        l1_Ctx.MemPwrBitmap &= static_cast<u8>(~1u);
    }
    return msg;
}

// The answer of one pass serves a parked whole-band request of the other SIM on the same bands.
bool ServeParked(Msg_t* answer)
{
    Msg_t* parked = l1_Ctx.MemPwrReq[0];
    if (parked == nullptr || l1_Ctx.BandMap[0] != l1_Ctx.BandMap[1]) { return false; }
    const l1_PowerReq_t& result = BodyOf<l1_PowerReq_t>(answer);
    const u32 used = kListHead + u32{result.Nb} * sizeof(ArfRssi_t);
    if (BodyOf<l1_PowerReq_t>(parked).Nb < kSharedListFrom || BodySize(parked) < used) { return false; }
    (void)Unpark();
    const u8* from = &BodyOf<u8>(answer);
    std::copy(from, from + used, &BodyOf<u8>(parked));
    const u32 other = HeadOf(parked).SimId;
    HeadOf(parked).Id = L1_POWER_RSP;
    l1a_ChangeSubState(static_cast<u16>(~L1_SUBSTATE_POWER_SCAN), other);
    sxs_fprintf(L1A_TRC, "L1: power scan of SIM %u shared with SIM %u", static_cast<unsigned>(HeadOf(answer).SimId),
                static_cast<unsigned>(other));
    sxr_Send(parked, kRrMbx, 0);
    return true;
}

}  // namespace

const sxr_JbDesc_t l1s_PowerJbDesc = {l1s_PowerJob, l1s_ExitPowerJob, "Initial power measures", L1_POWER_JOB_ID,
                                      kPowerStackWords, L1_POWER_JOB_PRIORITY};

extern "C" void l1a_PowerReq(Msg_t* Msg)
{
    const u32 sim = HeadOf(Msg).SimId;
    if (!WellFormed(Msg)) {
        sxs_fprintf(L1_ERR_TRC, "L1: power request of SIM %u with %u carriers in %u bytes refused",
                    static_cast<unsigned>(sim), static_cast<unsigned>(BodySize(Msg) >= 2 ? BodyOf<u16>(Msg) : 0),
                    static_cast<unsigned>(BodySize(Msg)));
        FreeMsg(Msg);
        return;
    }
    if (l1_Ctx.State[sim] == L1_STATE_NULL) {
        l1a_ChangeState(L1_STATE_ARG(L1_STATE_SEARCH, L1_SUBSTATE_POWER_SCAN), sim);
    } else {
        l1a_ChangeSubState(0xFFFFu | L1_SUBSTATE_POWER_SCAN << 16, sim);
    }
    const u8 job = l1_Ctx.Job[L1_POWER_JOB];
    if (job == L1_NO_JOB) {
        sxs_fprintf(L1A_TRC, "L1: power scan of %u carriers for SIM %u", BodyOf<l1_PowerReq_t>(Msg).Nb,
                    static_cast<unsigned>(sim));
        l1_Ctx.Job[L1_POWER_JOB] = sxr_NewJob(&l1s_PowerJbDesc);
        StartScan(Msg);
    } else if (static_cast<const MsgHead_t*>(sxr_GetJobParam(job))->SimId == sim) {
        sxs_fprintf(L1_ERR_TRC, "L1: power request of SIM %u refused, its scan runs", static_cast<unsigned>(sim));
        FreeMsg(Msg);
    } else {
        Park(Msg);
    }
}

// Deferred from the job once every sample is taken; the job has stopped.
extern "C" void l1a_PowerRsp(l1a_PowerCtx_t* Ctx)
{
    const u8 job = l1_Ctx.Job[L1_POWER_JOB];
    if (job == L1_NO_JOB || !l1_JobStopped(job) || Ctx->Msg != g_scanMsg || g_scanMsg == nullptr) { return; }
    Msg_t* answer = g_scanMsg;
    g_scanMsg = nullptr;
    l1_PowerReq_t& list = BodyOf<l1_PowerReq_t>(answer);
    for (u16 i = 0; i < list.Nb; ++i) { list.List[i].Rssi = static_cast<u16>(list.List[i].Rssi / Ctx->NbMeas); }
    const u32 sim = HeadOf(answer).SimId;
    HeadOf(answer).Id = L1_POWER_RSP;
    (void)ServeParked(answer);   // a parked whole-band scan of the other SIM is answered too
    sxr_Send(answer, kRrMbx, 0);
    l1a_ChangeSubState(static_cast<u16>(~L1_SUBSTATE_POWER_SCAN), sim);
    Msg_t* next = Unpark();
    if (next != nullptr) {
        StartScan(next);
        return;
    }
    CriticalSection cs;
    l1_StopSlot(L1_POWER_JOB, true);
}

extern "C" void l1s_ExitPowerJob(void* Data, u8 JobNb, u8 Mode)
{
    (void)Data;
    (void)JobNb;
    if (Mode == SXR_JOB_STOP) { return; }
    l1_Ctx.Job[L1_POWER_JOB] = L1_NO_JOB;
    FreeMsg(g_scanMsg);
    Msg_t* parked = Unpark();
    if (parked != nullptr) { l1_PostDeferred(PowerReqDeferred, static_cast<u32>(reinterpret_cast<uintptr_t>(parked)), false); }
}

// The job's end: the answer is built by the task.
void l1s_PowerScanDone(Msg_t* msg, u16 samples)
{
    g_powerCtx = {msg, samples};
    l1_PostDeferred([](u32 ctx) { l1a_PowerRsp(reinterpret_cast<l1a_PowerCtx_t*>(static_cast<uintptr_t>(ctx))); },
                    static_cast<u32>(reinterpret_cast<uintptr_t>(&g_powerCtx)), false);
}
