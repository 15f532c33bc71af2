// Idle listening and the reselection itself, by the requests layer 1 gets: the paging channel
// and mode for each kind of cell, the BCCH positions still to be read, the way back from the
// PBCCH, and what a granted reselection does to the serving cell, the old one and the
// no-return timer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "itf_l1.h"
#include "rr_ba.h"
#include "rr_bcch_sched.h"
#include "rr_cell_fsm.h"
#include "rr_evt.h"
#include "rr_idle.h"
#include "rr_idle_fixture.h"
#include "rr_l1_cfg.h"
#include "rr_rrd_access.h"
#include "rr_rrp.h"
#include "rr_si.h"
#include "rr_task.h"

using namespace rr_idle_test;

namespace {

constexpr u8 kL1Mbx = 2;
constexpr u32 kNoTimer = 0xFFFFFFFFu;

template <typename T>
T As(const Msg& m)
{
    T t{};
    std::memcpy(&t, m.body.data(), std::min(sizeof(T), m.body.size()));
    return t;
}

std::optional<Msg> Last(const std::vector<Msg>& msgs, u32 id)
{
    std::optional<Msg> found;
    for (const Msg& m : msgs) {
        if (m.id == id) { found = m; }
    }
    return found;
}

int Count(const std::vector<Msg>& msgs, u32 id)
{
    int n = 0;
    for (const Msg& m : msgs) { n += m.id == id ? 1 : 0; }
    return n;
}

struct PagingCase {
    const char* what;
    bool gprsWanted;
    u8 gprsStatus;   // bit 1: the cell's GPRS parameters known
    u8 pcchStatus;   // bit 0: the cell has a PCCCH (read on the CCCH while bit 1 is clear)
    u8 nwkMode;
    u8 nonDrx;
    bool attached;
    u8 mode;
    bool ts0;
    int ccchMode;    // L1_CCH_REQ's mode, -1 none
    int pcchMode;    // L1_PCCH_REQ's mode, -1 none
};

}  // namespace

TEST(IdleListening, PagingChannelAndModeFollowTheCellGprsAndNonDrx)
{
    static const PagingCase cases[] = {
        {"circuit-switched", false, 0, 0, 0, 0, false, 2, false, 2, -1},
        {"mode 4 on timeslot 0 is normal paging", false, 0, 0, 0, 0, false, 4, true, 0, -1},
        {"modes past 5 read every block", false, 0, 0, 0, 0, false, 7, false, 4, -1},
        {"non-DRX reads every block", false, 0, 0, 0, RRI_NONDRX_MMPROC, false, 0, false, 4, -1},
        {"GPRS parameters unknown: circuit-switched", true, 0, 0, 0, 0, false, 2, false, 2, -1},
        {"GPRS, no PCCCH: the CCCH", true, 0x02, 0, 0, 0, true, 2, false, 2, -1},
        {"GPRS, no PCCCH, non-DRX", true, 0x02, 0, 0, RRI_NONDRX_TRANSFER, true, 0, false, 4, -1},
        {"packet paging, attached", true, 0x02, 0x01, 0, 0, true, 2, false, -1, 2},
        {"packet paging, not attached", true, 0x02, 0x01, 0, 0, false, 2, false, -1, 0},
        {"packet paging, mode 4", true, 0x02, 0x01, 0, 0, true, 4, false, -1, 0},
        {"packet paging, non-DRX", true, 0x02, 0x01, 0, RRI_NONDRX_NC, true, 1, false, -1, 5},
        {"packet paging beside the CCCH without paging coordination", true, 0x02, 0x01, 2, 0, true, 3, false, 3, 3},
    };
    for (const PagingCase& c : cases) {
        SCOPED_TRACE(c.what);
        static const PagingCase* cur;
        cur = &c;
        OnKernel(0, [] {
            const PagingCase& c = *cur;
            rr_Cell_t* cell = Serving(10, 60);
            pRRCtx->GprsWanted = c.gprsWanted;
            pRRCtx->GprsAttached = c.attached;
            pRRCtx->Rri.NonDrxMode = c.nonDrx;
            cell->ReselP->GprsStatus = c.gprsStatus;
            cell->ReselP->PcchStatus = c.pcchStatus;
            cell->ServP->NwkMode = c.nwkMode;
            cell->ServP->BssPagCoord = FALSE;
            rri_GoIdle(cell, c.mode, c.ts0);
            const std::vector<Msg> l1 = Take(kL1Mbx);
            const auto cch = Last(l1, L1_CCH_REQ);
            const auto pcch = Last(l1, L1_PCCH_REQ);
            EXPECT_EQ(cch ? As<l1_CchReq_t>(*cch).Mode : -1, c.ccchMode);
            EXPECT_EQ(pcch ? As<l1_PCchReq_t>(*pcch).Mode : -1, c.pcchMode);
            if (pcch) { EXPECT_EQ(As<l1_PCchReq_t>(*pcch).MultiframeType, 51) << "the PCCCH is read on the CCCH"; }
            const bool packet = c.gprsWanted && c.gprsStatus != 0;
            EXPECT_EQ((cell->ReselP->GprsStatus & 0x04) != 0, packet);
            EXPECT_EQ(Count(l1, L1_PMEAS_CTRL_REQ) > 0, packet) << "packet paging gives layer 1 the power control";
            const auto mode = Last(l1, L1_BCCH_MODE_REQ);
            ASSERT_TRUE(mode.has_value());
            EXPECT_EQ(As<l1_BcchModeReq_t>(*mode).Mode, c.ts0 ? 1 : 0);
        });
    }
}

TEST(IdleListening, OnlyTheBcchPositionsNeitherReadNorAskedForAreRequested)
{
    OnKernel(0, [] {
        rr_Cell_t* cell = Serving(10, 60);
        rr_ServPar_t& s = *cell->ServP;
        s.RcvTc[0] = 0x03;   // SI1 and SI2 read
        s.ReqTc[0] = 0x04;   // TC 2 asked for already
        rri_GoIdle(cell, 0, FALSE);
        const auto bcch = Last(Take(kL1Mbx), L1_BCCH_REQ);
        ASSERT_TRUE(bcch.has_value());
        const auto req = As<l1_BcchReq_t>(*bcch);
        EXPECT_EQ(req.TcBitMap[0], 0xC8);
        EXPECT_EQ(req.TcBitMap[1], 0);
        EXPECT_EQ(req.Arfcn, 10);
        EXPECT_EQ(s.ReqTc[0], 0xCC);
        // Listening again asks for nothing more.
        rri_GoIdle(cell, 0, FALSE);
        EXPECT_EQ(Count(Take(kL1Mbx), L1_BCCH_REQ), 0);
        // Paging not configured on the CCCH (the cell gives no paging block): no BCCH request.
        cell->ServP->ReqTc[0] = 0;
        cell->ServP->BsAgBlksRes = 9;
        cell->Status &= static_cast<u16>(~RR_CELL_CCCH_PAG);
        rri_GoIdle(cell, 0, FALSE);
        const std::vector<Msg> l1 = Take(kL1Mbx);
        EXPECT_EQ(Count(l1, L1_CCH_REQ), 0);
        EXPECT_EQ(Count(l1, L1_BCCH_REQ), 0);
    });
}

// A circuit-switched request ends a packet transfer and its access starts before the idle
// machines hear the transfer's end (a switch-off's IMSI detach right after GPRS went): layer 1
// stays on every CCCH block while the channel requests go out and their answer is awaited,
// whatever idle listening is asked meanwhile; back to paging once the access is over.
TEST(IdleListening, AnAccessAwaitingItsAnswerKeepsLayer1OnEveryCcchBlock)
{
    OnKernel(0, [] {
        rr_Cell_t* cell = Serving(10, 60);
        ASSERT_TRUE(rrd_InitAccess(RRD_ACC_CS));
        rrd_Access_t& access = *pRRCtx->Rrd.Access;
        for (const bool rachOn : {true, false}) {
            SCOPED_TRACE(rachOn ? "channel requests going out" : "T3126 running");
            access.RachOn = rachOn ? TRUE : FALSE;
            access.AccTimerOn = rachOn ? FALSE : TRUE;
            rri_GoIdle(cell, 0, FALSE);   // the transfer's end
            rri_UpdL1PagCfg(cell, 0);     // DRX again, a GMM procedure over
            EXPECT_EQ(Count(Take(kL1Mbx), L1_CCH_REQ), 0);
        }
        rrp_FreeAccess();
        rri_GoIdle(cell, 0, FALSE);
        const auto cch = Last(Take(kL1Mbx), L1_CCH_REQ);
        ASSERT_TRUE(cch.has_value());
        EXPECT_EQ(As<l1_CchReq_t>(*cch).Mode, 0) << "its own paging blocks";
    });
}

TEST(IdleListening, BackToTheBcchStopsThePacketChannelsAndReadsTheCellWhole)
{
    OnKernel(0, [] {
        rr_Cell_t* cell = Serving(10, 60);
        pRRCtx->GprsWanted = TRUE;
        cell->ReselP->GprsStatus = 0x07;
        cell->ReselP->PcchStatus = RR_PCCH_USABLE;
        cell->ReselP->PbcchStatus = 0x02;
        cell->Status |= RR_CELL_PCCCH_PAG;
        cell->ServP->MmAcked = TRUE;
        cell->ServP->BaRec = 1;
        cell->ServP->RcvTc[0] = 0xCF;
        cell->ReqInfo = RR_REQ_INFO_BCCH | RR_REQ_INFO_PBCCH;
        cell->RecInfo = RR_REQ_INFO_BCCH | RR_RCV_PSI1;
        cell->RcvSi = RR_SI_ALL;
        rr_StartTimer(30 * 16384, RR_FRESH_SI_EXP, reinterpret_cast<void*>(uintptr_t{10}), TRUE, RR_TASK_MBX);

        EXPECT_EQ(rri_Switch2Bcch(), RRI_CRVERIF);
        const std::vector<Msg> l1 = Take(kL1Mbx);
        ASSERT_FALSE(l1.empty());
        EXPECT_EQ(l1[0].id, L1_STOP_CH_REQ);
        EXPECT_EQ(As<l1_StopChReq_t>(l1[0]).CfgBitMap, RR_L1_CH_PBCCH | RR_L1_CH_PCCCH);
        const auto cch = Last(l1, L1_CCH_REQ);
        ASSERT_TRUE(cch.has_value());
        EXPECT_EQ(As<l1_CchReq_t>(*cch).Mode, 4) << "circuit-switched paging, every block";
        EXPECT_EQ(Count(l1, L1_PCCH_REQ), 0);
        const auto bcch = Last(l1, L1_BCCH_REQ);
        ASSERT_TRUE(bcch.has_value());
        EXPECT_EQ(As<l1_BcchReq_t>(*bcch).TcBitMap[0], 0xCF) << "SI1 to SI4 again";
        EXPECT_EQ(cell->ReqInfo, RR_REQ_INFO_BCCH);
        EXPECT_EQ(cell->RecInfo, 0u);
        EXPECT_EQ(cell->RcvSi, 0);
        EXPECT_EQ(cell->ServP->BaRec, 0);
        EXPECT_FALSE(cell->ServP->MmAcked);
        EXPECT_EQ(cell->ReselP->GprsStatus, 0);
        EXPECT_EQ(rr_ExistTimer(RR_FRESH_SI_EXP), kNoTimer);
    });
}

TEST(Reselection, NewCellIsReadWholeAndTheOldOneBarredFromReturnUnlessTheNetworkOrdered)
{
    struct Case {
        u8 cause;
        bool noReturn;
    };
    for (const Case c : {Case{RRI_RESEL_BETTER, true}, Case{RRI_RESEL_NETORDER, false}, Case{RRI_RESEL_RETMAIN, false}}) {
        SCOPED_TRACE(testing::Message() << "cause " << +c.cause);
        static Case cur;
        cur = c;
        OnKernel(0, [] {
            SetBaList({10, 20});
            rr_Cell_t* old = Serving(10, 80);
            old->ReselP->TResel = 7;
            rr_Cell_t* n = Neighbour(20, 50);
            pRRCtx->Rri.OrderArfcn = 20;
            pRRCtx->Rri.ArfcnBeforePcco = 20;

            // Its neighbour lists and SI13 are read again as a serving cell: verified first.
            EXPECT_EQ(rri_Reselection(cur.cause), RRI_CRVERIF);
            EXPECT_EQ(pRRCtx->MainCell, n);
            EXPECT_NE(n->ServP, nullptr);
            EXPECT_EQ(old->ReselP->NoRetActiv != 0, cur.noReturn);
            const u32 left = rr_ExistTimer(RR_NORET_RSL_EXP);
            if (cur.noReturn) {
                EXPECT_LE(left, 7u * 16384u);
                EXPECT_GT(left, 6u * 16384u);
            } else {
                EXPECT_EQ(left, kNoTimer);
            }
            EXPECT_EQ(rri_FindCell(10), old) << "the old serving cell is a neighbour";
            const std::vector<Msg> l1 = Take(kL1Mbx);
            ASSERT_TRUE(Last(l1, L1_STOP_CH_REQ).has_value());
            const auto cch = Last(l1, L1_CCH_REQ);
            ASSERT_TRUE(cch.has_value());
            EXPECT_EQ(As<l1_CchReq_t>(*cch).Arfcn, 20);
            EXPECT_EQ(As<l1_CchReq_t>(*cch).Tn, 0) << "the CCCH beside the BCCH on timeslot 0";
            const auto mode = Last(l1, L1_BCCH_MODE_REQ);
            ASSERT_TRUE(mode.has_value());
            EXPECT_EQ(As<l1_BcchModeReq_t>(*mode).Mode, 1);
            EXPECT_EQ(Count(Take(RR_TASK_MBX), RR_PLMN_FOUND_IND), 0) << "found only once verified";
            (void)rr_StopTimer(RR_NORET_RSL_EXP, reinterpret_cast<void*>(uintptr_t{10}), RR_TASK_MBX);
        });
    }
}

TEST(Reselection, WithoutATargetTheServingCellIsKeptHeardOrLost)
{
    OnKernel(0, [] {
        SetBaList({10, 20});
        rr_Cell_t* main = Serving(10, 80);
        main->ReqInfo = main->RecInfo = RR_REQ_INFO_BCCH;
        const u8 plmn[3] = {0x00, 0xF1, 0x10};   // the cell's
        std::memcpy(pRRCtx->Rri.CSPlmn, plmn, 3);
        pRRCtx->Rri.PlmnSelMode = 1;
        main->ServP->MmAcked = TRUE;
        // A neighbour still synchronising: keep listening, wait in CRESEL.
        rr_Cell_t* pending = Neighbour(20, 50);
        pending->Status = RR_CELL_SYNCH_REQ;
        EXPECT_EQ(rri_Reselection(RRI_RESEL_BETTER), RRI_CRESEL);
        EXPECT_EQ(pRRCtx->MainCell, main);
        EXPECT_EQ(Count(Take(kL1Mbx), L1_CCH_REQ), 1);
        EXPECT_TRUE(main->ServP->MmAcked);
        // None: the serving cell is still good, camped on again; MM hears of it again.
        rri_DelSynchQ();
        pRRCtx->Rri.BaL[1].Cell = nullptr;
        EXPECT_EQ(rri_Reselection(RRI_RESEL_RLFAIL), 0x86);
        EXPECT_FALSE(main->ServP->MmAcked);
        EXPECT_EQ(Count(Take(RR_TASK_MBX), RR_PLMN_FOUND_IND), 1);
        // The serving cell too weak to be used: the PLMN is lost.
        main->Rla = 115;
        Take(kL1Mbx);
        (void)rri_Reselection(RRI_RESEL_RLFAIL);
        EXPECT_EQ(Count(Take(RR_TASK_MBX), RR_PLMN_LOST_IND), 1);
        EXPECT_EQ(Count(Take(kL1Mbx), L1_INIT_REQ), 1) << "searched again from the start";
    });
}
