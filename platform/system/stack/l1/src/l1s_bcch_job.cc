// The BCCH job of a SIM: the system-information blocks RR asked for by TC ((FN div 51) mod 8),
// on the normal BCCH (frames 2-5) or the extended one (frames 6-9), until each TC's count is read.
#include "l1.h"
#include "l1_idle.h"
#include "l1_idle_internal.h"
#include "l1_near.h"
#include "l1_job_tools.h"
#include "l1_result.h"
#include "l1_trace.h"
#include "msg_head.h"
#include "sxr_jbsd.h"
#include "sxr_mem.h"
#include "sxs_io.h"

using namespace l1idle;

namespace {

constexpr u32 kFirstT3[2] = {2, 6};   // normal and extended BCCH
constexpr u8 kBcchTn = 0;

l1_BcchReq_t& ReqOf(void* msg) { return *reinterpret_cast<l1_BcchReq_t*>(static_cast<u8*>(msg) + sizeof(MsgHead_t)); }

bool Wanted(const l1_BcchReq_t& req, u32 j, u32 tc) { return (req.TcBitMap[j] & (1u << tc)) != 0 && req.TcCnt[j][tc] != 0; }

bool AnyWanted(const l1_BcchReq_t& req)
{
    for (u32 j = 0; j < 2; ++j) {
        for (u32 tc = 0; tc < 8; ++tc) {
            if (Wanted(req, j, tc)) { return true; }
        }
    }
    return false;
}

struct Next {
    u32 cellFn;
    u32 j;
};

// The first wanted block whose first burst is at or after cell frame `from`.
Next NextBlock(const l1_BcchReq_t& req, u32 from)
{
    constexpr u32 kMfs = L1_FN_MAX / kMf;
    for (u32 i = 0, mf = from / kMf; i < 9; ++i, mf = (mf + 1) % kMfs) {
        for (u32 j = 0; j < 2; ++j) {
            const u32 fn = mf * kMf + kFirstT3[j];
            if (Wanted(req, j, mf % 8) && FnDistance(from, fn) < L1_FN_MAX / 2) { return {fn, j}; }
        }
    }
    return {L1_NO_FN, 0};
}

// A good block counts; SYSTEM INFORMATION TYPE 3 comes at TC 2 and 6, type 4 at 3 and 7: either
// read clears both.
void CountGood(l1_BcchReq_t& req, u32 j, u32 tc)
{
    if (req.TcCnt[j][tc] != 0) { --req.TcCnt[j][tc]; }
    if (req.TcCnt[j][tc] == 0) { req.TcBitMap[j] = static_cast<u8>(req.TcBitMap[j] & ~(1u << tc)); }
    if (j == 0 && (tc % 4 == 2 || tc % 4 == 3)) {
        const u32 pair = tc % 4;
        req.TcBitMap[0] = static_cast<u8>(req.TcBitMap[0] & ~(1u << pair) & ~(1u << (pair + 4)));
        req.TcCnt[0][pair] = req.TcCnt[0][pair + 4] = 0;
    }
}

}  // namespace

extern "C" void l1s_RxBcchJob(void* Msg)
{
    const u32 sim = static_cast<MsgHead_t*>(Msg)->SimId;
    l1_BcchReq_t& req = ReqOf(Msg);
    // Started by the task, the job runs after the frame has ended: a window programmed now would
    // miss the BCPU's list of the next frame. The planning starts at the next frame interrupt.
    sxr_WaitJDuration(1);
    u32 notBefore = L1_NO_FN;
    while (AnyWanted(req)) {
        l1_Cell_t* cell = l1_Ctx.Serving[sim].Cell;
        if (cell == nullptr || cell->Arfcn != req.Arfcn) { cell = l1s_FindCell(req.Arfcn, FALSE, sim); }
        if (cell == nullptr) {
            sxs_fprintf(L1_ERR_TRC, "L1: BCCH job SIM %u: no cell on 0x%x", static_cast<unsigned>(sim), req.Arfcn);
            break;
        }
        u32 from = CellFrameOf(*cell, kBcchTn, l1s_FnAdd(l1_Ctx.Fn, 1));
        if (notBefore != L1_NO_FN && FnDistance(notBefore, from) > L1_FN_MAX / 2) { from = notBefore; }
        const Next next = NextBlock(req, from);
        const u32 wait = FnDistance(l1_Ctx.Fn, l1s_FnAdd(LayerFrameOf(*cell, kBcchTn, next.cellFn), -1));
        l1s_UpdateAimFn(sim, static_cast<s32>(wait + 1), L1_BOX_BCCH);
        if (wait > 0) {
            sxr_WaitJDuration(static_cast<u16>(wait));
            continue;
        }
        notBefore = l1s_FnAdd(next.cellFn, 1);
        const bool packet = l1_Ctx.State[sim] == L1_STATE_PACKET;
        if (!packet && !l1s_GetComBox(sim, 1, l1_Ctx.BcchMode[sim] ? L1_BOX_BCCH_MODE : L1_BOX_BCCH)) {
            sxs_fprintf(L1S_TRC, "L1: SIM %u BCCH block %u skipped: radio busy", static_cast<unsigned>(sim),
                        static_cast<unsigned>(next.cellFn));
            sxr_WaitJDuration(1);
            continue;
        }
        const BlockReq r {.cell = cell, .chnId = L1_BCCH_ID, .tn = kBcchTn, .tsc = static_cast<u8>(cell->Bsic & 7u),
                          .bufIdx = kBcchBuffer, .first = 0, .measType = 0, .hop = nullptr, .dummyPch = false,
                          .threshA = 0, .threshB = 0,
                          .box = packet ? kNoBox : static_cast<u8>(L1_BOX_BCCH)};
        const BlockResult res = ReadBlock(r);
        if (res.end == BlockEnd::Decoded && (l1_Ctx.ServMeasCfg[sim].BfiBitMap & 1u) == 0) {
            CountGood(req, next.j, (next.cellFn / kMf) % 8);
        }
    }
    l1s_InitialBox(sim, L1_BOX_BCCH);
    const u8 slot = L1_BCCH_SLOT(sim);
    const u8 job = l1_Ctx.Job[slot];
    l1_Ctx.Job[slot] = L1_NO_JOB;
    l1a_ASynchJobDeletion(job);
    sxr_AutoStop();
}

extern "C" void l1s_ExitRxBcch(void* Msg, u8 JobNb, u8 Mode)
{
    if (Mode == SXR_JOB_STOP) { return; }
    const u32 sim = static_cast<MsgHead_t*>(Msg)->SimId;
    if (l1_Ctx.Job[L1_BCCH_SLOT(sim)] == JobNb) { l1_Ctx.Job[L1_BCCH_SLOT(sim)] = L1_NO_JOB; }
    l1_Ctx.BcchMode[sim] = 0;
    void* block = Msg;
    _sxr_HFree(&block);
}
