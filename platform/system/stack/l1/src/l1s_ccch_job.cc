// The CCCH job of a SIM: it reads the SIM's paging blocks (TS 45.002 6.5.2), follows the page
// mode the network announces in them (normal, extended, reorganisation), stops a block early
// when the BCPU finds dummy paging, and starts late when the paging quality is good.
#include <algorithm>
#include <optional>

#include "l1.h"
#include "l1_idle.h"
#include "l1_idle_internal.h"
#include "l1_near.h"
#include "l1_result.h"
#include "l1_trace.h"
#include "sxr_jbsd.h"
#include "sxs_io.h"

using namespace l1idle;

const u8 l1s_CcchPos[L1_CCCH_BLOCKS] = {6, 12, 16, 22, 26, 32, 36, 42, 46};

namespace {

enum : u8 { kModeNormal = 0, kModeExtended = 1, kModeReorg = 2, kModeSame = 3, kModeReadAll = 4 };
constexpr u8 kRlUp = 1, kRlDown = 4, kRlCap = 20;
// Dummy-paging thresholds by the bursts skipped (0, 1, 2).
constexpr u8 kThreshA[3] = {80, 81, 79};
constexpr u8 kThreshB[3] = {15, 14, 16};
constexpr s32 kDummyLatestQb = 2600;

struct Block {
    u32 cellFn;   // first burst's cell frame
    bool own;     // the SIM's own paging block (read as PCH)
};

u8 BlocksPerMf(const l1_CchReq_t& req)
{
    const u8 all = req.BcchSdcchComb ? L1_CCCH_BLOCKS_COMB : L1_CCCH_BLOCKS;
    return static_cast<u8>(req.BsAgBlkRes < all ? all - req.BsAgBlkRes : 1);
}

u8 PaMfrms(const l1_CchReq_t& req) { return std::clamp<u8>(req.BsPaMfrms, 2, 9); }

// The next block to read at or after cell frame `from`.
Block NextBlock(const l1_CchReq_t& req, u32 from)
{
    const u8 n = BlocksPerMf(req);
    const u8 agRes = static_cast<u8>(std::min<u8>(req.BsAgBlkRes, req.BcchSdcchComb ? 2 : 8));
    const u32 period = PaMfrms(req) * kMf;
    const u32 mf = (req.Group / n) % PaMfrms(req);
    const u8 index = req.Group % n;
    Block best {NextOccurrence(from, period, mf * kMf + l1s_CcchPos[agRes + index]), true};
    auto consider = [&](u32 fn, bool own) {
        if (FnDistance(from, fn) < FnDistance(from, best.cellFn)) { best = {fn, own}; }
    };
    if (req.Mode == kModeExtended) {
        consider(NextOccurrence(from, period, mf * kMf + l1s_CcchPos[agRes + (index + 2) % n]), false);
    }
    if (req.Mode == kModeReorg || req.Mode == kModeReadAll) {
        const u8 all = req.BcchSdcchComb ? L1_CCCH_BLOCKS_COMB : L1_CCCH_BLOCKS;
        for (u8 b = 0; b < all; ++b) { consider(NextOccurrence(from, kMf, l1s_CcchPos[b]), false); }
    }
    return best;
}

// Bursts skipped at the block's start: none in bad quality, one in medium, two in good.
u8 LateStart(u32 sim) { return static_cast<u8>(2 - std::min<u8>(l1_Ctx.RxQulity[sim], 2)); }

void StartUp(u32 sim, l1_Cell_t& cell, const l1_CchReq_t& req)
{
    l1_Ctx.RxQulity[sim] = 2;
    l1_Ctx.BlockSnr[sim] = 0;
    l1_Ctx.GoodBlockCount[sim] = 0;
    l1_ServMeasCfg_t& m = l1_Ctx.ServMeasCfg[sim];
    m.ReadIdx = m.WriteIdx = 0;
    m.NbMeas = m.NbMeasSub = 0;
    m.MeasCumul = m.MeasCumulSub = m.SNRCumul = 0;
    m.TotalBit = m.TotalBitSub = m.WrongBitCumul = m.WrongBitCumulSub = 0;
    // Downlink signalling failure counter (TS 45.008 6.5), started lower than there.
    const bool all = req.Mode == kModeReadAll;
    cell.RLChn = all ? L1_BCCH_ID : L1_PCH_ID;
    cell.RLInit = cell.RLCnt = static_cast<u8>(std::min<u32>(all ? 90u : 90u / PaMfrms(req), kRlCap));
    cell.RLUp = kRlUp;
    cell.RLDwn = kRlDown;
}

// The page mode of a paging message (octet 3, bits 0-1); the others leave it as it is.
void FollowPageMode(u32 sim, const u8* block)
{
    l1_CchReq_t& req = *l1_Ctx.CchReq[sim];
    const bool paging = block[1] == 0x06 && (block[2] == 0x21 || block[2] == 0x22 || block[2] == 0x24);
    if (!paging || l1_Ctx.BcchMode[sim]) { return; }
    const u8 mode = block[3] & 3u;
    // Reading everything is RR's request (a random access waits for its answer on any CCCH
    // block): the network's page mode does not end it, a new camping request does.
    if (mode == kModeSame || mode == req.Mode || req.Mode == kModeReadAll) { return; }
    sxs_fprintf(L1S_TRC, "L1: SIM %u page mode %u -> %u", static_cast<unsigned>(sim), req.Mode, mode);
    req.Mode = mode;
}

// The end of a block's reading: the dummy-paging count, the page mode of a paging block.
void Ended(u32 sim, const BlockResult& res, bool own)
{
    if (res.end == BlockEnd::EarlyStop) {
        l1_Ctx.GoodBlockCount[sim] = static_cast<u8>(std::min(l1_Ctx.GoodBlockCount[sim] + 1, 2));
        l1_Ctx.BlockSnr[sim] = 0;
        sxs_fprintf(L1S_TRC, "L1: SIM %u dummy paging, block ended early", static_cast<unsigned>(sim));
    }
    // Only a paging block keeps a reference for the job; another CCCH block went to RR.
    if (own && res.payload != nullptr) {
        FollowPageMode(sim, res.payload);
        FreePayload(res.payload);
    }
}

// A block under way and whether it is the SIM's own paging block.
struct Reading {
    std::optional<BlockRead> read;
    bool own = false;
};

// This frame's step of the block; once it has ended its result is taken and the reading freed.
// True while it reads on.
bool StepOn(u32 sim, Reading& r)
{
    if (!r.read) { return false; }
    if (r.read->Step()) { return true; }
    Ended(sim, r.read->Result(), r.own);
    r.read.reset();
    return false;
}

}  // namespace

extern "C" void l1s_RxCchCOMJob(void* SimIdx)
{
    const u32 sim = static_cast<u32>(reinterpret_cast<uintptr_t>(SimIdx)) & 1u;
    l1_Cell_t* cell = l1_Ctx.Serving[sim].Cell;
    if (cell == nullptr || l1_Ctx.CchReq[sim] == nullptr) { return; }
    StartUp(sim, *cell, *l1_Ctx.CchReq[sim]);
    sxr_WaitJDuration(1);
    u32 notBefore = L1_NO_FN;   // cell frame of a block just skipped
    // A block right after another (16, 26, 36 and 46 when everything is read) has its first window
    // programmed while the one before reads its last results: two readings at once, each with its
    // own result buffer. The ending one is stepped first in each frame, and once.
    Reading readings[2];
    constexpr u8 kBuffers[2] = {kCcchBuffer, kCcchSecondBuffer};
    Reading* ending = nullptr;   // a block whose windows are all programmed
    u32 endingStepFn = L1_NO_FN;
    auto stepEnding = [&] {
        if (ending == nullptr || endingStepFn == l1_Ctx.Fn) { return; }
        endingStepFn = l1_Ctx.Fn;
        if (!StepOn(sim, *ending)) { ending = nullptr; }
    };
    for (;;) {
        stepEnding();
        cell = l1_Ctx.Serving[sim].Cell;
        const l1_CchReq_t& req = *l1_Ctx.CchReq[sim];
        const u8 tn = req.Tn;
        const u8 late = LateStart(sim);
        // The earliest block whose first burst received can still be programmed.
        u32 from = CellFrameOf(*cell, tn, l1s_FnAdd(l1_Ctx.Fn, 1 - late));
        if (notBefore != L1_NO_FN && FnDistance(notBefore, from) > L1_FN_MAX / 2) { from = notBefore; }
        const Block block = NextBlock(req, from);
        const u32 programFn = LayerFrameOf(*cell, tn, l1s_FnAdd(block.cellFn, late - 1));
        const u32 wait = FnDistance(l1_Ctx.Fn, programFn);
        l1s_UpdateAimFn(sim, static_cast<s32>(wait + 1 - late), L1_BOX_PAGING);
        if (wait > 0) {
            sxr_WaitJDuration(static_cast<u16>(ending != nullptr ? 1 : wait));
            continue;   // planned again: the cell's timing or the page mode may have moved
        }
        notBefore = l1s_FnAdd(block.cellFn, 1);
        if (!l1s_GetComBox(sim, 1 - late, L1_BOX_PAGING)) {
            sxs_fprintf(L1S_TRC, "L1: SIM %u paging block %u skipped: radio busy", static_cast<unsigned>(sim),
                        static_cast<unsigned>(block.cellFn));
            sxr_WaitJDuration(1);
            continue;
        }
        Reading& next = ending == &readings[0] ? readings[1] : readings[0];
        const s32 slotQb = (cell->QbOf + tn * kSlotQb) % kFrameQb;
        const bool dummy = slotQb <= kDummyLatestQb;
        const BlockReq r {.cell = cell, .chnId = static_cast<u16>(block.own ? L1_PCH_ID : L1_CCCH_ID), .tn = tn,
                          .tsc = static_cast<u8>(cell->Bsic & 7u), .bufIdx = kBuffers[&next - readings], .first = late,
                          .measType = static_cast<u8>(L1S_MEAS_FULL | L1S_MEAS_PAGING), .hop = nullptr,
                          .dummyPch = dummy, .threshA = kThreshA[late], .threshB = kThreshB[late],
                          .box = L1_BOX_PAGING};
        next.own = block.own;
        next.read.emplace(r);
        while (StepOn(sim, next) && !next.read->Programmed()) {
            sxr_WaitJDuration(1);
            stepEnding();
        }
        if (next.read) {   // its results are read from the next frame on, beside the next block's start
            ending = &next;
            sxr_WaitJDuration(1);
        }
    }
}

static void exitCch(u32 sim, u8 JobNb, u8 Mode)
{
    l1s_InitialBox(sim, L1_BOX_PAGING);
    if (Mode != SXR_JOB_STOP && l1_Ctx.Job[L1_CCH_SLOT(sim)] == JobNb) { l1_Ctx.Job[L1_CCH_SLOT(sim)] = L1_NO_JOB; }
}

extern "C" void l1s_ExitRxCchA(void*, u8 JobNb, u8 Mode) { exitCch(0, JobNb, Mode); }
extern "C" void l1s_ExitRxCchB(void*, u8 JobNb, u8 Mode) { exitCch(1, JobNb, Mode); }
