// Downlink TBFs assigned on the packet channels: PACKET DOWNLINK ASSIGNMENT in packet idle (on the
// PCCCH) and on the PACCH of a running TBF, taken by the MAC from layer 1's blocks and turned by
// the connection machine into L1_TBF_CFG_REQ and RRP_DLCONNECT_IND; the assignments read by
// tshark first. Layer 1, RLU and RLD are recording doubles.
#include <gtest/gtest.h>

#include <cstring>

#include "itf_l1.h"
#include "itf_mac.h"
#include "itf_stack_cfg.h"
#include "rr_evt.h"
#include "rr_mac_assign.h"
#include "rr_mac_fixture.h"
#include "rr_rrd.h"
#include "rr_rrd_fixture.h"
#include "rr_rrp_fixture.h"
#include "rr_rrp.h"
#include "rr_task.h"
#include "rr_task_internal.h"
#include "tshark_peer.h"

namespace {

using namespace rr_test;

constexpr u8 kDlAssRldMbx = 13;
constexpr u32 kDlAssTlli = 0xC0012345;

// A PACKET DOWNLINK ASSIGNMENT to our TLLI (or, with byTfi, the global downlink TFI 4).
Bytes OurPda(Pda p)
{
    p.tlli = kDlAssTlli;
    return rr_test::PdaBlock(p);
}

// A block from layer 1 on channel chn (PCCCH in idle, PDCH in transfer), frame fn, timeslot tn.
void DlAssBlock(const Bytes& block, u8 chn, u32 fn = 100, u8 tn = 2)
{
    Bytes hdr(16, 0);
    hdr[0] = 0x20;
    hdr[2] = chn;
    hdr[4] = tn;
    std::memcpy(&hdr[8], &fn, 4);
    Post(RR_TASK_MBX, L1_DATA_IND, 0, Il(hdr, block, 0));
    Sleep(1);
}

void ServeGprs(u8 msClass = 10)
{
    Serve(0);
    rr_Cell_t* cell = rr_Data[0].MainCell;
    cell->ReselP->GprsStatus = 0x02;
    cell->ReselP->PcchStatus = RR_PCCH_PRESENT;
    cell->ServP->T3192Dur = 500;
    sap_StackCfg[0].MSClass = msClass;
    rr_Data[0].Mac.Tlli = kDlAssTlli;
    rr_Data[0].L1ConnState = 1;   // the MAC reads packet channels only then
}

TEST(RrDownlinkAssignment, TsharkReadsTheAssignmentsBuiltHere)
{
    if (!TsharkAvailable()) { GTEST_SKIP() << "tshark not installed"; }
    const Bytes pda = OurPda({.ctrlAck = 1, .relStart = 0});
    const TsharkReading r = TsharkFieldsOfPdu(
        "gsm_rlcmac_dl", pda,
        {"gsm_rlcmac.dl.message_type", "gsm_rlcmac.tlli", "gsm_rlcmac.dl.mac_mode", "gsm_rlcmac.dl.rlc_mode",
         "gsm_rlcmac.dl.control_ack", "gsm_rlcmac.dl.timeslot_allocation", "gsm_rlcmac.dl.timing_advance_value",
         "gsm_rlcmac.dl.tfi"});
    auto field = [&](const char* f) { return r.count(f) ? r.at(f) : std::string("(none)"); };
    const std::string text = TsharkTextOfPdu("gsm_rlcmac_dl", pda);
    EXPECT_EQ(field("gsm_rlcmac.dl.message_type"), "2") << text;
    EXPECT_EQ(field("gsm_rlcmac.tlli"), "0xc0012345") << text;
    EXPECT_EQ(field("gsm_rlcmac.dl.mac_mode"), "0") << text;
    EXPECT_EQ(field("gsm_rlcmac.dl.rlc_mode"), "1") << text;
    EXPECT_EQ(field("gsm_rlcmac.dl.control_ack"), "1") << text;
    EXPECT_EQ(field("gsm_rlcmac.dl.timeslot_allocation"), "112") << text;
    EXPECT_EQ(field("gsm_rlcmac.dl.timing_advance_value"), "5") << text;
    EXPECT_EQ(field("gsm_rlcmac.dl.tfi"), "3") << text;
    EXPECT_EQ(text.find("Exist_AdditionsR99: 1"), std::string::npos) << text;
}

// In packet idle on a PCCCH cell: the configuration and RLD's connection, WCNI, and COND once
// layer 1 confirms the downlink.
TEST(RrDownlinkAssignment, InIdleOpensTheDownlinkTbf)
{
    RunRr([] {
        UseConnectionMachine();
        ServeGprs();
        DlAssBlock(OurPda({.relStart = 0}), L1_PCCCH_ID, 100);
        const std::vector<Got> cfg = TakeId(RR_L1_MBX, L1_TBF_CFG_REQ);
        ASSERT_EQ(cfg.size(), 1u);
        const l1_TBFCfgReq_t c = TbfCfgOf(cfg[0]);
        EXPECT_EQ(c.TBFBitmap, RRP_TBF_DL);
        EXPECT_EQ(c.CmnAssgt.TFI[1], 3);
        EXPECT_EQ(c.CmnAssgt.TsAlloc[1], 0x70);
        EXPECT_EQ(c.CmnAssgt.MacMode, 2);
        EXPECT_EQ(c.CmnAssgt.ST, 104) << "relative 0 from the block of frame 100";
        EXPECT_EQ(c.CmnAssgt.GPTimAdv.TAValue, 5);
        EXPECT_EQ(c.CmnAssgt.ParamBitmap, RRP_PB_DL_TFI | RRP_PB_TA | RRP_PB_ST);
        const std::vector<Got> dl = TakeId(kDlAssRldMbx, RRP_DLCONNECT_IND);
        ASSERT_EQ(dl.size(), 1u);
        rrp_DlConnectInd_t ind{};
        std::memcpy(&ind, dl[0].body.data(), sizeof ind);
        EXPECT_EQ(ind.RlcMode, 1);
        EXPECT_EQ(ind.TLLI, kDlAssTlli);
        EXPECT_EQ(State(), RRD_WCNI);
        EXPECT_EQ(rr_Data[0].Mac.DlTFI, MAC_NO_TFI) << "current only once layer 1 confirms";
        Post(RR_TASK_MBX, L1_TBF_CFG_CNF, 0, {0x02});
        Sleep(1);
        EXPECT_EQ(State(), RRD_COND);
        EXPECT_EQ(rr_Data[0].Mac.DlTFI, 3);
        EXPECT_EQ(rr_Data[0].Rrd.L1ConI->rrp_L1Con.TsBitmap[RRP_TS_DL], 0x70);
        EXPECT_NE(TimerLeft(RRP_T3190_EXP), 0xFFFFFFFFu);
        ForgetPacketState();
        DropServingCells();
    });
}

// Refusals leave nothing with layer 1 or RLD and the machine where it was.
TEST(RrDownlinkAssignment, RefusedAssignmentsReachNeitherLayer1NorRld)
{
    struct Case {
        const char* what;
        Pda pda;
        u8 chn;
        u8 msClass;
        bool t3192;
    };
    const Case cases[] = {
        {"in idle on a data channel", {}, L1_PDCH_ID, 10, false},
        {"beyond multislot class 1", {.ts = 0x60}, L1_PCCCH_ID, 1, false},
        {"without a TFI while none exists", {.tfi = -1}, L1_PCCCH_ID, 10, false},
        {"without control ack while T3192 runs", {.ctrlAck = 0}, L1_PCCCH_ID, 10, true},
    };
    RunRr([&] {
        UseConnectionMachine();
        for (const Case& k : cases) {
            SCOPED_TRACE(k.what);
            ServeGprs(k.msClass);
            if (k.t3192) { rr_StartTimer(rrp_T3192Ticks(), RRP_T3192_EXP, nullptr, FALSE, RR_TASK_MBX); }
            DlAssBlock(OurPda(k.pda), k.chn);
            EXPECT_TRUE(TakeId(RR_L1_MBX, L1_TBF_CFG_REQ).empty());
            EXPECT_TRUE(Ids(kDlAssRldMbx).empty());
            EXPECT_EQ(State(), RRD_VOID);
            EXPECT_EQ(rr_Data[0].Mac.DlTFINext, MAC_NO_TFI);
            ForgetPacketState();
            NextCase();
        }
    });
}

// On the PACCH of a running uplink TBF: the MAC mode must be the uplink's; with control ack the
// ending downlink TBF (T3192 running) is replaced: RLD hears of its end, then of the new one.
TEST(RrDownlinkAssignment, DuringTransferReplacesTheEndingDownlink)
{
    RunRr([] {
        UseConnectionMachine();
        ServeGprs();
        rr_SelectSim(0);
        rr_Data_t& ctx = rr_Data[0];
        ctx.Rrd.L1ConI = rrp_NewL1Con(RRP_CONN_UL_REQ);
        rrp_L1Con_t& con = ctx.Rrd.L1ConI->rrp_L1Con;
        con.MacMode = RRP_MAC_DYNAMIC;
        con.TsBitmap[RRP_TS_UL] = 0x20;   // timeslot 2
        con.TsBitmap[RRP_TS_DL] = 0x20;
        ctx.Mac.UlTFI = 9;
        ctx.Mac.DlTFI = 4;
        ctx.Rrd.GprsCtx.Flags = RRP_F_UL_TBF | RRP_F_DL_TBF;
        rrd_Fsm[0].CurState = RRD_STATE_COND;
        DlAssBlock(OurPda({.macMode = 2, .byTfi = true}), L1_PDCH_ID);
        EXPECT_TRUE(TakeId(RR_L1_MBX, L1_TBF_CFG_REQ).empty()) << "fixed against a dynamic uplink";
        EXPECT_EQ(State(), RRD_COND);

        rr_StartTimer(rrp_T3192Ticks(), RRP_T3192_EXP, nullptr, FALSE, RR_TASK_MBX);
        DlAssBlock(OurPda({.ctrlAck = 1, .ts = 0x30, .tfi = 6, .byTfi = true}), L1_PDCH_ID);
        const std::vector<Got> cfg = TakeId(RR_L1_MBX, L1_TBF_CFG_REQ);
        ASSERT_EQ(cfg.size(), 1u);
        const l1_TBFCfgReq_t c = TbfCfgOf(cfg[0]);
        EXPECT_EQ(c.TBFBitmap, RRP_TBF_DL | RRP_TBF_DL_REPLACE);
        EXPECT_EQ(c.CmnAssgt.TsAlloc[1], 0x30);
        EXPECT_EQ(c.CmnAssgt.TsAlloc[0], 0) << "the uplink stays as configured";
        EXPECT_EQ(c.CmnAssgt.ST, 0xFFFF);
        EXPECT_EQ(Ids(kDlAssRldMbx), (std::vector<u32>{RRP_DLREL_IND, RRP_DLCONNECT_IND}));
        EXPECT_EQ(TimerLeft(RRP_T3192_EXP), 0xFFFFFFFFu);
        EXPECT_EQ(rr_Data[0].Mac.DlTFINext, 6);
        EXPECT_EQ(State(), RRD_COND);
        ForgetPacketState();
        DropServingCells();
    });
}

}  // namespace
