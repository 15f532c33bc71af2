// Packet system information and the orders of the PACCH read into the cell records, run in
// the "RR" task of a started kernel: the messages are built here bit by bit, PSI1 also read by
// tshark, and cut, bit-flipped and overlong forms never reach outside their block.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "itf_il.h"
#include "rr_ba.h"
#include "rr_bit_writer.h"
#include "rr_cell.h"
#include "rr_ctx.h"
#include "rr_evt.h"
#include "rr_gma.h"
#include "rr_l1_capture.h"
#include "rr_ncell_lists.h"
#include "rr_pbcch.h"
#include "rr_psi.h"
#include "rr_psi_encode.h"
#include "rr_psi_msg.h"
#include "rr_si.h"
#include "sxr_mem.h"
#include "sxr_sbx.h"
#include "tshark_peer.h"

namespace {

using rr_test::ControlMsg;
using rr_test::Handle;
using rr_test::InRrTask;
using rr_test::ExpectTsharkReadsUpTo;
using rr_test::PbcchServing;

using rr_test::EncodePsi2;
using rr_test::EncodePsi3;
using rr_test::EncodePsi3Bis;
using rr_test::kBlockOctets;
using rr_test::kPadding;
using rr_test::Ncp2Kind;
using rr_test::Psi1;
using rr_test::PsiBlock;
using enum rr_test::Ncp2Kind;


// Runs one PSI block through rri_StorePsi as the RR task would receive it. Decoding starts at bit
// 16, so the first two octets are skipped, and the length handed over is the block's own size in
// octets.
void StorePsi(rr_Cell_t* cell, const std::vector<u8>& block, u8 type)
{
    Handle(cell, ControlMsg(type, block, 16, static_cast<u16>(block.size())), [] { rri_StorePsi(); });
}

// tshark reports the codes as they stand on the air, while the records hold converted values, so
// the two sets of expectations differ on purpose: PSI1_REPEAT_PERIOD is 5 for tshark and 6 in
// Psi1RepPeriod, and T_AVG_T is 31 for tshark and 25 in TAvgT.
TEST(Psi1, FieldsReachTheRecordsAsTsharkReadsThem)
{
    // Both the message and its block are static because the lambda run in the task captures
    // nothing; only objects with static storage can be used inside it.
    static const Psi1 m{};
    static const std::vector<u8> block = Encode(m);
    InRrTask(0, [] {
        rr_Cell_t* cell = PbcchServing(30);
        StorePsi(cell, block, RR_MT_PSI1);
        const rr_ServPar_t& s = *cell->ServP;
        const rr_ReselPar_t& r = *cell->ReselP;
        EXPECT_EQ(s.PBcchChgeMark, 2);
        EXPECT_EQ(r.Psi1RepPeriod, 6);
        EXPECT_EQ(r.PsiCntLr, 3);
        EXPECT_EQ(r.PsiCntHr, 3 + 2) << "PSI_COUNT_HR + 1, and two PBCCH blocks add 2";
        EXPECT_EQ(r.PbcchBlks, 2);
        EXPECT_EQ(s.NwkMode, 1);
        EXPECT_EQ(s.BsCvMax, 6);
        EXPECT_EQ(s.GprsAcc.Ac[0], 0x12);
        EXPECT_EQ(s.GprsAcc.Ac[1], 0x34);
        EXPECT_EQ(s.GprsAcc.MaxRetrans[3], 7);
        // The spacing and transmission codes are looked up, not copied: S code 4 gives 41 and
        // TX_INT code 15 gives 50.
        EXPECT_EQ(s.GprsAcc.S, 41);
        EXPECT_EQ(s.GprsAcc.TxInteger, 50);
        EXPECT_EQ(s.GprsAcc.PersLev[2], 14);
        EXPECT_EQ(s.GprsAcc.PersLev[3], 16) << "persistence code 15";
        EXPECT_EQ(s.BsPAgBlksRes, 0) << "BS_PAG_BLKS_RES 14";
        EXPECT_EQ(s.BsPRachBlks, 3);
        EXPECT_EQ(s.Alpha, 10) << "ALPHA 15";
        EXPECT_EQ(s.TAvgW, 25);
        EXPECT_EQ(s.TAvgT, 25);
        EXPECT_EQ(r.Pb, 2);
        EXPECT_EQ(s.NAvgI, 5);
        EXPECT_EQ(s.Mscr, 1);
        EXPECT_EQ(s.Sgsnr, 1);
        EXPECT_EQ(s.BandInd, 0);
        EXPECT_TRUE(s.FreshSi);
        EXPECT_EQ(cell->RecInfo & RR_PSI1, RR_PSI1);
        EXPECT_EQ(cell->RcvPsi & RR_PSI1, RR_PSI1);
        EXPECT_EQ(pRRCtx->Rri.NewSched, RRI_SCHED_TO_PBCCH) << "the first PSI1 switches to the PBCCH";
        EXPECT_NE(cell->Status & (RR_CELL_CCCH_CHANGED | RR_CELL_PAG_CHANGED), 0);
    });

    // This runs in the test's own thread after the RR task part has ended, on the same octets RR
    // decoded, so an encoder mistake cannot hide behind a matching mistake in the decoder.
    ExpectTsharkReadsTheSame({{"PSI1", Gsmtap::Pacch, block,
                               {{"gsm_rlcmac.dl.psi1_pbcch_change_mark", "2"},
                                {"gsm_rlcmac.dl.psi1_psi1_repeat_period", "5"},
                                {"gsm_rlcmac.dl.psi1_psi_count_lr", "3"},
                                {"gsm_rlcmac.dl.psi1_psi_count_hr", "2"},
                                {"gsm_rlcmac.dl.gprs_cell_options_nmo", "1"},
                                {"gsm_rlcmac.dl.gprs_cell_options_bs_cv_max", "6"},
                                {"gsm_rlcmac.dl.psi1_measurement_order", "0"},
                                {"gsm_rlcmac.dl.gprs_cell_options_t3168", "2"},
                                {"gsm_rlcmac.dl.pccch_org_bs_pcc_rel", "0"},
                                {"gsm_rlcmac.dl.t_avg_t", "31"},
                                {"gsm_rlcmac.dl.prach_s", "4"},
                                {"gsm_rlcmac.dl.prach_tx_int", "15"},
                                {"gsm_rlcmac.dl.alpha", "15"},
                                {"gsm_rlcmac.dl.t_avg_w", "31"},
                                {"gsm_rlcmac.dl.pb", "2"},
                                {"gsm_rlcmac.dl.n_avg_i", "5"}}}});
}

// The first PSI1 fills the persistence levels; the second leaves them out but carries new S and
// TX_INT codes. The levels must survive, while S and TxInteger still change: code 12 gives 217 and
// code 0 gives 2.
TEST(Psi1, WithoutPersistenceLevelsTheEarlierOnesStay)
{
    InRrTask(0, [] {
        rr_Cell_t* cell = PbcchServing(30);
        StorePsi(cell, Encode(Psi1{}), RR_MT_PSI1);
        Psi1 later{};
        later.persistence = false;
        later.s = 12;   // reserved: the widest spacing
        later.txInt = 0;
        StorePsi(cell, Encode(later), RR_MT_PSI1);
        const rr_GprsAcc_t& a = cell->ServP->GprsAcc;
        EXPECT_EQ(a.PersLev[0], 1);
        EXPECT_EQ(a.PersLev[3], 16);
        EXPECT_EQ(a.S, 217);
        EXPECT_EQ(a.TxInteger, 2);
    });
}

// One cell goes through three PSI1 messages, and each step depends on the marks left by the one
// before: a first mark, a changed mark that also announces PSI5, and the withdrawal of PSI5 under
// an unchanged mark.
TEST(Psi1, ChangeMarksAndPsi5Announcements)
{
    InRrTask(0, [] {
        rr_Cell_t* cell = PbcchServing(30);
        rr_ServPar_t& s = *cell->ServP;
        Psi1 m{};
        m.mark = 5;
        StorePsi(cell, Encode(m), RR_MT_PSI1);
        EXPECT_EQ(s.NeedPTc.Psi, 0u) << "no re-read against an unknown mark";

        // Clears what the first PSI1 left behind, so the schedule and the re-read set checked next
        // come from the second message alone.
        pRRCtx->Rri.NewSched = RRI_SCHED_NONE;
        rri_ResetNeedPTcInfo(&s.NeedPTc);
        m.mark = 6;
        // Change field 3 selects the PSI3 family, which appears as 0x3C0000, bits 18 to 21 of the
        // re-read mask. PSI1 itself is in the mask too, and PSI5 joins it because measOrder goes
        // from 0 to 1.
        m.changeField = 3;
        m.measOrder = 1;
        StorePsi(cell, Encode(m), RR_MT_PSI1);
        EXPECT_EQ(pRRCtx->Rri.NewSched, RRI_SCHED_NEW_TYPES);
        EXPECT_EQ(s.NeedPTc.Psi, RR_PSI1 | 0x3C0000u | RR_PSI5) << "PSI3 family re-read, PSI5 now broadcast";
        EXPECT_TRUE(s.Psi5);
        EXPECT_NE(cell->ReqInfo & RR_PSI5, 0u);

        // The change mark stays 6, yet the measurement order bit must still be taken. Losing it
        // removes PSI5 from both the needed and the requested sets and sets its mark back to
        // unknown.
        m.measOrder = 0;
        StorePsi(cell, Encode(m), RR_MT_PSI1);
        EXPECT_FALSE(s.Psi5);
        EXPECT_EQ(s.NeedPTc.Psi & RR_PSI5, 0u);
        EXPECT_EQ(cell->ReqInfo & RR_PSI5, 0u);
        EXPECT_EQ(s.Psi5ChgeMark, RR_UNKNOWN_MARK);
    });
}

// PSI13 on the PACCH: the SI13 rest octets' fields after PAGE_MODE, with a GPRS mobile
// allocation over the cell allocation (HSN 17, MA_BITMAP 0110) and the Release 99 SGSNR.
std::vector<u8> EncodePsi13()
{
    // The order of the writes below is the message format itself: a field added, dropped or given
    // another width shifts everything after it.
    PsiBlock b(RR_MT_PSI13);
    RrBitWriter& w = b.w;
    w.Put(3, 3);                    // BCCH_CHANGE_MARK
    w.Put(0, 4);                    // SI_CHANGE_FIELD
    w.Put(1, 1);
    w.Put(2, 2);                    // SI13_CHANGE_MARK
    // The mobile allocation: HSN 17, no list of reference frequencies, the bitmap form, then a
    // length code of 3 for a bitmap of 3 + 1 = 4 bits. Those four bits must match the four
    // carriers of the cell allocation set up in the test.
    w.Put(17, 6), w.Put(0, 1), w.Put(0, 1), w.Put(3, 6), w.Put(0b0110, 4);
    // This bit picks the branch without a PBCCH, so the RAC, the SPGC bit, the priority threshold
    // and the network control order follow directly.
    w.Put(0, 1);                    // no PBCCH
    w.Put(0xA5, 8), w.Put(1, 1), w.Put(5, 3), w.Put(2, 2);
    // The GPRS cell options: the test reads back the network mode 2 at the start and the BS_CV_MAX
    // of 7 near the end; the two zero bits after it mean that no optional parts follow.
    w.Put(2, 2), w.Put(1, 3), w.Put(2, 3), w.Put(3, 3), w.Put(0, 1), w.Put(1, 1), w.Put(7, 4), w.Put(0, 1), w.Put(0, 1);
    // The power control parameters in order: ALPHA 12, T_AVG_W 20, T_AVG_T 30, PC_MEAS_CHAN 1 and
    // N_AVG_I 9.
    w.Put(12, 4), w.Put(20, 5), w.Put(30, 5), w.Put(1, 1), w.Put(9, 4);
    w.Put(1, 1), w.Put(1, 1);       // Release 99: SGSNR 1
    w.Put(0, 1);
    return b.octets;
}

// With PbcchStatus at 0, a PSI1 must leave no trace, while a PSI13 on the same cell is decoded and
// fills the parameters that SI13 would otherwise bring.
TEST(Psi, ServingCellWithoutPbcchTakesOnlyPsi13AsTsharkReadsIt)
{
    static const std::vector<u8> psi13 = EncodePsi13();
    InRrTask(0, [] {
        rr_Cell_t* cell = PbcchServing(30);
        cell->ReselP->PbcchStatus = 0;
        StorePsi(cell, Encode(Psi1{}), RR_MT_PSI1);
        EXPECT_EQ(cell->ServP->PBcchChgeMark, RR_UNKNOWN_MARK);
        EXPECT_EQ(cell->RecInfo, 0u);

        static constexpr u16 kCa[] = {10, 20, 30, 40};
        rr_CaL_t& ca = pRRCtx->Ca;
        // The cell allocation must be in place before PSI13 is stored, because MA_BITMAP only
        // selects positions in it. It is allocated from the kernel heap and released by this test
        // at the end.
        ca.ArfcnL = static_cast<u16*>(_sxr_HMalloc(sizeof kCa, SXR_POOL_IDX));
        std::memcpy(ca.ArfcnL, kCa, sizeof kCa);
        ca.Nb = 4;
        StorePsi(cell, psi13, RR_MT_PSI13);
        const rr_ServPar_t& s = *cell->ServP;
        EXPECT_EQ(s.BcchChgeMark, 3);
        EXPECT_EQ(s.Si13ChgeMark, 2);
        EXPECT_EQ(s.Rac, 0xA5);
        EXPECT_EQ(s.SpgcCcchSup, 1);
        EXPECT_EQ(s.PrioAccThr, 5);
        EXPECT_EQ(s.NcOrder, 2);
        EXPECT_EQ(s.NwkMode, 2);
        EXPECT_EQ(s.BsCvMax, 7);
        EXPECT_EQ(s.Alpha, 10) << "ALPHA 12";
        // T_AVG_W 20 is below the top of the range and kept as it is, whereas 30 for T_AVG_T
        // becomes 25, the value that code 31 gives in the PSI1 test.
        EXPECT_EQ(s.TAvgW, 20);
        EXPECT_EQ(s.TAvgT, 25) << "T_AVG_T 30";
        EXPECT_EQ(s.PcMeasChan, 1);
        EXPECT_EQ(s.NAvgI, 9);
        EXPECT_EQ(s.Sgsnr, 1);
        EXPECT_NE(cell->ReselP->GprsStatus & 0x02, 0) << "GPRS parameters known";
        EXPECT_NE(cell->RcvSi & RR_SI13, 0u);
        const rr_GprsMa_t& ma = s.GMa[RR_GMA_SLOT_MA14];
        // Bitmap 0110 over the carriers 10, 20, 30, 40 picks the two in the middle, hence 20 and
        // 30.
        ASSERT_EQ(ma.FreqNb, 2);
        EXPECT_EQ(ma.FreqL[0], 20);
        EXPECT_EQ(ma.FreqL[1], 30);
        EXPECT_EQ(ma.Hsn, 17);
        EXPECT_EQ(s.Si13GMaInfo, 0);
        // _sxr_HFree takes the address of a void pointer, so a local copy is passed. The context's
        // own pointer would still refer to the freed list, which is why ca is reset to an empty
        // value right after.
        void* list = ca.ArfcnL;
        _sxr_HFree(&list);
        ca = rr_CaL_t{};
    });

    ExpectTsharkReadsTheSame({{"PSI13", Gsmtap::Pacch, psi13,
                               {{"gsm_rlcmac.dl.bcch_change_mark", "3"},
                                {"gsm_rlcmac.dl.si_change_field", "0"},
                                {"gsm_rlcmac.dl.si13_change_mark", "2"},
                                {"gsm_rlcmac.dl.hsn", "17"},
                                {"gsm_rlcmac.dl.rac", "165"},
                                {"gsm_rlcmac.dl.pbcch_not_present_spgc_ccch_sup", "1"},
                                {"gsm_rlcmac.dl.pbcch_not_present_priority_access_thr", "5"},
                                {"gsm_rlcmac.dl.pbcch_not_present_network_control_order", "2"},
                                {"gsm_rlcmac.dl.gprs_cell_options_nmo", "2"},
                                {"gsm_rlcmac.dl.gprs_cell_options_bs_cv_max", "7"},
                                {"gsm_rlcmac.dl.alpha", "12"},
                                {"gsm_rlcmac.dl.t_avg_w", "20"},
                                {"gsm_rlcmac.dl.t_avg_t", "30"},
                                {"gsm_rlcmac.dl.pc_meas_chan", "1"},
                                {"gsm_rlcmac.dl.n_avg_i", "9"},
                                {"gsm_rlcmac.dl.sgsnr", "1"}}}});
}


// PSI2 instances can arrive in any order. Instance 1 is held back until instance 0 has been
// decoded, then posted to the RR mailbox again, so the records are filled in index order whatever
// the reception order.
TEST(Psi2, InstanceAheadOfItsPredecessorIsKeptAndDecodedAfterIt)
{
    InRrTask(0, [] {
        rr_Cell_t* cell = PbcchServing(30);
        rr_ServPar_t& s = *cell->ServP;
        // Index 1 with count 1 is the last instance of a set of two. Of its six list numbers the
        // second 2 is a repeat, leaving 2, 5, 7, 9 and 11, and just the first four of these are
        // kept.
        StorePsi(cell, EncodePsi2(1, 1, 1, {}, {2, 5, 2, 7, 9, 11}, true), RR_MT_PSI2);
        EXPECT_EQ(s.NbCaRfl, 0) << "instance 1 waits";
        // The carrier has MAIO 7 and timeslot map 0x50, binary 0101 0000. The leftmost bit is
        // timeslot 0, so timeslots 1 and 3 are set and one carrier yields two PCCCH descriptions.
        StorePsi(cell, EncodePsi2(1, 0, 1, {{7, 0x50}}, {}, false), RR_MT_PSI2);
        EXPECT_EQ(cell->CellId[0], 0xBE);
        EXPECT_EQ(s.Rac, 0x5A);
        EXPECT_EQ(cell->ReselP->Lai[4], 0x34);
        ASSERT_EQ(s.BsPccChans, 2) << "one hopping carrier on timeslots 1 and 3";
        for (u8 i = 0; i < 2; ++i) {
            EXPECT_EQ(s.PCcchDsc[i].Tn, i == 0 ? 1 : 3);
            EXPECT_EQ(s.PCcchDsc[i].MaNb, 3);
            EXPECT_EQ(s.PCcchDsc[i].Maio, 7);
            EXPECT_EQ(s.PCcchDsc[i].Tsc, 5);
        }
        // Decoding instance 0 alone must not mark PSI2 as received; that waits for the kept
        // instance.
        EXPECT_EQ(cell->RecInfo & RR_PSI2, 0u);

        ASSERT_TRUE(sxr_SbxHot(RR_MBX)) << "the kept instance is posted again";
        // Nothing else takes the message from the mailbox here, so the test plays the task's part
        // and hands it back to rri_StorePsi. The assertion before it leaves the lambda if nothing
        // was posted, so the wait is not reached with an empty mailbox.
        Msg_t* again = static_cast<Msg_t*>(sxr_Wait(nullptr, RR_MBX));
        Handle(cell, again, [] { rri_StorePsi(); });
        EXPECT_NE(cell->RecInfo & RR_PSI2, 0u);
        EXPECT_EQ(s.Psi2ChgeMark, 1);
        ASSERT_EQ(s.NbCaRfl, 4) << "the first four distinct lists";
        EXPECT_EQ(s.CaRflNbL[3], 9);
        EXPECT_TRUE(s.Psi3Q);
        EXPECT_NE(s.NeedPTc.Psi & RR_PSI3QUATER, 0u);
    });
}

// Guards the test for changed paging channels against shortcuts. The number of channels and the
// first channel are the same in both messages, so comparing only those would miss the new second
// channel.
TEST(Psi2, PccchDescriptionIsComparedEntryByEntry)
{
    InRrTask(0, [] {
        rr_Cell_t* cell = PbcchServing(30);
        rr_ServPar_t& s = *cell->ServP;
        StorePsi(cell, EncodePsi2(0, 0, 0, {{7, 0x50}}, {}, false), RR_MT_PSI2);
        ASSERT_EQ(s.BsPccChans, 2);
        // Three things are put back before the second message: the status bits, so that the paging
        // change seen later is new, and the instance set and stored mark, so that the message is
        // taken as the start of a fresh set.
        cell->Status = 0;
        rri_InitPsiInst(&s.PsiInst[RR_PSI_INST_PSI2], RR_UNKNOWN_MARK);
        s.Psi2ChgeMark = RR_UNKNOWN_MARK;
        // Map 0x40 is timeslot 1 for MAIO 7 and map 0x10 is timeslot 3 for MAIO 9. The timeslots
        // equal those of the first message, and only the MAIO of the second channel moves from 7
        // to 9.
        StorePsi(cell, EncodePsi2(1, 0, 0, {{7, 0x40}, {9, 0x10}}, {}, false), RR_MT_PSI2);
        ASSERT_EQ(s.BsPccChans, 2);
        EXPECT_EQ(s.PCcchDsc[0].Maio, 7);
        EXPECT_EQ(s.PCcchDsc[1].Maio, 9) << "same first channel, another second one";
        EXPECT_NE(cell->Status & RR_CELL_PAG_CHANGED, 0);
    });
}


// Neighbour carriers are coded as a start and a chain of differences, each counted from the
// carrier before it, modulo 1024: 1000, then 1000 + 20 = 1020, then 1030 - 1024 = 6.
TEST(Psi3, NeighboursWrapPastTheTopCarrierAndARepeatIsDropped)
{
    InRrTask(0, [] {
        rr_Cell_t* cell = PbcchServing(30);
        StorePsi(cell, EncodePsi3(1, 1000, 5, {20, 10}), RR_MT_PSI3);
        // T_RESEL is a code too: the 7 that tshark reads from this message is stored as 300.
        EXPECT_EQ(cell->ReselP->TResel, 300);
        EXPECT_EQ(cell->ReselP->RxLevAccMin, 20);
        EXPECT_EQ(cell->ServP->MBReport, 2);
        EXPECT_NE(cell->RecInfo & RR_PSI3, 0u);
        // PSI3's own neighbours go into slot 0 of NCellParL; the PSI3bis test finds those of its
        // instance 1 in slot 2.
        const rri_NCellParList_t& l = pRRCtx->Rri.NCellParL[0];
        ASSERT_EQ(l.Nb, 3);
        EXPECT_EQ(l.Elem[0].Arfcn, 1000);
        EXPECT_EQ(l.Elem[1].Arfcn, 1020);
        EXPECT_EQ(l.Elem[2].Arfcn, 6) << "1020 + 10 wraps";
        EXPECT_EQ(l.Elem[2].Bsic, 0x22);
        ASSERT_NE(l.Elem[0].ReselP, nullptr);
        EXPECT_EQ(l.Elem[0].ReselP->PbcchTn, 2) << "PBCCH_LOCATION is the timeslot";
        EXPECT_EQ(l.Elem[0].ReselP->Psi1RepPeriod, 4);
        EXPECT_EQ(l.Elem[1].ReselP->PbcchStatus, 0) << "no location given";

        // The content differs but the mark is still 1. Had it been decoded, the list would hold
        // the single carrier 500 instead of the three from before.
        StorePsi(cell, EncodePsi3(1, 500, 5, {}), RR_MT_PSI3);
        EXPECT_EQ(pRRCtx->Rri.NCellParL[0].Nb, 3) << "the same change mark again";
        EXPECT_EQ(pRRCtx->Rri.NCellParL[0].Elem[0].Arfcn, 1000);

        // Reading that neighbour's PBCCH asks layer 1 for the timeslot and period it was given.
        rr_Cell_t* target = rri_NewCell(TRUE, l.Elem[0].Arfcn, 60, 0, TRUE);
        // The parameters are copied into the target, which has its own, so the request sent to
        // layer 1 is built from the target and not from the list.
        rri_ReselParCopy(target->ReselP, l.Elem[0].ReselP);
        rri_StartPBcch(target);
        const std::vector<rr_test::Sent> sent = rr_test::TakeL1();
        ASSERT_EQ(sent.size(), 1u);
        const auto req = sent[0].As<l1_PBcchReq_t>();
        EXPECT_EQ(req.Tn, 2);
        EXPECT_EQ(req.PS1RepeatPeriod, 4);
        rri_FreeCell(target);   // its instance sets' reset empties the lists too
    });
}

// PACKET CELL CHANGE ORDER after its address part: target, NC parameters, added cells.
std::vector<u8> EncodePcco(bool periods, int addStructs, u16* lastArfcn)
{
    // Room for two radio blocks, filled with padding, since an order may span both. The unused
    // tail is cut off at the end.
    std::vector<u8> block(2 * kBlockOctets, kPadding);
    // Writing starts at bit 24, so the first three octets keep the padding in place of the header
    // and address. StorePcco passes the same 24 to the decoder, and the two must change together.
    RrBitWriter w(block.data(), static_cast<u16>(block.size()), 24);
    w.Put(0, 1);                 // no escape
    w.Put(0, 1);
    w.Put(87, 10);
    w.Put(0x15, 6);
    w.Put(1, 2);                 // NETWORK_CONTROL_ORDER NC1
    w.Put(periods ? 1 : 0, 1);
    // Three fields of three bits: 001 for the non-DRX period, 010 for the reporting period in
    // packet idle mode and 011 for the one in transfer mode, giving 1, 2 and 3.
    if (periods) { w.Put(0b001010011, 9); }
    w.Put(addStructs > 0 ? 1 : 0, 1);
    if (addStructs > 0) {
        w.Put(1, 1);             // removed frequencies: 2 of them
        // The count is written less one, so 1 announces the two index fields that follow, 4 and 9.
        w.Put(1, 5);
        w.Put(4, 6);
        w.Put(9, 6);
        for (int i = 0; i < addStructs; ++i) {
            w.Put(1, 1);
            // Each struct starts 40 carriers above the last and adds a second one 5 higher. Seven
            // structs give 14 carriers, from 100 and 105 up to 340 and 345.
            const u16 start = static_cast<u16>(100 + 40 * i);
            w.Put(start, 10);
            w.Put(0x0A, 6);
            w.Put(0, 1);         // no cell selection
            w.Put(1, 5);         // one more frequency
            w.Put(3, 3);         // 4-bit differences
            w.Put(5, 4);
            w.Put(0x0B, 6);
            // Set only inside the loop: with no added structs the caller's variable keeps its
            // value, so callers initialise it.
            w.Put(0, 1);
            *lastArfcn = static_cast<u16>(start + 5);
        }
        w.Put(0, 1);
    }
    w.Put(0, 1);                 // no Release 98 additions
    EXPECT_FALSE(w.Overflowed());
    // Rounds the written bits up to whole octets, counting the 24 skipped ones. With periods and
    // seven structs the writer ends at bit 334, so 42 octets remain.
    block.resize((w.Pos() + 7) / 8);
    return block;
}

// Stores a PACKET CELL CHANGE ORDER as if the RR_PCCO_IND event were being handled. The event
// descriptor is static and is put into the context only for the call, then cleared so that no
// later step sees a stale event. The result is the decoder's own verdict.
BOOL StorePcco(const std::vector<u8>& block)
{
    static const InEvtDsc_t pccoEvt{RR_PCCO_IND, 0, nullptr, "RR_PCCO_IND"};
    pRRCtx->IEvtDsc = &pccoEvt;
    const BOOL stored = Handle(pRRCtx->MainCell, ControlMsg(0, block, 24, static_cast<u16>(block.size())), [] { return rri_StorePcco(); });
    pRRCtx->IEvtDsc = nullptr;
    return stored;
}

// When the message leaves out the periods, RR fills in 2, 7 and 3. The change mark 255 is no value
// a two-bit mark on the air could have.
TEST(Pcco, TargetAndNcParametersWithDefaultPeriods)
{
    InRrTask(0, [] {
        PbcchServing(30);
        u16 last = 0;
        EXPECT_TRUE(StorePcco(EncodePcco(false, 0, &last)));
        const rri_Data_t& rri = pRRCtx->Rri;
        EXPECT_EQ(rri.OrderArfcn, 87);
        EXPECT_EQ(rri.OrderBsic, 0x15);
        ASSERT_NE(rri.PccoMeasPar, nullptr);
        EXPECT_EQ(rri.PccoMeasPar->NcOrder, 1);
        EXPECT_EQ(rri.PccoMeasPar->NcNonDrxPer, 2);
        EXPECT_EQ(rri.PccoMeasPar->NcRepPerI, 7);
        EXPECT_EQ(rri.PccoMeasPar->NcRepPerT, 3);
        EXPECT_EQ(rri.PccoMeasPar->ChgeMark, 255);
        EXPECT_EQ(rri.PccoMeasPar->MBReport, pRRCtx->MainCell->ServP->MBReport) << "the rest starts as the serving cell's";

        std::vector<u8> escape = EncodePcco(true, 0, &last);
        // Bit 24, the first one written, is the top bit of octet 3. Setting it turns the order
        // into the escape form, which must be refused even though the rest is well formed.
        escape[3] |= 0x80;
        EXPECT_FALSE(StorePcco(escape));
    });
}

// An order longer than one block must be read to its last struct. The check on the very last
// carrier and BSIC catches a decoder that stops early.
TEST(Pcco, TwoBlockOrderIsReadWhole)
{
    InRrTask(0, [] {
        PbcchServing(30);
        u16 last = 0;
        const std::vector<u8> block = EncodePcco(true, 7, &last);
        // An 8-bit count of bits ends at 255, which is less than 32 octets. This block has 42
        // octets, or 336 bits, so a length kept in eight bits would wrap to 80.
        ASSERT_GT(block.size(), 32u) << "longer than an 8-bit length in bits reaches";
        EXPECT_TRUE(StorePcco(block));
        const rri_Data_t& rri = pRRCtx->Rri;
        EXPECT_EQ(rri.PccoMeasPar->NcNonDrxPer, 1);
        EXPECT_EQ(rri.PccoMeasPar->NcRepPerT, 3);
        EXPECT_TRUE(rri.PccoMeasPar->NewFrqL);
        ASSERT_EQ(rri.PccoRmvFrqL.Nb, 2);
        EXPECT_EQ(rri.PccoRmvFrqL.IdxL[1], 9);
        // Seven structs with two carriers each; element 13 is therefore the second carrier of the
        // last struct, 340 + 5 = 345.
        ASSERT_EQ(rri.PccoAddFrqL.Nb, 14);
        EXPECT_EQ(rri.PccoAddFrqL.Elem[13].Arfcn, last);
        EXPECT_EQ(rri.PccoAddFrqL.Elem[13].Bsic, 0x0B);
    });
}

// Builds a PACKET MEASUREMENT ORDER instance with the same 24 skipped bits as the cell change
// order. The caller picks the index, the highest index of the set and how many neighbours are
// added; the NC parameters are the same each time.
std::vector<u8> EncodePmo(u8 index, u8 count, int addStructs)
{
    std::vector<u8> block(2 * kBlockOctets, kPadding);
    RrBitWriter w(block.data(), static_cast<u16>(block.size()), 24);
    w.Put(index, 3);
    w.Put(count, 3);
    w.Put(1, 1);
    w.Put(2, 2);
    w.Put(1, 1);
    // The fields 111, 000 and 001 give non-DRX period 7 and reporting periods 0 and 1.
    w.Put(0b111000001, 9);
    w.Put(1, 1);
    w.Put(0, 1);
    // Each struct carries a single frequency, with no further ones and so no differences: 26 bits
    // apiece. Twelve of them bring the message to 360 bits, or 45 octets.
    for (int i = 0; i < addStructs; ++i) {
        w.Put(1, 1);
        w.Put(static_cast<u32>(200 + i), 10);
        w.Put(0x07, 6);
        w.Put(0, 1);
        w.Put(0, 5);
        w.Put(0, 3);
    }
    w.Put(0, 1);
    w.Put(0, 1);                 // no EXT measurement parameters
    w.Put(0, 1);                 // no Release 98 additions
    block.resize((w.Pos() + 7) / 8);
    return block;
}

// rri_StorePmo reports TRUE only when the set is whole: instance 0 of a set ending at 1 gives
// FALSE, instance 1 gives TRUE. Added frequencies are kept per instance, so the second message
// does not overwrite the first one's list.
TEST(Pmo, LastInstanceAndTwoBlockOrders)
{
    InRrTask(0, [] {
        PbcchServing(30);
        auto store = [](const std::vector<u8>& block) {
            return Handle(pRRCtx->MainCell, ControlMsg(0, block, 24, static_cast<u16>(block.size())), [] { return rri_StorePmo(); });
        };
        EXPECT_FALSE(store(EncodePmo(0, 1, 1)));
        const std::vector<u8> last = EncodePmo(1, 1, 12);
        ASSERT_GT(last.size(), 32u);
        EXPECT_TRUE(store(last));
        const rri_Data_t& rri = pRRCtx->Rri;
        EXPECT_EQ(rri.PmoAddFrqL[0].Nb, 1);
        ASSERT_EQ(rri.PmoAddFrqL[1].Nb, 12);
        // The twelfth struct holds carrier 200 + 11 = 211, so the second block of the order was
        // read to its end.
        EXPECT_EQ(rri.PmoAddFrqL[1].Elem[11].Arfcn, 211);
        EXPECT_EQ(rri.PmoMeasPar->NcOrder, 2);
        EXPECT_EQ(rri.PmoMeasPar->NcNonDrxPer, 7);
        EXPECT_EQ(rri.PmoMeasPar->NcRepPerT, 1);
    });
}

// PSI3bis: an optional Neighbour cell parameters struct, then parameters 2 structs: kEmpty; or
// The PBCCH request for a neighbour's parameters taken as a reselection target on carrier 900
// (freeing the target empties the neighbour lists: the parameters are a copy).
l1_PBcchReq_t PbcchReqOf(const rr_ReselPar_t& resel)
{
    rr_Cell_t* target = rri_NewCell(TRUE, 900, 60, 0, TRUE);
    rri_ReselParCopy(target->ReselP, &resel);
    rri_StartPBcch(target);
    const std::vector<rr_test::Sent> sent = rr_test::TakeL1();
    rri_FreeCell(target);
    EXPECT_EQ(sent.size(), 1u);
    // The expectation above does not stop the function, so an empty result must be handled here: a
    // blank request is returned instead of indexing into an empty vector.
    return sent.empty() ? l1_PBcchReq_t{} : sent[0].As<l1_PBcchReq_t>();
}

// Follows the neighbour data from the radio to the lists RR measures by: instances kept and
// replayed, repeats dropped, then PSI3 as the missing piece that triggers the building of the BA
// and neighbour lists. The steps share one cell, so their order matters.
TEST(Psi3Bis, InstancesInOrderCompleteTheNeighbourListWithPSI3)
{
    InRrTask(0, [] {
        rr_Cell_t* cell = PbcchServing(30);
        // The serving BSIC 0x2D has NCC 5. The parameter set has NCC 4, so a BSIC wrongly built
        // from the serving cell would come out as 0x2D and not as the 0x25 expected below.
        cell->Bsic = 0x2D;
        StorePsi(cell, EncodePsi3Bis(1, 1, 1, true, {kTwoCells}), RR_MT_PSI3BIS);
        // The kept instance is posted again once instance 0 is decoded.
        EXPECT_EQ(pRRCtx->Rri.NCellParL[2].Nb, 0) << "instance 1 waits for instance 0";
        StorePsi(cell, EncodePsi3Bis(1, 0, 1, false, {}), RR_MT_PSI3BIS);
        // Handles everything now in the mailbox, which includes the instance 1 that was posted
        // again. Without this the set would stay incomplete and the checks below would fail.
        while (sxr_SbxHot(RR_MBX)) { Handle(cell, static_cast<Msg_t*>(sxr_Wait(nullptr, RR_MBX)), [] { rri_StorePsi(); }); }
        EXPECT_NE(cell->RecInfo & RR_PSI3BIS, 0u);
        EXPECT_EQ(cell->RecInfo & RR_REC_NCELL, 0u) << "PSI3 still missing";

        rri_Data_t& rri = pRRCtx->Rri;
        ASSERT_EQ(rri.NCellParL[2].Nb, 1);
        EXPECT_EQ(rri.NCellParL[2].Elem[0].Arfcn, 201);
        EXPECT_EQ(rri.NCellParL[2].Elem[0].Bsic, 0x13);
        // Cells from parameters 2 structs are kept apart from plain neighbours, in the NCellPar2L
        // slot of the instance that brought them.
        const rri_NCellParList_t& p2 = rri.NCellPar2L[1];
        ASSERT_EQ(p2.Nb, 2);
        EXPECT_EQ(p2.Elem[0].Arfcn, 700);
        EXPECT_EQ(p2.Elem[1].Arfcn, 704);
        EXPECT_EQ(p2.Elem[0].Bsic, (4 << 3) | 5) << "NCC of the set, BCC of the cell";
        EXPECT_EQ(p2.Elem[1].Bsic, (4 << 3) | 6);
        const rr_ReselPar_t& r0 = *p2.Elem[0].ReselP;
        EXPECT_EQ(r0.SameArea, 1);
        EXPECT_EQ(p2.Elem[1].ReselP->Cba, 1);
        EXPECT_EQ(r0.RxLevAccMin, 30);
        EXPECT_EQ(r0.ExcAcc, 1);
        EXPECT_EQ(r0.TmpOffset, 2);
        EXPECT_EQ(r0.PenaltyDur, 50);
        EXPECT_EQ(r0.GprsCro, 9);

        // The same instance again under the same change mark is dropped.
        StorePsi(cell, EncodePsi3Bis(1, 1, 1, true, {kTwoCells}), RR_MT_PSI3BIS);
        // Dropped means not appended either: the counts stay at 2 and 1 instead of doubling.
        EXPECT_EQ(rri.NCellPar2L[1].Nb, 2);
        EXPECT_EQ(rri.NCellParL[2].Nb, 1);

        // PSI3 completes the set: the BA and neighbour lists are built from all the lists.
        cell->ReselP->Lai[0] = 0x62;
        StorePsi(cell, EncodePsi3(1, 1000, 5, {20}), RR_MT_PSI3);
        EXPECT_NE(cell->RecInfo & RR_REC_NCELL, 0u);
        EXPECT_EQ(cell->ServP->Psi3ChgeMark, 1);
        EXPECT_TRUE(cell->ServP->NCellCmplte);
        ASSERT_EQ(rri.BaNb, 5);
        // The BA list follows the order of the sources, not of the carriers: PSI3's 1000 and 1000
        // + 20, then the PSI3bis neighbour 201, then the parameter set's 700 and 704. Position 3
        // in the checks below is therefore carrier 700.
        const u16 ba[] = {1000, 1020, 201, 700, 704};
        for (u8 i = 0; i < 5; ++i) {
            EXPECT_EQ(rri.BaL[i].Arfcn, ba[i]);
            EXPECT_EQ(rri.BaL[i].Status, 0x06);
        }
        ASSERT_EQ(rri.GsmNCellNb, 5);
        EXPECT_EQ(rri.GsmNCellL[3].Bsic, (4 << 3) | 5);
        EXPECT_EQ(rri.GsmNCellL[3].IdxBa, 3);
        // Carrier 700 was sent with SameArea set, so it gets the LAI of the serving cell; the 0x62
        // written there before PSI3 makes the copy visible.
        EXPECT_EQ(rri.GsmNCellL[3].ReselP->Lai[0], cell->ReselP->Lai[0]) << "the serving LAI";
        EXPECT_EQ(rri.NCellParL[0].Nb + rri.NCellParL[2].Nb + rri.NCellPar2L[1].Nb, 0) << "the parameter lists consumed";
        ASSERT_TRUE(sxr_SbxHot(RR_MBX));
        void* done = sxr_Wait(nullptr, RR_MBX);
        // The completion notice is the message id followed by its payload right behind the header.
        // Since the test took it from the mailbox, the test also frees it.
        EXPECT_EQ(il_Head(done)->Id, RR_BA_COMPLETE);
        EXPECT_TRUE(reinterpret_cast<const rr_BaComplete_t*>(static_cast<u8*>(done) + sizeof(MsgHead_t))->Psi);
        _sxr_HFree(&done);

        // One coding of the PBCCH location: a PSI3 neighbour and a parameter-set neighbour with
        // PBCCH_LOCATION 2 and PSI1_REPEAT_PERIOD code 3 ask layer 1 the same.
        rr_test::TakeL1();
        // Both parameter sets are copied by value before the first request is made, because
        // PbcchReqOf frees its target and that empties neighbour lists the second set might still
        // be read from.
        const rr_ReselPar_t psi3Neighbour = *rri.GsmNCellL[0].ReselP;
        const rr_ReselPar_t psi3BisNeighbour = *rri.GsmNCellL[3].ReselP;
        const l1_PBcchReq_t fromPsi3 = PbcchReqOf(psi3Neighbour);
        const l1_PBcchReq_t fromPsi3Bis = PbcchReqOf(psi3BisNeighbour);
        EXPECT_EQ(fromPsi3.Tn, 2);
        EXPECT_EQ(fromPsi3.PS1RepeatPeriod, 4);
        EXPECT_EQ(fromPsi3Bis.Tn, fromPsi3.Tn);
        EXPECT_EQ(fromPsi3Bis.PS1RepeatPeriod, fromPsi3.PS1RepeatPeriod);
        // Equal by construction, as PbcchReqOf puts both on carrier 900; the neighbours' own
        // carriers, 1000 and 700, play no part in the comparison.
        EXPECT_EQ(fromPsi3Bis.Arfcn, fromPsi3.Arfcn);
        EXPECT_EQ(fromPsi3Bis.FreqParam.Maio, fromPsi3.FreqParam.Maio);
        // The built lists hang off the shared context and not off the cell, so they are released
        // here explicitly.
        rri_FreeGsmNCellL();
        rri_FreeBaL();
    });
}

// Ten parameters 2 structs fit. Of the twelve sent, the first and the eleventh hold a cell, so a
// count of 1 shows that reading past the capacity stores nothing, and the earlier cell stays
// intact.
TEST(Psi3Bis, MoreThanTenParameters2StructsKeepWhatFits)
{
    InRrTask(0, [] {
        rr_Cell_t* cell = PbcchServing(30);
        std::vector<Ncp2Kind> structs(12, kEmpty);
        structs[0] = kOneCell;
        structs[10] = kOneCell;   // the eleventh: past the capacity
        StorePsi(cell, EncodePsi3Bis(2, 0, 0, false, structs), RR_MT_PSI3BIS);
        EXPECT_NE(cell->RecInfo & RR_PSI3BIS, 0u) << "the message still counts";
        const rri_NCellParList_t& p2 = pRRCtx->Rri.NCellPar2L[0];
        ASSERT_EQ(p2.Nb, 1) << "the first struct's cell, not the eleventh's";
        EXPECT_EQ(p2.Elem[0].Arfcn, 700);
    });
}

// PSI5: NC measurement parameters and, in instance 1, the ENH reporting parameters; with ext,
// the bit after the NC parameters is 1 and an EXT Measurement Parameters struct of order 0
// follows, as an earlier version of the message had them.
std::vector<u8> EncodePsi5(u8 mark, u8 index, u8 count, bool periods, bool ext = false)
{
    // The additions are written whatever the index, so every block built here carries the ENH
    // reporting parameters. The optional ext struct shifts all of them by two bits.
    PsiBlock b(RR_MT_PSI5);
    RrBitWriter& w = b.w;
    w.Put(mark, 2);
    w.Put(index, 3);
    w.Put(count, 3);
    w.Put(1, 1);
    w.Put(2, 2);                    // NC2
    w.Put(periods ? 1 : 0, 1);
    if (periods) { w.Put(0b001010011, 9); }
    w.Put(ext ? 1 : 0, 1);          // EXT measurement parameters, order 0
    if (ext) { w.Put(0, 2); }
    w.Put(1, 1);                    // additions
    w.Put(1, 1);                    // ENH reporting parameters
    // Three one-bit fields: report type 1, reporting rate 0 and invalid BSIC reporting 1.
    w.Put(0b101, 3);
    w.Put(1, 1);
    w.Put(0xA5, 8);
    w.Put(1, 1);                    // measurement parameters
    w.Put(1, 1);                    // MULTIBAND_REPORTING 3
    w.Put(3, 2);
    w.Put(0, 1);                    // no SERVING_BAND_REPORTING
    w.Put(1, 1);                    // SCALE_ORD 2
    w.Put(2, 2);
    // One presence bit per band. The first, 0, skips 900; the second, 1, announces the 1800 pair
    // written next; the three zeros at the end skip the remaining bands.
    w.Put(0b01, 2);                 // 900 absent, 1800: offset 5 threshold 2
    w.Put(5, 3);
    w.Put(2, 3);
    w.Put(0b000, 3);
    EXPECT_FALSE(w.Overflowed());
    return b.octets;
}

// Unlike PSI2 and PSI3bis, a PSI5 instance that comes too early is not kept, so the empty mailbox
// is checked and instance 1 has to be sent again after instance 0.
TEST(Psi5, InstancesOnlyInOrderAndTheirParameters)
{
    InRrTask(0, [] {
        rr_Cell_t* cell = PbcchServing(30);
        rr_ServPar_t& s = *cell->ServP;
        StorePsi(cell, EncodePsi5(3, 1, 1, true), RR_MT_PSI5);
        EXPECT_EQ(s.NcOrder, 0) << "instance 1 before instance 0 is dropped, not kept";
        EXPECT_FALSE(sxr_SbxHot(RR_MBX));
        // Sent without periods, so the defaults 2, 7 and 3 are expected. They match those of the
        // cell change order; instance 1 then replaces them with 1, 2 and 3.
        StorePsi(cell, EncodePsi5(3, 0, 1, false), RR_MT_PSI5);
        EXPECT_EQ(s.NcOrder, 2);
        EXPECT_EQ(s.NcNonDrxPer, 2);
        EXPECT_EQ(s.NcRepPerI, 7);
        EXPECT_EQ(s.NcRepPerT, 3);
        EXPECT_EQ(cell->RecInfo & RR_PSI5, 0u);
        StorePsi(cell, EncodePsi5(3, 1, 1, true), RR_MT_PSI5);
        EXPECT_NE(cell->RecInfo & RR_PSI5, 0u);
        EXPECT_EQ(s.Psi5ChgeMark, 3);
        EXPECT_EQ(s.NcNonDrxPer, 1);
        EXPECT_EQ(s.NcRepPerI, 2);
        EXPECT_EQ(s.NcRepPerT, 3);
        EXPECT_NE(cell->Status & RR_CELL_NC_MEAS_INFO, 0);
        EXPECT_EQ(s.RepType, 1);
        EXPECT_EQ(s.RepRate, 0);
        EXPECT_EQ(s.InvBsicRep, 1);
        EXPECT_EQ(s.NccPerm, 0xA5);
        EXPECT_EQ(s.MBReport, 3);
        EXPECT_EQ(s.ScaleOrd, 2);
        EXPECT_EQ(s.RepOffThr[1].Offset, 5);
        // Index 1 is the 1800 band. Its offset 5 is stored as sent, while threshold code 2 becomes
        // 98.
        EXPECT_EQ(s.RepOffThr[1].Threshold, 98);

        // A set under the same mark again is dropped; a new mark starts over.
        s.NcOrder = 1;
        // NcOrder was just set to 1 by hand as a marker. The message carries 2, so the marker
        // surviving shows that nothing was decoded under the finished mark 3.
        StorePsi(cell, EncodePsi5(3, 0, 1, false), RR_MT_PSI5);
        EXPECT_EQ(s.NcOrder, 1);
        // Mark 0 differs from 3, and index 0 with count 0 is a complete set in one message, so it
        // is decoded and its mark stored at once.
        StorePsi(cell, EncodePsi5(0, 0, 0, false), RR_MT_PSI5);
        EXPECT_EQ(s.NcOrder, 2);
        EXPECT_EQ(s.Psi5ChgeMark, 0);
    });
}

// The bit after the NC parameters is 0 in the message as it stands; a 1 there belongs to a
// description RR no longer has, so, as tshark does, nothing after it is read.
TEST(Psi5, TheBitOfEarlierExtParametersEndsWhatIsRead)
{
    static std::vector<u8> block;
    block = EncodePsi5(1, 0, 0, true, true);
    InRrTask(0, [] {
        rr_Cell_t* cell = PbcchServing(30);
        rr_ServPar_t& s = *cell->ServP;
        // A full copy of the parameters from before the message. The fields behind the ext bit are
        // compared with it, so the test does not depend on what values the serving cell starts
        // with.
        const rr_ServPar_t before = s;
        StorePsi(cell, block, RR_MT_PSI5);
        // Stopping at the bit is not an error: the message counts as received and the NC
        // parameters ahead of it are taken.
        EXPECT_NE(cell->RecInfo & RR_PSI5, 0u);
        EXPECT_EQ(s.NcOrder, 2);
        EXPECT_EQ(s.NcNonDrxPer, 1);
        EXPECT_EQ(s.NccPerm, before.NccPerm);
        EXPECT_EQ(s.InvBsicRep, before.InvBsicRep);
        EXPECT_EQ(s.MBReport, before.MBReport);
        EXPECT_EQ(s.ScaleOrd, before.ScaleOrd);
    });
    // Names the last field tshark should still report and one behind the ext bit that it should
    // not.
    ExpectTsharkReadsUpTo(block, "gsm_rlcmac.dl.nc_measurement_parameters_network_control_order",
                          "gsm_rlcmac.dl.psi5_enh_reporting_param_ncc_permitted");
}

// PSI3 and PSI5 as built for the cases above, read by tshark: the fields RR stored.
TEST(PsiPeer, Psi3AndPsi5AsTsharkReadsThem)
{
    // The raw codes behind values checked above: T_RESEL 7 is what RR stores as 300, and 165 is
    // the NCC_PERMITTED 0xA5.
    ExpectTsharkReadsTheSame({{"PSI3", Gsmtap::Pacch, EncodePsi3(1, 1000, 5, {20, 10}),
                               {{"gsm_rlcmac.dl.psi3_change_mark", "1"},
                                {"gsm_rlcmac.dl.psi3_bis_count", "0"},
                                {"gsm_rlcmac.dl.psi3_scell_param_gprs_rxlev_access_min", "20"},
                                {"gsm_rlcmac.dl.psi3_scell_param_ms_txpwr_max_cch", "7"},
                                {"gsm_rlcmac.dl.psi3_scell_param_multiband_reporting", "2"},
                                {"gsm_rlcmac.dl.psi3_gen_cell_sel_resel_hyst", "3"},
                                {"gsm_rlcmac.dl.psi3_gen_cell_sel_t_resel", "7"}}},
                              {"PSI5", Gsmtap::Pacch, EncodePsi5(3, 1, 1, true),
                               {{"gsm_rlcmac.dl.psi5_change_mark", "3"},
                                {"gsm_rlcmac.dl.psi5_index", "1"},
                                {"gsm_rlcmac.dl.psi5_count", "1"},
                                {"gsm_rlcmac.dl.nc_measurement_parameters_network_control_order", "2"},
                                {"gsm_rlcmac.dl.nc_measurement_parameters_nc_non_drx_period", "1"},
                                {"gsm_rlcmac.dl.nc_measurement_parameters_nc_reporting_period_i", "2"},
                                {"gsm_rlcmac.dl.nc_measurement_parameters_nc_reporting_period_t", "3"},
                                {"gsm_rlcmac.dl.psi5_enh_reporting_param_report_type", "1"},
                                {"gsm_rlcmac.dl.psi5_enh_reporting_param_reporting_rate", "0"},
                                {"gsm_rlcmac.dl.psi5_enh_reporting_param_invalid_bsic_reporting", "1"},
                                {"gsm_rlcmac.dl.psi5_enh_reporting_param_ncc_permitted", "165"}}}});
}

// Cut, flipped and overlong messages of every type: nothing read outside the block, and a cut
// PSI1 or PSI3 leaves the records as they were.
TEST(PsiRadioInput, CutFlippedAndOverlongMessagesStayInTheirBlock)
{
    InRrTask(0, [] {
        rr_Cell_t* cell = PbcchServing(30);
        const std::vector<u8> psi1 = Encode(Psi1{});
        StorePsi(cell, psi1, RR_MT_PSI1);
        const rr_GprsAcc_t acc = cell->ServP->GprsAcc;
        const u8 alpha = cell->ServP->Alpha;
        // A PSI1 with other access classes and another ALPHA, so that even a partly stored message
        // would show against the values saved before.
        Psi1 other{};
        other.accClasses = 0x4321;
        other.alpha = 3;
        std::vector<u8> cut = Encode(other);
        // Only the declared length is cut; the octets behind it are still in the block. At 2
        // octets nothing is left after the 16 skipped bits, and even at 11 the message must be
        // refused whole.
        for (u16 octets = 2; octets < 12; ++octets) {
            Handle(cell, ControlMsg(RR_MT_PSI1, cut, 16, octets), [] { rri_StorePsi(); });
        }
        EXPECT_EQ(std::memcmp(&acc, &cell->ServP->GprsAcc, sizeof acc), 0);
        EXPECT_EQ(cell->ServP->Alpha, alpha);

        u16 last = 0;
        // Types 0 and 1 are labels of this table for the two orders, which have their own decoders
        // and start at bit 24. The tests for type <= 1 below rely on the PSI types being larger.
        const std::vector<std::pair<u8, std::vector<u8>>> sources = {
            {RR_MT_PSI1, psi1},
            {RR_MT_PSI3, EncodePsi3(2, 1000, 5, {20, 10})},
            {RR_MT_PSI2, EncodePsi2(2, 0, 0, {{7, 0xFF}, {9, 0xFF}, {11, 0x0F}}, {1, 2}, true)},
            {RR_MT_PSI13, PsiBlock(RR_MT_PSI13).octets},
            {RR_MT_PSI3BIS, EncodePsi3Bis(2, 0, 1, true, {kTwoCells, kEmpty})},
            {RR_MT_PSI3BIS, EncodePsi3Bis(2, 1, 1, false, {kOneCell, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kOneCell})},
            {RR_MT_PSI5, EncodePsi5(1, 0, 0, true)},
            {0, EncodePcco(true, 7, &last)},
            {1, EncodePmo(1, 1, 12)},
        };
        // The fixed seed makes each run produce the same 3000 messages, so a failing round can be
        // repeated.
        std::mt19937 rng(41);
        for (int round = 0; round < 3000; ++round) {
            const auto& [type, source] = sources[round % sources.size()];
            std::vector<u8> block = source;
            // Flips up to five bits at random. Two flips may hit the same bit and cancel out, and
            // with none the message is only cut.
            for (int f = rng() % 6; f > 0; --f) { block[rng() % block.size()] ^= static_cast<u8>(1u << (rng() % 8)); }
            // Leaves between one octet and the whole block, so messages shorter than their own
            // header occur too.
            block.resize(1 + rng() % block.size());
            // In about a quarter of the rounds the declared length goes up to 299 octets past the
            // real block, while the rest state the true size.
            const u16 dataLen = static_cast<u16>(rng() % 4 == 0 ? block.size() + rng() % 300 : block.size());
            // About a quarter of the rounds start at a random bit from 0 to 255, which can lie
            // beyond the end of a short block; the others use the normal start for their kind.
            const u8 offset = static_cast<u8>(rng() % 4 == 0 ? rng() % 256 : (type <= 1 ? 24 : 16));
            Msg_t* msg = ControlMsg(type <= 1 ? 0 : type, block, offset, dataLen);
            switch (type) {
            // The verdict is ignored because a damaged order may be either taken or refused; what
            // counts is that decoding it stays within the block.
            case 0: (void)Handle(cell, msg, [] { return rri_StorePcco(); }); break;
            case 1: (void)Handle(cell, msg, [] { return rri_StorePmo(); }); break;
            default: Handle(cell, msg, [] { rri_StorePsi(); }); break;
            }
            // Once a set is complete under its mark, repeats are dropped undecoded, as the tests
            // above show. Forgetting the instances and marks every 50 rounds lets later messages
            // reach the decoders again.
            if (round % 50 == 0) {
                for (rri_PsiInst_t& inst : cell->ServP->PsiInst) { rri_InitPsiInst(&inst, RR_UNKNOWN_MARK); }
                cell->RecInfo = 0;
                cell->ServP->Psi2ChgeMark = cell->ServP->Psi3ChgeMark = cell->ServP->Psi5ChgeMark = RR_UNKNOWN_MARK;
            }
            // Instances that were kept and posted again are decoded in the same round, so the
            // replay path also sees damaged content and no messages pile up in the mailbox.
            while (sxr_SbxHot(RR_MBX)) { Handle(cell, static_cast<Msg_t*>(sxr_Wait(nullptr, RR_MBX)), [] { rri_StorePsi(); }); }
        }
    });
}

}  // namespace
