// The cell indication to MM and CB: the serving cell's identity and parameters and the service
// the PLMN machine grants on it.
#include "itf_mm.h"
#include "rr_nas.h"

#include <cstring>

#include "rr_cell.h"
#include "rr_ctx.h"
#include "rr_evt.h"
#include "rr_rrd_access.h"
#include "rr_task.h"

namespace {

constexpr u8 kCbMbx = 17;
constexpr u8 kGprsCell = 0x01;       // GprsStatus: the cell offers GPRS
constexpr u8 kGprsParKnown = 0x02;   // GprsStatus: its GPRS parameters have been read

// Normal service on a GPRS cell with GPRS wanted says whether packet access can start now.
u8 ServiceOn(const rr_Cell_t& cell, u8 service)
{
    const rr_Data_t& ctx = *pRRCtx;
    if (service != RR_SERV_NORMAL || !ctx.GprsWanted || (cell.ReselP->GprsStatus & kGprsCell) == 0) { return service; }
    bool ready = (cell.ReselP->GprsStatus & kGprsParKnown) != 0;
    if (ready && mm_CheckTestSim(ctx.SimIndex)) { ready = rrd_SimAccCtrlOK(cell.ServP->Ac) != FALSE; }
    return ready ? static_cast<u8>(RR_SERV_GPRS | RR_SERV_NORMAL) : static_cast<u8>(RR_SERV_GPRS_PENDING | RR_SERV_NORMAL);
}

}  // namespace

extern "C" void rri_SendCell(u8 DstMbx, u8 Service)
{
    const rr_Data_t& ctx = *pRRCtx;
    rr_CellInd_t ind{};
    ind.AvailableServ = Service;
    rr_Cell_t* cell = ctx.MainCell;
    // MM hears of the cell now: its changes are no longer news.
    if (cell != nullptr) { cell->Status &= static_cast<u16>(~RR_CELL_MM_INFO_CHANGED); }
    if (cell != nullptr && cell->ReselP != nullptr && cell->ServP != nullptr) {
        const rr_ServPar_t& s = *cell->ServP;
        ind.Arfcn = cell->Arfcn;
        ind.Bsic = cell->Bsic;
        ind.AttFlag = s.Att;
        ind.T3212Duration = s.T3212;
        std::memcpy(ind.Lai, cell->ReselP->Lai, sizeof ind.Lai);
        ind.Rac = static_cast<u8>(s.Rac);
        ind.NMO = s.NwkMode;
        std::memcpy(ind.Classmark2, ctx.MsCm2, sizeof ind.Classmark2);
        ind.PrioAccThr = s.PrioAccThr;
        ind.Cbch = s.CbchCfg != nullptr ? 1 : 0;
        ind.AvailableServ = ServiceOn(*cell, Service);
    }
    rr_SendBody(&rr_rrOCellIndEvt, &ind, sizeof ind, DstMbx);
}

extern "C" void rri_SendNasInfo(u8 Service, u8 NasUpdType)
{
    if ((NasUpdType & RR_NAS_UPD_MM) != 0) { rri_SendCell(RR_MM_MBX, Service); }
    if ((NasUpdType & RR_NAS_UPD_CB) != 0 && (pRRCtx->Rri.CbchStatus & RR_CBCH_WANTED) != 0) { rri_SendCell(kCbMbx, Service); }
}
