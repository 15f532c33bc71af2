// The target cell of a handover, made sure of in the new channel's job before the channel
// starts, the other users of the radio (the SIM's monitoring, the near job and the old channel)
// stopped meanwhile: a cell never synchronised gets a full synchronisation (blind handover), a
// known neighbour due for re-confirmation its SCH read again. The near job comes back with the
// dedicated state, the monitoring when the connection starts.
#include "hal_critical_section.h"
#include "l1.h"
#include "l1_cnx_internal.h"
#include "l1_near.h"
#include "l1_sync_internal.h"
#include "sxr_jbsd.h"
#include "sxr_queu.h"

using namespace l1sync;

namespace {

constexpr u32 kHorizonFrames = 68;
constexpr u32 kSchHorizonFrames = 15;

void stopRadioUsers(u32 sim)
{
    l1a_JobMapStop(L1_JOB_BIT(L1_MONITORING_SLOT(sim)) | L1_JOB_BIT(L1_NEAR_JOB) | L1_JOB_BIT(L1_CONNECT_JOB));
    sxr_WaitJDuration(1);
}

}  // namespace

void l1s_ConfirmHoTarget(l1_Cell_t* Cell)
{
    const u32 sim = Cell->SimId;
    {
        CriticalSection cs;
        Cell->RLCnt = 4;
        Cell->RLUp = 1;
        Cell->RLDwn = 1;
    }
    stopRadioUsers(sim);
    const u8 read = l1s_NearCellSch(Cell, kSchHorizonFrames);
    sxs_fprintf(kTrcSynch, "Handover target 0x%x re-confirmed: %s", Cell->Arfcn, read ? "SCH read" : "no room");
    Cell->Update = 0;
    Cell->RLCnt = 2;
}

l1_Cell_t* l1s_StartBlindHo(u16 Arfcn, u32 Sim)
{
    l1_Cell_t* cell = l1s_NewCell(Sim);
    {
        CriticalSection cs;   // the frame jobs read the cell table
        cell->Arfcn = Arfcn;
        cell->Bsic = L1_NO_BSIC;
        cell->Status = L1_CELL_BSIC_ONLY;
        cell->Rla = 0;
        cell->RTOf = 0;
        cell->PFct = 0;
        cell->TOf = 0;
        cell->FOf = 0;
        cell->RLChn = L1_SCH_ID;
        cell->RLInit = 2;
        cell->RLCnt = 2;
        cell->RLUp = 1;
        cell->RLDwn = 1;
        cell->Update = L1_CELL_UPDATE_NEVER;
    }
    stopRadioUsers(Sim);
    (void)l1s_CellSynch(cell, kHorizonFrames);
    const bool found = cell->Bsic != L1_NO_BSIC;
    sxs_fprintf(kTrcSynch, "Blind handover 0x%x: %s, Bsic %d", Arfcn, found ? "synchronised" : "not found", cell->Bsic);
    if (!found) {
        l1s_FreeCell(cell);
        return nullptr;
    }
    cell->Update = 0;
    if (!_sxr_QueueLast(cell, l1_Ctx.CellList[Sim][L1_NEAR_CELLS], TRUE)) {
        sxs_Raise(kTrcErr, "L1: near queue refused cell 0x%x", Arfcn);
    }
    return cell;
}
