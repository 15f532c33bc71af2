// The packet forms of the IMMEDIATE ASSIGNMENT on the CCCH in the "RR" task: the uplink TBF and
// the single block that answer a packet access on the RACH, the downlink TBF assigned in idle
// (one message or two), and the refusals; the messages built here read by tshark's gsm_a_ccch
// first. Layer 1, RLU and RLD are recording doubles.
#include <gtest/gtest.h>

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
#include "rr_rrp_fixture.h"
#include "rr_rrp.h"
#include "rr_task.h"
#include "rr_task_internal.h"
#include "sxr_mem.h"
#include "tshark_peer.h"

namespace {

using namespace rr_test;

constexpr u8 kIaRldMbx = 13;
constexpr u32 kIaTlli = 0xC0012345;
constexpr u8 kIaRa = 0x7A;       // one-phase packet access, as layer 1 reports it sent
constexpr u32 kIaFn = 1500;

// The packet IMMEDIATE ASSIGNMENT of timeslot tn (TSC 5, ARFCN 0x20, or with hopping a mobile
// allocation the cell cannot serve, timing advance 7) answering {ra, fn}.
Bytes Ia(u8 dedOrTbf, u8 tn, const Bits& rest, u8 ra = kIaRa, u32 fn = kIaFn, bool hopping = false)
{
    return PacketIa(dedOrTbf, {.tn = tn, .hopping = hopping}, rest, ra, fn);
}
constexpr u8 kUplinkTbf = kIaUplinkTbf, kDownlinkTbf = kIaDownlinkTbf, kFirstOfTwo = kIaFirstOfTwo;

// A dynamic uplink TBF: TFI 5, USF 3, CS-2, TLLI blocks CS-1, gamma 4.
Bits DynamicUl() { return IaRest(IaDynamicUplink{}); }
// A downlink TBF for tlli: TFI 6, acknowledged mode, gamma 2, polled at {t1, t3, t2}.
Bits DownlinkTbf(u32 tlli, u8 t1, u8 t3, u8 t2) { return IaRest(IaDownlink{.tlli = tlli, .t1 = t1, .t3 = t3, .t2 = t2}); }

void ServeRachCell()
{
    ServeGprsCell(0);
    rr_Data[0].Mac.Tlli = kIaTlli;
}

// RLU asks for an uplink TBF; the RACH sends kIaRa in kIaFn.
void StartRachAccess()
{
    Post(RR_TASK_MBX, RRP_CONNECT_REQ, 0, {0x10, 0x00, 0x40, 1, 255, 0, 0, 255});
    Sleep(1);
    ASSERT_EQ(TakeId(RR_L1_MBX, L1_RACHON_REQ).size(), 1u);
    RachInd(0, kIaRa, static_cast<u16>(kIaFn % 42432));
    Sleep(1);
    ASSERT_EQ(State(), RRD_ACCI);
}

TEST(RrPacketImmAss, TsharkReadsTheAssignmentsBuiltHere)
{
    if (!TsharkAvailable()) { GTEST_SKIP() << "tshark not installed"; }
    struct Case {
        const char* what;
        Bytes ia;
        std::vector<std::pair<std::string, std::string>> fields;
    };
    const Case cases[] = {
        {"uplink TBF, dynamic",
         Ia(kUplinkTbf, 2, DynamicUl()),
         {{"gsm_a.rr.timeslot", "2"}, {"gsm_a.rr.tfi_assignment", "5"}, {"gsm_a.rr.usf", "3"}, {"gsm_a.rr.gprs_cs", "1"},
          {"gsm_a.rr.gamma", "4"}}},
        {"single block", Ia(kUplinkTbf, 3, IaSingleBlock(1, 10, 5)), {{"gsm_a.rr.timeslot", "3"}, {"gsm_a.rr.gamma", "9"}}},
        {"downlink TBF",
         Ia(kDownlinkTbf, 1, DownlinkTbf(kIaTlli, 1, 10, 5)),
         {{"gsm_a.rr.tlli", "0xc0012345"}, {"gsm_a.rr.tfi_assignment", "6"}, {"gsm_a.rr.rlc_mode", "0"},
          {"gsm_a.rr.polling", "1"}, {"gsm_a.rr.ta_valid", "1"}, {"gsm_a.rr.gamma", "2"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> names;
        for (const auto& f : c.fields) { names.push_back(f.first); }
        const TsharkReading r = TsharkFieldsOfPdu("gsm_a_ccch", c.ia, names);
        for (const auto& f : c.fields) {
            EXPECT_EQ(r.count(f.first) ? r.at(f.first) : "(none)", f.second) << f.first << "\n" << TsharkTextOfPdu("gsm_a_ccch", c.ia);
        }
    }
}

// A one-phase access on the RACH answered with a dynamic uplink TBF: the configuration, RLU's
// connection with contention resolution, WCNI; COND when layer 1 confirms.
TEST(RrPacketImmAss, UplinkTbfAnswersTheRachAccess)
{
    RunRr([] {
        UseConnectionMachine();
        ServeRachCell();
        StartRachAccess();
        Ccch(0, Ia(kUplinkTbf, 2, DynamicUl(), 0x55));   // another mobile's
        Sleep(1);
        EXPECT_TRUE(TakeId(RR_L1_MBX, L1_TBF_CFG_REQ).empty());
        Ccch(0, Ia(kUplinkTbf, 2, DynamicUl()));
        Sleep(1);
        const std::vector<Got> cfg = TakeId(RR_L1_MBX, L1_TBF_CFG_REQ);
        ASSERT_EQ(cfg.size(), 1u);
        const l1_TBFCfgReq_t c = TbfCfgOf(cfg[0]);
        EXPECT_EQ(c.TBFBitmap, RRP_TBF_UL | RRP_TBF_DYN);
        EXPECT_EQ(c.CmnAssgt.MacMode, RRP_MAC_DYNAMIC);
        EXPECT_EQ(c.CmnAssgt.TsAlloc[0], 0x20);
        EXPECT_EQ(c.CmnAssgt.TFI[0], 5);
        EXPECT_EQ(c.MacDyn.USF[2], 3);
        EXPECT_EQ(c.MacDyn.USF[1], 0xFF);
        EXPECT_EQ(c.CmnAssgt.TSC, 5);
        EXPECT_EQ(c.CmnAssgt.FreqParam.NbArfcn, 1);
        EXPECT_EQ(c.CmnAssgt.FreqParam.MA[0], 0x20);
        EXPECT_EQ(c.CmnAssgt.GPTimAdv.TAValue, 7);
        EXPECT_EQ(c.CmnAssgt.PwrCtrl.Gamma[2], 4);
        EXPECT_EQ(c.CmnAssgt.PwrCtrl.Alpha, 0xFF);
        EXPECT_EQ(c.CmnAssgt.ST, 0xFFFF);
        const std::vector<Got> cnf = TakeId(RR_RLU_MBX, RRP_ULCONNECT_CNF);
        ASSERT_EQ(cnf.size(), 1u);
        rrp_UlConnectCnf_t u{};
        std::memcpy(&u, cnf[0].body.data(), sizeof u);
        EXPECT_EQ(u.CS, 1);
        EXPECT_EQ(u.NTS, 1);
        EXPECT_EQ(u.CloseEnded, 2);
        EXPECT_EQ(u.ContResOn, 1) << "one-phase: the TLLI goes in the blocks";
        EXPECT_EQ(State(), RRD_WCNI);
        Post(RR_TASK_MBX, L1_TBF_CFG_CNF, 0, {0x01});
        Sleep(1);
        EXPECT_EQ(State(), RRD_COND);
        EXPECT_EQ(rr_Data[0].Mac.UlTFI, 5);
        ForgetPacketState();
        DropServingCells();
    });
}

// A single block for a two-phase access: layer 1 gets the block's configuration and RR asks for
// the channel quality that goes into the PACKET RESOURCE REQUEST; the access goes on.
TEST(RrPacketImmAss, SingleBlockCarriesTheResourceRequest)
{
    RunRr([] {
        UseConnectionMachine();
        ServeRachCell();
        StartRachAccess();
        Ccch(0, Ia(kUplinkTbf, 3, IaSingleBlock(1, 10, 5)));
        Sleep(1);
        const std::vector<Got> cfg = TakeId(RR_L1_MBX, L1_TBF_CFG_REQ);
        ASSERT_EQ(cfg.size(), 1u);
        const l1_TBFCfgReq_t c = TbfCfgOf(cfg[0]);
        EXPECT_EQ(c.CmnAssgt.MacMode, RRP_MAC_SINGLE);
        EXPECT_EQ(c.CmnAssgt.TsAlloc[0], 0x10);
        EXPECT_EQ(c.CmnAssgt.ST, rrd_AiTime2Rfn(1, 10, 5));
        EXPECT_EQ(c.CmnAssgt.ParamBitmap & RRP_PB_ST, RRP_PB_ST);
        EXPECT_EQ(TakeId(RR_L1_MBX, L1_CHN_QUALITY_REQ).size(), 1u);
        EXPECT_TRUE(TakeId(RR_RLU_MBX, RRP_ULCONNECT_CNF).empty());
        EXPECT_EQ(State(), RRD_ACCI);
        ForgetPacketState();
        DropServingCells();
    });
}

// In idle a downlink TBF for our TLLI: configuration, RLD's connection, the polled acknowledgement
// at the starting time; for another TLLI nothing.
TEST(RrPacketImmAss, DownlinkTbfInIdle)
{
    RunRr([] {
        UseConnectionMachine();
        ServeRachCell();
        rr_Data[0].L1ConnState = 1;
        Ccch(0, Ia(kDownlinkTbf, 1, DownlinkTbf(0xC0099999, 1, 10, 5), 0x11));
        Sleep(1);
        EXPECT_TRUE(TakeId(RR_L1_MBX, L1_TBF_CFG_REQ).empty());
        EXPECT_TRUE(Ids(kIaRldMbx).empty());
        Ccch(0, Ia(kDownlinkTbf, 1, DownlinkTbf(kIaTlli, 1, 10, 5), 0x11));
        Sleep(1);
        const std::vector<Got> cfg = TakeId(RR_L1_MBX, L1_TBF_CFG_REQ);
        ASSERT_EQ(cfg.size(), 1u);
        const l1_TBFCfgReq_t c = TbfCfgOf(cfg[0]);
        EXPECT_EQ(c.TBFBitmap, RRP_TBF_DL);
        EXPECT_EQ(c.CmnAssgt.MacMode, RRP_MAC_DYNAMIC);
        EXPECT_EQ(c.CmnAssgt.TsAlloc[1], 0x40);
        EXPECT_EQ(c.CmnAssgt.TFI[1], 6);
        EXPECT_EQ(c.CmnAssgt.PwrCtrl.Gamma[1], 2);
        EXPECT_EQ(c.CmnAssgt.ST, rrd_AiTime2Rfn(1, 10, 5));
        const std::vector<Got> dl = TakeId(kIaRldMbx, RRP_DLCONNECT_IND);
        ASSERT_EQ(dl.size(), 1u);
        rrp_DlConnectInd_t ind{};
        std::memcpy(&ind, dl[0].body.data(), sizeof ind);
        EXPECT_EQ(ind.RlcMode, 0);
        EXPECT_EQ(ind.TLLI, kIaTlli);
        EXPECT_EQ(State(), RRD_WCNI);
        EXPECT_EQ(TakeId(RR_L1_MBX, L1_PS_DATA_REQ).size(), 1u) << "the polled PACKET CONTROL ACKNOWLEDGEMENT";
        ForgetPacketState();
        DropServingCells();
    });
}

// Regression: a downlink TBF assigned in idle left RR unconnected, so the MAC dropped every block
// of its PDCH once layer 1 had confirmed it: the network's polls went unanswered and its data lost.
TEST(RrPacketImmAss, DownlinkTbfFromIdleTakesItsBlocks)
{
    RunRr([] {
        UseConnectionMachine();
        ServeRachCell();
        ASSERT_EQ(rr_Data[0].L1ConnState, 0) << "camped, no access";
        Ccch(0, Ia(kDownlinkTbf, 1, DownlinkTbf(kIaTlli, 1, 10, 5), 0x11));
        Sleep(1);
        ASSERT_EQ(TakeId(RR_L1_MBX, L1_TBF_CFG_REQ).size(), 1u);
        (void)TakeId(RR_L1_MBX, L1_PS_DATA_REQ);
        Post(RR_TASK_MBX, L1_TBF_CFG_CNF, 0, {0x02});
        Sleep(1);
        ASSERT_EQ(State(), RRD_COND);
        // A PACKET DOWNLINK ASSIGNMENT to our TLLI on the PACCH, polled (RRBP 0), then a data
        // block of TFI 6, both on timeslot 1.
        Bytes hdr(16, 0);
        hdr[2] = L1_PDCH_ID;
        hdr[4] = 1;
        const u32 fn = 1997;   // a radio block's first frame
        std::memcpy(hdr.data() + 8, &fn, sizeof fn);
        Bits pda;
        pda.Put(0x4F, 8).Put(0x08, 8).Put(0, 1).Put(0b10, 2).Put(kIaTlli, 32);
        pda.Put(0, 1).Put(0, 2).Put(0, 1).Put(0, 1).Put(0x40, 8);   // MAC mode, RLC mode, CTRL_ACK, TS 1
        pda.Put(1, 1).Put(7, 6).Put(0, 1).Put(0, 1).Put(0, 1);      // TA 7, no TA index, no P0, no frequency
        pda.Put(1, 1).Put(6, 5).Put(0, 1).Put(0, 1).Put(0, 1);      // TFI 6; no power control, ST, mapping
        Post(RR_TASK_MBX, L1_DATA_IND, 0, Il(hdr, pda.Block(), 0));
        const Bytes data{0x00, 0x0C, 0x01, 0x41, 0x00, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B,
                         0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B};
        Post(RR_TASK_MBX, L1_DATA_IND, 0, Il(hdr, data, 0));
        Sleep(1);
        const std::vector<Got> ack = TakeId(RR_L1_MBX, L1_PS_DATA_REQ);
        ASSERT_EQ(ack.size(), 1u) << "the assignment's poll unanswered";
        EXPECT_EQ(ack[0].At(offsetof(l1_PSDataReq_t, ST)) | ack[0].At(offsetof(l1_PSDataReq_t, ST) + 1) << 8, 2010);
        EXPECT_EQ(TakeId(kIaRldMbx, MAC_DLDATA_IND).size(), 1u) << "the data block did not reach RLD";
        ForgetPacketState();
        DropServingCells();
    });
}

// Two messages: the first (TLLI, TFI) waits for the second, which brings the packet channel; a
// second part that never comes lets the prepared configuration go.
TEST(RrPacketImmAss, TwoMessageDownlinkAssignment)
{
    RunRr([] {
        UseConnectionMachine();
        ServeRachCell();
        Ccch(0, Ia(kDownlinkTbf | kFirstOfTwo, 0, DownlinkTbf(kIaTlli, 1, 10, 5), 0x22));
        Sleep(1);
        EXPECT_TRUE(TakeId(RR_L1_MBX, L1_TBF_CFG_REQ).empty());
        EXPECT_EQ(rr_Data[0].Rrd.GprsCtx.SegImmAss, 2);
        EXPECT_NE(TimerLeft(RRP_SEGIMMASS_EXP), 0xFFFFFFFFu);
        Ccch(0, Ia(kDownlinkTbf, 4, IaSecondPart(), 0x22));
        Sleep(1);
        const std::vector<Got> cfg = TakeId(RR_L1_MBX, L1_TBF_CFG_REQ);
        ASSERT_EQ(cfg.size(), 1u);
        EXPECT_EQ(TbfCfgOf(cfg[0]).CmnAssgt.TsAlloc[1], 0x08) << "timeslot 4 from the second message";
        EXPECT_EQ(rr_Data[0].Rrd.GprsCtx.SegImmAss, 0);
        EXPECT_EQ(State(), RRD_WCNI);
        ForgetPacketState();
        (void)Take(RR_L1_MBX);
        (void)Take(kIaRldMbx);

        Ccch(0, Ia(kDownlinkTbf | kFirstOfTwo, 0, DownlinkTbf(kIaTlli, 1, 10, 5), 0x22));
        Sleep(1);
        Sleep(500);
        EXPECT_EQ(rr_Data[0].Rrd.GprsCtx.SegImmAss, 0);
        EXPECT_EQ(rr_Data[0].Rrd.L1ConI == nullptr || rr_Data[0].Rrd.L1ConI->rrp_L1Con.L1Param == nullptr, true);
        EXPECT_TRUE(TakeId(RR_L1_MBX, L1_TBF_CFG_REQ).empty());
        EXPECT_TRUE(Ids(kIaRldMbx).empty());
        ForgetPacketState();
        DropServingCells();
    });
}

// An uplink assignment whose hopping channel the cell cannot serve ends the access: nothing
// reaches layer 1 and RLU hears its request failed.
TEST(RrPacketImmAss, UnusableChannelEndsTheAccess)
{
    RunRr([] {
        UseConnectionMachine();
        ServeRachCell();
        StartRachAccess();
        Ccch(0, Ia(kUplinkTbf, 2, DynamicUl(), kIaRa, kIaFn, true));
        Sleep(1);
        EXPECT_TRUE(TakeId(RR_L1_MBX, L1_TBF_CFG_REQ).empty());
        const std::vector<Got> rel = TakeId(RR_RLU_MBX, RRP_ULREL_IND);
        ASSERT_EQ(rel.size(), 1u);
        EXPECT_EQ(rel[0].At(0), RRP_ULREL_NO_RETRY);
        EXPECT_EQ(State(), RRD_VOID);
        EXPECT_EQ(rr_Data[0].Rrd.GprsCtx.RlcCon, nullptr);
        ForgetPacketState();
        DropServingCells();
    });
}

// The other SIM's call takes the radio while this SIM's packet access waits for its
// assignment: the access gives way, and this SIM's RLU hears that its request is gone. Left
// waiting for a confirmation that never comes, RLU would ask for no TBF again and GMM's
// messages after the call would never leave.
TEST(RrPacketImmAss, OtherSimsCallEndsThePacketAccessAndRluHearsIt)
{
    RunRr([] {
        UseConnectionMachine();
        ServeRachCell();
        StartRachAccess();
        task_bench::Received().clear();
        ConnectReq(1, 7);   // a call of the other SIM
        Sleep(1);
        EXPECT_EQ(State(0), RRD_VOID);
        const std::vector<Got> rel = TakeId(RR_RLU_MBX, RRP_ULREL_IND);
        ASSERT_EQ(rel.size(), 1u) << "RLU still waits for its uplink TBF";
        EXPECT_EQ(rel[0].sim, 0u);
        EXPECT_EQ(rel[0].At(0), RRP_ULREL_NO_RETRY);
        Abort(1);
        ForgetPacketState();
        DropServingCells();
    });
}

}  // namespace
