// Clean-up of the cell-selection data of the current SIM, on re-initialisation and before a new
// selection.
#include <cstring>

#include "rr_aplmn.h"
#include "rr_ba.h"
#include "rr_cell.h"
#include "rr_ctx.h"
#include "rr_heap.h"
#include "rr_idle.h"
#include "rr_ncell_lists.h"
#include "rr_task.h"

namespace {

// The cell machine's timers: reselection count to non-DRX, then the monitoring guard.
constexpr u32 kCellTimerFirst = 0x40038025u;   // RR_RECNT_RSL_EXP
constexpr u32 kCellTimerLast = 0x4003802Bu;    // RR_NONDRX_EXP
constexpr u32 kMonitIndTimer = 0x4003802Du;    // RR_MONIT_IND_EXP

void FreeCells(rri_Data_t& rri)
{
    rr_Cell_t*& main = pRRCtx->MainCell;
    for (rr_Cell_t*& scan : rri.ScanCell) {
        if (scan == main) { main = nullptr; }
        rri_FreeCell(scan);
        scan = nullptr;
    }
    rri_FreeCell(main);
    main = nullptr;
}

}  // namespace

extern "C" void rri_CSClean(void)
{
    rri_Data_t& rri = pRRCtx->Rri;
    rr_Free(rri.BaL);
    rri.BaNb = 0;
    rri.AddNcBaIdx = 255;

    FreeCells(rri);

    rri_FreeSi2QInstances();
    rri_FreeGsmNCellL();
    rri.AddNcGsmNCellIdx = 255;
    std::memset(&rri.L1MonitorReqSav, 0, sizeof(rri.L1MonitorReqSav));

    rri_ResetPSi3Info();
    rri_ResetPmoInfo();
    rr_Free(rri.Psi5ParSav);
    rr_Free(rri.PmoMeasPar);
    rr_Free(rri.PccoMeasPar);
    rri_ClearNCellParList(&rri.PccoAddFrqL);
    rri_ClearRmvList(&rri.PccoRmvFrqL);

    rri_DelAPlmnQ();
    rri_DelSynchQ();
    rri_InitVar();

    for (u32 id = kCellTimerFirst; id <= kCellTimerLast; ++id) { (void)rr_StopAllTimer(id, nullptr, RR_MBX); }
    (void)rr_StopAllTimer(kMonitIndTimer, nullptr, RR_MBX);
}

