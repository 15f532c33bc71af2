// The background scan: while camped, the carriers of the enabled bands are measured and the
// strongest ones synchronised, up to eight at once, to learn which networks are around.
#include <algorithm>

#include "itf_mm.h"
#include "l1_ctx.h"
#include "rr_aplmn.h"
#include "rr_evt.h"
#include "rr_idle.h"
#include "rr_si.h"
#include "rr_synch_queue.h"
#include "rr_task.h"
#include "rr_trace.h"
#include "sxr_mem.h"

namespace {

// Runs the scan in two stages: a power measurement of the enabled bands, then synchronisation to
// the carriers it found. rri_TrsnPlmnScan starts the first, and rri_TrsnStartScan takes the answer
// and calls rri_DoScan to fill the slots of ScanCell. Each further call of rri_DoScan takes up the
// next candidate, until none is left and no result is awaited. ScanProc marks a scan in progress
// and PowerReq the wait for its measurement.
rri_Data_t& Rri() { return pRRCtx->Rri; }

constexpr u16 kScanStatus = RR_CELL_SYNCH_REQ | RR_CELL_BCCH_READING | RR_CELL_SCAN_RECORD;
constexpr u8 kScanBcchRead = 2;

void StopSynch(u16 arfcn)
{
    const l1_StopSynchReq_t req{static_cast<s16>(arfcn)};
    rr_SendBody(&rr_l1StopSynchReqEvt, &req, sizeof req, RR_L1_MBX);
}

// The slot for a new candidate: a free one, else the one whose result triggered this step,
// else the candidate's position modulo 8.
u8 ChooseSlot()
{
    rri_Data_t& rri = Rri();
    for (u8 i = 0; i < RR_NB_SCAN_CELL; ++i) {
        if (rri.ScanCell[i] == nullptr) { return i; }
    }
    for (u8 i = 0; i < RR_NB_SCAN_CELL; ++i) {
        if (rri.ScanCell[i] == pRRCtx->RecCell) { return i; }
    }
    // ARssiIdx is already one past the candidate, so the candidate at index 10 has ARssiIdx 11 and
    // takes slot 2.
    return static_cast<u8>((rri.ARssiIdx - 1u) % RR_NB_SCAN_CELL);
}

void FreeSlot(u8 slot)
{
    rr_Cell_t*& cell = Rri().ScanCell[slot];
    if (cell == nullptr) { return; }
    if ((cell->Status & RR_CELL_BCCH_READING) != 0) { StopSynch(cell->Arfcn); }
    // The serving cell only leaves the slot; its record is still in use through MainCell.
    if (cell != pRRCtx->MainCell) { rri_FreeCell(cell); }
    cell = nullptr;
}

void Finish()
{
    rri_EndScan();
    SpeedupNearList = 0;
    const u8 none[3] = {0xFF, 0xFF, 0xFF};
    rr_SendBody(&rr_OPlmnListDoneIndEvt, none, sizeof none, RR_TASK_MBX);
}

}  // namespace

extern "C" u8 rri_TrsnPlmnScan(void)
{
    rri_Data_t& rri = Rri();
    // The measurement under way serves the new request too. A scan already past it is ended and
    // started over.
    if (rri.ScanProc && rri.PowerReq) {
        sxs_fprintf(RR_TRC_IDLE, "RR: a scan already waits for its power measurement");
        return 0;
    }
    if (rri.ScanProc) { rri_EndScan(); }
    rri.ScanProc = TRUE;
    rri.PowerReq = TRUE;
    rri_SetARssiL(pRRCtx->BandList);
    rri_SndARssiL();
    return 0;
}

extern "C" u8 rri_TrsnStartScan(void)
{
    rri_Data_t& rri = Rri();
    // Cleared before rri_VerifyScan is called below, as that enters no network while PowerReq is
    // set. An answer that comes after the scan has ended is dropped by the next test.
    rri.PowerReq = FALSE;
    if (!rri.ScanProc) { return 0; }
    const Msg_t* msg = pRRCtx->RecMsg;
    const u32 octets = msg != nullptr ? sxr_GetMemSize(const_cast<Msg_t*>(msg)) : 0;
    const u32 head = sizeof(MsgHead_t) + offsetof(l1_PowerRsp_t, List);
    if (octets < head) { return 0; }
    const auto* rsp = reinterpret_cast<const l1_PowerRsp_t*>(reinterpret_cast<const u8*>(msg) + sizeof(MsgHead_t));
    // Only the entries the block really holds, and never more than the list.
    const u16 nb = static_cast<u16>(std::min<u32>({rsp->Nb, (octets - head) / sizeof(ArfRssi_t), L1_POWER_LIST_SIZE}));
    std::copy_n(rsp->List, nb, rri.ARssiL);
    rri.ARssiNb = nb;
    // Known carriers drop to the noise level before the list is ordered, so the order already
    // reflects it.
    rri_NoiseKnown();
    rri_OrderARssi();
    rri.ARssiValid = TRUE;
    rri_DelAPlmnQ();
    if (pRRCtx->MainCell != nullptr) { rri_InsAvailPlmn(pRRCtx->MainCell); }
    const rr_synch::Queued q = rr_synch::TakeQueued();
    for (u16 i = 0; i < q.nb; ++i) { rri_VerifyScan(q.cell[i]); }
    // rri_DoScan may finish the scan and clear ScanProc; going on would report the end more than
    // once.
    for (u8 i = 0; i < RR_NB_SCAN_CELL && rri.ScanProc; ++i) { rri_DoScan(); }
    return 0;
}

// Sends at most one synchronisation request per call. Carriers with a known cell are passed over
// in the loop and take no slot.
extern "C" void rri_DoScan(void)
{
    rri_Data_t& rri = Rri();
    while (rri_NextSynchro()) {
        SpeedupNearList = 1;
        const ArfRssi_t cand = rri.ARssiL[rri.ARssiIdx - 1];
        if (rr_Cell_t* known = rri_FindCell(cand.Arfcn)) {
            if (!rri_IsScanCell(known)) { rri_VerifyScan(known); }
            continue;
        }
        const u8 slot = ChooseSlot();
        // The slot is emptied first, so it holds no stale pointer if no new record can be had.
        FreeSlot(slot);
        // The level saturates to fit an octet: 300 becomes 255.
        rr_Cell_t* cell = rri_NewCell(FALSE, cand.Arfcn, static_cast<u8>(std::min<u16>(cand.Rssi, 255)), 255, TRUE);
        if (cell == nullptr) { return; }
        cell->Status = kScanStatus;
        cell->RcvSi = 0;
        rri.ScanCell[slot] = cell;
        const l1_SynchReq_t req{.Arfcn = static_cast<s16>(cell->Arfcn), .Rla = cell->Rla, .BcchRead = kScanBcchRead, .Pad = {}};
        rr_SendBody(&rr_l1SynchReqEvt, &req, sizeof req, RR_L1_MBX);
        return;
    }
    if (!rri_NeedWaitScanResult()) { Finish(); }
}

extern "C" void rri_VerifyScan(rr_Cell_t* Cell)
{
    if (Cell->ReselP == nullptr || (Cell->RecInfo & RR_REC_CELL_SEL) == 0) { return; }
    // C1 must be evaluated first, as the criterion is judged on the current value.
    rri_C1Eval(Cell);
    if (rri_C1BCrit(Cell) && !Rri().PowerReq) { rri_InsAvailPlmn(Cell); }
}

extern "C" void rri_EndScan(void)
{
    rri_Data_t& rri = Rri();
    for (u8 i = 0; i < RR_NB_SCAN_CELL; ++i) {
        if (rri.ScanCell[i] != nullptr && !rri.ScanProc) {
            sxs_fprintf(RR_TRC_ERR, "RR: scan cell %u left without a scan, freed", rri.ScanCell[i]->Arfcn);
        }
        FreeSlot(i);
    }
    // Cleared last, because the loop reads it to trace cells held while no scan was running.
    rri.ScanProc = FALSE;
}

extern "C" void rri_NoiseKnown(void)
{
    rri_Data_t& rri = Rri();
    if (!rri.ScanProc || mm_CheckTestSim(pRRCtx->SimIndex)) { return; }
    for (u16 i = 0; i < rri.ARssiNb; ++i) {
        if (rri_FindCell(rri.ARssiL[i].Arfcn) != nullptr) { rri.ARssiL[i].Rssi = RRI_NOISE_RLA; }
    }
}
