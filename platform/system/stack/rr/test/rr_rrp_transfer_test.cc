// The ends of the TBFs in packet transfer, in the "RR" task: PACKET TBF RELEASE, PACKET PDCH
// RELEASE, PACKET ACCESS REJECT inside a TBF, the poll responses that end a TBF or hold a cell
// change order, PACKET TIMESLOT RECONFIGURE, the resource request's time-out during the access,
// the access on the target cell of a cell change order, GPRS test mode, and the cell's PCCCH
// deciding where the access goes. Layer 1, RLU, RLD and MM are recording doubles; the network's
// blocks come through the MAC as layer 1 hands them over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "itf_l1.h"
#include "itf_lap.h"
#include "itf_mac.h"
#include "itf_stack_cfg.h"
#include "rr_cell.h"
#include "rr_ded.h"
#include "rr_evt.h"
#include "rr_mac.h"
#include "rr_mac_assign.h"
#include "rr_mac_fixture.h"
#include "rr_rrd.h"
#include "rr_rrd_access.h"
#include "rr_rrd_fixture.h"
#include "rr_rrp.h"
#include "rr_mm_sim.h"
#include "rr_rrp_fixture.h"
#include "rr_task.h"
#include "rr_task_internal.h"
#include "sap_cust.h"
#include "sxr_mem.h"
#include "sxr_queu.h"

namespace {

using namespace rr_test;

constexpr u32 kNoTimer = 0xFFFFFFFFu;
constexpr u8 kRldMbx = 13;
constexpr u8 kUlTfi = 3, kDlTfi = 4;

void ServeCell()
{
    ResetMmSims();   // an ordinary SIM, whatever the tests before left
    Serve(0);
    rr_Data_t& ctx = rr_Data[0];
    rr_Cell_t* cell = ctx.MainCell;
    cell->ReselP->GprsStatus = 0x02;
    cell->ReselP->PcchStatus = RR_PCCH_USABLE;
    rr_ServPar_t& s = *cell->ServP;
    s.AccBurstType = 1;
    s.PrioAccThr = 6;
    s.GprsAcc.S = 217;
    s.GprsAcc.TxInteger = 32;
    s.T3168Dur = 500;
    s.T3192Dur = 500;
    ctx.Mac.Tlli = 0xC0012345;
    sap_StackCfg[0].MSClass = 10;
}

// Packet transfer on the timeslots given: an uplink TBF (TFI 3) on `ul`, a downlink one (TFI 4)
// on `dl`, either left out when its bitmap is 0.
void InTransfer(u8 ul, u8 dl, u8 macMode = RRP_MAC_DYNAMIC)
{
    rr_SelectSim(0);
    rr_Data_t& ctx = rr_Data[0];
    ctx.Rrd.L1ConI = rrp_NewL1Con(RRP_CONN_UL_REQ);
    rrp_L1Con_t& con = ctx.Rrd.L1ConI->rrp_L1Con;
    con.MacMode = macMode;
    con.TsBitmap[RRP_TS_UL] = ul;
    con.TsBitmap[RRP_TS_DL] = dl;
    ctx.Rrd.GprsCtx.Flags = (ul != 0 ? RRP_F_UL_TBF : 0u) | (dl != 0 ? RRP_F_DL_TBF : 0u);
    ctx.Mac.UlTFI = ul != 0 ? kUlTfi : MAC_NO_TFI;
    ctx.Mac.DlTFI = dl != 0 ? kDlTfi : MAC_NO_TFI;
    ctx.Mac.NbUlAllocTs = static_cast<u8>(__builtin_popcount(ul));
    ctx.Mac.NbDlAllocTs = static_cast<u8>(__builtin_popcount(dl));
    ctx.L1ConnState = 1;
    rrd_Fsm[0].CurState = RRD_STATE_COND;
}

// A control block from layer 1 on timeslot `tn` of frame 100.
void Block(const Bytes& block, u8 tn = 2)
{
    Bytes hdr(16, 0);
    hdr[2] = L1_PDCH_ID;
    hdr[4] = tn;
    hdr[8] = 100;
    Post(RR_TASK_MBX, L1_DATA_IND, 0, Il(hdr, block, 0));
    Sleep(1);
}

// Header octet, message type, page mode: TS 44.060 10.3a.1 and 11.2.
Bits Message(u8 type, bool polled = false)
{
    Bits b;
    b.Put(polled ? 0x48 : 0x40, 8).Put(type, 6).Put(0, 2);
    return b;
}

// The address of a message to our uplink TFI: a global TFI (0), its uplink form (0), the TFI.
Bits& UplinkTfi(Bits& b) { return b.Put(0, 1).Put(0, 1).Put(kUlTfi, 5); }

Bytes TbfRelease(bool ul, bool dl, u8 cause)
{
    Bits b = Message(MAC_MT_PTBF_REL);
    b.Put(0, 1).Put(dl && !ul ? 1 : 0, 1).Put(dl && !ul ? kDlTfi : kUlTfi, 5);
    b.Put(ul ? 1 : 0, 1).Put(dl ? 1 : 0, 1).Put(cause, 4);
    return b.Block();
}

Bytes PdchRelease(u8 available)
{
    Bits b = Message(0x23);
    b.Put(1, 1).Put(available, 8);
    return b.Block();
}

void Forget()
{
    rr_SelectSim(0);
    rrp_FreeMsg(&rr_Data[0].Rrd.GprsCtx.PccoMsg);
    rrd_GiveUpL1Con(&rr_Data[0].Rrd.L1ConN);
    while (void* b = sxr_QueueRmvFirst(l1_PDataQueue)) { _sxr_HFree(&b); }
    while (void* b = sxr_QueueRmvFirst(l1_PCtrlQueue)) { _sxr_HFree(&b); }
    for (u32 id : {RRP_T3174_EXP, RRP_T3176_EXP, RRP_T3180_EXP, RRP_T3188_EXP, RRP_T3184_EXP, RRP_ULRELTBF_DELAYED}) {
        (void)rr_StopTimer(id, nullptr, RR_TASK_MBX);
    }
    ForgetPacketState();
    rr_Data[0].Mac.UlPollCter = rr_Data[0].Mac.DlPollCter = 0;
}

// Layer 1 hears of every release before RLU and RLD, which get their causes.
struct ReleaseSeen {
    int l1 = -1;       // L1_TBF_REL_REQ's bitmap, -1 none
    int rlu = -1;      // RRP_ULREL_IND's cause, -1 none
    bool rld = false;  // RRP_DLREL_IND
    bool l1First = true;
};
ReleaseSeen Released()
{
    ReleaseSeen r;
    const std::vector<Got> all =
        task_bench::Take([](const Got& x) {
            // MM's RR_RELEASE_IND has the identifier of RLU's RRP_ULREL_IND: told apart by the mailbox.
            return x.id == L1_TBF_REL_REQ || (x.id == RRP_ULREL_IND && x.mbx == RR_RLU_MBX) || x.id == RRP_DLREL_IND;
        });
    for (const Got& g : all) {
        if (g.id == L1_TBF_REL_REQ) {
            r.l1 = g.At(0);
        } else {
            if (r.l1 < 0) { r.l1First = false; }
            if (g.id == RRP_ULREL_IND) { r.rlu = g.At(0); }
            if (g.id == RRP_DLREL_IND) { r.rld = true; }
        }
    }
    return r;
}

// ---- PACKET TBF RELEASE ----

struct TbfRelCase {
    const char* what;
    u8 ul, dl;          // the TBFs' timeslots
    bool ulRel, dlRel;
    u8 cause;
    bool countdown;     // RLU hears RRP_ULRELSTART_REQ and ends the TBF itself
    ReleaseSeen seen;
    u8 state;
};
const TbfRelCase kTbfRel[] = {
    {"normal uplink release: RLU counts down", 0x20, 0x20, true, false, 0, true, {}, RRD_COND},
    {"abnormal uplink release, data pending: retried, the downlink goes on", 0x20, 0x20, true, false, 2, false,
     {RRP_REL_UL, RRP_ULREL_RETRY, false}, RRD_COND},
    {"abnormal uplink release of the only TBF", 0x20, 0, true, false, 2, false, {RRP_REL_BOTH, RRP_ULREL_RETRY, false},
     RRD_VOID},
    {"downlink release, no uplink", 0, 0x20, false, true, 0, false, {RRP_REL_BOTH, -1, true}, RRD_VOID},
    {"uplink release for a downlink-only TBF changes nothing", 0, 0x20, true, false, 2, false, {}, RRD_COND},
};

TEST(RrPacketRelease, TbfReleaseEndsTheTbfsItNames)
{
    RunRr([] {
        UseConnectionMachine();
        for (const TbfRelCase& c : kTbfRel) {
            SCOPED_TRACE(c.what);
            ServeCell();
            InTransfer(c.ul, c.dl);
            Block(TbfRelease(c.ulRel, c.dlRel, c.cause));
            EXPECT_EQ(TakeId(RR_RLU_MBX, RRP_ULRELSTART_REQ).size(), c.countdown ? 1u : 0u);
            const ReleaseSeen r = Released();
            EXPECT_EQ(r.l1, c.seen.l1);
            EXPECT_EQ(r.rlu, c.seen.rlu);
            EXPECT_EQ(r.rld, c.seen.rld);
            EXPECT_TRUE(r.l1First);
            if (c.seen.rlu >= 0) { EXPECT_EQ(rr_Data[0].Mac.UlTFI, MAC_NO_TFI); }
            if (c.seen.rld) { EXPECT_EQ(rr_Data[0].Mac.DlTFI, MAC_NO_TFI); }
            EXPECT_EQ(State(), c.state);
            Forget();
            NextCase();
        }
    });
}

// ---- PACKET PDCH RELEASE ----

struct PdchRelCase {
    const char* what;
    u8 ul, dl;
    u8 available;
    bool l1Pdch;        // L1_PDCH_REL_REQ
    ReleaseSeen seen;
    u8 state;
};
const PdchRelCase kPdchRel[] = {
    {"every downlink timeslot gone: the downlink TBF ends", 0, 0x30, 0xCF, true, {RRP_REL_BOTH, -1, true}, RRD_VOID},
    {"only unused timeslots gone: nothing changes", 0, 0x30, 0xF3, false, {}, RRD_COND},
    {"one of two downlink timeslots gone: layer 1 drops it", 0, 0x30, 0xDF, true, {}, RRD_COND},
    {"the uplink's only timeslot gone: released with retry", 0x20, 0, 0xDF, true, {RRP_REL_BOTH, RRP_ULREL_RETRY, false},
     RRD_VOID},
};

TEST(RrPacketRelease, PdchReleaseEndsOnlyTheTbfsThatLoseEveryTimeslot)
{
    RunRr([] {
        UseConnectionMachine();
        for (const PdchRelCase& c : kPdchRel) {
            SCOPED_TRACE(c.what);
            ServeCell();
            InTransfer(c.ul, c.dl);
            Block(PdchRelease(c.available), 2);
            const std::vector<Got> pdch = TakeId(RR_L1_MBX, L1_PDCH_REL_REQ);
            EXPECT_EQ(pdch.size(), c.l1Pdch ? 1u : 0u);
            if (!pdch.empty()) { EXPECT_EQ(pdch[0].At(0), c.available); }
            const ReleaseSeen r = Released();
            EXPECT_EQ(r.l1, c.seen.l1);
            EXPECT_EQ(r.rlu, c.seen.rlu);
            EXPECT_EQ(r.rld, c.seen.rld);
            EXPECT_EQ(State(), c.state);
            if (c.state == RRD_COND) {
                EXPECT_EQ(rr_Data[0].Rrd.L1ConI->rrp_L1Con.TsBitmap[RRP_TS_DL], c.dl & c.available);
            }
            Forget();
            NextCase();
        }
    });
}

// ---- PACKET ACCESS REJECT inside a TBF ----

TEST(RrPacketRelease, AccessRejectInTransferEndsTheUplinkAndKeepsTheRequest)
{
    RunRr([] {
        UseConnectionMachine();
        ServeCell();
        InTransfer(0x20, 0x20);
        Post(RR_TASK_MBX, MAC_ACCREJ_IND, 0, {0, 0, 0, 0});
        Sleep(1);
        const ReleaseSeen r = Released();
        EXPECT_EQ(r.l1, RRP_REL_UL);
        EXPECT_EQ(r.rlu, RRP_ULREL_RETRY);
        EXPECT_TRUE(r.l1First);
        EXPECT_EQ(rr_Data[0].Mac.UlTFI, MAC_NO_TFI);
        EXPECT_EQ(rr_Data[0].Mac.DlTFI, kDlTfi);
        EXPECT_EQ(State(), RRD_COND);
        Forget();
        NextCase();

        // A fixed allocation before its last period: RLU counts down instead.
        ServeCell();
        InTransfer(0x20, 0x20, RRP_MAC_FIXED);
        Post(RR_TASK_MBX, MAC_ACCREJ_IND, 0, {0, 0, 0, 0});
        Sleep(1);
        EXPECT_EQ(TakeId(RR_RLU_MBX, RRP_ULRELSTART_REQ).size(), 1u);
        EXPECT_TRUE(TakeId(RR_L1_MBX, L1_TBF_REL_REQ).empty());
        EXPECT_EQ(State(), RRD_COND);
        Forget();
        DropServingCells();
    });
}

// ---- Poll responses that end a TBF ----

// The Index of a polled block layer 1 got.
u8 IndexOf(const Got& g)
{
    l1_PSDataReq_t h{};
    std::memcpy(&h, g.body.data(), std::min(sizeof h, g.body.size()));
    return h.Index;
}

// A polled PACKET CELL CHANGE ORDER waits in transfer for its acknowledgement to go; the delayed
// release after it executes the order.
TEST(RrPacketRelease, PolledCellChangeOrderRunsAfterItsPollResponse)
{
    RunRr([] {
        UseConnectionMachine();
        ServeCell();
        InTransfer(0x20, 0);
        rr_Data[0].MmReadySt = TRUE;
        Bits b = Message(MAC_MT_PCCO, true);
        UplinkTfi(b).Put(0, 1).Put(0, 1).Put(0x20, 10).Put(7, 6).Put(0, 2);
        Block(b.Block());
        EXPECT_EQ(State(), RRD_COND);
        EXPECT_EQ(TakeId(RR_MM_MBX, RR_SUSPEND_REQ).size(), 1u);
        EXPECT_TRUE(TakeId(RR_L1_MBX, L1_TBF_REL_REQ).empty()) << "the TBF carries the response";
        const std::vector<Got> polled = TakeId(RR_L1_MBX, L1_PS_DATA_REQ);
        ASSERT_EQ(polled.size(), 1u);
        const u8 index = IndexOf(polled[0]);
        Post(RR_TASK_MBX, L1_PS_DATA_IND, 0, {index, 4});
        Sleep(1);
        EXPECT_EQ(State(), RRD_COND);
        EXPECT_NE(TimerLeft(RRP_ULRELTBF_DELAYED), kNoTimer);
        Sleep(30);   // 4 frames
        const ReleaseSeen r = Released();
        EXPECT_EQ(r.l1, RRP_REL_BOTH);
        EXPECT_EQ(r.rlu, RRP_ULREL_RESELECT);
        EXPECT_TRUE(r.l1First);
        EXPECT_EQ(State(), RRD_WRSL);
        const std::vector<std::string> idle = IdleEvents();
        EXPECT_EQ(std::count(idle.begin(), idle.end(), "rri_C 0 RR_PCCO_IND"), 1);
        EXPECT_EQ(rr_Data[0].Rrd.GprsCtx.PccoMsg, nullptr);
        EXPECT_EQ(rr_Data[0].Mac.PollQNb, 0);
        Forget();
        DropServingCells();
    });
}

// A polled abnormal TBF RELEASE: layer 1 keeps the uplink until the acknowledgement has gone.
TEST(RrPacketRelease, PolledTbfReleaseEndsTheUplinkAfterTheResponse)
{
    RunRr([] {
        UseConnectionMachine();
        ServeCell();
        InTransfer(0x20, 0);
        Bits b = Message(MAC_MT_PTBF_REL, true);
        UplinkTfi(b).Put(1, 1).Put(0, 1).Put(2, 4);
        Block(b.Block());
        EXPECT_TRUE(TakeId(RR_L1_MBX, L1_TBF_REL_REQ).empty());
        const std::vector<Got> polled = TakeId(RR_L1_MBX, L1_PS_DATA_REQ);
        ASSERT_EQ(polled.size(), 1u);
        Post(RR_TASK_MBX, L1_PS_DATA_IND, 0, {IndexOf(polled[0]), 2});
        Sleep(20);
        const ReleaseSeen r = Released();
        EXPECT_EQ(r.l1, RRP_REL_BOTH);
        EXPECT_EQ(r.rlu, RRP_ULREL_RETRY);
        EXPECT_TRUE(r.l1First);
        EXPECT_EQ(State(), RRD_VOID);
        Forget();
        DropServingCells();
    });
}

// ---- The resource request's time-out during the access ----

TEST(RrPacketRelease, T3168DuringTheSetUpFailsTheContentionResolution)
{
    RunRr([] {
        UseConnectionMachine();
        for (u8 state : {RRD_ACCI, RRD_WCNI}) {
            SCOPED_TRACE(state);
            ServeCell();
            InTransfer(0x20, 0);
            rr_Data[0].Rrd.GprsCtx.Flags = 0;
            rr_Data[0].Mac.Flags = MAC_F_CONTRES;
            rrd_Fsm[0].CurState = state;
            PostTimer(RRP_T3168_EXP, 0);
            Sleep(2);
            EXPECT_EQ(rr_Data[0].Rrd.GprsCtx.NbAccAttempt, 1) << "an access attempt counted";
            const ReleaseSeen r = Released();
            EXPECT_EQ(r.l1, RRP_REL_BOTH);
            EXPECT_EQ(r.rlu, RRP_ULREL_RETRY);
            EXPECT_EQ(State(), RRD_VOID);
            Forget();
            NextCase();
        }
    });
}

// Inside a TBF each T3168 expiry sends the request again; the fourth gives up.
TEST(RrPacketRelease, FourResourceRequestTimeOutsEndTheTbf)
{
    RunRr([] {
        UseConnectionMachine();
        ServeCell();
        InTransfer(0x20, 0x20);
        for (u8 sent = 1; sent <= 4; ++sent) {
            SCOPED_TRACE(sent);
            rr_SelectSim(0);
            rr_Data[0].Rrd.GprsCtx.UlEstabCnter = sent;
            rrp_ResetPResReq();
            PostTimer(RRP_T3168_EXP, 0);
            Sleep(1);
            if (sent < 4) {
                EXPECT_EQ(TakeId(RR_L1_MBX, L1_CHN_QUALITY_REQ).size(), 1u) << "a new request";
                EXPECT_NE(TimerLeft(RRP_T3168_EXP), kNoTimer);
                EXPECT_EQ(State(), RRD_COND);
            } else {
                const ReleaseSeen r = Released();
                EXPECT_EQ(r.l1, RRP_REL_BOTH);
                EXPECT_EQ(r.rlu, RRP_ULREL_NO_RETRY);
                EXPECT_EQ(State(), RRD_VOID);
            }
        }
        rr_SelectSim(0);
        rrp_ResetPResReq();
        Forget();
        DropServingCells();
    });
}

// ---- PACKET TIMESLOT RECONFIGURE ----

// To uplink TFI 3: CS-2, no timing advance, downlink RLC acknowledged, CONTROL_ACK as given,
// downlink TFI 6 and uplink TFI 3, downlink timeslots 2 and 3, and a dynamic allocation with USF
// 5 on timeslot 2 and 6 on timeslot 3 (TS 44.060 11.2.31).
Bytes Reconfigure(bool controlAck, bool fixed = false)
{
    Bits b = Message(MAC_MT_PTS_RECONF);
    UplinkTfi(b).Put(0, 1);      // content follows
    b.Put(1, 2);                 // CHANNEL_CODING_COMMAND
    b.Put(0, 1).Put(0, 1).Put(0, 1);   // Global Packet Timing Advance: nothing
    b.Put(0, 1).Put(controlAck ? 1 : 0, 1);
    b.Put(1, 1).Put(6, 5).Put(1, 1).Put(kUlTfi, 5);
    b.Put(0x30, 8);
    b.Put(0, 1);                 // no frequency parameters
    if (fixed) {
        b.Put(1, 1);
        b.Put(0, 1).Put(0x20, 8).Put(0, 1).Put(2, 3).Put(0, 1).Put(0, 1);   // timeslot 2, downlink control 2
        b.Put(1, 1).Put(0, 13);  // relative starting time 0
        b.Put(0, 1).Put(0, 1).Put(0, 1).Put(4, 7).Put(0xF, 4);   // bitmap of 4 blocks
    } else {
        b.Put(0, 1);
        b.Put(0, 1).Put(0, 1).Put(0, 1).Put(0, 1).Put(0, 1);   // no ext, no P0, granularity 0, no count, no ST
        b.Put(0, 1);             // no ALPHA
        for (u8 tn = 0; tn < 8; ++tn) {
            if (tn == 2 || tn == 3) {
                b.Put(1, 1).Put(tn == 2 ? 5 : 6, 3);
            } else {
                b.Put(0, 1);
            }
        }
    }
    b.Put(0, 1);
    return b.Block();
}

TEST(RrPacketReconfigure, TimeslotReconfigureMovesBothTbfs)
{
    RunRr([] {
        UseConnectionMachine();
        ServeCell();
        InTransfer(0x20, 0x20);
        Block(Reconfigure(false));
        const std::vector<Got> cfg = TakeId(RR_L1_MBX, L1_TBF_CFG_REQ);
        ASSERT_EQ(cfg.size(), 1u);
        const l1_TBFCfgReq_t c = TbfCfgOf(cfg[0]);
        EXPECT_EQ(c.TBFBitmap, RRP_TBF_UL | RRP_TBF_DL | RRP_TBF_DYN);
        EXPECT_EQ(c.CmnAssgt.MacMode, RRP_MAC_DYNAMIC);
        EXPECT_EQ(c.CmnAssgt.TsAlloc[0], 0x30);
        EXPECT_EQ(c.CmnAssgt.TsAlloc[1], 0x30);
        EXPECT_EQ(c.CmnAssgt.TFI[0], kUlTfi);
        EXPECT_EQ(c.CmnAssgt.TFI[1], 6);
        EXPECT_EQ(c.CmnAssgt.ParamBitmap & (RRP_PB_UL_TFI | RRP_PB_DL_TFI), RRP_PB_UL_TFI | RRP_PB_DL_TFI);
        EXPECT_EQ(c.CmnAssgt.ST, 0xFFFF);
        EXPECT_EQ(c.MacDyn.USF[2], 5);
        EXPECT_EQ(c.MacDyn.USF[3], 6);
        EXPECT_EQ(c.MacDyn.USF[4], 0xFF);
        const std::vector<Got> dl = TakeId(kRldMbx, RRP_DLCONNECT_IND);
        ASSERT_EQ(dl.size(), 1u);
        const std::vector<Got> ul = TakeId(RR_RLU_MBX, RRP_ULCONNECT_CNF);
        ASSERT_EQ(ul.size(), 1u) << "without starting time RLU hears at once";
        rrp_UlConnectCnf_t u{};
        std::memcpy(&u, ul[0].body.data(), sizeof u);
        EXPECT_EQ(u.CS, 1);
        EXPECT_EQ(u.NTS, 2);
        EXPECT_EQ(u.ContResOn, 0);
        EXPECT_EQ(rr_Data[0].Mac.DlTFINext, 6);
        EXPECT_EQ(State(), RRD_COND);
        // Layer 1 confirms: the new timeslots and TFIs are current.
        Post(RR_TASK_MBX, L1_TBF_CFG_CNF, 0, {0x03});
        Sleep(1);
        EXPECT_EQ(rr_Data[0].Rrd.L1ConI->rrp_L1Con.TsBitmap[RRP_TS_UL], 0x30);
        EXPECT_EQ(rr_Data[0].Rrd.L1ConI->rrp_L1Con.TsBitmap[RRP_TS_DL], 0x30);
        EXPECT_EQ(rr_Data[0].Mac.DlTFI, 6);
        Forget();
        DropServingCells();
    });
}

// What cannot be used ends both TBFs and leaves nothing configured.
TEST(RrPacketReconfigure, UnusableReconfigurationReleasesTheTbfs)
{
    struct Case {
        const char* what;
        bool controlAck;
        bool fixed;
        u8 mode;   // the uplink's current mode
        u8 msClass;
    };
    const Case cases[] = {
        {"fixed allocation for a dynamic uplink", false, true, RRP_MAC_DYNAMIC, 10},
        {"CONTROL_ACK without T3192 running", true, false, RRP_MAC_DYNAMIC, 10},
        {"beyond the multislot class", false, false, RRP_MAC_DYNAMIC, 1},
    };
    RunRr([&] {
        UseConnectionMachine();
        for (const Case& k : cases) {
            SCOPED_TRACE(k.what);
            ServeCell();
            sap_StackCfg[0].MSClass = k.msClass;
            InTransfer(0x20, 0x20, k.mode);
            Block(Reconfigure(k.controlAck, k.fixed));
            EXPECT_TRUE(TakeId(RR_L1_MBX, L1_TBF_CFG_REQ).empty());
            EXPECT_TRUE(TakeId(kRldMbx, RRP_DLCONNECT_IND).empty());
            EXPECT_TRUE(TakeId(RR_RLU_MBX, RRP_ULCONNECT_CNF).empty());
            const ReleaseSeen r = Released();
            EXPECT_EQ(r.l1, RRP_REL_BOTH);
            EXPECT_EQ(r.rlu, RRP_ULREL_RETRY);
            EXPECT_TRUE(r.rld);
            EXPECT_EQ(State(), RRD_VOID);
            const rrd_L1Con_t* con = rr_Data[0].Rrd.L1ConI;
            EXPECT_TRUE(con == nullptr || con->rrp_L1Con.L1Param == nullptr);
            EXPECT_EQ(rr_Data[0].Rrd.GprsCtx.RlcCon, nullptr);
            Forget();
            NextCase();
        }
        sap_StackCfg[0].MSClass = 10;
    });
}

// A fixed allocation of the reconfiguration: its bitmap of four blocks on timeslot 2.
TEST(RrPacketReconfigure, FixedAllocationIsTranslated)
{
    RunRr([] {
        UseConnectionMachine();
        ServeCell();
        InTransfer(0x20, 0x20, RRP_MAC_FIXED);
        Block(Reconfigure(false, true));
        const std::vector<Got> cfg = TakeId(RR_L1_MBX, L1_TBF_CFG_REQ);
        ASSERT_EQ(cfg.size(), 1u);
        const l1_TBFCfgReq_t c = TbfCfgOf(cfg[0]);
        EXPECT_EQ(c.TBFBitmap, RRP_TBF_UL | RRP_TBF_DL | RRP_TBF_FIXED);
        EXPECT_EQ(c.CmnAssgt.TsAlloc[0], 0x20);
        EXPECT_EQ(c.MacFixed.DlCtrlTs, 2);
        EXPECT_EQ(c.MacFixed.AllocationLen, 4);
        EXPECT_EQ(c.CmnAssgt.ST, 104) << "relative 0 in a block of frame 100";
        EXPECT_TRUE(TakeId(RR_RLU_MBX, RRP_ULCONNECT_CNF).empty()) << "with a starting time: at the confirmation";
        Forget();
        DropServingCells();
    });
}

// ---- The target cell of a cell change order ----

struct TargetCase {
    const char* what;
    u32 event;
    bool timer;
};
const TargetCase kTarget[] = {
    {"PACKET ACCESS REJECT", MAC_ACCREJ_IND, false},
    {"T3186", RRP_T3186_EXP, true},
    {"T3170", RRP_T3170_EXP, true},
};

// No usable answer on the target cell: RLU's request is answered, the order fails and the mobile
// goes back to the old cell.
TEST(RrPacketTarget, FailedAccessOnTheTargetCellFallsBack)
{
    RunRr([] {
        UseConnectionMachine();
        for (const TargetCase& c : kTarget) {
            SCOPED_TRACE(c.what);
            ServeCell();
            rr_SelectSim(0);
            rr_Data[0].Rrd.L1ConN = rrp_NewL1Con(RRP_CONN_UL_REQ);
            rr_Data[0].Rrd.GprsCtx.Flags = RRP_F_PCCO;
            rrd_Fsm[0].CurState = RRD_ACCN;
            if (c.timer) {
                PostTimer(c.event, 0);
            } else {
                Post(RR_TASK_MBX, c.event, 0, {0, 0, 0, 0});
            }
            Sleep(1);
            const std::vector<Got> rel = TakeId(RR_RLU_MBX, RRP_ULREL_IND);
            ASSERT_EQ(rel.size(), 1u);
            EXPECT_EQ(rel[0].At(0), RRP_ULREL_NO_RETRY);
            EXPECT_EQ(TakeId(RR_MM_MBX, RR_SUSPEND_REQ).size(), 1u);
            const std::vector<std::string> idle = IdleEvents();
            EXPECT_EQ(std::count(idle.begin(), idle.end(), "rri_C 0 RR_PCCO_COMPLETE"), 1);
            EXPECT_NE(TimerLeft(RRP_T3176_EXP), kNoTimer);
            EXPECT_EQ(rr_Data[0].Rrd.GprsCtx.Flags & RRP_F_PCCO, 0u);
            EXPECT_EQ(State(), RRD_WRSL);
            Forget();
            NextCase();
        }
    });
}

// Layer 1 has the uplink on the target cell: RLU hears, and the new cell's connection is the one
// in use in transfer.
TEST(RrPacketTarget, ConfirmedTargetConfigurationStartsTheTransfer)
{
    RunRr([] {
        UseConnectionMachine();
        ServeCell();
        rr_SelectSim(0);
        rr_Data_t& ctx = rr_Data[0];
        ctx.Rrd.L1ConI = rrp_NewL1Con(RRP_CONN_OTHER);
        ctx.Rrd.L1ConN = rrp_NewL1Con(RRP_CONN_UL_REQ);
        rrd_L1Con_t* target = ctx.Rrd.L1ConN;
        target->rrp_L1Con.MacMode = RRP_MAC_DYNAMIC;
        target->rrp_L1Con.TsBitmap[RRP_TS_UL_NEW] = 0x40;
        ASSERT_TRUE(rr_PrepMsg(&rrp_UlConnectCnf, 0));
        ctx.Rrd.GprsCtx.RlcCon = ctx.OutMsg;
        ctx.OutMsg = nullptr;
        ctx.Rrd.GprsCtx.Flags = RRP_F_PCCO | RRP_F_UL_CFG_SENT | RRP_F_CFG_SENT;
        ctx.Mac.UlTFINext = 9;
        rrd_Fsm[0].CurState = RRD_WCNN;
        Post(RR_TASK_MBX, L1_TBF_CFG_CNF, 0, {0x01});
        Sleep(1);
        EXPECT_EQ(TakeId(RR_RLU_MBX, RRP_ULCONNECT_CNF).size(), 1u);
        EXPECT_EQ(State(), RRD_COND);
        EXPECT_EQ(ctx.Rrd.L1ConI, target);
        EXPECT_EQ(ctx.Rrd.L1ConN, nullptr);
        EXPECT_EQ(target->rrp_L1Con.TsBitmap[RRP_TS_UL], 0x40);
        EXPECT_EQ(ctx.Mac.UlTFI, 9);
        EXPECT_NE(TimerLeft(RRP_T3164_EXP), kNoTimer);
        Forget();
        DropServingCells();
    });
}

// ---- GPRS test mode ----

// Test mode B on one downlink and two uplink timeslots: each looped block goes on both.
TEST(RrPacketTestMode, LoopedBlocksAreCopiedToTheExtraUplinkTimeslots)
{
    RunRr([] {
        UseConnectionMachine();
        ServeCell();
        InTransfer(0x30, 0x20);
        Post(RR_TASK_MBX, RR_TESTMODE_REQ, 0, {1});
        Sleep(1);
        EXPECT_EQ(rr_Data[0].Rrd.GprsCtx.GPRSTestMode, 1);
        auto ulBlock = [](u8 tn) {
            Bytes hdr(16, 0);
            hdr[0] = 2;    // CS-2
            hdr[1] = 15;   // countdown value
            hdr[4] = tn;
            Post(RR_TASK_MBX, MAC_ULDATA_REQ, 0, Il(hdr, Bytes(2 + 30, 0x55), 0));
            Sleep(1);
        };
        ulBlock(0);
        EXPECT_EQ(sxr_QueueGetLoad(l1_PDataQueue), 2u) << "the block and one copy";
        ulBlock(2);
        EXPECT_EQ(sxr_QueueGetLoad(l1_PDataQueue), 2u) << "beyond the two uplink timeslots: dropped";
        Forget();
        DropServingCells();
    });
}

// PACKET UPLINK ACK/NACK to our uplink TFI, CS-2, the final-ack indicator as given.
Bytes UplinkAckNack(bool final)
{
    Bits b = Message(MAC_MT_PUL_ACKNACK);
    UplinkTfi(b).Put(0, 1).Put(1, 2);
    b.Put(final ? 0x80 : 0, 8);
    for (int i = 0; i < 8; ++i) { b.Put(0, 8); }
    b.Put(0, 5);   // no contention resolution TLLI, timing advance, power control, extension, fixed allocation
    return b.Block();
}

// A final acknowledgement before the last block: in test mode it ends the uplink at once (RLU
// counts nothing down), in mode B with the downlink it loops; otherwise the TBF goes on.
TEST(RrPacketTestMode, FinalAcknowledgementEndsTheUplinkInTestModeOnly)
{
    struct Case {
        u8 mode;
        ReleaseSeen seen;
        u8 state;
    };
    const Case cases[] = {
        {0, {RRP_REL_UL, RRP_ULREL_NORMAL, false}, RRD_COND},
        {1, {RRP_REL_BOTH, RRP_ULREL_NORMAL, true}, RRD_VOID},
        {0xFF, {}, RRD_COND},
    };
    RunRr([&] {
        UseConnectionMachine();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.mode);
            ServeCell();
            InTransfer(0x20, 0x20);
            rr_Data[0].Rrd.GprsCtx.GPRSTestMode = c.mode;
            Block(UplinkAckNack(true));
            Sleep(1);
            const ReleaseSeen r = Released();
            EXPECT_EQ(r.l1, c.seen.l1);
            EXPECT_EQ(r.rlu, c.seen.rlu);
            EXPECT_EQ(r.rld, c.seen.rld);
            EXPECT_TRUE(r.l1First);
            EXPECT_EQ(State(), c.state);
            Forget();
            NextCase();
        }
    });
}

// ---- Extended uplink TBFs ----

// RLU asks for the other RLC mode during an uplink TBF on a cell that allows extended uplink
// TBFs: the request goes out even while the countdown runs, and a final acknowledgement before the
// network answers leaves the request waiting for a new TBF.
TEST(RrPacketExtendedUplink, RequestForAnotherRlcModeRidesTheRunningTbf)
{
    RunRr([] {
        UseConnectionMachine();
        ServeCell();
        InTransfer(0x20, 0);
        rr_Data_t& ctx = rr_Data[0];
        ctx.MainCell->ServP->NwExtUTbf = TRUE;
        ctx.Rrd.GprsCtx.UplinkRlcMode = 0;
        ctx.Rrd.GprsCtx.Flags |= RRP_F_COUNTDOWN;
        Post(RR_TASK_MBX, RRP_CONNECT_REQ, 0, {0x10, 0x00, 0x40, 1, 255, 0, 1, 255});
        Sleep(1);
        EXPECT_EQ(ctx.Rrd.GprsCtx.Flags & RRP_F_MODE_CHANGE, RRP_F_MODE_CHANGE);
        EXPECT_EQ(ctx.Rrd.GprsCtx.UplinkRlcMode, 1);
        EXPECT_EQ(TakeId(RR_L1_MBX, L1_CHN_QUALITY_REQ).size(), 1u) << "a resource request despite the countdown";
        EXPECT_NE(TimerLeft(RRP_T3168_EXP), kNoTimer);
        Block(UplinkAckNack(true));
        Sleep(1);
        EXPECT_EQ(ctx.Rrd.GprsCtx.Flags & (RRP_F_MODE_CHANGE | RRP_F_UL_REQ), RRP_F_UL_REQ);
        EXPECT_EQ(TimerLeft(RRP_T3168_EXP), kNoTimer);
        rr_SelectSim(0);
        rrp_ResetPResReq();
        rrd_FreeL3InitMsg();
        Forget();
        DropServingCells();
    });
}

// ---- The cell MM took ----

// RLU hears the cell's packet options when MM takes the cell, and whether it is a new one.
TEST(RrPacketCellOptions, RluHearsWhetherTheCellIsNew)
{
    RunRr([] {
        UseConnectionMachine();
        ServeCell();
        InTransfer(0x20, 0);
        rr_ServPar_t& s = *rr_Data[0].MainCell->ServP;
        s.PanDec = 1;
        s.PanInc = 2;
        s.PanMax = 3;
        const Bytes rsp{static_cast<u8>(kServingArfcn), static_cast<u8>(kServingArfcn >> 8)};
        for (const u8 isNew : {u8{1}, u8{0}}) {
            Post(RR_TASK_MBX, RR_CELL_RSP, 0, rsp);
            Sleep(1);
            const std::vector<Got> opt = TakeId(RR_RLU_MBX, RRP_CELLOPT_IND);
            ASSERT_EQ(opt.size(), 1u);
            EXPECT_EQ(opt[0].At(0), isNew);
            EXPECT_EQ(opt[0].At(1), 1);
            EXPECT_EQ(opt[0].At(2), 2);
            EXPECT_EQ(opt[0].At(3), 3);
        }
        EXPECT_EQ(State(), RRD_COND);
        Forget();
        DropServingCells();
    });
}

// ---- Where the access goes ----

struct PccchCase {
    const char* what;
    u8 pcchStatus;
    u8 rachType;   // L1_RACHON_REQ Type: 1 RACH, 3 PRACH with 11-bit bursts
};
const PccchCase kPccch[] = {
    {"no PCCCH", 0, 1},
    {"a PCCCH whose paging is still read on the CCCH", RR_PCCH_PRESENT, 3},
    {"a PCCCH in use", RR_PCCH_USABLE | RR_PCCH_PAGING, 3},
};

// The packet access goes on the PRACH of every cell that has a PCCCH, whatever channel its paging
// is read on.
TEST(RrPacketAccessChannel, CellWithAPccchIsAccessedOnThePrach)
{
    RunRr([] {
        UseConnectionMachine();
        for (const PccchCase& c : kPccch) {
            SCOPED_TRACE(c.what);
            ServeCell();
            rr_Data[0].MainCell->ReselP->PcchStatus = c.pcchStatus;
            Post(RR_TASK_MBX, RRP_CONNECT_REQ, 0, {0x10, 0x00, 0x40, 1, 255, 0, 0, 255});
            Sleep(1);
            const std::vector<Got> on = TakeId(RR_L1_MBX, L1_RACHON_REQ);
            ASSERT_EQ(on.size(), 1u);
            EXPECT_EQ(on[0].At(2), c.rachType);
            EXPECT_EQ(State(), RRD_ACCI);
            Post(RR_TASK_MBX, RRP_ULREL_REQ, 0, {0});
            Sleep(1);
            Forget();
            NextCase();
        }
    });
}

// ---- Radio input ----

// Mangled reconfigurations, releases and PDCH releases in transfer, truncated, bit-flipped and
// with any timeslot, never stop the machine nor reach outside a block (under the sanitizers).
TEST(RrPacketRobustness, MangledTransferMessagesAreDroppedOrHandled)
{
    RunRr([] {
        UseConnectionMachine();
        std::mt19937 rng(4848);
        const std::vector<Bytes> bases = {Reconfigure(false), Reconfigure(true), Reconfigure(false, true),
                                          TbfRelease(true, true, 2), TbfRelease(false, true, 0), PdchRelease(0x0F)};
        for (int round = 0; round < 240; ++round) {
            ServeCell();
            InTransfer(0x20, 0x20, round % 3 == 0 ? RRP_MAC_FIXED : RRP_MAC_DYNAMIC);
            Bytes b = bases[rng() % bases.size()];
            const int flips = static_cast<int>(rng() % 8);
            for (int f = 0; f < flips; ++f) { b[2 + rng() % (b.size() - 2)] ^= static_cast<u8>(1u << (rng() % 8)); }
            if (rng() % 4 == 0) { b.resize(2 + rng() % (b.size() - 2)); }
            Block(b, static_cast<u8>(rng() % 8));
            Post(RR_TASK_MBX, L1_TBF_CFG_CNF, 0, {static_cast<u8>(rng() % 4)});
            Sleep(1);
            const u8 state = State();
            EXPECT_TRUE(state == RRD_COND || state == RRD_VOID || state == RRD_WCNI || state == RRD_WRSL) << round;
            Forget();
            NextCase();
        }
    });
}

}  // namespace

// ---- A circuit-switched request while GPRS holds or is getting the radio ----

// A call, a short message, a USSD or a paging response wanted while a TBF runs (the stack's own
// GPRS attach or routing area update, a context in use): the TBFs give way and the request
// itself starts the access once RR is idle, MM told of no release. Nothing would ask again for
// a paging response told so (MM waits for a new cell), and the network pages only a while.
// What RLU holds for the uplink (a routing area update's complete, paged for right after the
// accept) is not lost: RLU is told to ask again, and its new request waits behind the call.
// RLU with nothing left to send (its TBF counting down or ended, the final ack polled) answers
// the same indication with its release instead: that release ends nothing of the call's.
// A packet access on the RACH gives way the same (the switch-off's IMSI detach, asked for while
// its GPRS detach's access runs, is never asked again). Where the request cannot go out now (a
// cell change order under way), MM hears cause 5 and asks again on the next cell indication.
// Never silence.
namespace {

enum class CsOutcome { Starts, MmAsksAgain };
struct CsOverPsCase {
    const char* what;
    void (*setup)();
    int rluCause;        // RRP_ULREL_IND's cause, -1 none
    bool rluHasMore;     // told to ask again, RLU asks for a new TBF; else it releases its request
    CsOutcome outcome;
};

void RluAsksForUplink()
{
    Post(RR_TASK_MBX, RRP_CONNECT_REQ, 0, {0x10, 0x00, 0x40, 1, 255, 0, 0, 255});
    Sleep(1);
}

void PacketAccessOnRach()
{
    RluAsksForUplink();
    ASSERT_EQ(TakeId(RR_L1_MBX, L1_RACHON_REQ).size(), 1u);
    ASSERT_EQ(State(), RRD_ACCI);
}

// A cell change order under way: the TBFs ended for it, or none ran (packet idle).
void CellChangeOrdered(u8 state, bool fromTransfer)
{
    if (fromTransfer) { InTransfer(0x20, 0x20); }
    rr_Data_t& ctx = rr_Data[0];
    ctx.Rrd.GprsCtx.Flags = RRP_F_PCCO;
    rr_StartTimer(15 * 16384, RRP_T3174_EXP, nullptr, TRUE, RR_TASK_MBX);
    if (state == RRD_ACCN) {
        ctx.Rrd.L1ConN = rrp_NewL1Con(RRP_CONN_UL_REQ);
        ASSERT_TRUE(rrd_InitAccess(RRD_ACC_PS_CCCH));
    }
    rrd_Fsm[0].CurState = state;
}

const CsOverPsCase kCsOverPs[] = {
    {"both TBFs", [] { InTransfer(0x20, 0x20); }, RRP_ULREL_RETRY, true, CsOutcome::Starts},
    {"an uplink TBF asked for on the downlink's PACCH",
     [] {
         InTransfer(0, 0x20);
         RluAsksForUplink();
     },
     RRP_ULREL_RETRY, true, CsOutcome::Starts},
    {"a downlink TBF alone", [] { InTransfer(0, 0x20); }, -1, false, CsOutcome::Starts},
    {"a downlink TBF in T3192",
     [] {
         InTransfer(0, 0x20);
         rr_StartTimer(rrp_T3192Ticks(), RRP_T3192_EXP, nullptr, TRUE, RR_TASK_MBX);
     },
     -1, false, CsOutcome::Starts},
    {"an uplink request carried, T3168 running",
     [] {
         InTransfer(0, 0x20);
         RluAsksForUplink();
         rr_Data[0].Rrd.GprsCtx.Flags &= ~RRP_F_UL_REQ;
         rr_StartTimer(rrp_T3168Ticks(), RRP_T3168_EXP, nullptr, TRUE, RR_TASK_MBX);
     },
     RRP_ULREL_RETRY, true, CsOutcome::Starts},
    {"an uplink TBF with more to send", [] { InTransfer(0x20, 0); }, RRP_ULREL_RETRY, true, CsOutcome::Starts},
    {"an uplink TBF counting down its last frames",
     [] {
         InTransfer(0x20, 0);
         rr_Data[0].Rrd.GprsCtx.Flags |= RRP_F_COUNTDOWN;
     },
     RRP_ULREL_RETRY, false, CsOutcome::Starts},
    {"an uplink TBF's last block out",
     [] {
         InTransfer(0x20, 0);
         rr_Data[0].Rrd.GprsCtx.Flags |= RRP_F_COUNTDOWN;
         rr_Data[0].Mac.Flags |= MAC_F_LAST_SENT;
     },
     RRP_ULREL_RETRY, false, CsOutcome::Starts},
    {"an uplink TBF's final ack polled",
     [] {
         InTransfer(0x20, 0x20);
         rr_Data[0].Mac.Flags |= MAC_F_LAST_SENT | MAC_F_FINAL_POLL;
     },
     RRP_ULREL_RETRY, false, CsOutcome::Starts},
    {"a packet assignment configuring layer 1",
     [] {
         InTransfer(0x20, 0);
         rr_Data[0].Rrd.GprsCtx.Flags |= RRP_F_CFG_SENT | RRP_F_UL_CFG_SENT;
         rrd_Fsm[0].CurState = RRD_WCNI;
     },
     RRP_ULREL_RETRY, false, CsOutcome::Starts},
    {"a packet access on the RACH", PacketAccessOnRach, RRP_ULREL_RETRY, true, CsOutcome::Starts},
    {"a cell change order's result awaited, from transfer", [] { CellChangeOrdered(RRD_WRSL, true); }, -1, false,
     CsOutcome::MmAsksAgain},
    {"a cell change order's result awaited, from packet idle", [] { CellChangeOrdered(RRD_WRSL, false); }, -1, false,
     CsOutcome::MmAsksAgain},
    {"a cell change order's access on the target cell", [] { CellChangeOrdered(RRD_ACCN, true); },
     RRP_ULREL_NO_RETRY, false, CsOutcome::MmAsksAgain},
};

}  // namespace

TEST(RrPacketTransfer, CircuitSwitchedRequestEndsTheTbfsAndStartsItsAccess)
{
    RunRr([] {
        UseConnectionMachine();
        for (const CsOverPsCase& c : kCsOverPs) {
            SCOPED_TRACE(c.what);
            ServeCell();
            c.setup();
            task_bench::Received().clear();
            ConnectReq(0, 7);   // a call
            Sleep(1);
            const ReleaseSeen r = Released();
            EXPECT_EQ(r.rlu, c.rluCause);
            if (c.rluCause == RRP_ULREL_RETRY) {
                // RLU asks again, or with nothing left releases what it asked for.
                if (c.rluHasMore) {
                    Post(RR_TASK_MBX, RRP_CONNECT_REQ, 0, {0x10, 0x00, 0x40, 1, 255, 0, 0, 255});
                } else {
                    Post(RR_TASK_MBX, RRP_ULREL_REQ, 0, {0});
                }
                Sleep(1);
            }
            const Msg_t* kept = rr_Data[0].Rrd.L3InitMsg;
            if (c.outcome == CsOutcome::Starts) {
                EXPECT_TRUE(ReleaseCauses(0).empty()) << "MM is told of no release";
                EXPECT_EQ(r.l1, RRP_REL_BOTH) << "layer 1 ends both TBFs";
                // The access for the call starts and goes on (a packet access's RACH ends before).
                const std::vector<Got> rach = task_bench::Take(
                    [](const Got& x) { return x.id == L1_RACHON_REQ || x.id == L1_RACHOFF_REQ; });
                ASSERT_FALSE(rach.empty());
                EXPECT_EQ(rach.back().id, L1_RACHON_REQ);
                EXPECT_EQ(std::count_if(rach.begin(), rach.end(), [](const Got& x) { return x.id == L1_RACHON_REQ; }), 1);
                EXPECT_EQ(State(), RRD_ACCI);
                EXPECT_TRUE(kept != nullptr && il_Head(const_cast<Msg_t*>(kept))->Id == RR_CONNECT_REQ)
                    << "the call's request is the one in hand";
                if (c.rluHasMore) {
                    EXPECT_TRUE(TakeId(RR_RLU_MBX, RRP_ULREL_IND).empty()) << "RLU's new request is kept";
                    EXPECT_NE(rr_Data[0].Rrd.GprsCtx.Flags & RRP_F_UL_REQ, 0u);
                }
            } else {
                EXPECT_EQ(ReleaseCauses(0), std::vector<u8>{RRD_REL_NO_CELL}) << "MM asks again on the next cell";
                EXPECT_TRUE(TakeId(RR_L1_MBX, L1_RACHON_REQ).empty());
                EXPECT_TRUE(kept == nullptr || il_Head(const_cast<Msg_t*>(kept))->Id != RR_CONNECT_REQ);
            }
            Abort(0);
            Post(RR_TASK_MBX, RRP_ULREL_REQ, 0, {0});   // RLU gives up what it asked for
            Sleep(1);
            Forget();
            NextCase();
        }
    });
}

// RLU's request while a circuit-switched connection holds the radio (the one asked again after
// the TBFs gave way, or a GMM message of the call's time) waits for the connection's end and
// then starts its access: refused, RLU would throw its frames away and report them sent.
TEST(RrPacketTransfer, AnUplinkRequestDuringACircuitSwitchedConnectionWaitsForItsEnd)
{
    RunRr([] {
        UseConnectionMachine();
        ServeCell();
        rr_Data_t& ctx = rr_Data[0];
        ctx.Rrd.L1ConI = rrg_NewL1Con();
        ASSERT_NE(ctx.Rrd.L1ConI, nullptr);
        ctx.Rrd.L1ConI->Cs.L1Param.ChanType = RRG_CHAN_SDCCH8;
        ctx.Rrd.L1ConI->Cs.L1Param.Arfcn = ctx.MainCell->Arfcn;
        ctx.Rrd.GsmCtx.LapState[LAP_SAPI0_IDX] = RRG_LAP_ESTABLISHED;
        rrd_Fsm[0].CurState = RRD_STATE_COND;
        task_bench::Received().clear();
        RluAsksForUplink();
        EXPECT_TRUE(TakeId(RR_RLU_MBX, RRP_ULREL_IND).empty()) << "RLU keeps its frames";
        EXPECT_TRUE(TakeId(RR_L1_MBX, L1_RACHON_REQ).empty());
        EXPECT_EQ(State(), RRD_COND);
        // The network releases the channel; once LAPDm has let go, the request starts its access.
        Post(RR_TASK_MBX, LAP_DATA_IND, 0, Il({LAP_SAPI0_IDX, LAP_CHAN_SDCCH}, {0x06, 0x0D, 0x00}, 3));
        Sleep(1);
        EXPECT_EQ(State(), RRD_WRLS);
        EXPECT_TRUE(TakeId(RR_L1_MBX, L1_RACHON_REQ).empty());
        Post(RR_TASK_MBX, LAP_RELEASE_IND, 0, {LAP_SAPI0_IDX, 0});
        Sleep(1);
        EXPECT_TRUE(TakeId(RR_RLU_MBX, RRP_ULREL_IND).empty());
        EXPECT_EQ(TakeId(RR_L1_MBX, L1_RACHON_REQ).size(), 1u) << "the packet access starts";
        EXPECT_EQ(State(), RRD_ACCI);
        Abort(0);
        Post(RR_TASK_MBX, RRP_ULREL_REQ, 0, {0});
        Sleep(1);
        Forget();
        NextCase();
    });
}

// ---- An uplink request the ending downlink leaves unserved ----

// RLU asks for an uplink while a downlink-only TBF waits for its release (the context's
// activation, sent right after a routing area update's last block was acknowledged), or before
// the downlink fails (a switch-off's detach during a download). No ack/nack comes to carry the
// request once T3192 runs, nor an assignment to one carried: when T3192 or T3190 ends the
// downlink, RLU hears its request is gone, and its next one starts an access from packet idle.
struct UnservedCase {
    const char* what;
    u32 ends;       // the timer that ends the downlink
    bool carried;   // an ack/nack carried the request, T3168 runs
};
const UnservedCase kUnserved[] = {
    {"T3192, the request waiting for an ack/nack", RRP_T3192_EXP, false},
    {"T3192, the request carried", RRP_T3192_EXP, true},
    {"T3190, the request waiting for an ack/nack", RRP_T3190_EXP, false},
    {"T3190, the request carried", RRP_T3190_EXP, true},
};

TEST(RrPacketRelease, UplinkRequestLeftWhenTheDownlinkEndsGoesBackToRlu)
{
    RunRr([] {
        UseConnectionMachine();
        for (const UnservedCase& c : kUnserved) {
            SCOPED_TRACE(c.what);
            ServeCell();
            InTransfer(0, 0x20);
            Post(RR_TASK_MBX, RRP_CONNECT_REQ, 0, {0x10, 0x00, 0x40, 1, 255, 3, 1, 255});
            Sleep(1);
            ASSERT_NE(rr_Data[0].Rrd.GprsCtx.Flags & RRP_F_UL_REQ, 0u);
            ASSERT_EQ(State(), RRD_COND);
            if (c.carried) {
                rr_SelectSim(0);
                rr_Data[0].Rrd.GprsCtx.Flags &= ~RRP_F_UL_REQ;
                rr_StartTimer(rrp_T3168Ticks(), RRP_T3168_EXP, nullptr, TRUE, RR_TASK_MBX);
            }
            task_bench::Received().clear();
            PostTimer(c.ends, 0);
            Sleep(1);
            const ReleaseSeen r = Released();
            EXPECT_TRUE(r.rld);
            EXPECT_EQ(r.rlu, RRP_ULREL_NORMAL) << "RLU hears its request is gone";
            EXPECT_EQ(State(), RRD_VOID);
            EXPECT_EQ(TimerLeft(RRP_T3168_EXP), kNoTimer);
            EXPECT_EQ(rr_Data[0].Rrd.GprsCtx.Flags & RRP_F_UL_REQ, 0u);
            EXPECT_EQ(rr_Data[0].Rrd.L3InitMsg, nullptr);
            // RLU asks again: the access starts.
            Post(RR_TASK_MBX, RRP_CONNECT_REQ, 0, {0x10, 0x00, 0x40, 1, 255, 3, 1, 255});
            Sleep(1);
            EXPECT_EQ(TakeId(RR_L1_MBX, L1_RACHON_REQ).size(), 1u);
            EXPECT_EQ(State(), RRD_ACCI);
            Post(RR_TASK_MBX, RRP_ULREL_REQ, 0, {0});
            Sleep(1);
            Forget();
            NextCase();
        }
        DropServingCells();
    });
}
