// The arbitration between the two SIMs: while one SIM holds the radio the other's items wait
// in "MmSavedDulQ", some are dropped, merged or refused, and they run when the busy SIM is idle.
#include <gtest/gtest.h>

#include <cstring>

#include "mm_ctx.h"
#include "mm_evt.h"
#include "mm_fsm.h"
#include "mm_harness.h"
#include "rr_evt.h"
#include "sxr_queu.h"

namespace {

using namespace mm_test;

// State bytes given to SetState: 0x05 is the busy SIM 0's, 0x03 the one SIM 1 takes in the last
// test when its release makes it connect again.
constexpr u8 kCntd = 0x05;
constexpr u8 kWrrcx = 0x03;

// SIM 1 with TMSI 0980AD8A, and pagings for it and for another mobile.
const Bytes kPagingSim1 = {0x21, 0x06, 0x21, 0x00, 0x05, 0xF4, 0x09, 0x80, 0xAD, 0x8A, 0x2B, 0x2B, 0x2B,
                           0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B};
// Differs from kPagingSim1 only in the four TMSI octets after 0xF4, so the identity alone decides
// between dropped and parked.
const Bytes kPagingOther = {0x21, 0x06, 0x21, 0x00, 0x05, 0xF4, 0x01, 0x02, 0x03, 0x04, 0x2B, 0x2B, 0x2B,
                            0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B};

// SIM 0 busy: in a call (a CM procedure) or in a location updating.
void Sim0Busy(u8 proc)
{
    // The state is the same for both kinds of busy; `proc` makes the difference. With
    // MMC_PROC_LOCUP SIM 1's requests are parked, with MMC_PROC_CMSERV they are refused.
    SetState(0, kCntd, MM_ACTIF_MMC);
    mmCtx[0].mmcCtx.CurProc = proc;
    // The TMSI octets of kPagingSim1: the two must stay equal, or that paging would no longer
    // count as SIM 1's.
    const u8 tmsi[4] = {0x09, 0x80, 0xAD, 0x8A};
    std::memcpy(mmCtx[1].mmsimIf.Tmsi, tmsi, 4);
}

// The parked items: {identifier, SIM}.
std::vector<std::pair<u32, u32>> Parked()
{
    std::vector<std::pair<u32, u32>> out;
    const u8 q = mmDulCtx.SavedMsgQ;
    // The walk leaves the items in the queue, oldest first, so a test can look at them again
    // afterwards.
    for (void* item = sxr_QueueGetFirst(0, q); item != nullptr; item = sxr_QueueGetNext(FALSE, 0, q)) {
        // An item starts with two 32-bit words, identifier and SIM; its body follows from octet 8.
        const u32* head = static_cast<const u32*>(item);
        out.push_back({head[0], head[1]});
    }
    return out;
}

using Items = std::vector<std::pair<u32, u32>>;

TEST(MmDualSim, PagingsForTheWaitingSimAreCheckedParkedAndReplaced)
{
    RunMm([] {
        Sim0Busy(MMC_PROC_LOCUP);
        Post(MM_MBX, RR_PAGING_IND, 1, Il(kPagingOther, 0));
        // Gives the MM task time to handle the post. Read too early, the queue would be empty
        // anyway and prove nothing about the drop.
        Sleep(20);
        EXPECT_EQ(Parked(), Items{}) << "not for SIM 1: dropped";
        Post(MM_MBX, RR_PAGING_IND, 1, Il(kPagingSim1, 0));
        Post(MM_MBX, RR_PAGING_IND, 1, Il(kPagingSim1, 0));
        Sleep(20);
        EXPECT_EQ(Parked(), (Items{{RR_PAGING_IND, 1}})) << "the second replaces the first";
        EXPECT_TRUE(TakeRan().empty());
        SetState(0, MMC_STATE_BYTE_IDLE, 0);
    });
}

TEST(MmDualSim, APagingIsDroppedWhenTheWaitingSimHasARequestParked)
{
    RunMm([] {
        Sim0Busy(MMC_PROC_LOCUP);
        Post(MM_MBX, MM_ESTAB_REQ, 1, {0x03, MM_CALL_MO});
        Post(MM_MBX, RR_PAGING_IND, 1, Il(kPagingSim1, 0));
        Sleep(20);
        // The paging carries SIM 1's own TMSI, so it is the parked request that keeps it out, not
        // its identity.
        EXPECT_EQ(Parked(), (Items{{MM_ESTAB_REQ, 1}}));
        // The abort of the request removes it; an abort with nothing parked is only dropped.
        Post(MM_MBX, MM_ABORT_REQ, 1, {});
        Post(MM_MBX, MM_ABORT_REQ, 1, {});
        Sleep(20);
        EXPECT_EQ(Parked(), Items{});
        EXPECT_TRUE(TakeRan().empty());
        SetState(0, MMC_STATE_BYTE_IDLE, 0);
    });
}

// Each refusal goes to the layer that asked: the SMS request comes back to SMS with its own first
// octet, 0x19, and the busy cause, while the re-establishment fails towards CC for MM_PDTI_ALL.
TEST(MmDualSim, RequestsOfTheWaitingSimAreRefusedDuringACall)
{
    RunMm([] {
        Sim0Busy(MMC_PROC_CMSERV);
        Post(MM_MBX, MM_ESTAB_REQ, 1, {0x19, MM_CALL_SMS});
        Post(MM_MBX, MM_REESTAB_REQ, 1, {1});
        Sleep(50);
        const auto sms = Take(MM_SMS_MBX);
        // Stops the body here when no answer came, before sms[0] would read an empty vector.
        ASSERT_EQ(sms.size(), 1u);
        EXPECT_EQ(sms[0].id, MM_ESTAB_ERR);
        EXPECT_EQ(sms[0].sim, 1u);
        EXPECT_EQ(sms[0].body, (Bytes{0x19, MM_ESTAB_ERR_BUSY}));
        const auto cc = Take(MM_CC_MBX);
        ASSERT_EQ(cc.size(), 1u) << "a re-establishment is CC's";
        EXPECT_EQ(cc[0].body, (Bytes{MM_PDTI_ALL, MM_ESTAB_ERR_FAILED}));
        EXPECT_EQ(Parked(), Items{});
        EXPECT_TRUE(TakeRan().empty());
        SetState(0, MMC_STATE_BYTE_IDLE, 0);
    });
}

TEST(MmDualSim, AParkedCellIndicationIsReplacedNotDuplicated)
{
    RunMm([] {
        Sim0Busy(MMC_PROC_LOCUP);
        // The two indications differ only in the last octet, 2 and then 1, which tells which of
        // them was kept.
        Bytes cell(18, 0);
        cell[17] = 2;
        Post(MM_MBX, RR_CELL_IND, 1, cell);
        cell[17] = 1;
        Post(MM_MBX, RR_CELL_IND, 1, cell);
        Sleep(20);
        ASSERT_EQ(Parked(), (Items{{RR_CELL_IND, 1}}));
        // Octet 17 of the body lies at 8 + 17 = 25 of the item, past the identifier and SIM words.
        EXPECT_EQ(static_cast<const u8*>(sxr_QueueGetFirst(0, mmDulCtx.SavedMsgQ))[8 + 17], 1) << "the newer one";
        SetState(0, MMC_STATE_BYTE_IDLE, 0);
    });
}

TEST(MmDualSim, WhenTheBusySimIsIdleTheOtherSimsReleaseRunsFirstAndItsTimersComeBackAsItsOwn)
{
    RunMm([] {
        Sim0Busy(MMC_PROC_LOCUP);
        PostTimer(MMC_T3212_EXP, 1);
        Post(MM_MBX, MM_ESTAB_REQ, 1, {0x03, MM_CALL_MO});
        Post(MM_MBX, RR_RELEASE_IND, 1, {0, 0, 0});
        Sleep(20);
        // Parked in order of arrival, the release last; the run order below puts it first.
        EXPECT_EQ(Parked(), (Items{{MMC_T3212_EXP, 1}, {MM_ESTAB_REQ, 1}, {RR_RELEASE_IND, 1}}));
        // SIM 1's release makes it connect again: what is left goes back to MM's mailbox.
        g_onRun = [] {
            // Only the release may change SIM 1's state; the check leaves the other events' runs
            // without effect on it.
            if (pMMCtx->IEvtDsc->Id == RR_RELEASE_IND) { SetState(1, kWrrcx, MM_ACTIF_MMC); }
            return u8{0};
        };
        SetState(0, MMC_STATE_BYTE_IDLE, 0);
        // A message of SIM 0's own, handled with SIM 0 already idle: it runs first, and SIM 1's
        // parked items follow it.
        Post(MM_MBX, RR_CONNECT_CNF, 0, {});
        Sleep(50);
        // After the release the timer and the request keep their parked order, and both run on SIM
        // 1's machine, not on that of SIM 0, whose message set them going.
        EXPECT_EQ(TakeRan(), (std::vector<Ran>{{"mmc_0_Fsm", 0, "RR_CONNECT_CNF"},
                                               {"mmc_1_Fsm", 1, "RR_RELEASE_IND"},
                                               {"mmc_1_Fsm", 1, "MMC_T3212_EXP"},
                                               {"mmc_1_Fsm", 1, "MM_ESTAB_REQ"}}));
        EXPECT_EQ(Parked(), Items{});
        // Here SIM 1 is the one left busy, by the hook; SIM 0 has been idle since before the
        // connect confirmation.
        SetState(1, MMC_STATE_BYTE_IDLE, 0);
    });
}

}  // namespace
