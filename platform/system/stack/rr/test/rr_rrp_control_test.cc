// What the network steers during packet transfer, in the "RR" task: the USF that ends the wait
// for the first block and counts contention resolution (N3104), PACKET POWER CONTROL/TIMING
// ADVANCE into layer 1's power and timing record, the single block the MAC asks for, and the
// access that a PACKET ACCESS REJECT leaves waiting for T3170. Layer 1, RLU and RLD are recording
// doubles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "itf_l1.h"
#include "itf_mac.h"
#include "itf_stack_cfg.h"
#include "rr_evt.h"
#include "rr_mac.h"
#include "rr_mac_assign.h"
#include "rr_mac_fixture.h"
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

void ServePccchCell(bool rejPs = false)
{
    Serve(0);
    rr_Data_t& ctx = rr_Data[0];
    rr_Cell_t* cell = ctx.MainCell;
    cell->ReselP->GprsStatus = 0x02;
    cell->ReselP->PcchStatus = RR_PCCH_PRESENT;
    cell->ReselP->MsTxPwrMaxCcch = 5;
    cell->RejPsTimerOn = rejPs ? TRUE : FALSE;
    rr_ServPar_t& s = *cell->ServP;
    s.AccBurstType = 1;
    s.PrioAccThr = 6;
    s.GprsAcc.S = 217;
    s.GprsAcc.TxInteger = 32;
    s.BsCvMax = 0;
    s.T3168Dur = 500;
    ctx.Mac.Tlli = 0xC0012345;
    sap_StackCfg[0].MSClass = 10;
}

// An uplink TBF in transfer on timeslot 2 (TFI 3) beside a downlink one.
void InTransfer()
{
    rr_SelectSim(0);
    rr_Data_t& ctx = rr_Data[0];
    ctx.Rrd.L1ConI = rrp_NewL1Con(RRP_CONN_UL_REQ);
    ctx.Rrd.L1ConI->rrp_L1Con.MacMode = RRP_MAC_DYNAMIC;
    ctx.Rrd.L1ConI->rrp_L1Con.TsBitmap[RRP_TS_UL] = 0x20;
    ctx.Rrd.L1ConI->rrp_L1Con.TsBitmap[RRP_TS_DL] = 0x20;
    ctx.Mac.UlTFI = 3;
    ctx.Mac.DlTFI = 4;
    ctx.Mac.NbUlAllocTs = 1;
    ctx.L1ConnState = 1;
    rrd_Fsm[0].CurState = RRD_STATE_COND;
}

// Regression: with T3168 not running, a PACKET ACCESS REJECT started nothing, so an access that
// no further answer reached was never ended. T3170 now runs its 468 frames and ends it.
TEST(RrPacketControl, AccessRejectLeavesTheAccessToT3170)
{
    RunRr([] {
        UseConnectionMachine();
        ServePccchCell();
        Post(RR_TASK_MBX, RRP_CONNECT_REQ, 0, {0x10, 0x00, 0x40, 1, 255, 0, 0, 255});
        Sleep(1);
        ASSERT_EQ(State(), RRD_ACCI);
        (void)Take(RR_L1_MBX);
        Post(RR_TASK_MBX, MAC_ACCREJ_IND, 0, {0, 0, 0, 0});
        Sleep(1);
        const u32 left = TimerLeft(RRP_T3170_EXP);
        ASSERT_NE(left, kNoTimerLeft);
        EXPECT_NEAR(left, rrp_T3170Ticks(), 32);
        Sleep(2150);   // 468 frames are 2159 ms
        EXPECT_EQ(State(), RRD_ACCI);
        Sleep(20);
        EXPECT_EQ(State(), RRD_VOID);
        const std::vector<Got> rel = TakeId(RR_RLU_MBX, RRP_ULREL_IND);
        ASSERT_EQ(rel.size(), 1u);
        EXPECT_EQ(rel[0].At(0), RRP_ULREL_NO_RETRY);
        ForgetPacketState();
        DropServingCells();
    });
}

// The first USF of a one-phase access starts contention resolution (T3166, N3104 1); each later
// one counts, and the count beyond 3 x 4 blocks x 1 timeslot (BS_CV_MAX 0) fails it.
TEST(RrPacketControl, UsfOpensTheUplinkAndN3104EndsContentionResolution)
{
    RunRr([] {
        UseConnectionMachine();
        ServePccchCell();
        InTransfer();
        rr_Data_t& ctx = rr_Data[0];
        ctx.Rrd.GprsCtx.Flags = RRP_F_UL_TBF | RRP_F_WAIT_USF;
        ctx.Mac.Flags = MAC_F_ONE_PHASE;
        rr_StartTimer(5 * 16384, RRP_T3164_EXP, nullptr, FALSE, RR_TASK_MBX);
        Post(RR_TASK_MBX, L1_USF_IND, 0, {2});
        Sleep(1);
        EXPECT_EQ(ctx.Mac.Flags & MAC_F_CONTRES, MAC_F_CONTRES);
        EXPECT_EQ(ctx.Mac.N3104, 1);
        EXPECT_EQ(ctx.Rrd.GprsCtx.Flags & (RRP_F_WAIT_USF | RRP_F_CONTRES), RRP_F_CONTRES);
        EXPECT_EQ(TimerLeft(RRP_T3164_EXP), kNoTimerLeft);
        EXPECT_NE(TimerLeft(MAC_T3166_EXP), kNoTimerLeft);
        EXPECT_NE(TimerLeft(RRP_T3180_EXP), kNoTimerLeft);
        for (int n = 2; n <= 12; ++n) { Post(RR_TASK_MBX, L1_USF_IND, 0, {2}); }
        Sleep(1);
        EXPECT_EQ(ctx.Mac.N3104, 12) << "at the limit: still running";
        EXPECT_EQ(ctx.Mac.Flags & MAC_F_CONTRES, MAC_F_CONTRES);
        Post(RR_TASK_MBX, L1_USF_IND, 0, {2});
        Sleep(1);
        EXPECT_EQ(ctx.Mac.Flags & MAC_F_CONTRES, 0) << "one beyond: failed";
        EXPECT_EQ(TimerLeft(MAC_T3166_EXP), kNoTimerLeft);
        EXPECT_FALSE(TakeId(RR_L1_MBX, L1_TBF_REL_REQ).empty());
        ForgetPacketState();
        DropServingCells();
    });
}

// Regression: N3104 went on counting on a one-phase access's TBF after its contention resolution
// had ended, and one USF beyond its limit released a TBF in good order.
TEST(RrPacketControl, UsfsAfterContentionResolutionCountNothing)
{
    RunRr([] {
        UseConnectionMachine();
        ServePccchCell();
        InTransfer();
        rr_Data_t& ctx = rr_Data[0];
        ctx.Rrd.GprsCtx.Flags = RRP_F_UL_TBF;
        ctx.Mac.Flags = MAC_F_ONE_PHASE;   // the access's kind, its contention resolution over
        for (int n = 0; n < 20; ++n) { Post(RR_TASK_MBX, L1_USF_IND, 0, {2}); }
        Sleep(1);
        EXPECT_EQ(ctx.Mac.N3104, 0);
        EXPECT_TRUE(TakeId(RR_L1_MBX, L1_TBF_REL_REQ).empty()) << "the TBF was released";
        EXPECT_EQ(State(), RRD_COND);
        ForgetPacketState();
        DropServingCells();
    });
}

// A PACKET POWER CONTROL/TIMING ADVANCE to uplink TFI 3 (TS 44.060 11.2.13, read by tshark as the
// coder test says): global power control, timing advance 21 with the downlink index 3 on
// timeslot 5, gammas 2 and 31.
TEST(RrPacketControl, PowerControlAndTimingAdvanceReachLayer1)
{
    const Bytes block{0x40, 0x14, 0x06, 0xd0, 0xc8, 0xb3, 0x2a, 0xa7, 0x5d, 0x11, 0xf8, 0xeb,
                      0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b};
    RunRr([&] {
        UseConnectionMachine();
        ServePccchCell();
        InTransfer();
        rr_Data[0].Rrd.GprsCtx.Flags = RRP_F_UL_TBF | RRP_F_DL_TBF;
        Bytes hdr(16, 0);
        hdr[2] = L1_PDCH_ID;
        hdr[4] = 2;
        Post(RR_TASK_MBX, L1_DATA_IND, 0, Il(hdr, block, 0));
        Sleep(1);
        const std::vector<Got> got = TakeId(RR_L1_MBX, L1_PWRCTRL_TA_REQ);
        ASSERT_EQ(got.size(), 1u);
        l1_PwrCtrlTAReq_t r{};
        std::memcpy(&r, got[0].body.data(), std::min(sizeof r, got[0].body.size()));
        EXPECT_EQ(r.ParamBitmap, RRP_PB_GPWR | RRP_PB_TA | RRP_PB_PWR);
        EXPECT_EQ(r.GPwrCtrl.Alpha, 10);
        EXPECT_EQ(r.GPwrCtrl.TAvgW, 3);
        EXPECT_EQ(r.GPwrCtrl.TAvgT, 4);
        EXPECT_EQ(r.GPwrCtrl.Pb, 5);
        EXPECT_EQ(r.GPwrCtrl.PCMeasChan, 1);
        EXPECT_EQ(r.GPwrCtrl.NAvgI, 6);
        EXPECT_EQ(r.GPwrCtrl.TxPwrMax, 5);
        EXPECT_EQ(r.GPTimAdv.TAValue, 21);
        EXPECT_EQ(r.GPTimAdv.TAIndex[1], 3);
        EXPECT_EQ(r.GPTimAdv.TATN[1], 5);
        EXPECT_EQ(r.GPTimAdv.TAIndex[0], 0xFF);
        EXPECT_EQ(r.PwrCtrl.Alpha, 7);
        std::vector<u8> gammas;
        for (u8 g : r.PwrCtrl.Gamma) {
            if (g != 0xFF) { gammas.push_back(g); }
        }
        EXPECT_EQ(gammas, (std::vector<u8>{2, 31}));
        EXPECT_EQ(State(), RRD_COND);
        ForgetPacketState();
        DropServingCells();
    });
}

// The MAC's single block: an access burst of the single-block kind on the PRACH; a cell that
// refuses packet access leaves the MAC's control message with nothing to carry it.
TEST(RrPacketControl, MacSingleBlockRequestStartsTheAccess)
{
    RunRr([] {
        UseConnectionMachine();
        ServePccchCell();
        Post(RR_TASK_MBX, MAC_ESTAB_REQ, 0, {});
        Sleep(1);
        const std::vector<Got> on = TakeId(RR_L1_MBX, L1_RACHON_REQ);
        ASSERT_EQ(on.size(), 1u);
        EXPECT_EQ(on[0].At(0) | on[0].At(1) << 8, 0x680);
        EXPECT_EQ(State(), RRD_ACCI);
        ASSERT_NE(rr_Data[0].Rrd.L1ConI, nullptr);
        EXPECT_EQ(rr_Data[0].Rrd.L1ConI->rrp_L1Con.ConnReq, RRP_CONN_OTHER);
        ForgetPacketState();
        NextCase();

        ServePccchCell(true);
        Post(RR_TASK_MBX, MAC_ESTAB_REQ, 0, {});
        Sleep(1);
        EXPECT_TRUE(TakeId(RR_L1_MBX, L1_RACHON_REQ).empty());
        EXPECT_EQ(State(), RRD_VOID);
        ForgetPacketState();
        DropServingCells();
    });
}

// MAC_PULACKNACK_IND with the MAC's decoded record, the block of index 7 from frame 100.
void AckNack(const c_PUplinkAckNack& rec)
{
    Bytes hdr(16, 0);
    hdr[0] = 7;
    hdr[4] = 100;
    Bytes data(sizeof rec);
    std::memcpy(data.data(), &rec, sizeof rec);
    Post(RR_TASK_MBX, MAC_PULACKNACK_IND, 0, Il(hdr, data, 0));
    Sleep(1);
}

// A fixed-allocation uplink TBF: the ack/nack's new allocation goes to layer 1 and, as the final
// one, reaches RLU as close-ended once layer 1 confirms it; a timeslot override goes alone with
// its timing advance; fixed allocation against a dynamic TBF ends it.
TEST(RrPacketControl, FixedAllocationAckNackReallocatesTheUplink)
{
    RunRr([] {
        UseConnectionMachine();
        ServePccchCell();
        InTransfer();
        rr_Data_t& ctx = rr_Data[0];
        ctx.Rrd.L1ConI->rrp_L1Con.MacMode = RRP_MAC_FIXED;
        ctx.Rrd.GprsCtx.Flags = RRP_F_UL_TBF;
        c_PUplinkAckNack rec{};
        rec.FixedAlloc_Present = 1;
        rec.FinalAlloc = 1;
        rec.TsAlloc_Present = 1;
        rec.TsAlloc = 0x30;     // timeslots 2 and 3
        rec.Bitmap[0] = 0xD0;   // 11 01: both, then timeslot 3
        rec.BitmapBits = 4;
        rec.ChCodingCmd = 1;
        AckNack(rec);
        const std::vector<Got> cfg = TakeId(RR_L1_MBX, L1_TBF_CFG_REQ);
        ASSERT_EQ(cfg.size(), 1u);
        const l1_TBFCfgReq_t c = TbfCfgOf(cfg[0]);
        EXPECT_EQ(c.TBFBitmap, RRP_TBF_UL | RRP_TBF_FIXED);
        EXPECT_EQ(c.CmnAssgt.TsAlloc[0], 0x30);
        EXPECT_EQ(c.MacFixed.AllocationLen, 2);
        EXPECT_NE(TimerLeft(RRP_T3184_EXP), kNoTimerLeft);
        EXPECT_TRUE(TakeId(RR_RLU_MBX, RRP_ULCONNECT_CNF).empty()) << "held until layer 1 confirms";
        Post(RR_TASK_MBX, L1_TBF_CFG_CNF, 0, {0x01});
        Sleep(1);
        const std::vector<Got> cnf = TakeId(RR_RLU_MBX, RRP_ULCONNECT_CNF);
        ASSERT_EQ(cnf.size(), 1u);
        rrp_UlConnectCnf_t u{};
        std::memcpy(&u, cnf[0].body.data(), sizeof u);
        EXPECT_EQ(u.CloseEnded, 1);
        EXPECT_EQ(u.BlockGranted, 3);
        EXPECT_EQ(u.NTS, 2);
        EXPECT_EQ(u.CS, 1);

        rec = c_PUplinkAckNack{};
        rec.FixedAlloc_Present = 1;
        rec.TsOverride_Present = 1;
        rec.TsOverride = 0x10;
        rec.PTA_Present = 1;
        rec.PTA.TAValue_Present = 1;
        rec.PTA.TAValue = 9;
        AckNack(rec);
        EXPECT_TRUE(TakeId(RR_L1_MBX, L1_TBF_CFG_REQ).empty());
        const std::vector<Got> upd = TakeId(RR_L1_MBX, L1_MAC_FIXED_UPDT_REQ);
        ASSERT_EQ(upd.size(), 1u);
        EXPECT_EQ(upd[0].At(0), 7);
        EXPECT_EQ(upd[0].At(1), 0x10);
        const std::vector<Got> ta = TakeId(RR_L1_MBX, L1_PWRCTRL_TA_REQ);
        ASSERT_EQ(ta.size(), 1u);
        l1_PwrCtrlTAReq_t r{};
        std::memcpy(&r, ta[0].body.data(), std::min(sizeof r, ta[0].body.size()));
        EXPECT_EQ(r.ParamBitmap, RRP_PB_TA);
        EXPECT_EQ(r.GPTimAdv.TAValue, 9);
        EXPECT_EQ(State(), RRD_COND);

        ctx.Rrd.L1ConI->rrp_L1Con.MacMode = RRP_MAC_DYNAMIC;
        AckNack(rec);
        EXPECT_FALSE(TakeId(RR_L1_MBX, L1_TBF_REL_REQ).empty());
        EXPECT_FALSE(TakeId(RR_RLU_MBX, RRP_ULREL_IND).empty());
        EXPECT_EQ(State(), RRD_VOID);
        ForgetPacketState();
        DropServingCells();
    });
}

// RLU's request while the cell change of a cell change order is decided: refused before the
// result is in; after it, the access runs on the order's target cell (ACCN), or after a
// fall-back on the old cell as a new access (ACCI).
TEST(RrPacketControl, RequestAfterTheCellChangeAccessesTheRightCell)
{
    struct Case {
        const char* what;
        u32 flags;
        u8 state;
        bool rach;
    };
    const Case cases[] = {
        {"before the result", 0, RRD_WRSL, false},
        {"on the target cell", RRP_F_WRSL, RRD_ACCN, true},
        {"back on the old cell", RRP_F_WRSL | RRP_F_PCCO_BACK, RRD_ACCI, true},
    };
    RunRr([&] {
        UseConnectionMachine();
        for (const Case& k : cases) {
            SCOPED_TRACE(k.what);
            ServePccchCell();
            rr_Data[0].Rrd.GprsCtx.Flags = k.flags;
            rrd_Fsm[0].CurState = RRD_WRSL;
            Post(RR_TASK_MBX, RRP_CONNECT_REQ, 0, {0x10, 0x00, 0x40, 1, 255, 0, 0, 255});
            Sleep(1);
            EXPECT_EQ(State(), k.state);
            EXPECT_EQ(TakeId(RR_L1_MBX, L1_RACHON_REQ).size(), k.rach ? 1u : 0u);
            const rrd_L1Con_t* con = k.state == RRD_ACCN ? rr_Data[0].Rrd.L1ConN : rr_Data[0].Rrd.L1ConI;
            if (k.rach) {
                ASSERT_NE(con, nullptr);
                EXPECT_EQ(con->rrp_L1Con.ConnReq, RRP_CONN_UL_REQ);
                EXPECT_EQ(rr_Data[0].Rrd.GprsCtx.Flags & RRP_F_WRSL, 0u);
            } else {
                const std::vector<Got> rel = TakeId(RR_RLU_MBX, RRP_ULREL_IND);
                ASSERT_EQ(rel.size(), 1u);
                EXPECT_EQ(rel[0].At(0), RRP_ULREL_NO_RETRY);
            }
            rr_SelectSim(0);
            rrd_GiveUpL1Con(&rr_Data[0].Rrd.L1ConN);
            ForgetPacketState();
            NextCase();
        }
    });
}

// PACKET CELL CHANGE ORDER (TS 44.060 11.2.4) to uplink TFI 3: a GSM cell, ARFCN and BSIC 7.
Bytes PccoBlock(u16 arfcn)
{
    Bits b;
    b.Put(0x40, 8).Put(1, 6).Put(0, 2);            // header, type 1, page mode
    b.Put(0, 1).Put(0, 1).Put(3, 5);               // global TFI: uplink 3
    b.Put(0, 1).Put(0, 1).Put(arfcn, 10).Put(7, 6); // GSM target, no immediate release
    b.Put(0, 2);                                    // NETWORK_CONTROL_ORDER NC0
    return b.Block();
}

u32 BitsOf(const Bytes& b, int at, int n)
{
    u32 v = 0;
    for (int i = 0; i < n; ++i, ++at) { v = v << 1 | ((b[at / 8] >> (7 - at % 8)) & 1u); }
    return v;
}

// While MM is not READY, or for a band the mobile lacks, the order is answered with PACKET CELL
// CHANGE FAILURE (its cause in the block the MAC queues) and the TBFs go on; accepted, MM is
// suspended, layer 1 releases both TBFs before RLU hears, and T3174 runs.
TEST(RrPacketControl, CellChangeOrderIsAcceptedOnlyWhileMmIsReady)
{
    struct Case {
        const char* what;
        BOOL ready;
        BOOL timerZero;
        u16 arfcn;
        int cause;   // -1: accepted
    };
    const Case cases[] = {
        {"MM in STANDBY", FALSE, FALSE, 0x20, 5},
        {"READY timer zero", FALSE, TRUE, 0x20, 6},
        {"band not supported", TRUE, FALSE, 400, 0},
        {"accepted", TRUE, FALSE, 0x20, -1},
    };
    RunRr([&] {
        UseConnectionMachine();
        for (const Case& k : cases) {
            SCOPED_TRACE(k.what);
            ServePccchCell();
            InTransfer();
            rr_Data_t& ctx = rr_Data[0];
            ctx.Rrd.GprsCtx.Flags = RRP_F_UL_TBF | RRP_F_DL_TBF;
            ctx.MmReadySt = k.ready;
            ctx.MmReadyTimEqZero = k.timerZero;
            Bytes hdr(16, 0);
            hdr[2] = L1_PDCH_ID;
            hdr[4] = 2;
            Post(RR_TASK_MBX, L1_DATA_IND, 0, Il(hdr, PccoBlock(k.arfcn), 0));
            Sleep(1);
            std::vector<Bytes> ctrl;
            while (void* b = sxr_QueueRmvFirst(l1_PCtrlQueue)) {
                ctrl.emplace_back(il_Body(b)->Data, il_Body(b)->Data + il_Body(b)->DataLen);
                _sxr_HFree(&b);
            }
            if (k.cause >= 0) {
                EXPECT_EQ(State(), RRD_COND);
                EXPECT_TRUE(TakeId(RR_L1_MBX, L1_TBF_REL_REQ).empty());
                EXPECT_TRUE(Ids(RR_MM_MBX).empty());
                ASSERT_EQ(ctrl.size(), 1u);
                // MAC header, then type 0, TLLI, ARFCN, BSIC and the cause.
                EXPECT_EQ(BitsOf(ctrl[0], 8, 6), 0u);
                EXPECT_EQ(BitsOf(ctrl[0], 14, 32), 0xC0012345u);
                EXPECT_EQ(BitsOf(ctrl[0], 46, 10), k.arfcn);
                EXPECT_EQ(BitsOf(ctrl[0], 56, 6), 7u);
                EXPECT_EQ(BitsOf(ctrl[0], 62, 4), static_cast<u32>(k.cause));
            } else {
                EXPECT_EQ(State(), RRD_WRSL);
                EXPECT_TRUE(ctrl.empty());
                EXPECT_EQ(TakeId(RR_MM_MBX, RR_SUSPEND_REQ).size(), 1u);
                std::vector<Got> order = task_bench::Take([](const Got& x) { return x.id == L1_TBF_REL_REQ || x.id == RRP_ULREL_IND; });
                ASSERT_EQ(order.size(), 2u);
                EXPECT_EQ(order[0].id, L1_TBF_REL_REQ);
                EXPECT_EQ(order[1].At(0), RRP_ULREL_RESELECT);
                EXPECT_NE(TimerLeft(RRP_T3174_EXP), kNoTimerLeft);
                (void)rr_StopTimer(RRP_T3174_EXP, nullptr, RR_TASK_MBX);
            }
            ForgetPacketState();
            NextCase();
        }
    });
}

}  // namespace
