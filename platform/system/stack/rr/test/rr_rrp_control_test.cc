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

namespace {

using namespace rr_test;

constexpr u32 kNoTimerLeft = 0xFFFFFFFFu;

void ServePccchCell(bool rejPs = false)
{
    Serve(0);
    rr_Data_t& ctx = rr_Data[0];
    rr_Cell_t* cell = ctx.MainCell;
    cell->ReselP->GprsStatus = 0x02;
    cell->ReselP->PcchStatus = 0x08;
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

}  // namespace
