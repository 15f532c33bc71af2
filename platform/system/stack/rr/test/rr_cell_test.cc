// Cell records and the idle-mode lists on the started kernel's heap: initial values, shared
// parameters, the timers a freed cell or a new selection leaves, and the neighbour list built
// from SI2quater.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "rr_cell.h"
#include "sxr_queu.h"
#include "rr_ctx.h"
#include "rr_ncell_lists.h"
#include "rr_si_inst.h"
#include "rr_task_double.h"
#include "sim_kernel.h"
#include "sxr_mem.h"
#include "sxr_sbx.h"
#include "sxr_tim.h"

namespace {

// Running() reads this all-ones return from sxs_ExistTimer as "no such timer"; other values count
// as a timer still running.
constexpr u32 kNotRunning = 0xFFFFFFFFu;
// At 16384 ticks a second this is 983040 ticks, long enough that a timer missing at the end of a
// body should have been stopped, not have expired.
constexpr u32 kMinute = 60 * 16384;

// Boots a simulated chip and runs the body on its kernel, with the RR context of the given SIM
// cleared and made current. An ASSERT in a body leaves only the body's lambda, so the check of the
// stop reason after the run still takes place.
void OnKernel(u32 sim, const std::function<void()>& body)
{
    sim::Board board;
    sim::Chip chip{board};
    const sim::RunResult r = sx_sim::RunBoot(chip, [&] {
        // The timers below name RR_MBX as their mailbox, so the loop includes RR_MBX itself and
        // creates RR_MBX + 1 mailboxes.
        for (int i = 0; i <= RR_MBX; ++i) { (void)sxr_NewMailBox(); }
        // The clearing has to come before SimIndex is set, or it would wipe the index again.
        // pRRCtx must point here before the body starts, because the helpers below reach the
        // context through it.
        rr_Data[sim] = {};
        rr_Data[sim].SimIndex = sim;
        pRRCtx = &rr_Data[sim];
        rr_test::g_calls = {};
        body();
    });
    EXPECT_EQ(r.reason, sim::StopReason::Returned) << r.message;
}

// Adds up the free space of every heap, so a before/after comparison holds whichever heap served a
// block. Tests take the first reading before they allocate anything and the second after the last
// free; a difference means a block was left behind.
u32 FreeBytes()
{
    u32 sum = 0;
    for (u8 heap = 0; heap < SXR_NB_HEAP; ++heap) { sum += sxr_GetAbsoluteRemainingSize(0, heap); }
    return sum;
}

// Takes the block from the kernel's pool because the code under test will free it there. The
// elements are set to zero bytes without running constructors, so T must be a plain record for
// which all zeroes is a valid start.
template <typename T>
T* HeapArray(u32 n)
{
    auto* p = static_cast<T*>(_sxr_HMalloc(n * sizeof(T), SXR_POOL_IDX));
    std::memset(p, 0, n * sizeof(T));
    return p;
}

// A cell with serving parameters, made the serving cell.
rr_Cell_t* NewServingCell()
{
    // The first flag asks for serving parameters (ServP) and the last for reselection parameters
    // (ReselP). Between them come the carrier, the received level and the BA index, here 20, 60
    // and 0.
    rr_Cell_t* cell = rri_NewCell(TRUE, 20, 60, 0, TRUE);
    pRRCtx->MainCell = cell;
    return cell;
}

// PSI3 neighbour parameter list `i` with one element, as gathering leaves it.
rri_NCellParList_t& GatheredPsi3List(u8 i)
{
    rri_NCellParList_t& list = pRRCtx->Rri.NCellParL[i];
    // The assignment overwrites the slot without freeing what it held, so the slot must be empty
    // when this is called.
    list = {1, HeapArray<rri_NCellParam_t>(1)};
    // The element owns a second block of its own, so a reset has to free both the parameters and
    // the array before the heap sum balances again.
    list.Elem[0].ReselP = HeapArray<rr_ReselPar_t>(1);
    return list;
}

// Starts a timer under the same SimTimerId mapping that Running() queries, so both speak of the
// same timer. The data value travels inside the pointer argument itself and does not point at
// anything.
void StartTimer(u32 id, u32 data = 0)
{
    sxs_StartTimer(kMinute, rr_test::SimTimerId(id), reinterpret_cast<void*>(data), FALSE, RR_MBX);
}
bool Running(u32 id) { return sxs_ExistTimer(rr_test::SimTimerId(id)) != kNotRunning; }

TEST(CellRecords, NewCellsStartWithTheirInitialValuesAndFreeWhole)
{
    OnKernel(0, [] {
        const u32 before = FreeBytes();
        rr_Cell_t* serving = rri_NewCell(TRUE, 62, 70, 3, TRUE);
        ASSERT_NE(serving, nullptr);
        EXPECT_EQ(serving->Arfcn, 62);
        EXPECT_EQ(serving->Rla, 70);
        EXPECT_EQ(serving->IdxBa, 3);
        EXPECT_EQ(serving->SignalChange, 255);
        EXPECT_EQ(serving->Status, 0);

        const rr_ReselPar_t& r = *serving->ReselP;
        EXPECT_EQ(r.TResel, 5);
        EXPECT_EQ(r.C1, -1);
        EXPECT_EQ(r.C31, -1);
        EXPECT_EQ(r.C232, -1);
        EXPECT_EQ(r.PenaltyTime, 255);
        EXPECT_EQ(r.HcsThrshld, 31);
        EXPECT_EQ(r.PbcchArfcn, 0xFFFF);
        EXPECT_EQ(r.PbcchBlks, 1);
        EXPECT_EQ(r.PsiCntHr, 1);
        // These bytes share 255 as their "not known yet" value. A failure in the loop prints the
        // value but not which member held it.
        for (u8 v : {r.SameArea, r.Si13Pos, r.Si2QPos, r.GprsCrh, r.GprsCro, r.PbcchMaio, r.PbcchTsc, r.RaColour}) {
            EXPECT_EQ(v, 255);
        }

        const rr_ServPar_t& s = *serving->ServP;
        EXPECT_EQ(s.Ta, 255);
        EXPECT_EQ(s.RepType, 1);
        for (const rr_OffThr_t& o : s.RepOffThr) { EXPECT_EQ(o.Threshold, 103); }
        for (u8 mark : {s.BcchChgeMark, s.Si13ChgeMark, s.PBcchChgeMark, s.Psi2ChgeMark, s.Psi3ChgeMark,
                        s.Psi5ChgeMark, s.BaInd, s.NwkMode, s.RaCrh}) {
            EXPECT_EQ(mark, 255);
        }
        EXPECT_EQ(s.Rac, 0xFFFF);
        // Resetting a PSI set goes through its RstFunc, so a new cell needs one in each set before
        // the first reset or free. PSI2 has its own function, checked below, because its reset
        // also touches the mobile allocations.
        for (const rri_PsiInst_t& inst : s.PsiInst) {
            EXPECT_EQ(inst.ChgeMark, 255);
            EXPECT_NE(inst.RstFunc, nullptr);
        }
        EXPECT_EQ(s.PsiInst[RR_PSI_INST_PSI2].RstFunc, rri_ResetPSi2Info);
        // The PSI2 slots start with no MA_NUMBER, marked 255, while the two fixed slots carry 14
        // and 15 from the start.
        for (u8 i = 0; i < RR_NB_PSI2_GMA; ++i) { EXPECT_EQ(s.GMa[i].MaNb, 255); }
        EXPECT_EQ(s.GMa[RR_GMA_SLOT_MA14].MaNb, 14);
        EXPECT_EQ(s.GMa[RR_GMA_SLOT_MA15].MaNb, 15);
        EXPECT_EQ(s.NcNonDrxPer, 2);
        EXPECT_EQ(s.NcRepPerI, 7);
        EXPECT_EQ(s.NcRepPerT, 3);

        // A neighbour record without reselection parameters is never ranked.
        rr_Cell_t* neighbour = rri_NewCell(FALSE, 10, 80, 255, FALSE);
        ASSERT_NE(neighbour, nullptr);
        EXPECT_EQ(neighbour->ReselP, nullptr);
        EXPECT_EQ(neighbour->ServP, nullptr);

        // Neither cell was entered in the context, so both are freed by hand. The heap sum then
        // also covers the serving cell's ReselP and ServP blocks.
        rri_FreeCell(serving);
        rri_FreeCell(neighbour);
        EXPECT_EQ(FreeBytes(), before);
    });
}

TEST(CellRecords, FreeingACellStopsItsPenaltyTimerAndReleasesOneReferenceOfItsParameters)
{
    OnKernel(1, [] {
        rr_Cell_t* cell = rri_NewCell(FALSE, 0x123, 60, 4, TRUE);
        rr_Cell_t* other = rri_NewCell(FALSE, 0x124, 60, 5, TRUE);
        cell->ReselP->PenaltyActiv = TRUE;
        other->ReselP->PenaltyActiv = TRUE;
        // A penalty timer's id is the base plus the cell's carrier, so 0x123 and 0x124 give two
        // neighbouring ids. Stopping the wrong one would show at once.
        StartTimer(RR_PNLTY_TIMER_BASE + 0x123, 0x123);
        StartTimer(RR_PNLTY_TIMER_BASE + 0x124, 0x124);
        rr_ReselPar_t* shared = cell->ReselP;
        sxr_Link(shared);   // the neighbour list's entry holds the block too

        rri_FreeCell(cell);
        EXPECT_FALSE(Running(RR_PNLTY_TIMER_BASE + 0x123));
        EXPECT_TRUE(Running(RR_PNLTY_TIMER_BASE + 0x124)) << "another cell's penalty runs on";
        // The block began with one reference, the link made it two, and freeing the cell gave one
        // back.
        EXPECT_EQ(sxr_GetLink(shared), 1);
        EXPECT_EQ(shared->TResel, 5) << "the other holder still reads it";

        // _sxr_HFree takes the address of a void pointer, hence the extra variable. This gives
        // back the reference taken by the link above, the last one on the block.
        void* block = shared;
        _sxr_HFree(&block);
        rri_FreeCell(other);
        EXPECT_FALSE(Running(RR_PNLTY_TIMER_BASE + 0x124));
    });
}

TEST(CellRecords, RequiredInformationFollowsThePbcchAndCleaningRestoresTheUnknownValues)
{
    OnKernel(0, [] {
        rr_Cell_t* cell = rri_NewCell(TRUE, 20, 60, 0, TRUE);
        // RecInfo starts as all ones so that cleared bits stand out. Without a PBCCH, bits 0 to 6
        // are required (0x7F) but only 4, 5, 6 and 8 are cleared (0x170), so what bits 0 to 3
        // record as received is kept. With the PBCCH being read, bits 16 to 19 are required and
        // only 18 and 19 are cleared.
        struct Row {
            u8 pbcchStatus;
            u32 req, rec;
        } const rows[] = {
            {0x00, 0x7F, 0xFFFFFFFFu & ~0x170u},
            {RR_PBCCH_READING, 0xF0000, 0xFFFFFFFFu & ~0xC0000u},
        };
        for (const Row& row : rows) {
            cell->ReselP->PbcchStatus = row.pbcchStatus;
            cell->RecInfo = 0xFFFFFFFFu;
            rri_ResetReqInfo(cell);
            EXPECT_EQ(cell->ReqInfo, row.req);
            EXPECT_EQ(cell->RecInfo, row.rec);
        }
        // The last row left PbcchStatus at RR_PBCCH_READING, which is why 0xF0000 is required
        // here. Unlike rri_ResetReqInfo, this clears every received bit.
        rri_SetSiNotFresh(cell);
        EXPECT_EQ(cell->RecInfo, 0u);
        EXPECT_EQ(cell->ReqInfo, 0xF0000u);
        // OnKernel zeroes the call counters, so a count of one also covers the two
        // rri_ResetReqInfo calls above.
        EXPECT_EQ(rr_test::g_calls.prepCompleteBcch, 1);

        rr_ServPar_t& s = *cell->ServP;
        s.ExtInd = TRUE;
        s.BcchChgeMark = s.Si13ChgeMark = s.BaInd = 2;
        cell->ReselP->Si2Ter = TRUE;
        cell->ReselP->Si2QPos = cell->ReselP->Si13Pos = 1;
        rri_RstBcchSch(cell);
        EXPECT_FALSE(s.ExtInd);
        EXPECT_EQ(s.BcchChgeMark, 255);
        EXPECT_EQ(s.Si13ChgeMark, 255);
        EXPECT_EQ(s.BaInd, 255);
        EXPECT_FALSE(cell->ReselP->Si2Ter);
        EXPECT_EQ(cell->ReselP->Si2QPos, 255);
        EXPECT_EQ(cell->ReselP->Si13Pos, 255);
        rri_FreeCell(cell);
    });
}

TEST(CellRecords, CleaningTheGprsDataFreesEveryListAndKeptMessage)
{
    OnKernel(0, [] {
        const u32 before = FreeBytes();
        rr_Cell_t* cell = NewServingCell();
        rr_ServPar_t& s = *cell->ServP;
        s.Rfl[1] = {3, 2, HeapArray<u16>(2)};
        s.GMa[5].FreqL = HeapArray<u16>(4);
        s.GMa[5].FreqNb = 4;
        s.GMa[5].MaNb = 9;
        s.GMa[2].RawGMa = HeapArray<rr_RawGMa_t>(1);
        // An inner block hanging off the raw allocation. Once RawGMa is null it can no longer be
        // reached, so only the heap sum at the end shows whether it was freed too.
        s.GMa[2].RawGMa->ArfcnIdxL = HeapArray<u8>(3);
        s.PsiInst[RR_PSI_INST_PSI3].RawData[4] = HeapArray<u8>(23);
        s.PsiInst[RR_PSI_INST_PSI3].ChgeMark = 1;
        s.PsiInst[RR_PSI_INST_PSI3].FlagRec = 0x10;
        s.PCcchDsc = HeapArray<rri_PCcchDsc_t>(2);
        s.BsPccChans = 2;
        s.Rac = 7;
        s.NwkMode = 1;
        (void)GatheredPsi3List(3);
        cell->ReselP->PbcchStatus = RR_PBCCH_READING;
        cell->ReselP->PbcchArfcn = 30;
        cell->RcvPsi = RR_RCV_PSI1;

        // The PSI3 neighbour list filled above is cleared along with the cell's own data only
        // because NewServingCell made this cell the MainCell; the sets of another cell leave those
        // lists alone.
        rri_CleanGprsCell(cell);
        EXPECT_EQ(s.Rfl[1].FreqL, nullptr);
        EXPECT_EQ(s.GMa[5].FreqL, nullptr);
        EXPECT_EQ(s.GMa[5].MaNb, 255);
        EXPECT_EQ(s.GMa[2].RawGMa, nullptr);
        EXPECT_EQ(s.PsiInst[RR_PSI_INST_PSI3].RawData[4], nullptr);
        EXPECT_EQ(s.PsiInst[RR_PSI_INST_PSI3].ChgeMark, 255);
        EXPECT_EQ(s.PsiInst[RR_PSI_INST_PSI3].FlagRec, 0);
        EXPECT_EQ(pRRCtx->Rri.NCellParL[3].Nb, 0) << "the PSI3 set's reset clears its lists";
        EXPECT_EQ(s.PCcchDsc, nullptr);
        EXPECT_EQ(s.Rac, 0xFFFF);
        EXPECT_EQ(s.NwkMode, 255);
        EXPECT_EQ(cell->RcvPsi, 0u);
        EXPECT_EQ(cell->ReselP->PbcchStatus, 0);
        EXPECT_EQ(cell->ReselP->PbcchArfcn, 0xFFFF);

        s.TmpCbchCfg = HeapArray<u8>(150);
        s.CbchCfg = HeapArray<u8>(150);
        s.CbchMaLen = 3;
        // Cleaning the temporary configuration must drop the READY bit and keep WANTED.
        pRRCtx->Rri.CbchStatus = RR_CBCH_WANTED | RR_CBCH_READY;
        rri_CleanTmpCbchCfg(&s);
        EXPECT_EQ(s.TmpCbchCfg, nullptr);
        EXPECT_NE(s.CbchCfg, nullptr) << "the configuration in force stays";
        EXPECT_EQ(s.CbchMaLen, 0);
        EXPECT_EQ(pRRCtx->Rri.CbchStatus, RR_CBCH_WANTED);

        rri_FreeCell(cell);   // frees the CBCH configuration in force with the serving parameters
        pRRCtx->MainCell = nullptr;
        EXPECT_EQ(FreeBytes(), before);
    });
}

// A new PSI2 set drops the allocations of the old one that still wait for their reference
// lists, in every PSI2 slot, and none of the fixed MA_NUMBER 14 and 15.
TEST(CellRecords, ResettingThePsi2SetDropsEveryWaitingPsi2Allocation)
{
    OnKernel(0, [] {
        rr_Cell_t* cell = NewServingCell();
        rr_ServPar_t& s = *cell->ServP;
        // Slots 0, 4 and 5 are PSI2 slots, and slot 6 is the one read back below as
        // RR_GMA_SLOT_MA14. A reset that ran one slot too far would clear it.
        for (u8 slot : {0, 4, 5, 6}) { s.GMa[slot].RawGMa = HeapArray<rr_RawGMa_t>(1); }
        rri_InitPsiInst(&s.PsiInst[RR_PSI_INST_PSI2], 3);
        EXPECT_EQ(s.PsiInst[RR_PSI_INST_PSI2].ChgeMark, 3);
        for (u8 slot : {0, 4, 5}) { EXPECT_EQ(s.GMa[slot].RawGMa, nullptr) << int(slot); }
        EXPECT_NE(s.GMa[RR_GMA_SLOT_MA14].RawGMa, nullptr);
        rri_FreeCell(cell);
        pRRCtx->MainCell = nullptr;
    });
}

// The PSI3 neighbour lists and the waiting PSI2 allocations being gathered are the serving
// cell's: freeing another cell with serving parameters (a reselection's target that was not
// taken, say) leaves them.
TEST(CellRecords, OnlyTheServingCellsSetsResetTheListsBeingGathered)
{
    OnKernel(0, [] {
        const u32 before = FreeBytes();
        rr_Cell_t* serving = NewServingCell();
        rr_ServPar_t& s = *serving->ServP;
        s.GMa[1].RawGMa = HeapArray<rr_RawGMa_t>(1);
        // The reference points into the context, not into a cell, so it can still be read after
        // both cells are freed.
        const rri_NCellParList_t& list = GatheredPsi3List(0);

        rr_Cell_t* other = rri_NewCell(TRUE, 30, 50, 1, TRUE);
        (void)rri_NewSetOfInst(&other->ServP->PsiInst[RR_PSI_INST_PSI3], 1);
        (void)rri_NewSetOfInst(&other->ServP->PsiInst[RR_PSI_INST_PSI3], 2);
        // The other cell's PSI3 set has by now been begun twice, with marks 1 and 2, and the free
        // is a further occasion for a reset. None of these may touch the lists, since the cell is
        // not MainCell.
        rri_FreeCell(other);
        EXPECT_EQ(list.Nb, 1) << "another cell's sets leave the serving cell's lists";
        EXPECT_NE(s.GMa[1].RawGMa, nullptr);

        // MainCell must still name the cell during the free, because that is how its sets are
        // recognised as the serving cell's. Clearing the pointer first would leave the list and
        // its blocks allocated.
        rri_FreeCell(serving);
        EXPECT_EQ(list.Nb, 0) << "the serving cell's own sets do reset them";
        pRRCtx->MainCell = nullptr;
        EXPECT_EQ(FreeBytes(), before);
    });
}

TEST(CellSelection, CleanUpFreesTheCellsAndListsAndStopsTheCellMachineTimers)
{
    OnKernel(1, [] {
        const u32 before = FreeBytes();
        rri_Data_t& rri = pRRCtx->Rri;
        rr_Cell_t* main = rri_NewCell(TRUE, 1, 60, 0, TRUE);
        pRRCtx->MainCell = main;
        rri.ScanCell[2] = rri_NewCell(TRUE, 700, 70, 255, TRUE);
        rri.ScanCell[5] = main;   // a candidate that became the serving cell: freed once
        rri.BaL = HeapArray<rri_BaElem_t>(4);
        rri.BaNb = 4;
        rri.GsmNCellL = HeapArray<rri_GsmNCellElem_t>(2);
        rri.GsmNCellNb = 2;
        rri.GsmNCellL[1].ReselP = main->ReselP;
        // The neighbour entry and the cell each give back a reference during clean-up. Without
        // this link the first of them would release the block while the other still held it.
        sxr_Link(main->ReselP);
        // The entries sit at scattered indices, several of them high, so a clean-up loop that
        // stops early leaves a block behind and fails the heap sum.
        rri.BsicL[15] = {2, HeapArray<rri_BsicElem_t>(2)};
        rri.PrioL[0] = {2, HeapArray<u8>(2)};
        rri.RtdL[7] = {1, HeapArray<u8>(1)};
        rri.NCellPar2L[16] = {1, HeapArray<rri_NCellParam_t>(1)};
        rri.PmoAddFrqL[7] = {1, HeapArray<rri_NCellParam_t>(1)};
        rri.PmoRmvFrqL[0] = {3, HeapArray<u8>(3)};
        rri.Psi5ParSav = HeapArray<u8>(40);
        rri.L1MonitorReqSav.MonNb = 5;
        rri.SynchQ = _sxr_NewQueue("SynchQ", nullptr);
        rr_Cell_t* neighbour = rri_NewCell(FALSE, 3, 50, 2, TRUE);
        // The neighbour can be reached both from this BA entry and from the queue, yet it is a
        // single record and must be freed once.
        rri.BaL[2].Cell = neighbour;
        ASSERT_TRUE(_sxr_QueueLast(neighbour, rri.SynchQ, FALSE));
        // Starts nine timers with consecutive ids. 0x4003802C lies inside the range but does not
        // belong to the cell machine, so stopping the whole range in one sweep would be wrong.
        for (u32 id = 0x40038025; id <= 0x4003802D; ++id) { StartTimer(id); }

        rri_CSClean();
        for (u32 id = 0x40038025; id <= 0x4003802B; ++id) { EXPECT_FALSE(Running(id)) << std::hex << id; }
        EXPECT_FALSE(Running(0x4003802D));
        EXPECT_TRUE(Running(0x4003802C)) << "not a cell machine timer";
        EXPECT_EQ(pRRCtx->MainCell, nullptr);
        for (rr_Cell_t* scan : rri.ScanCell) { EXPECT_EQ(scan, nullptr); }
        EXPECT_EQ(rri.BaNb, 0);
        EXPECT_EQ(rri.AddNcBaIdx, 255);
        EXPECT_EQ(rri.GsmNCellNb, 0);
        EXPECT_EQ(rri.AddNcGsmNCellIdx, 255);
        EXPECT_EQ(rri.L1MonitorReqSav.MonNb, 0);
        EXPECT_EQ(rr_test::g_calls.delAPlmnQ, 1);
        EXPECT_EQ(sxr_QueueGetLoad(rri.SynchQ), 0) << "the synchronised neighbours freed";
        // The clean-up empties the queue but keeps it. It was created after the first heap
        // reading, so the test has to free it before comparing.
        sxr_FreeQueue(rri.SynchQ);
        EXPECT_EQ(rr_test::g_calls.initVar, 1);
        EXPECT_EQ(FreeBytes(), before);
        (void)sxs_StopTimer(rr_test::SimTimerId(0x4003802C), nullptr, RR_MBX);
    });
}

TEST(ScanSlots, ScanRecordsByCarrierAndTheSlotsInUse)
{
    OnKernel(0, [] {
        rri_Data_t& rri = pRRCtx->Rri;
        rr_Cell_t* scan = rri_NewCell(TRUE, 20, 60, 255, TRUE);
        // This has the same carrier as the scan record but is in no slot, which shows that
        // rri_IsScanCell goes by the record and not by its ARFCN.
        rr_Cell_t* neighbour = rri_NewCell(FALSE, 20, 70, 1, TRUE);
        EXPECT_FALSE(rri_HasScanCell());
        rri.ScanCell[3] = scan;

        EXPECT_EQ(rri_FindScanCellByArfcn(20), nullptr) << "not a background-scan record";
        scan->Status = RR_CELL_SCAN_RECORD;
        EXPECT_EQ(rri_FindScanCellByArfcn(20), scan);
        EXPECT_EQ(rri_FindScanCellByArfcn(21), nullptr);
        EXPECT_TRUE(rri_HasScanCell());
        EXPECT_TRUE(rri_IsScanCell(scan));
        EXPECT_FALSE(rri_IsScanCell(neighbour));
        EXPECT_FALSE(rri_NeedWaitScanResult());
        // The bit is added to RR_CELL_SCAN_RECORD rather than replacing it; a scan record alone
        // gives nothing to wait for, one whose BCCH is being read does.
        scan->Status |= RR_CELL_BCCH_READING;
        EXPECT_TRUE(rri_NeedWaitScanResult());
        u16 arfcn = 20;
        EXPECT_TRUE(rri_CellCmp(&arfcn, neighbour));

        // This only empties the slot. The record itself stays allocated and is freed by the caller
        // below.
        rri_SetScanCellNull(scan);
        EXPECT_FALSE(rri_HasScanCell());
        EXPECT_EQ(rri.ScanCell[3], nullptr);
        rri_FreeCell(scan);
        rri_FreeCell(neighbour);
    });
}

TEST(CellRecords, TheCellsNetworkComesFromItsLocationArea)
{
    OnKernel(0, [] {
        rr_Cell_t* cell = rri_NewCell(FALSE, 20, 60, 0, TRUE);
        // The digits are stored with swapped nibbles: 0x62 gives 2 and 6, the low nibble of 0xF2
        // gives 2, so the MCC is 262. The F fills the unused third MNC digit, and 0x10 gives 0 and
        // 1. The last two bytes are the area code and play no part in the comparisons.
        const u8 lai[5] = {0x62, 0xF2, 0x10, 0x12, 0x34};   // MCC 262, MNC 01
        std::memcpy(cell->ReselP->Lai, lai, 5);
        // The country check covers the first byte and the low nibble of the second; the network
        // check needs all three bytes to match. So 0x02 in the second byte keeps the country, 262,
        // but makes the MNC 010 instead of 01.
        struct Row {
            u8 plmn[3];
            bool country, plmn_;
        } const rows[] = {
            {{0x62, 0xF2, 0x10}, true, true},
            {{0x62, 0xF2, 0x20}, true, false},    // another network of the country
            {{0x62, 0x02, 0x10}, true, false},    // a three-digit MNC: same MCC nibbles
            {{0x62, 0xF3, 0x10}, false, false},   // MCC 263
        };
        for (const Row& r : rows) {
            EXPECT_EQ(rr_CheckCountry(cell, r.plmn), r.country) << int(r.plmn[1]) << " " << int(r.plmn[2]);
            EXPECT_EQ(rr_CheckPlmn(cell, r.plmn), r.plmn_) << int(r.plmn[1]) << " " << int(r.plmn[2]);
        }
        // Without ReselP there is no stored location area to compare, and both checks must answer
        // false instead of reading through the null pointer.
        rr_Cell_t* bare = rri_NewCell(FALSE, 21, 60, 1, FALSE);
        EXPECT_FALSE(rr_CheckCountry(bare, lai));
        EXPECT_FALSE(rr_CheckPlmn(bare, lai));
        rri_FreeCell(cell);
        rri_FreeCell(bare);

        pRRCtx->Ca.ArfcnL = HeapArray<u16>(4);
        pRRCtx->Ca.Nb = 4;
        rr_CleanCa();
        EXPECT_EQ(pRRCtx->Ca.ArfcnL, nullptr);
        EXPECT_EQ(pRRCtx->Ca.Nb, 0);
        // The second call meets a null list and a zero count and must cope with both.
        rr_CleanCa();
    });
}

// SI2quater instances of 20 BSICs each: 320 neighbours, more than an 8-bit count holds.
TEST(GsmNeighbourList, SixteenFullSi2QuaterInstancesGiveABoundedListInInstanceOrder)
{
    OnKernel(0, [] {
        const u32 before = FreeBytes();
        rri_Data_t& rri = pRRCtx->Rri;
        for (u8 i = 0; i < RR_NB_SI2Q_INST; ++i) {
            rri.BsicL[i] = {20, HeapArray<rri_BsicElem_t>(20)};
            rri.PrioL[i] = {20, HeapArray<u8>(20)};
            for (u8 j = 0; j < 20; ++j) {
                // The BA index is at most 15 * 8 + 6 = 126, so it fits a byte, and since j / 3
                // stays below 8 no two instances share an index.
                rri.BsicL[i].Elem[j] = {static_cast<u8>(j), static_cast<u8>(i * 8 + j / 3)};
                rri.PrioL[i].Elem[j] = (i + j) % 2;
            }
        }
        rri_BuildSi2QGsmNCellL();
        // An 8-bit total would wrap from 320 to 64. The list stops at its limit instead, and the
        // entries dropped are those at the end of the instance order.
        ASSERT_EQ(rri.GsmNCellNb, RR_MAX_GSM_NCELL);
        for (u32 n = 0; n < RR_MAX_GSM_NCELL; ++n) {
            // Works back from the position to the source. Entry 47 comes from instance 2, element
            // 7, so its BSIC is 7, its BA index 2 * 8 + 7 / 3 = 18 and its priority (2 + 7) % 2 =
            // 1.
            const u32 i = n / 20, j = n % 20;
            const rri_GsmNCellElem_t& e = rri.GsmNCellL[n];
            ASSERT_EQ(e.Bsic, j) << n;
            ASSERT_EQ(e.IdxBa, i * 8 + j / 3) << n;
            ASSERT_EQ(e.RepPrio, (i + j) % 2) << n;
            ASSERT_EQ(e.ReselP, nullptr);
        }
        // Building consumes its input: the instance lists are freed and their pointers cleared, so
        // the next SI2quater set starts empty.
        for (const rri_BsicList_t& l : rri.BsicL) { EXPECT_EQ(l.Elem, nullptr); }
        for (const rri_InstOctets_t& l : rri.PrioL) { EXPECT_EQ(l.Elem, nullptr); }
        rri_FreeGsmNCellL();
        EXPECT_EQ(FreeBytes(), before);
    });
}

TEST(GsmNeighbourList, PrioritiesFollowTheBsicsAcrossInstancesAndAnEmptySetGivesNoList)
{
    OnKernel(0, [] {
        rri_Data_t& rri = pRRCtx->Rri;
        rri.BsicL[0] = {3, HeapArray<rri_BsicElem_t>(3)};
        rri.BsicL[4] = {2, HeapArray<rri_BsicElem_t>(2)};
        for (u8 j = 0; j < 3; ++j) rri.BsicL[0].Elem[j] = {static_cast<u8>(10 + j), j};
        for (u8 j = 0; j < 2; ++j) rri.BsicL[4].Elem[j] = {static_cast<u8>(20 + j), static_cast<u8>(5 + j)};
        // Priorities in other instances than the BSICs: they run on in the same order.
        rri.PrioL[1] = {2, HeapArray<u8>(2)};
        rri.PrioL[2] = {4, HeapArray<u8>(4)};
        rri.PrioL[1].Elem[1] = 1;
        rri.PrioL[2].Elem[1] = 1;
        rri.PrioL[2].Elem[3] = 1;   // a sixth priority has no BSIC
        rri_BuildSi2QGsmNCellL();
        ASSERT_EQ(rri.GsmNCellNb, 5);
        // Joined in instance order, the priorities read 0, 1, 0, 1, 0, 1, and the first five are
        // used. The fourth neighbour, BSIC 20 from instance 4, thus takes its 1 from
        // PrioL[2].Elem[1].
        const u8 bsic[] = {10, 11, 12, 20, 21}, idx[] = {0, 1, 2, 5, 6}, prio[] = {0, 1, 0, 1, 0};
        for (u8 n = 0; n < 5; ++n) {
            EXPECT_EQ(rri.GsmNCellL[n].Bsic, bsic[n]);
            EXPECT_EQ(rri.GsmNCellL[n].IdxBa, idx[n]);
            EXPECT_EQ(rri.GsmNCellL[n].RepPrio, prio[n]) << int(n);
        }
        // The first build used up the instance lists, so this one has no input. It must still drop
        // the five-entry list built before, leaving a zero count and a null pointer.
        rri_BuildSi2QGsmNCellL();
        EXPECT_EQ(rri.GsmNCellNb, 0);
        EXPECT_EQ(rri.GsmNCellL, nullptr);
    });
}

}  // namespace
