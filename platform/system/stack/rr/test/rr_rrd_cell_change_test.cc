// What the cell machine tells the connection machine, in the "RR" task: the result of the cell
// change a PACKET CELL CHANGE ORDER asked for (timers T3174 and T3176, the PACKET CELL CHANGE
// FAILURE owed, the state), and MM's answer to a new cell, which gives RLU the cell's packet
// access parameters. Layer 1, MM and RLU are recording doubles.
#include <gtest/gtest.h>

#include "itf_l1.h"
#include "itf_mac.h"
#include "rr_evt.h"
#include "rr_rrd.h"
#include "rr_rrd_fixture.h"
#include "rr_rrp.h"
#include "rr_rrp_fixture.h"
#include "rr_task.h"
#include "rr_task_internal.h"
#include "sxr_mem.h"
#include "sxr_queu.h"

namespace {

using namespace rr_test;

constexpr u32 kNoTimerLeft = 0xFFFFFFFFu;
constexpr u32 kShortTicks = 1000;   // a timer started before the result: restarted ones run longer
constexpr u16 kTargetArfcn = 0x31;
constexpr u8 kTargetBsic = 0x2A;

Bytes PccoResult(u8 result) { return {result, kTargetBsic, static_cast<u8>(kTargetArfcn), static_cast<u8>(kTargetArfcn >> 8)}; }

// The blocks the MAC queued for layer 1's packet control channel, taken.
std::vector<Bytes> TakeControlBlocks()
{
    std::vector<Bytes> blocks;
    while (void* b = sxr_QueueRmvFirst(l1_PCtrlQueue)) {
        blocks.emplace_back(il_Body(b)->Data, il_Body(b)->Data + il_Body(b)->DataLen);
        _sxr_HFree(&b);
    }
    return blocks;
}

u32 BitsOf(const Bytes& b, int at, int n)
{
    u32 v = 0;
    for (int i = 0; i < n; ++i, ++at) { v = v << 1 | ((b[at / 8] >> (7 - at % 8)) & 1u); }
    return v;
}

void PacketConnectionInUse()
{
    rr_SelectSim(0);
    rr_Data_t& ctx = rr_Data[0];
    ctx.Rrd.L1ConI = rrp_NewL1Con(RRP_CONN_UL_REQ);
    ctx.Rrd.L1ConI->rrp_L1Con.TsBitmap[RRP_TS_UL] = 0x20;
    ctx.Rrd.L1ConI->rrp_L1Con.TsBitmap[RRP_TS_DL] = 0x20;
    ctx.Mac.UlTFI = 3;
    ctx.Mac.NbUlAllocTs = 1;
    ctx.Mac.Tlli = 0xC0012345;
    ctx.L1ConnState = 1;
}

// Every result lets the next packet request through; T3174 (the order running) and T3176 (the
// way back) end as the result says, and a packet connection still in use, or the way back,
// owes the network PACKET CELL CHANGE FAILURE with the cause recorded on the target cell: the
// connection machine leaves for VOID, where the MAC's block gets a single-block access (ACCI).
TEST(RrCellChange, EachOrderResultEndsItsTimersAndOwesTheFailureWhereDue)
{
    enum Timer { Kept, Stopped, Restarted };
    struct Case {
        const char* what;
        u8 state;
        u8 result;
        bool inTransfer;
        u8 savedCause;
        u8 after;
        Timer t3174, t3176;
        int failureCause;   // -1: none sent
    };
    constexpr u16 kSingleBlockAccess = 0x70;
    const Case cases[] = {
        {"camped on the target", RRD_WRSL, RR_PCCO_ON_TARGET, false, 0, RRD_WRSL, Kept, Kept, -1},
        {"target failed, idle", RRD_WRSL, RR_PCCO_TARGET_FAILED, false, 0, RRD_WRSL, Stopped, Restarted, -1},
        {"target failed, in transfer", RRD_WRSL, RR_PCCO_TARGET_FAILED, true, 2, RRD_ACCI, Stopped, Restarted, 2},
        {"the order ends on its cell", RRD_WRSL, RR_PCCO_TARGET_ENDS, false, 0, RRD_VOID, Stopped, Kept, -1},
        {"back with a failure owed", RRD_WRSL, RR_PCCO_BACK_FAILED, false, 0, RRD_ACCI, Kept, Stopped, 1},
        {"back, nothing owed", RRD_VOID, RR_PCCO_BACK_QUIET, false, 0, RRD_VOID, Kept, Stopped, -1},
        {"unknown result", RRD_WRSL, 9, false, 0, RRD_VOID, Kept, Kept, -1},
    };
    RunRr([&] {
        UseConnectionMachine();
        for (const Case& k : cases) {
            SCOPED_TRACE(k.what);
            Serve(0);
            rr_Data[0].MainCell->ReselP->GprsStatus = 0x02;
            rr_Data[0].MainCell->ServP->PrioAccThr = 6;   // the single block's access is admitted
            if (k.inTransfer) { PacketConnectionInUse(); }
            rr_Data[0].Rrd.GprsCtx.PCCFailCause = k.savedCause;
            rrd_Fsm[0].CurState = k.state == RRD_VOID ? RRD_STATE_VOID : k.state;
            rr_SelectSim(0);
            rr_StartTimer(kShortTicks, RRP_T3174_EXP, nullptr, TRUE, RR_TASK_MBX);
            rr_StartTimer(kShortTicks, RRP_T3176_EXP, nullptr, TRUE, RR_TASK_MBX);
            Post(RR_TASK_MBX, RR_PCCO_RESULT, 0, PccoResult(k.result));
            Sleep(1);
            EXPECT_EQ(State(), k.after);
            EXPECT_NE(rr_Data[0].Rrd.GprsCtx.Flags & RRP_F_WRSL, 0u);
            auto expectTimer = [](u32 id, Timer t) {
                const u32 left = TimerLeft(id);
                SCOPED_TRACE(id);
                if (t == Stopped) { EXPECT_EQ(left, kNoTimerLeft); }
                if (t == Kept) { EXPECT_LE(left, kShortTicks); }
                if (t == Restarted) {
                    EXPECT_NE(left, kNoTimerLeft);
                    EXPECT_GT(left, kShortTicks);
                }
            };
            expectTimer(RRP_T3174_EXP, k.t3174);
            expectTimer(RRP_T3176_EXP, k.t3176);
            const std::vector<Bytes> ctrl = TakeControlBlocks();
            const std::vector<Got> rach = TakeId(RR_L1_MBX, L1_RACHON_REQ);
            if (k.failureCause < 0) {
                EXPECT_TRUE(ctrl.empty());
                EXPECT_TRUE(rach.empty());
            } else {
                ASSERT_EQ(rach.size(), 1u);
                EXPECT_EQ(rach[0].At(0) | rach[0].At(1) << 8, kSingleBlockAccess);
                // PACKET CELL CHANGE FAILURE: MAC header, type 0, TLLI, ARFCN, BSIC, cause.
                ASSERT_EQ(ctrl.size(), 1u);
                EXPECT_EQ(BitsOf(ctrl[0], 8, 6), 0u);
                EXPECT_EQ(BitsOf(ctrl[0], 46, 10), kTargetArfcn);
                EXPECT_EQ(BitsOf(ctrl[0], 56, 6), kTargetBsic);
                EXPECT_EQ(BitsOf(ctrl[0], 62, 4), static_cast<u32>(k.failureCause));
            }
            rr_SelectSim(0);
            (void)rr_StopTimer(RRP_T3174_EXP, nullptr, RR_TASK_MBX);
            (void)rr_StopTimer(RRP_T3176_EXP, nullptr, RR_TASK_MBX);
            ForgetPacketState();
            NextCase();
        }
    });
}

// MM's answer to a new cell: RLU hears the cell's PAN parameters only while a packet connection
// is in use, and whether the cell (carrier and BSIC) differs from the one it heard last.
TEST(RrCellChange, CellResponseTellsRluWhetherTheCellIsNew)
{
    struct Step {
        const char* what;
        bool inTransfer;
        u16 arfcn;
        u8 bsic;
        int isNew;   // -1: nothing to RLU
    };
    const Step steps[] = {
        {"no packet connection", false, kServingArfcn, 0x21, -1},
        {"first cell told", true, kServingArfcn, 0x21, 1},
        {"the same cell again", true, kServingArfcn, 0x21, 0},
        {"same carrier, other BSIC", true, kServingArfcn, 0x22, 1},
        {"another carrier", true, 0x40, 0x22, 1},
    };
    RunRr([&] {
        UseConnectionMachine();
        Serve(0);
        rr_ServPar_t& s = *rr_Data[0].MainCell->ServP;
        s.PanDec = 2;
        s.PanInc = 3;
        s.PanMax = 4;
        for (const Step& k : steps) {
            SCOPED_TRACE(k.what);
            rr_Data[0].MainCell->Bsic = k.bsic;
            if (k.inTransfer && rr_Data[0].Rrd.L1ConI == nullptr) { PacketConnectionInUse(); }
            Post(RR_TASK_MBX, RR_CELL_RSP, 0, {static_cast<u8>(k.arfcn), static_cast<u8>(k.arfcn >> 8)});
            Sleep(1);
            const std::vector<Got> ind = TakeId(RR_RLU_MBX, RRP_CELLOPT_IND);
            EXPECT_EQ(State(), RRD_VOID);
            if (k.isNew < 0) {
                EXPECT_TRUE(ind.empty());
                continue;
            }
            ASSERT_EQ(ind.size(), 1u);
            EXPECT_EQ(ind[0].body, (Bytes{static_cast<u8>(k.isNew), 2, 3, 4}));
        }
        ForgetPacketState();
        NextCase();
    });
}

}  // namespace
