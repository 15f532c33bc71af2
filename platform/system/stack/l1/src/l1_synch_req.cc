// RR's synchronisation requests: a cell to synchronise to (or to keep synchronised), to stop,
// or whose use changed.
#include "hal_assert.h"
#include "hal_critical_section.h"
#include "l1.h"
#include "l1_job_tools.h"
#include "l1_near.h"
#include "l1_sync_internal.h"
#include "sxr_jbsd.h"
#include "sxr_mem.h"
#include "sxr_queu.h"

using namespace l1sync;

namespace {

constexpr u8 kFlaggedByRr = 0x10;
constexpr u8 kEvtCntNew = 29;

template <typename T>
const T& Body(Msg_t* msg) { return *MsgBody<T>(msg); }
u32 SimOf(Msg_t* msg) { return reinterpret_cast<MsgHead_t*>(msg)->SimId; }

// The request is handled once this leaves scope: its block goes back to the kernel.
class FreeOnExit {
public:
    explicit FreeOnExit(Msg_t* msg) : msg_(msg) {}
    ~FreeOnExit()
    {
        void* block = msg_;
        _sxr_HFree(&block);
    }
    FreeOnExit(const FreeOnExit&) = delete;
    FreeOnExit& operator=(const FreeOnExit&) = delete;

private:
    Msg_t* msg_;
};

// The cell's use: read its BCCH, only its BSIC, or monitor it; in search the camping candidate.
u8 StatusOf(u8 bcchRead, u32 sim)
{
    if (StateOf(sim) == kSearch) { return L1_CELL_SERVING; }
    switch (bcchRead & ~kFlaggedByRr) {
    case 2: return L1_CELL_BCCH_READ;
    case 4: return L1_CELL_BSIC_ONLY;
    default: return L1_CELL_MONITORED;
    }
}

void SetStatus(l1_Cell_t& cell, u8 bcchRead)
{
    const u32 sim = cell.SimId;
    cell.Status = StatusOf(bcchRead, sim);
    if (cell.Status == L1_CELL_SERVING) {
        l1_Ctx.Serving[sim].Cell = &cell;
    } else if (l1_Ctx.Serving[sim].Cell == &cell) {
        l1_Ctx.Serving[sim].Cell = nullptr;
    }
}

// The near job drops the cell it works on across frames and starts its walk again.
void ResetNearJob()
{
    SlicedCell = nullptr;
    if (l1_Ctx.Job[L1_NEAR_JOB] != L1_NO_JOB) { l1_ResetJob(l1_Ctx.Job[L1_NEAR_JOB]); }
}

}  // namespace

extern "C" void l1a_SynchReq(Msg_t* Msg)
{
    FreeOnExit done {Msg};
    const auto& req = Body<l1_SynchReq_t>(Msg);
    const u32 sim = SimOf(Msg);
    const u16 arfcn = static_cast<u16>(req.Arfcn);
    l1_Cell_t* cell = nullptr;
    bool fresh = true;
    if (StateOf(sim) >= kIdle) {
        // A cell RR dropped a moment ago keeps its timing: only its BSIC is re-confirmed.
        cell = l1s_RmvCellFromList(arfcn, L1S_RMV_OLD, sim);
        if (cell != nullptr) {
            fresh = false;
            if (cell->Bsic != L1_NO_BSIC) { cell->Bsic |= L1_BSIC_TO_CONFIRM; }
        } else {
            if (l1s_FindCell(arfcn, FALSE, sim) != nullptr) { sxs_Raise(kTrcErr, "L1: SYNCH_REQ for active cell 0x%x", arfcn); }
            cell = l1s_NewCell(sim);
        }
    } else {
        // Searching: the new candidate takes the place of the previous one.
        {
            CriticalSection cs;
            cell = static_cast<l1_Cell_t*>(sxr_QueueRmvFirst(l1_Ctx.CellList[sim][L1_NEAR_CELLS]));
        }
        if (cell != nullptr && cell == SlicedCell) { ResetNearJob(); }
        if (cell == nullptr) { cell = l1s_NewCell(sim); }
        if (StateOf(sim) != kSearch) { l1a_ChangeState(L1_STATE_ARG(L1_STATE_SEARCH, 0), sim); }
    }
    CriticalSection cs;   // the near job reads the cell in the frame interrupt
    if (fresh) {
        cell->Bsic = L1_NO_BSIC;
        cell->RTOf = 0;
        cell->PFct = 0;
        cell->TOf = 0;
        cell->FOf = 0;
    }
    cell->Arfcn = arfcn;
    cell->Rla = static_cast<u8>(req.Rla);
    cell->Agc = static_cast<u16>(cell->Rla * 16);
    cell->RLChn = L1_SCH_ID;
    cell->RLInit = 2;
    cell->RLUp = 1;
    cell->RLDwn = 1;
    cell->RLCnt = cell->Bsic == L1_NO_BSIC ? 2 : 1;
    cell->EvtCnt = kEvtCntNew;
    cell->Update = L1_CELL_UPDATE_NEVER;
    cell->SynchUpdtPending = 0;
    SetStatus(*cell, req.BcchRead);
    const u8 near = l1_Ctx.CellList[sim][L1_NEAR_CELLS];
    // Known cells first: their re-confirmation is short.
    const BOOL queued = cell->Bsic == L1_NO_BSIC ? _sxr_QueueLast(cell, near, TRUE) : _sxr_QueueFirst(cell, near, TRUE);
    if (!queued) { sxs_Raise(kTrcErr, "L1: near queue refused cell 0x%x", arfcn); }
    sxr_QueueSetCurPos(0, 0, near);
    sxs_fprintf(kTrcSynch, "SYNCH_REQ 0x%x Rla %d Status 0x%x Bsic %d", arfcn, cell->Rla, cell->Status, cell->Bsic);
}

extern "C" void l1a_StopSynchReq(Msg_t* Msg)
{
    FreeOnExit done {Msg};
    const u32 sim = SimOf(Msg);
    const u16 arfcn = static_cast<u16>(Body<l1_StopSynchReq_t>(Msg).Arfcn);
    l1_Cell_t* cell = l1s_RmvCellFromList(arfcn, L1S_RMV_NEAR, sim);
    if (cell == nullptr) {
        sxs_Raise(kTrcErr, "L1: STOP_SYNCH_REQ for unknown cell 0x%x", arfcn);
        return;
    }
    if (cell == SlicedCell) { ResetNearJob(); }
    if (cell->Status == L1_CELL_OLD || cell->Bsic == L1_NO_BSIC) {
        l1s_FreeCell(cell);
    } else {
        if (l1_Ctx.Serving[sim].Cell == cell) { l1_Ctx.Serving[sim].Cell = nullptr; }
        cell->Status &= static_cast<u8>(~L1_CELL_SERVING);
        l1s_CellBecomesOld(cell);
    }
    sxs_fprintf(kTrcSynch, "STOP_SYNCH_REQ 0x%x", arfcn);
}

extern "C" void l1a_SynchUpdateReq(Msg_t* Msg)
{
    FreeOnExit done {Msg};
    const u32 sim = SimOf(Msg);
    const auto& req = Body<l1_SynchUpdateReq_t>(Msg);
    l1_Cell_t* cell = l1s_FindCell(static_cast<u16>(req.Arfcn), TRUE, sim);
    if (cell == l1_Ctx.Serving[sim].Cell && StateOf(sim) >= kIdle) {
        l1s_CheckCell(sim);
        hal_DbgAssert("L1: SYNCH_UPDATE_REQ for the serving cell 0x%x", cell->Arfcn);
    }
    CriticalSection cs;
    SetStatus(*cell, req.BcchRead);
    if (req.BcchRead & kFlaggedByRr) {
        cell->Status |= L1_CELL_FLAGGED;
        cell->Update = L1_CELL_UPDATE_SCH;
        cell->EvtCnt = kEvtCntNew;
    }
}
