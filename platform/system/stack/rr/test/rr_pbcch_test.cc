// The PBCCH reading schedule: needed PSI types, their bitmaps and the L1_PBCCH_REQ layer 1 gets,
// run in the "RR" task of a started kernel with layer 1's mailbox read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "itf_l1.h"
#include "rr_bcch_sched.h"
#include "rr_cell.h"
#include "rr_cell_fsm.h"
#include "rr_ctx.h"
#include "rr_evt.h"
#include "rr_l1_capture.h"
#include "rr_l1_cfg.h"
#include "rr_pbcch.h"
#include "rr_task.h"
#include "sxr_mem.h"
#include "sxr_tim.h"

namespace {

using rr_test::InRrTask;
using rr_test::Sent;
using rr_test::TakeL1;

// Gives the tests a serving cell to schedule for. The GPRS part is cleaned first, so the values
// set after it are the ones in force. Psi4 and Psi5 start as TRUE, because a type the cell does
// not broadcast would drop out of the needed set. MainCell has to point at the cell:
// rri_SetNeedPTcInfo and rri_Switch2PBcch take no cell argument.
rr_Cell_t* PbcchServing(u16 arfcn, u8 pbcchBlks)
{
    rr_Cell_t* cell = rri_NewCell(TRUE, arfcn, 60, 0, TRUE);
    rri_CleanGprsCell(cell);
    cell->ReselP->PbcchBlks = pbcchBlks;
    cell->ServP->Psi4 = cell->ServP->Psi5 = TRUE;
    pRRCtx->MainCell = cell;
    return cell;
}

// Empties layer 1's mailbox and expects one PBCCH request in it. ASSERT_EQ cannot stand in a
// function that returns a value, so an empty mailbox yields a zeroed request: the caller's checks
// then fail without back() being called on an empty vector.
l1_PBcchReq_t OnlyPBcchReq()
{
    const std::vector<Sent> sent = TakeL1();
    EXPECT_EQ(sent.size(), 1u);
    if (sent.empty()) { return {}; }
    EXPECT_EQ(sent.back().id, L1_PBCCH_REQ);
    return sent.back().As<l1_PBcchReq_t>();
}

TEST(PbcchSchedule, PsiChangeFieldNamesItsTypes)
{
    struct Case {
        u8 field;
        u32 types;
    };
    // Fields 2, 4, 5 and 8 name one bit each and field 3 names four, bits 18 to 21. The other
    // values tried give 0xBF0000, which is bits 16 to 21 and 23; it leaves out bit 22 of field 4
    // and bit 24 of field 8.
    const Case cases[] = {{0, 0xBF0000}, {1, 0xBF0000}, {2, 0x20000}, {3, 0x3C0000}, {4, 0x400000},
                          {5, 0x800000}, {6, 0xBF0000}, {7, 0xBF0000}, {8, 0x1000000}, {9, 0xBF0000},
                          {12, 0xBF0000}, {15, 0xBF0000}};
    // The unary plus prints the u8 field as a number; streamed as it is, it would come out as a
    // character.
    for (const Case& c : cases) { EXPECT_EQ(rri_WhichPsi(c.field), c.types) << "field " << +c.field; }
}

TEST(PbcchSchedule, NeededTypesGiveTheBlockBitmaps)
{
    InRrTask(0, [] {
        rr_Cell_t* cell = PbcchServing(20, 2);
        rri_PTcInfo_t t{};
        rri_SetNeedPTcInfo(&t, RR_PSI1);
        // 5 is bits 0 and 2. PSI1 has no low-rate place, so both low-rate words stay 0.
        EXPECT_EQ(t.HrBitMap, 5u) << "PSI1 in blocks 0 and 2 with two PBCCH blocks";
        EXPECT_EQ(t.LrBitMap[0] | t.LrBitMap[1], 0u);
        cell->ReselP->PbcchBlks = 1;
        // The same record is filled again on purpose: 5 has to become 1, so the bitmaps are
        // replaced and not merged with those of the call before.
        rri_SetNeedPTcInfo(&t, RR_PSI1);
        EXPECT_EQ(t.HrBitMap, 1u);

        rri_SetNeedPTcInfo(&t, RR_PSI2);
        // PSI2 takes each high-rate block but block 0, and both low-rate words whole. Nothing is
        // cut to the cell's cycle lengths yet; that happens when the request is sent.
        EXPECT_EQ(t.HrBitMap, 0xFFFFFFFEu);
        EXPECT_EQ(t.LrBitMap[0], 0xFFFFFFFFu);
        EXPECT_EQ(t.LrBitMap[1], 0xFFFFFFFFu);

        // Types the cell does not broadcast leave the set; the rest stays.
        cell->ServP->Psi5 = FALSE;
        rri_SetNeedPTcInfo(&t, RR_PSI1 | RR_PSI5 | RR_PSI4);
        EXPECT_EQ(t.Psi, RR_PSI1 | RR_PSI4);
        cell->ServP->Psi4 = FALSE;
        rri_SetNeedPTcInfo(&t, RR_PSI_COMPLETE);
        // Psi4 and Psi5 are both FALSE by now, yet the expected set loses PSI5 alone.
        // RR_PSI_COMPLETE therefore has no PSI4 in it to lose.
        EXPECT_EQ(t.Psi, RR_PSI_COMPLETE & ~RR_PSI5);
    });
}

// The needed set for PSI2 is wider than any cycle here, so what reaches layer 1 shows the cut
// alone. A high-rate count of 4 keeps 0xFFFFFFFE & 0xF = 0x0E. A low-rate count of 40 fills the
// first word with 32 bits and leaves 40 - 32 = 8 for the second, 0xFF. The count of 32 is the edge
// where the first word must be whole and the second empty.
TEST(PbcchSchedule, RequestMasksTheBitmapsToTheCycles)
{
    struct Case {
        u8 cntHr, cntLr;
        u32 hr, lr0, lr1;
    };
    static constexpr Case cases[] = {
        {4, 0, 0x0E, 0, 0},                     // PSI2 alone: blocks 1 to 3 of a 4-block cycle
        {4, 32, 0x0E, 0xFFFFFFFF, 0},           // the first low-rate word whole
        {1, 40, 0x00, 0xFFFFFFFF, 0xFF},        // and the low 8 bits of the second
        {16, 5, 0xFFFE, 0x1F, 0},
    };
    // The lambda captures nothing, so the row reaches it through this static pointer, set before
    // each run.
    static const Case* c;
    for (const Case& each : cases) {
        c = &each;
        InRrTask(0, [] {
            rr_Cell_t* cell = PbcchServing(20, 1);
            cell->ReselP->PsiCntHr = c->cntHr;
            cell->ReselP->PsiCntLr = c->cntLr;
            rri_PTcInfo_t t{};
            rri_SetNeedPTcInfo(&t, RR_PSI2);
            rri_SendL1PBcchCfg(cell, &t);
            const l1_PBcchReq_t r = OnlyPBcchReq();
            EXPECT_EQ(r.PsiHrBitMap, c->hr) << "high-rate count " << +c->cntHr;
            EXPECT_EQ(r.PsiLrBitMap[0], c->lr0) << "low-rate count " << +c->cntLr;
            EXPECT_EQ(r.PsiLrBitMap[1], c->lr1) << "low-rate count " << +c->cntLr;
            EXPECT_EQ(r.PsiHrNb, c->cntHr);
            EXPECT_EQ(r.PsiLrNb, c->cntLr);
        });
    }
}

TEST(PbcchSchedule, RequestTakesTheBcchCarrierAndColourCodeWhenNoneIsGiven)
{
    InRrTask(1, [] {
        rr_Cell_t* cell = PbcchServing(700, 2);
        // 0x2D is 101 101 in binary; the low three bits are the colour code, 5, which the request
        // must carry as Tsc while PbcchTsc is not given.
        cell->Bsic = 0x2D;
        rr_ReselPar_t& r = *cell->ReselP;
        r.PbcchTn = 3;
        r.Pb = 9;
        r.Psi1RepPeriod = 4;
        rri_StartPBcch(cell);
        l1_PBcchReq_t q = OnlyPBcchReq();
        EXPECT_EQ(q.Arfcn, 700);
        EXPECT_EQ(q.FreqParam.NbArfcn, 1);
        EXPECT_EQ(q.FreqParam.MA[0], 700);
        EXPECT_EQ(q.Tsc, 5);
        EXPECT_EQ(q.Tn, 3);
        EXPECT_EQ(q.Pb, 9);
        EXPECT_EQ(q.PS1RepeatPeriod, 4);
        EXPECT_EQ(q.PBcchBlks, 2);
        // With two PBCCH blocks PSI1 needs bitmap 5, blocks 0 and 2. A high-rate count of 1 cuts
        // it to 5 & 1 = 1.
        EXPECT_EQ(q.PsiHrBitMap, 1u) << "PsiCntHr 1 keeps block 0 of the PSI1 blocks";
        EXPECT_EQ(cell->ReqInfo, RR_PSI1);
        EXPECT_EQ(cell->ServP->NeedPTc.Psi, RR_PSI1);
        EXPECT_NE(r.PbcchStatus & RR_PBCCH_READING, 0);

        // Once PSI reading has given the PBCCH a carrier and training sequence of its own, they
        // take precedence over the BCCH's 700 and 5. The request is sent directly here, with the
        // needed set that rri_StartPBcch left.
        r.PbcchArfcn = 701;
        r.PbcchTsc = 2;
        rri_SendL1PBcchCfg(cell, &cell->ServP->NeedPTc);
        q = OnlyPBcchReq();
        EXPECT_EQ(q.FreqParam.MA[0], 701);
        EXPECT_EQ(q.Tsc, 2);
    });
}

TEST(PbcchSchedule, HoppingPbcchFollowsTheSi13AllocationOrIsNotRead)
{
    InRrTask(0, [] {
        rr_Cell_t* cell = PbcchServing(20, 1);
        // A MAIO makes the PBCCH a hopping one, which needs the frequency list of allocation 14.
        // Until that slot is filled no request may go out, since there would be no frequencies to
        // put in it.
        cell->ReselP->PbcchMaio = 3;
        rri_SendL1PBcchCfg(cell, &cell->ServP->NeedPTc);
        EXPECT_TRUE(TakeL1().empty()) << "no allocation 14 yet";

        rr_GprsMa_t& g = cell->ServP->GMa[RR_GMA_SLOT_MA14];
        g.MaNb = 14;
        g.Hsn = 7;
        g.FreqNb = 2;
        // The slot holds a pointer to its frequency list, so the list comes from the heap and not
        // from the test's stack. 128 bytes have room for 64 channel numbers; FreqNb says that two
        // are valid.
        g.FreqL = static_cast<u16*>(_sxr_HMalloc(128, SXR_POOL_IDX));
        g.FreqL[0] = 10;
        g.FreqL[1] = 30;
        rri_SendL1PBcchCfg(cell, &cell->ServP->NeedPTc);
        const l1_PBcchReq_t q = OnlyPBcchReq();
        EXPECT_EQ(q.FreqParam.NbArfcn, 2);
        EXPECT_EQ(q.FreqParam.Maio, 3);
        EXPECT_EQ(q.FreqParam.Hsn, 7);
        EXPECT_EQ(q.FreqParam.MA[1], 30);
    });
}

TEST(PbcchSchedule, ChangeMarkStepOfOneRereadsTheNamedTypesOtherStepsEverything)
{
    InRrTask(0, [] {
        rr_Cell_t* cell = PbcchServing(20, 1);
        rr_ServPar_t& s = *cell->ServP;
        rri_ResetNeedPTcInfo(&s.NeedPTc);
        s.PBcchChgeMark = 7;
        // The mark counts modulo 8, so going from 7 to 0 is a step of one, and the change field 2
        // then names PSI2. PSI1 is in the set beside it because the reset leaves PSI1 needed.
        rri_SetNewNeedPsi(0, 2);
        EXPECT_EQ(pRRCtx->Rri.NewSched, RRI_SCHED_NEW_TYPES);
        EXPECT_EQ(s.NeedPTc.Psi, RR_PSI1 | RR_PSI2);
        EXPECT_EQ(s.NeedPTc.LrBitMap[0], 0xFFFFFFFFu);

        // Both results are put back by hand, so that what the second call leaves cannot be a
        // remainder of the first.
        rri_ResetNeedPTcInfo(&s.NeedPTc);
        pRRCtx->Rri.NewSched = RRI_SCHED_NONE;
        // From 7 to 1 is a step of two, so at least one change was missed and the field no longer
        // tells all that is old. The result also shows that the first call did not store its mark:
        // from 0 to 1 would have been a step of one.
        rri_SetNewNeedPsi(1, 2);
        EXPECT_EQ(pRRCtx->Rri.NewSched, RRI_SCHED_EVERYTHING);
        EXPECT_EQ(s.NeedPTc.Psi, RR_PSI1) << "the complete re-reading is the BCCH schedule's";
        EXPECT_TRUE(TakeL1().empty()) << "the caller decides when layer 1 hears of it";
    });
}

TEST(PbcchSchedule, SwitchRefreshAndStop)
{
    InRrTask(0, [] {
        rr_Cell_t* cell = PbcchServing(20, 1);
        cell->ReselP->PsiCntHr = 3;
        cell->ReselP->PsiCntLr = 2;
        cell->ReselP->PbcchStatus = RR_PBCCH_READING;
        // These three are given values other than zero so that the zeros checked after the switch
        // prove a reset.
        cell->RcvSi = 0x1F;
        cell->ServP->ReqTc[0] = 0xCF;
        cell->ServP->MissedSi13 = 2;
        // The timer is told apart by its parameter, here the channel number as a pointer. Stopping
        // it below needs the same value.
        void* const arfcn = reinterpret_cast<void*>(static_cast<std::uintptr_t>(20));
        rr_StartTimer(30 * 16384, RR_FRESH_SI_EXP, arfcn, TRUE, RR_MBX);

        rri_Switch2PBcch();
        std::vector<Sent> sent = TakeL1();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].id, L1_STOP_CH_REQ);
        // The order counts: layer 1 is told to leave the BCCH before it gets the PBCCH request.
        EXPECT_EQ(sent[0].As<l1_StopChReq_t>().CfgBitMap, RR_L1_CH_BCCH);
        const l1_PBcchReq_t q = sent[1].As<l1_PBcchReq_t>();
        EXPECT_EQ(sent[1].id, L1_PBCCH_REQ);
        // Three high-rate blocks are 0x7, and without PSI1's block 0 they are 0x6; two low-rate
        // blocks are 0x3.
        EXPECT_EQ(q.PsiHrBitMap, 0x6u) << "everything but PSI1 in a 3-block cycle";
        EXPECT_EQ(q.PsiLrBitMap[0], 0x3u);
        EXPECT_EQ(cell->ServP->NeedPTc.Psi, RR_PSI_COMPLETE);
        EXPECT_EQ(cell->RcvSi, 0);
        EXPECT_EQ(cell->ServP->ReqTc[0], 0);
        EXPECT_EQ(cell->ServP->MissedSi13, 0);
        EXPECT_EQ(cell->ReqInfo & 0xE0000u, 0xE0000u);
        EXPECT_EQ(cell->ServP->NeedTc.Tc[0], 0xCF) << "the BCCH schedule back to SI1 to SI4";
        // Stopping succeeds if the timer was still running, so this is the check and the clean-up
        // in one.
        EXPECT_TRUE(rr_StopTimer(RR_FRESH_SI_EXP, arfcn, RR_MBX))
            << "the freshness timer runs on: it brings PSI1's refresh on the PBCCH";

        rri_RefreshPBcchCfg();
        const l1_PBcchReq_t refresh = OnlyPBcchReq();
        // The refresh asks for PSI1 alone: block 0 with one PBCCH block, and no low-rate block.
        EXPECT_EQ(refresh.PsiHrBitMap, 1u);
        EXPECT_EQ(refresh.PsiLrBitMap[0], 0u);
        EXPECT_NE(cell->ReselP->PbcchStatus & RR_PBCCH_PSI1_REFRESH, 0);

        rri_StopPBcch();
        sent = TakeL1();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].As<l1_StopChReq_t>().CfgBitMap, RR_L1_CH_PBCCH);
        // A second stop finds no reading in progress and must not bother layer 1 again.
        rri_StopPBcch();
        EXPECT_TRUE(TakeL1().empty()) << "stopped once";
    });
}

// A camped SIM wanting GPRS on a cell with a PCCCH follows the schedule on the PBCCH, and only
// once per change; elsewhere the BCCH's schedule is followed.
TEST(PbcchSchedule, ACampedGprsSimOnAPccchCellFollowsTheScheduleOnThePbcch)
{
    InRrTask(0, [] {
        struct Case {
            const char* what;
            u8 sched;
            u8 next;                 // the cell machine's next state
            std::vector<u32> sent;   // what layer 1 gets
            u32 rcvPsi;              // the received PSI after, from PSI1, 2, 3, 3bis, 4 and 5
        };
        constexpr u32 kAll = RR_PSI1 | RR_PSI2 | RR_PSI3 | RR_PSI3BIS | RR_PSI4 | RR_PSI5;
        // The last column shows how much each schedule forgets. New types drop what NeedPTc names,
        // here PSI2; a complete re-reading keeps PSI1 and PSI4; a start forgets all six; a switch
        // forgets none. The way back to the BCCH is the one row that moves the cell machine, to
        // RRI_CRVERIF.
        const Case cases[] = {
            {"new types", RRI_SCHED_NEW_TYPES, 0, {L1_PBCCH_REQ}, kAll & ~RR_PSI2},
            {"everything", RRI_SCHED_EVERYTHING, 0, {L1_PBCCH_REQ}, RR_PSI1 | RR_PSI4},
            {"start", RRI_SCHED_START_PBCCH, 0, {L1_PBCCH_REQ}, 0},
            {"switch", RRI_SCHED_TO_PBCCH, 0, {L1_STOP_CH_REQ, L1_PBCCH_REQ}, kAll},
            {"back to the BCCH", RRI_SCHED_ALL_NEEDED, RRI_CRVERIF, {}, kAll},
        };
        // The cell machine's state is global and is overwritten below, so it is kept here and
        // restored at the end.
        const u8 saved = rri_CFsm[0].CurState;
        pRRCtx->GprsWanted = TRUE;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            rr_Cell_t* cell = PbcchServing(20, 2);
            cell->ReselP->PcchStatus |= RR_PCCH_USABLE;
            rri_SetNeedPTcInfo(&cell->ServP->NeedPTc, RR_PSI2);
            cell->RcvPsi = kAll;
            rri_CFsm[0].CurState = RRI_CCAMPED;
            pRRCtx->Rri.NewSched = c.sched;
            EXPECT_TRUE(rri_SchedOnPbcch());
            EXPECT_EQ(rri_HandleInfoSchedule(), c.next);
            const std::vector<Sent> sent = TakeL1();
            // On the way back to the BCCH the exact requests are left open; what matters is that
            // none of them is for the PBCCH and that the received SI are forgotten.
            if (c.sched != RRI_SCHED_ALL_NEEDED) {
                ASSERT_EQ(sent.size(), c.sent.size());
                for (size_t i = 0; i < sent.size(); ++i) { EXPECT_EQ(sent[i].id, c.sent[i]); }
                EXPECT_EQ(cell->RcvPsi, c.rcvPsi);
            } else {
                EXPECT_EQ(cell->RcvSi, 0u);
                EXPECT_TRUE(std::none_of(sent.begin(), sent.end(), [](const Sent& s) { return s.id == L1_PBCCH_REQ; }));
            }
            if (c.sched == RRI_SCHED_EVERYTHING) {
                EXPECT_EQ(cell->ReqInfo & (RR_PSI2 | RR_PSI3 | RR_PSI3BIS), RR_PSI2 | RR_PSI3 | RR_PSI3BIS);
            }
            // The first call must have consumed NewSched, or the same schedule would be sent again
            // here.
            EXPECT_EQ(rri_HandleInfoSchedule(), 0) << "handled once";
            EXPECT_TRUE(TakeL1().empty());
            // The context lets go of the cell before it is freed, so that MainCell never points at
            // released memory. Requests left over from the row are thrown away for the next one.
            pRRCtx->MainCell = nullptr;
            rri_FreeCell(cell);
            (void)TakeL1();
        }

        // Not camped, or GPRS not wanted: the BCCH's schedule.
        rr_Cell_t* cell = PbcchServing(20, 2);
        cell->ReselP->PcchStatus |= RR_PCCH_USABLE;
        rri_CFsm[0].CurState = RRI_CRVERIF;
        EXPECT_FALSE(rri_SchedOnPbcch());
        rri_CFsm[0].CurState = RRI_CCAMPED;
        pRRCtx->GprsWanted = FALSE;
        EXPECT_FALSE(rri_SchedOnPbcch());
        // The same schedule that led to RRI_CRVERIF above returns 0 here, because without GPRS
        // wanted the PBCCH path is not taken.
        pRRCtx->Rri.NewSched = RRI_SCHED_ALL_NEEDED;
        EXPECT_EQ(rri_HandleInfoSchedule(), 0);
        const std::vector<Sent> sent = TakeL1();
        EXPECT_TRUE(std::none_of(sent.begin(), sent.end(), [](const Sent& s) { return s.id == L1_PBCCH_REQ; }));
        rri_CFsm[0].CurState = saved;
        pRRCtx->MainCell = nullptr;
        rri_FreeCell(cell);
        (void)TakeL1();
    });
}

}  // namespace
