// The packet side of the connection machine in the "RR" task: RLU's uplink request turned into
// access bursts on the PRACH or channel requests on the RACH, the access-control rule, the
// matching of packet request references, the failures of an access and of a contention
// resolution, the releases of the TBFs towards layer 1, RLU, RLD and MM, and the timers of the
// transfer. Layer 1, RLU, RLD and MM are recording doubles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "itf_l1.h"
#include "itf_mac.h"
#include "itf_stack_cfg.h"
#include "rr_cell.h"
#include "rr_cell_fsm.h"
#include "rr_ded.h"
#include "rr_evt.h"
#include "rr_rrd.h"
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

constexpr u8 kRldMbx = 13;

struct PCell {
    bool pccch = true;
    u8 accBurstType = 1;   // 1: 11-bit bursts, 0: 8-bit
    u8 prioAccThr = 6;
    bool rejPs = false;
    bool rejCs = false;
};

void ServePacket(u32 sim, const PCell& p = {})
{
    ResetMmSims();   // an ordinary SIM, whatever the tests before left
    Serve(sim);
    rr_Cell_t* cell = rr_Data[sim].MainCell;
    cell->ReselP->GprsStatus = 0x02;
    cell->ReselP->PcchStatus = p.pccch ? RR_PCCH_USABLE | RR_PCCH_PAGING : 0;
    rr_ServPar_t& s = *cell->ServP;
    s.AccBurstType = p.accBurstType;
    s.PrioAccThr = p.prioAccThr;
    s.GprsAcc.S = 217;
    s.GprsAcc.TxInteger = 32;
    for (u8 i = 0; i < 4; ++i) {
        s.GprsAcc.MaxRetrans[i] = 4;
        s.GprsAcc.PersLev[i] = static_cast<u8>(i + 1);
    }
    s.T3168Dur = 500;
    s.T3192Dur = 500;
    cell->RejPsTimerOn = p.rejPs ? TRUE : FALSE;
    cell->RejCsTimerOn = p.rejCs ? TRUE : FALSE;
}

// RLU's request: {ChanReqDesc[3], RadioPrio, NbBlocks, Cause, RlcMode, PFI}.
void PConnectReq(u32 sim, u8 cause, u8 rlcMode = 0, u8 prio = 1)
{
    Post(RR_TASK_MBX, RRP_CONNECT_REQ, sim, {0x10, 0x00, 0x40, prio, 255, cause, rlcMode, 255});
}

// The request refused: no access, RLU hears at once and MM with the cause given.
void ExpectRefused(u8 mmCause)
{
    EXPECT_TRUE(TakeId(RR_L1_MBX, L1_RACHON_REQ).empty());
    const std::vector<Got> rel = TakeId(RR_RLU_MBX, RRP_ULREL_IND);
    ASSERT_EQ(rel.size(), 1u);
    EXPECT_EQ(rel[0].At(0), RRP_ULREL_NO_RETRY);
    const std::vector<Got> mm = TakeId(RR_MM_MBX, RR_PRELEASE_IND);
    ASSERT_EQ(mm.size(), 1u);
    EXPECT_EQ(mm[0].At(0), mmCause);
    EXPECT_EQ(State(), RRD_VOID);
}

struct RachOn {
    u16 info;
    u8 type, idleType, randSize, s, t, maxRetrans, persLev, prio;
};
RachOn RachOnOf(const Got& g)
{
    return {static_cast<u16>(g.At(0) | g.At(1) << 8), g.At(2), g.At(3), g.At(4), g.At(6), g.At(7), g.At(8), g.At(9), g.At(10)};
}

// Drops what an access left behind: RLU asks RR to stop.
void EndAccess(u32 sim = 0)
{
    Post(RR_TASK_MBX, RRP_ULREL_REQ, sim, {0});
    Sleep(1);
    EXPECT_EQ(State(sim), RRD_VOID);
}

// ---- Contents of the access bursts ----

// TS 44.060 Table 11.2.5.2 (11-bit) and its 8-bit counterpart: fixed bits and random x; m the
// multislot class, p the radio priority.
struct PRachRow {
    const char* what;
    u8 cause;
    u8 rlcMode;
    u8 accessMeth;
    bool bits11;
    const char* pattern;
};
const PRachRow kPRachRows[] = {
    {"one-phase, 11-bit", 0, 0, 1, true, "0mmmmmppxxx"},
    {"one-phase, 8-bit", 0, 0, 1, false, "1mmmmmxx"},
    {"two-phase by the access method, 11-bit", 0, 0, 2, true, "110000ppxxx"},
    {"two-phase by unacknowledged mode, 8-bit", 0, 1, 1, false, "01000xxx"},
    {"page response, 11-bit", 1, 0, 2, true, "110001xxxxx"},
    {"page response, 8-bit", 1, 0, 2, false, "01001xxx"},
    {"cell update, 11-bit", 2, 0, 2, true, "110010xxxxx"},
    {"cell update, 8-bit", 2, 0, 2, false, "01010xxx"},
    {"mobility management, 11-bit", 3, 0, 2, true, "110011xxxxx"},
    {"mobility management, 8-bit", 3, 0, 2, false, "01011xxx"},
};

TEST(RrPacketAccess, AccessBurstsCarryTheCauseOfTheRequest)
{
    RunRr([] {
        UseConnectionMachine();
        sap_StackCfg[0].MSClass = 10;
        for (const PRachRow& row : kPRachRows) {
            SCOPED_TRACE(row.what);
            sap_StackDynCfg[0].GprsAccessMeth = row.accessMeth;
            ServePacket(0, {.accBurstType = static_cast<u8>(row.bits11 ? 1 : 0)});
            PConnectReq(0, row.cause, row.rlcMode, 2);
            Sleep(1);
            const std::vector<Got> on = TakeId(RR_L1_MBX, L1_RACHON_REQ);
            ASSERT_EQ(on.size(), 1u);
            const RachOn r = RachOnOf(on[0]);
            u16 fixed = 0;
            u8 random = 0;
            for (const char* p = row.pattern; *p != 0; ++p) {
                fixed = static_cast<u16>(fixed << 1 | (*p == '1' ? 1 : 0));
                random = static_cast<u8>(random + (*p == 'x' ? 1 : 0));
            }
            // The multislot class and the radio priority go where the pattern has m and p.
            u16 variable = 0;
            const size_t len = std::strlen(row.pattern);
            u8 msBit = 0, prioBit = 0;
            for (size_t i = 0; i < len; ++i) {
                const size_t shift = len - 1 - i;
                if (row.pattern[i] == 'm') { variable |= static_cast<u16>(((10 >> (4 - msBit++)) & 1) << shift); }
                if (row.pattern[i] == 'p') { variable |= static_cast<u16>(((2 >> (1 - prioBit++)) & 1) << shift); }
            }
            EXPECT_EQ(r.info, fixed | variable);
            EXPECT_EQ(r.randSize, random);
            EXPECT_EQ(r.type, row.bits11 ? 3 : 2);
            EXPECT_EQ(r.idleType, 2);
            EXPECT_EQ(r.s, 217);
            EXPECT_EQ(r.t, 32);
            EXPECT_EQ(r.persLev, 3);
            EXPECT_EQ(r.prio, 2);
            EXPECT_NE(TimerLeft(RRP_T3186_EXP), 0xFFFFFFFFu);
            EXPECT_EQ(State(), RRD_ACCI);
            EndAccess();
            NextCase();
        }
        sap_StackDynCfg[0].GprsAccessMeth = 2;
    });
}

// TS 44.018 Table 9.1.8.1: one-phase 01111xxx (cause 11), single block 01110xxx (cause 12).
struct RachCase {
    const char* what;
    u8 accessMeth;
    u8 rlcMode;
    u16 info;
};
const RachCase kRachCases[] = {
    {"default access method: two-phase", 2, 0, 0x70},
    {"one-phase access method, acknowledged mode", 1, 0, 0x78},
    {"one-phase access method, unacknowledged mode", 1, 1, 0x70},
};

TEST(RrPacketAccess, CellWithoutPccchSendsChannelRequestsOnTheRach)
{
    RunRr([] {
        UseConnectionMachine();
        for (const RachCase& c : kRachCases) {
            SCOPED_TRACE(c.what);
            sap_StackDynCfg[0].GprsAccessMeth = c.accessMeth;
            ServePacket(0, {.pccch = false});
            PConnectReq(0, 0, c.rlcMode);
            Sleep(1);
            const std::vector<Got> on = TakeId(RR_L1_MBX, L1_RACHON_REQ);
            ASSERT_EQ(on.size(), 1u);
            EXPECT_EQ(RachOnOf(on[0]).info, c.info);
            EXPECT_EQ(RachOnOf(on[0]).randSize, 3);
            EXPECT_EQ(RachOnOf(on[0]).type, 1);
            EXPECT_EQ(State(), RRD_ACCI);
            EndAccess();
            NextCase();
        }
        sap_StackDynCfg[0].GprsAccessMeth = 2;
    });
}

// ---- Access control ----

struct AccCtrlCase {
    const char* what;
    PCell cell;
    u8 prio;
    bool served;
    u8 mmCause;   // RR_PRELEASE_IND for a cause-3 request refused
};
const AccCtrlCase kAccCtrl[] = {
    {"PCCCH cell admits any priority", {.prioAccThr = 0}, 3, true, 0},
    {"threshold 3 admits priority 0", {.pccch = false, .prioAccThr = 3}, 0, true, 0},
    {"threshold 3 refuses priority 1", {.pccch = false, .prioAccThr = 3}, 1, false, RRP_PREL_REFUSED},
    {"threshold 6 admits priority 3", {.pccch = false, .prioAccThr = 6}, 3, true, 0},
    {"threshold 2 refuses everything", {.pccch = false, .prioAccThr = 2}, 0, false, RRP_PREL_REFUSED},
    {"T3172 running", {.rejPs = true}, 0, false, RRP_PREL_REJECTED},
    {"T3122 running on a cell without PCCCH", {.pccch = false, .rejCs = true}, 0, false, RRP_PREL_REJECTED},
};

TEST(RrPacketAccess, AccessControlDecidesAndRluAndMmHearOfARefusal)
{
    RunRr([] {
        UseConnectionMachine();
        for (const AccCtrlCase& c : kAccCtrl) {
            SCOPED_TRACE(c.what);
            ServePacket(0, c.cell);
            PConnectReq(0, RLU_CAUSE_MM_SIGNALLING, 0, c.prio);
            Sleep(1);
            if (c.served) {
                EXPECT_EQ(TakeId(RR_L1_MBX, L1_RACHON_REQ).size(), 1u);
                EXPECT_EQ(State(), RRD_ACCI);
                EndAccess();
            } else {
                ExpectRefused(c.mmCause);
            }
            rr_Data[0].Rrd.GprsCtx.Flags = 0;
            NextCase();
        }
    });
}

TEST(RrPacketAccess, PccchAccessStopsAfterItsRetransmissionsAndWaitsWithT3170)
{
    RunRr([] {
        UseConnectionMachine();
        ServePacket(0);   // PRACH: 4 retransmissions, S 217, Tx-integer 32
        PConnectReq(0, 0);
        Sleep(1);
        TakeId(RR_L1_MBX, L1_RACHON_REQ);
        for (u16 n = 1; n <= 5; ++n) {
            SCOPED_TRACE(n);
            RachInd(0, 0x140, static_cast<u16>(1000 + 10 * n));
            Sleep(1);
            EXPECT_EQ((rr_Data[0].Mac.Flags & MAC_F_RBIT) != 0, n >= 2) << "the retry mark from the second request";
            EXPECT_EQ((l1_PUlDumCtrl[0] & 0x01) != 0, n >= 2);
            EXPECT_EQ(TakeId(RR_L1_MBX, L1_RACHOFF_REQ).size(), n == 5 ? 1u : 0u);
        }
        EXPECT_EQ(TimerLeft(RRP_T3186_EXP), 0xFFFFFFFFu);
        EXPECT_EQ(TimerLeft(RRP_T3146_EXP), 0xFFFFFFFFu);
        const u32 t3170 = (32u + 2 * 217 + 2) * 983040 / 13000;   // 468 frames
        EXPECT_LE(TimerLeft(RRP_T3170_EXP), t3170);
        EXPECT_GE(TimerLeft(RRP_T3170_EXP) + 64, t3170) << "started with the last request";
        EXPECT_EQ(State(), RRD_ACCI);
        EndAccess();
        l1_PUlDumCtrl[0] &= 0xFE;
        rr_Data[0].Mac.Flags = 0;
        DropServingCells();
    });
}

// ---- Request references ----

TEST(RrPacketAccess, RequestReferenceMatchesOnlyTheLastBurstsSent)
{
    RunRr([] {
        UseConnectionMachine();
        ServePacket(0);
        PConnectReq(0, 0);
        Sleep(1);
        // Six bursts: only the last four are remembered.
        const u32 frames[6] = {1000, 1100, 1200, 1300, 1400, 1500};
        for (u32 i = 0; i < 6; ++i) {
            RachInd(0, static_cast<u16>(0x140 + i), static_cast<u16>(frames[i] % 42432));
        }
        Sleep(1);
        bool results[7] = {};
        rr_SelectSim(0);   // the check runs on SIM 0's context
        for (u32 i = 0; i < 6; ++i) {
            const u32 fn = frames[i];
            const c_PReqRef ref{static_cast<u16>(0x140 + i), static_cast<u8>((fn / 1326) % 32), static_cast<u8>(fn % 51),
                                static_cast<u8>(fn % 26)};
            results[i] = rrp_IsRefForMe(&ref) != FALSE;
        }
        const c_PReqRef wrongTime{0x145, 0, 0, 0};
        results[6] = rrp_IsRefForMe(&wrongTime) != FALSE;
        EXPECT_FALSE(results[0]);
        EXPECT_FALSE(results[1]);
        EXPECT_TRUE(results[2]);
        EXPECT_TRUE(results[5]);
        EXPECT_FALSE(results[6]);
        EndAccess();
        rr_SelectSim(0);
        const c_PReqRef any{0x145, 0, 0, 0};
        EXPECT_FALSE(rrp_IsRefForMe(&any)) << "nothing matches without an access";
        DropServingCells();
    });
}

// ---- Requests while the access runs ----

TEST(RrPacketAccess, SecondRequestDuringARachAccessIsRefused)
{
    RunRr([] {
        UseConnectionMachine();
        ServePacket(0, {.pccch = false});
        PConnectReq(0, 0);
        Sleep(1);
        ASSERT_EQ(State(), RRD_ACCI);
        Take(RR_RLU_MBX);
        PConnectReq(0, 0);
        Sleep(1);
        const std::vector<Got> rel = TakeId(RR_RLU_MBX, RRP_ULREL_IND);
        ASSERT_EQ(rel.size(), 1u);
        EXPECT_EQ(rel[0].At(0), RRP_ULREL_NO_RETRY);
        EXPECT_EQ(State(), RRD_ACCI);
        EndAccess();
        DropServingCells();
    });
}

TEST(RrPacketAccess, RequestInAStateWithoutHandlerIsSavedAndReplayed)
{
    RunRr([] {
        UseConnectionMachine();
        ServePacket(0);
        // An access on the PRACH runs: a second request waits.
        PConnectReq(0, 0);
        Sleep(1);
        ASSERT_EQ(State(), RRD_ACCI);
        TakeId(RR_L1_MBX, L1_RACHON_REQ);
        PConnectReq(0, 0);
        Sleep(1);
        EXPECT_TRUE(TakeId(RR_RLU_MBX, RRP_ULREL_IND).empty());
        EXPECT_EQ(rr_Data[0].Rrd.GprsCtx.Flags & RRP_F_UL_REQ, RRP_F_UL_REQ);
        // The access gives up: back in VOID the kept request starts a new one.
        PostTimer(RRP_T3186_EXP, 0);
        Sleep(2);
        EXPECT_EQ(TakeId(RR_L1_MBX, L1_RACHON_REQ).size(), 1u);
        EXPECT_EQ(State(), RRD_ACCI);
        EndAccess();
        DropServingCells();
    });
}

// After a dedicated connection (a switch-off's IMSI detach) the serving cell's SI are read again
// and MM has still to take the cell: a request then waits for them, bounded, instead of being
// refused at once, which would end the switch-off's GPRS detach unsent.
struct SiWaitCase {
    const char* what;
    bool rereading;    // the cell machine reads the SI again after the connection
    bool cellTaken;    // MM takes the cell again before the wait is over
    bool served;
};
const SiWaitCase kSiWait[] = {
    {"SI back in time: the access starts", true, true, true},
    {"SI not back in time: refused then", true, false, false},
    {"no re-reading: refused at once", false, false, false},
};

TEST(RrPacketAccess, RequestWaitsForTheSiReadAgainAfterAConnection)
{
    RunRr([] {
        UseConnectionMachine();
        const u16 cellState = rri_CFsm[0].CurState;
        for (const SiWaitCase& c : kSiWait) {
            SCOPED_TRACE(c.what);
            ServePacket(0);
            rr_Cell_t* cell = rr_Data[0].MainCell;
            // What the return to the cell left: MM's acceptance and the GPRS data gone.
            cell->ServP->MmAcked = FALSE;
            cell->ReselP->GprsStatus = 0;
            cell->ReselP->PcchStatus = 0;
            rri_CFsm[0].CurState = c.rereading ? RRI_CENDCO : RRI_CCAMPED;
            PConnectReq(0, RLU_CAUSE_MM_SIGNALLING);
            Sleep(1);
            EXPECT_TRUE(TakeId(RR_L1_MBX, L1_RACHON_REQ).empty());
            if (c.rereading) {
                EXPECT_TRUE(TakeId(RR_RLU_MBX, RRP_ULREL_IND).empty()) << "held";
                EXPECT_TRUE(TakeId(RR_MM_MBX, RR_PRELEASE_IND).empty());
                EXPECT_NE(TimerLeft(RRP_SIWAIT_EXP), 0xFFFFFFFFu);
                if (c.cellTaken) {
                    cell->ReselP->GprsStatus = 0x02;
                    cell->ReselP->PcchStatus = RR_PCCH_USABLE | RR_PCCH_PAGING;
                    cell->ServP->MmAcked = TRUE;
                    rri_CFsm[0].CurState = RRI_CCAMPED;
                    Post(RR_TASK_MBX, RR_CELL_RSP, 0, {static_cast<u8>(cell->Arfcn), static_cast<u8>(cell->Arfcn >> 8)});
                } else {
                    rr_SelectSim(0);
                    (void)rr_StopTimer(RRP_SIWAIT_EXP, nullptr, RR_TASK_MBX);   // it expires now
                    PostTimer(RRP_SIWAIT_EXP, 0);
                }
                Sleep(2);
            }
            EXPECT_EQ(TimerLeft(RRP_SIWAIT_EXP), 0xFFFFFFFFu);
            EXPECT_EQ(rr_Data[0].Rrd.GprsCtx.SiWaitReq, nullptr);
            if (c.served) {
                EXPECT_EQ(TakeId(RR_L1_MBX, L1_RACHON_REQ).size(), 1u);
                EXPECT_TRUE(TakeId(RR_RLU_MBX, RRP_ULREL_IND).empty());
                EXPECT_EQ(State(), RRD_ACCI);
                EndAccess();
            } else {
                ExpectRefused(RRP_PREL_REFUSED);
            }
            rri_CFsm[0].CurState = cellState;
            rr_Data[0].Rrd.GprsCtx.Flags = 0;
            NextCase();
        }
        DropServingCells();
    });
}

// ---- Failures ----

TEST(RrPacketAccess, CellChangeOrderFallBackHappensOnce)
{
    RunRr([] {
        UseConnectionMachine();
        ServePacket(0);
        rr_SelectSim(0);
        rr_Data[0].Rrd.GprsCtx.Flags |= RRP_F_PCCO;
        rrp_PCCOBack();
        rrp_PCCOBack();
        Sleep(1);
        EXPECT_EQ(TakeId(RR_MM_MBX, RR_SUSPEND_REQ).size(), 1u);
        const std::vector<std::string> idle = IdleEvents();
        EXPECT_EQ(std::count(idle.begin(), idle.end(), "rri_C 0 RR_PCCO_COMPLETE"), 1);
        EXPECT_NE(TimerLeft(RRP_T3176_EXP), 0xFFFFFFFFu);
        EXPECT_EQ(rr_Data[0].Rrd.GprsCtx.Flags & RRP_F_PCCO, 0u);
        DropServingCells();
    });
}

TEST(RrPacketAccess, ContentionFailureDuringCellChangeOrderReleasesEverything)
{
    RunRr([] {
        UseConnectionMachine();
        ServePacket(0);
        rr_SelectSim(0);
        rrp_Ctx_t& g = rr_Data[0].Rrd.GprsCtx;
        g.Flags = RRP_F_PCCO | RRP_F_UL_TBF | RRP_F_DL_TBF;
        rr_Data[0].Mac.UlTFI = 3;
        rr_Data[0].Mac.DlTFI = 4;
        rrd_Fsm[0].CurState = RRD_COND | FSM_RETRIEVE;
        Post(RR_TASK_MBX, MAC_CONTRES_FAIL, 0, {0, 0, 0, 0});
        Sleep(1);
        const std::vector<Got> l1 = TakeId(RR_L1_MBX, L1_TBF_REL_REQ);
        ASSERT_EQ(l1.size(), 1u);
        EXPECT_EQ(l1[0].At(0), RRP_REL_BOTH);
        const std::vector<Got> rlu = TakeId(RR_RLU_MBX, RRP_ULREL_IND);
        ASSERT_EQ(rlu.size(), 1u);
        EXPECT_EQ(rlu[0].At(0), RRP_ULREL_RESELECT);
        EXPECT_EQ(TakeId(kRldMbx, RRP_DLREL_IND).size(), 1u);
        EXPECT_EQ(rr_Data[0].Mac.UlTFI, MAC_NO_TFI);
        EXPECT_EQ(rr_Data[0].Mac.DlTFI, MAC_NO_TFI);
        EXPECT_EQ(TakeId(RR_MM_MBX, RR_SUSPEND_REQ).size(), 1u);
        EXPECT_EQ(State(), RRD_WRSL);
        EXPECT_EQ(g.NbAccAttempt, 0);
        rrd_Fsm[0].CurState = RRD_STATE_VOID;
        g.Flags = 0;
        DropServingCells();
    });
}

// Outside a cell change order each failure counts an access attempt: retries while at most 4
// were counted before (test SIM: below 3), then a release without a retry.
TEST(RrPacketAccess, ContentionFailureCountsAccessAttempts)
{
    RunRr([] {
        UseConnectionMachine();
        ServePacket(0);
        const u8 expect[7] = {RRP_ULREL_RETRY, RRP_ULREL_RETRY, RRP_ULREL_RETRY, RRP_ULREL_RETRY,
                              RRP_ULREL_RETRY, RRP_ULREL_RESELECT, RRP_ULREL_RESELECT};
        for (u8 n = 0; n < 7; ++n) {
            SCOPED_TRACE(n);
            rrd_Fsm[0].CurState = RRD_COND | FSM_RETRIEVE;
            rr_Data[0].Rrd.GprsCtx.Flags = RRP_F_UL_TBF;
            Post(RR_TASK_MBX, MAC_CONTRES_FAIL, 0, {0, 0, 0, 0});
            Sleep(1);
            const std::vector<Got> rel = TakeId(RR_RLU_MBX, RRP_ULREL_IND);
            ASSERT_EQ(rel.size(), 1u);
            EXPECT_EQ(rel[0].At(0), expect[n]);
            EXPECT_EQ(rr_Data[0].Rrd.GprsCtx.NbAccAttempt, n + 1);
            EXPECT_EQ(State(), RRD_VOID);
        }
        rr_Data[0].Rrd.GprsCtx = rrp_Ctx_t{};
        DropServingCells();
    });
}

// Failures past the fifth count towards barring the cell, when the option allows it and another
// cell is synchronised to go to; the eighth such count bars it.
TEST(RrPacketAccess, RepeatedContentionFailuresBarTheCellOnlyWithAnotherCellToGoTo)
{
    struct Row {
        const char* what;
        u8 option;
        bool neighbour;
        bool barred;
    };
    const Row rows[] = {
        {"option on, a synchronised neighbour", 1, true, true},
        {"option off", 0, true, false},
        {"no other cell synchronised", 1, false, false},
    };
    RunRr([&] {
        UseConnectionMachine();
        for (const Row& r : rows) {
            SCOPED_TRACE(r.what);
            ServePacket(0);
            rr_SelectSim(0);
            g_stack_black_list_option = r.option;
            rr_Cell_t* other = rri_NewCell(FALSE, 0x30, 50, 255, TRUE);
            ASSERT_NE(other, nullptr);
            if (r.neighbour) { other->Status |= RR_CELL_SYNCHRONISED; }
            ASSERT_TRUE(_sxr_QueueLast(other, rr_Data[0].Rri.SynchQ, FALSE));
            const rr_Cell_t& main = *rr_Data[0].MainCell;
            rr_Data[0].Rrd.GprsCtx.NbAccAttempt = 5;
            for (u8 n = 0; n < 8; ++n) {
                EXPECT_FALSE(rr_BeInBlackArfcnlist(main.Arfcn, main.Bsic, main.ReselP->Lai)) << n;
                rrd_Fsm[0].CurState = RRD_COND | FSM_RETRIEVE;
                rr_Data[0].Rrd.GprsCtx.Flags = RRP_F_UL_TBF;
                Post(RR_TASK_MBX, MAC_CONTRES_FAIL, 0, {0, 0, 0, 0});
                Sleep(1);
                rr_SelectSim(0);
            }
            EXPECT_EQ(rr_BeInBlackArfcnlist(main.Arfcn, main.Bsic, main.ReselP->Lai) != FALSE, r.barred);
            (void)sxr_QueueRmv(other, rr_Data[0].Rri.SynchQ);
            rri_FreeCell(other);
            for (u32 pos = 0; pos < RR_BLACK_ITEMS; ++pos) {
                (void)rr_StopAllTimer(RR_BLACK_ARFCN_LIST_EXP + pos, nullptr, RR_TASK_MBX);
            }
            rr_Data[0].Rri.BlackArfcnList = {};
            rr_Data[0].Rri.PreBlackList = {};
            rr_Data[0].Rrd.GprsCtx = rrp_Ctx_t{};
            DropServingCells();
            task_bench::Received().clear();
        }
        g_stack_black_list_option = 0;
    });
}

// ---- Releases and timers ----

// T3192 by the cell's code, T3168 and T3170 as the transfer starts them.
TEST(RrPacketTransfer, TimerDurations)
{
    RunRr([] {
        UseConnectionMachine();
        ServePacket(0);
        rr_SelectSim(0);
        EXPECT_EQ(rrp_T3168Ticks(), 500u * 16384 / 1000);
        EXPECT_EQ(rrp_T3170Ticks(), 468u * 983040 / 13000);
        rr_Data[0].MainCell->ServP->T3192Dur = 200;
        EXPECT_EQ(rrp_T3192Ticks(), 200u * 16384 / 1000);
        DropServingCells();
    });
}

struct T3192Case {
    const char* what;
    u16 ms;
};
const T3192Case kT3192[] = {{"code 3: at once", 0}, {"code 7: 200 ms", 200}};

TEST(RrPacketTransfer, DownlinkEndsAfterT3192)
{
    RunRr([] {
        UseConnectionMachine();
        for (const T3192Case& c : kT3192) {
            SCOPED_TRACE(c.what);
            ServePacket(0);
            rr_Data[0].MainCell->ServP->T3192Dur = c.ms;
            rrd_Fsm[0].CurState = RRD_COND | FSM_RETRIEVE;
            rr_Data[0].Rrd.GprsCtx.Flags = RRP_F_DL_TBF;
            rr_Data[0].Mac.DlTFI = 7;
            PostTimer(RRP_DLRELTBF_DELAYED, 0);
            Sleep(1);
            if (c.ms != 0) {
                EXPECT_EQ(State(), RRD_COND);
                Sleep(c.ms - 2);
                EXPECT_TRUE(TakeId(RR_L1_MBX, L1_TBF_REL_REQ).empty());
                Sleep(4);
            }
            const std::vector<Got> rel = TakeId(RR_L1_MBX, L1_TBF_REL_REQ);
            ASSERT_EQ(rel.size(), 1u);
            EXPECT_EQ(rel[0].At(0), RRP_REL_BOTH);
            EXPECT_EQ(TakeId(kRldMbx, RRP_DLREL_IND).size(), 1u);
            EXPECT_EQ(rr_Data[0].Mac.DlTFI, MAC_NO_TFI);
            EXPECT_EQ(State(), RRD_VOID);
            NextCase();
        }
    });
}

// A one-phase access's contention resolution ends with its TBF, however RLU releases it: the
// paging response that follows on the RACH is not taken for the packet access when T3166 would
// have run out, and the network's assignment answers it.
TEST(RrPacketTransfer, ReleaseDuringContentionResolutionLeavesNoT3166ForTheNextAccess)
{
    const struct {
        const char* what;
        u8 type;
    } releases[] = {{"normal", 0}, {"abnormal, with retry", 1}, {"after N3102", 2}};
    RunRr([&] {
        UseConnectionMachine();
        for (const auto& r : releases) {
            SCOPED_TRACE(r.what);
            ServePacket(0, {.pccch = false});
            rr_Data_t& ctx = rr_Data[0];
            rrd_Fsm[0].CurState = RRD_COND | FSM_RETRIEVE;
            ctx.Rrd.GprsCtx.Flags = RRP_F_UL_TBF | RRP_F_WAIT_USF;
            ctx.Mac.Flags = MAC_F_ONE_PHASE;
            ctx.Mac.UlTFI = 2;
            Post(RR_TASK_MBX, L1_USF_IND, 0, {2});   // the first USF: contention resolution runs
            Sleep(1);
            ASSERT_EQ(ctx.Mac.Flags & MAC_F_CONTRES, MAC_F_CONTRES);
            Post(RR_TASK_MBX, RRP_ULREL_REQ, 0, {r.type});
            Sleep(1);
            EXPECT_EQ(ctx.Mac.Flags & MAC_F_CONTRES, 0);
            EXPECT_EQ(State(), RRD_VOID);
            ctx.Rrd.GprsCtx.Flags &= ~RRP_F_UL_REQ;   // no retry of the packet access meanwhile
            task_bench::Received().clear();
            // MM answers a paging: one channel request out, then longer than T3166 (5 s).
            ConnectReq(0, 3);
            Sleep(1);
            ASSERT_EQ(TakeId(RR_L1_MBX, L1_RACHON_REQ).size(), 1u);
            RachInd(0, 0x85, 1500);
            Sleep(5500);
            EXPECT_EQ(State(), RRD_ACCI) << "the paging response's access goes on";
            EXPECT_TRUE(TakeId(RR_MM_MBX, RR_RELEASE_IND).empty());
            Ccch(0, ImmAss(0x85, 1500));
            Sleep(1);
            EXPECT_EQ(TakeId(RR_L1_MBX, L1_CONNECT_REQ).size(), 1u);
            Abort(0);
            ForgetPacketState();
            DropServingCells();
            NextCase();
        }
    });
}

TEST(RrPacketTransfer, UplinkReleaseTellsLayer1BeforeRlu)
{
    RunRr([] {
        UseConnectionMachine();
        ServePacket(0);
        rrd_Fsm[0].CurState = RRD_COND | FSM_RETRIEVE;
        rr_Data[0].Rrd.GprsCtx.Flags = RRP_F_UL_TBF | RRP_F_DL_TBF;
        rr_Data[0].Mac.UlTFI = 2;
        Post(RR_TASK_MBX, RRP_ULREL_REQ, 0, {0});
        Sleep(1);
        std::vector<Got> all = task_bench::Take([](const Got& x) { return x.id == L1_TBF_REL_REQ || x.id == RRP_ULREL_IND; });
        ASSERT_EQ(all.size(), 2u);
        EXPECT_EQ(all[0].id, L1_TBF_REL_REQ);
        EXPECT_EQ(all[0].At(0), RRP_REL_UL);   // the downlink TBF stays
        EXPECT_EQ(all[1].At(0), RRP_ULREL_NORMAL);
        EXPECT_EQ(rr_Data[0].Mac.UlTFI, MAC_NO_TFI);
        EXPECT_EQ(State(), RRD_COND);
        // The downlink ends at T3190 without an uplink: both released, VOID.
        PostTimer(RRP_T3190_EXP, 0);
        Sleep(1);
        const std::vector<Got> rel = TakeId(RR_L1_MBX, L1_TBF_REL_REQ);
        ASSERT_EQ(rel.size(), 1u);
        EXPECT_EQ(rel[0].At(0), RRP_REL_BOTH);
        EXPECT_EQ(TakeId(kRldMbx, RRP_DLREL_IND).size(), 1u);
        EXPECT_EQ(State(), RRD_VOID);
        DropServingCells();
    });
}

TEST(RrPacketTransfer, FourT3164ExpiriesEndTheRetries)
{
    RunRr([] {
        UseConnectionMachine();
        ServePacket(0);
        const u8 expect[5] = {RRP_ULREL_RETRY, RRP_ULREL_RETRY, RRP_ULREL_RETRY, RRP_ULREL_NO_RETRY, RRP_ULREL_NO_RETRY};
        for (u8 n = 0; n < 5; ++n) {
            SCOPED_TRACE(n);
            rrd_Fsm[0].CurState = RRD_COND | FSM_RETRIEVE;
            rr_Data[0].Rrd.GprsCtx.Flags = RRP_F_UL_TBF;
            PostTimer(RRP_T3164_EXP, 0);
            Sleep(1);
            const std::vector<Got> rel = TakeId(RR_RLU_MBX, RRP_ULREL_IND);
            ASSERT_EQ(rel.size(), 1u);
            EXPECT_EQ(rel[0].At(0), expect[n]);
        }
        rr_Data[0].Rrd.GprsCtx = rrp_Ctx_t{};
        DropServingCells();
    });
}

// The released TBF's timers go with it: contention resolution (T3166) or the wait for the USF
// (T3180) left running would expire during the access for the next TBF and release it again,
// with a second access started over the first.
TEST(RrPacketTransfer, AnAbnormalReleaseStopsTheReleasedTbfsTimers)
{
    RunRr([] {
        UseConnectionMachine();
        ServePacket(0);
        rrd_Fsm[0].CurState = RRD_COND | FSM_RETRIEVE;
        rr_Data[0].Rrd.GprsCtx.Flags = RRP_F_UL_TBF | RRP_F_CONTRES;
        rr_Data[0].Mac.Flags = MAC_F_ONE_PHASE | MAC_F_CONTRES;
        for (u32 id : {MAC_T3166_EXP, RRP_T3180_EXP, RRP_T3188_EXP}) { rr_StartTimer(5 * 16384, id, nullptr, FALSE, RR_TASK_MBX); }
        Post(RR_TASK_MBX, RRP_ULREL_REQ, 0, {1, 0, 0, 0});   // RLU's T3182 ran out
        Sleep(1);
        const std::vector<Got> rel = TakeId(RR_RLU_MBX, RRP_ULREL_IND);
        ASSERT_EQ(rel.size(), 1u);
        EXPECT_EQ(rel[0].At(0), RRP_ULREL_RETRY);
        for (u32 id : {MAC_T3166_EXP, RRP_T3180_EXP, RRP_T3188_EXP}) {
            SCOPED_TRACE(id);
            EXPECT_EQ(TimerLeft(id), 0xFFFFFFFFu);
        }
        Sleep(6000);
        EXPECT_TRUE(TakeId(RR_RLU_MBX, RRP_ULREL_IND).empty()) << "nothing releases the next TBF";
        rr_Data[0].Rrd.GprsCtx = rrp_Ctx_t{};
        rr_Data[0].Mac.Flags = 0;
        DropServingCells();
    });
}

// ---- Uplink establishment ----

// A prepared L1_TBF_CFG_REQ with a starting time (0xFFFF none) and a prepared RRP_ULCONNECT_CNF,
// as the assignment handling leaves them on L1ConI.
// The MAC puts each resource request on layer 1's control queue; the test takes them off and
// says how many there were.
size_t FreeQueuedControlBlocks()
{
    size_t n = 0;
    while (void* b = sxr_QueueRmvFirst(l1_PCtrlQueue)) {
        _sxr_HFree(&b);
        ++n;
    }
    return n;
}

void PrepareAssignment(u8 macMode, u16 st)
{
    rr_Data_t& ctx = rr_Data[0];
    rr_SelectSim(0);
    ctx.Rrd.L1ConI = rrp_NewL1Con(RRP_CONN_UL_REQ);
    ASSERT_NE(ctx.Rrd.L1ConI, nullptr);
    rrp_L1Con_t& con = ctx.Rrd.L1ConI->rrp_L1Con;
    con.MacMode = macMode;
    con.TsBitmap[RRP_TS_UL_NEW] = 0x50;
    ASSERT_TRUE(rr_PrepMsg(&rrp_l1TBFCfgReq, 0));
    auto* cfg = reinterpret_cast<l1_TBFCfgReq_t*>(rr_OutBody());
    cfg->TBFBitmap = 1;
    cfg->CmnAssgt.ST = st;
    con.L1Param = ctx.OutMsg;
    ctx.OutMsg = nullptr;
    ASSERT_TRUE(rr_PrepMsg(&rrp_UlConnectCnf, 0));
    ctx.Rrd.GprsCtx.RlcCon = ctx.OutMsg;
    ctx.OutMsg = nullptr;
    ctx.Mac.UlTFINext = 5;
}

TEST(RrPacketEstablishment, WithoutStartingTimeRluHearsAtOnce)
{
    RunRr([] {
        UseConnectionMachine();
        ServePacket(0);
        PrepareAssignment(RRP_MAC_DYNAMIC, 0xFFFF);
        EXPECT_EQ(rrp_SendUlEstab(FALSE), RRD_WCNI);
        Sleep(1);
        const std::vector<Got> cnf = TakeId(RR_RLU_MBX, RRP_ULCONNECT_CNF);
        ASSERT_EQ(cnf.size(), 1u);
        EXPECT_EQ(cnf[0].At(offsetof(rrp_UlConnectCnf_t, ContResOn)), 1) << "one-phase: TLLI until contention resolution";
        EXPECT_EQ(TakeId(RR_L1_MBX, L1_TBF_CFG_REQ).size(), 1u);
        EXPECT_EQ(rr_Data[0].Mac.Flags & MAC_F_ONE_PHASE, MAC_F_ONE_PHASE);
        EXPECT_EQ(rr_Data[0].Rrd.L1ConI->rrp_L1Con.L1Param, nullptr);
        rr_Data[0].Rrd.GprsCtx = rrp_Ctx_t{};
        rr_Data[0].Mac.Flags = 0;
        rrd_GiveUpL1Con(&rr_Data[0].Rrd.L1ConI);
        DropServingCells();
    });
}

TEST(RrPacketEstablishment, WithStartingTimeRluHearsWhenLayer1Confirms)
{
    RunRr([] {
        UseConnectionMachine();
        ServePacket(0);
        PrepareAssignment(RRP_MAC_DYNAMIC, 1234);
        rr_Data[0].Rrd.GprsCtx.Flags |= RRP_F_UL_CFG_SENT | RRP_F_UL_REQ;
        rrd_Fsm[0].CurState = rrp_SendUlEstab(FALSE);
        ASSERT_EQ(rrd_Fsm[0].CurState, RRD_WCNI);
        Sleep(1);
        EXPECT_TRUE(TakeId(RR_RLU_MBX, RRP_ULCONNECT_CNF).empty());
        EXPECT_EQ(TakeId(RR_L1_MBX, L1_TBF_CFG_REQ).size(), 1u);
        Post(RR_TASK_MBX, L1_TBF_CFG_CNF, 0, {0x01});
        Sleep(1);
        EXPECT_EQ(TakeId(RR_RLU_MBX, RRP_ULCONNECT_CNF).size(), 1u);
        EXPECT_EQ(State(), RRD_COND);
        const rr_Data_t& ctx = rr_Data[0];
        EXPECT_EQ(ctx.Mac.UlTFI, 5);
        EXPECT_EQ(ctx.Rrd.L1ConI->rrp_L1Con.TsBitmap[RRP_TS_UL], 0x50);
        EXPECT_EQ(ctx.Rrd.GprsCtx.Flags & (RRP_F_UL_TBF | RRP_F_WAIT_USF | RRP_F_UL_REQ | RRP_F_CFG_SENT),
                  RRP_F_UL_TBF | RRP_F_WAIT_USF);
        EXPECT_NE(TimerLeft(RRP_T3164_EXP), 0xFFFFFFFFu);
        // RLU ends the TBF: layer 1 first, the TFIs reset, back to VOID.
        Post(RR_TASK_MBX, RRP_ULREL_REQ, 0, {0});
        Sleep(1);
        EXPECT_EQ(TakeId(RR_L1_MBX, L1_TBF_REL_REQ).size(), 1u);
        EXPECT_EQ(rr_Data[0].Mac.UlTFI, MAC_NO_TFI);
        EXPECT_EQ(State(), RRD_VOID);
        EXPECT_EQ(TimerLeft(RRP_T3164_EXP), 0xFFFFFFFFu);
        rr_Data[0].Rrd.GprsCtx = rrp_Ctx_t{};
        rr_Data[0].Mac.Flags = 0;
        DropServingCells();
    });
}

// ---- The resource request and the channel quality ----

l1_ChnQualityInd_t Quality()
{
    l1_ChnQualityInd_t q{};
    q.SignVar = 3;
    q.GChBitMap = 0x05;
    q.GammaCh[0] = 7;
    q.GammaCh[2] = 9;
    q.C = 40;
    return q;
}

Bytes QualityBytes()
{
    const l1_ChnQualityInd_t q = Quality();
    Bytes b(sizeof q);
    std::memcpy(b.data(), &q, sizeof q);
    return b;
}

// A request inside an uplink TBF asks layer 1 for the channel quality; what comes before the
// answer is handled at once, in its order, and the request is built when the answer comes.
TEST(RrPacketEstablishment, EventsKeepTheirOrderWhileTheResourceRequestWaits)
{
    RunRr([] {
        UseConnectionMachine();
        ServePacket(0);
        rr_SelectSim(0);
        rr_Data[0].Rrd.L1ConI = rrp_NewL1Con(RRP_CONN_UL_REQ);
        rr_Data[0].Rrd.L1ConI->rrp_L1Con.TsBitmap[RRP_TS_DL_NEW] = 0x20;
        rr_Data[0].Rrd.GprsCtx.Flags = RRP_F_UL_TBF | RRP_F_CFG_SENT;
        rr_Data[0].Mac.UlTFI = 3;
        rr_Data[0].Mac.DlTFINext = 6;
        rrd_Fsm[0].CurState = RRD_STATE_COND;
        PConnectReq(0, 0);
        Sleep(1);
        EXPECT_EQ(TakeId(RR_L1_MBX, L1_CHN_QUALITY_REQ).size(), 1u);
        EXPECT_NE(TimerLeft(RRP_T3168_EXP), 0xFFFFFFFFu);
        // Layer 1 confirms a downlink configuration and RLU asks again before the answer.
        Post(RR_TASK_MBX, L1_TBF_CFG_CNF, 0, {0x02});
        PConnectReq(0, 0);
        Sleep(1);
        EXPECT_EQ(rr_Data[0].Mac.DlTFI, 6) << "the confirmation was not held back";
        EXPECT_EQ(rr_Data[0].Rrd.GprsCtx.Flags & RRP_F_DL_TBF, RRP_F_DL_TBF);
        EXPECT_TRUE(TakeId(RR_L1_MBX, L1_CHN_QUALITY_REQ).empty()) << "one request at a time";
        rr_SelectSim(0);
        EXPECT_TRUE(rrp_PResReqPending());
        EXPECT_EQ(rr_Data[0].Rrd.GprsCtx.UlEstabCnter, 0);
        Post(RR_TASK_MBX, L1_CHN_QUALITY_IND, 0, QualityBytes());
        Sleep(1);
        rr_SelectSim(0);
        EXPECT_FALSE(rrp_PResReqPending());
        EXPECT_EQ(rr_Data[0].Rrd.GprsCtx.UlEstabCnter, 1);
        // An answer nobody waits for changes nothing.
        Post(RR_TASK_MBX, L1_CHN_QUALITY_IND, 0, QualityBytes());
        Sleep(1);
        EXPECT_EQ(rr_Data[0].Rrd.GprsCtx.UlEstabCnter, 1);
        EXPECT_EQ(FreeQueuedControlBlocks(), 1u) << "one PACKET RESOURCE REQUEST for layer 1";
        rrd_Fsm[0].CurState = RRD_STATE_VOID;
        rr_Data[0].Rrd.GprsCtx = rrp_Ctx_t{};
        rr_SelectSim(0);
        rrd_FreeL3InitMsg();   // RLU's last request, still kept
        rrd_GiveUpL1Con(&rr_Data[0].Rrd.L1ConI);
        DropServingCells();
    });
}

// The request is built from bounded values; one that would not fit a block (a radio access
// capability longer than a block) is dropped with a trace, and a short quality answer gives an
// estimated C value.
TEST(RrPacketEstablishment, ResourceRequestThatCannotBeBuiltIsDropped)
{
    RunRr([] {
        UseConnectionMachine();
        ServePacket(0);
        rr_SelectSim(0);
        const l1_ChnQualityInd_t q = Quality();
        const u16 savedLen = api_LenMsRACap[0];
        api_LenMsRACap[0] = 400;
        rrp_PrepPResReq(TRUE);
        EXPECT_FALSE(rrp_SendPResReq(&q));
        EXPECT_EQ(rr_Data[0].Rrd.GprsCtx.UlEstabCnter, 0);
        api_LenMsRACap[0] = 0;
        rrp_PrepPResReq(TRUE);
        EXPECT_TRUE(rrp_SendPResReq(nullptr));
        EXPECT_EQ(rr_Data[0].Rrd.GprsCtx.UlEstabCnter, 1);
        rrp_PrepPResReq(FALSE);
        Sleep(1);
        Take(RR_L1_MBX);
        Post(RR_TASK_MBX, L1_CHN_QUALITY_IND, 0, {40});
        Sleep(1);
        EXPECT_EQ(rr_Data[0].Rrd.GprsCtx.UlEstabCnter, 2);
        EXPECT_EQ(FreeQueuedControlBlocks(), 2u) << "the two requests that could be built";
        // Outside a TBF the MAC asked for a single block to carry them: that access goes.
        EXPECT_EQ(State(), RRD_ACCI);
        api_LenMsRACap[0] = savedLen;
        (void)rr_StopTimer(RRP_T3186_EXP, nullptr, RR_TASK_MBX);
        ForgetPacketState();
        DropServingCells();
    });
}

}  // namespace
