// Packet system information from the PBCCH or the PACCH: which message it is and what its
// arrival marks in the cell's records.
#include <cstdint>

#include "itf_il.h"
#include "itf_mm.h"
#include "rr_ba.h"
#include "rr_evt.h"
#include "rr_pbcch.h"
#include "rr_psi.h"
#include "rr_psi_reader.h"
#include "rr_rrd.h"
#include "rr_si.h"
#include "rr_task.h"
#include "rr_trace.h"

namespace {

// Marks the message in both masks. They can differ later: StoreMeasOrder in rr_psi1.cc clears the
// PSI5 bit in RecInfo and leaves RcvPsi alone.
void Received(rr_Cell_t* cell, u32 psi)
{
    cell->RecInfo |= psi;
    cell->RcvPsi |= psi;
}

// PSI3 and the PSI3bis set together give the neighbour list.
void NeighboursReceived(rr_Cell_t* cell, u32 psi)
{
    Received(cell, psi);
    // The two parts may come in either order. Whichever arrives second passes this test, and only
    // then are the change mark and the neighbour flag set.
    if ((cell->RecInfo & (RR_PSI3 | RR_PSI3BIS)) != (RR_PSI3 | RR_PSI3BIS)) { return; }
    cell->ServP->Psi3ChgeMark = cell->ServP->PsiInst[RR_PSI_INST_PSI3].ChgeMark;
    cell->RecInfo |= RR_REC_NCELL;
    // Other cells keep the flag, but the neighbour list is built and reported for the serving cell
    // alone.
    if (!rr_psi::Serving(cell)) { return; }
    rri_BuildPsi3GsmNCellL();
    rri_SendBaCmplte(TRUE);
}

// A complete PSI5 set starts network-controlled measurement where the mobile may report.
void StartNcMeasurement(const rr_Cell_t* cell)
{
    const rr_Data_t& ctx = *pRRCtx;
    const rr_ServPar_t& s = *cell->ServP;
    // Measurement needs the serving cell, an attached mobile, and either a running packet transfer
    // or MM's ready state. The next line adds a complete neighbour list and received measurement
    // parameters.
    if (!rr_psi::Serving(cell) || !(ctx.L1ConnState == RR_L1_PACKET_TRANSFER || ctx.MmReadySt) || !ctx.GprsAttached) { return; }
    if (!s.NCellCmplte || (cell->Status & RR_CELL_NC_MEAS_INFO) == 0) { return; }
    rri_SendNcMonReq(s.NcOrder != 0 ? TRUE : FALSE);
}

void StoreFreshPsi1(rr_Cell_t* cell)
{
    // Only the serving cell's information is renewed. Reading PSI1 of another cell must not extend
    // it.
    if (rr_psi::Serving(cell)) {
        cell->ServP->FreshSi = TRUE;
        rri_RestartFreshSi(cell);
    }
    rri_StorePsi1(cell);
    Received(cell, RR_PSI1);
}

}  // namespace

// Sorts the message in RecMsg by type for the cell in RecCell. Types that come in several
// instances are marked only once their store function returns true, and their change mark is then
// taken from the instance record.
extern "C" void rri_StorePsi(void)
{
    rr_Cell_t* cell = pRRCtx->RecCell;
    // The helpers below use both parameter blocks without testing them again, so a cell lacking
    // either is turned away here.
    if (cell == nullptr || cell->ServP == nullptr || cell->ReselP == nullptr) { return; }
    const u8 type = il_Hdr<mac_CtrlDataInd_t>(pRRCtx->RecMsg)->MessageType;
    // A serving cell without a PBCCH takes only PSI13 (sent on the PACCH).
    if (rr_psi::Serving(cell) && cell->ReselP->PbcchStatus == 0 && type != RR_MT_PSI13) { return; }
    switch (type) {
    case RR_MT_PSI1: StoreFreshPsi1(cell); break;
    case RR_MT_PSI2:
        if (rri_StorePsi2(cell)) {
            Received(cell, RR_PSI2);
            cell->ServP->Psi2ChgeMark = cell->ServP->PsiInst[RR_PSI_INST_PSI2].ChgeMark;
            rri_BuildGprsMas(cell);
            rri_ResetPSi2Info();
        }
        break;
    case RR_MT_PSI3:
        if (rri_StorePsi3(cell)) { NeighboursReceived(cell, RR_PSI3); }
        break;
    case RR_MT_PSI3BIS:
        if (rri_StorePsi3Bis(cell)) { NeighboursReceived(cell, RR_PSI3BIS); }
        break;
    case RR_MT_PSI5:
        if (rri_StorePsi5(cell)) {
            Received(cell, RR_PSI5);
            cell->ServP->Psi5ChgeMark = cell->ServP->PsiInst[RR_PSI_INST_PSI5].ChgeMark;
            // This must follow Received and the change mark, so that measurement starts on a set
            // already recorded as complete.
            StartNcMeasurement(cell);
        }
        break;
    case RR_MT_PSI13: rri_StorePsi13(cell); break;
    default:
        sxs_fprintf(RR_TRC_IDLE, "RR: PSI type %u of cell %u not read", type, cell->Arfcn);
        break;
    }
}

extern "C" void rri_StorePsi13(rr_Cell_t* Cell)
{
    // Only the serving cell's PSI13 is used. It goes through the routine shared with the SI form,
    // starting at bit 0 of the body.
    if (!rr_psi::Serving(Cell)) { return; }
    const rr_psi::Body body = rr_psi::PsiBody();
    u16 ofs = 0;
    rri_StoreSiPsi13(Cell, &ofs, body.data, body.bits, RR_MT_PSI13);
    // A test SIM does not get the refresh timer restarted by PSI13.
    if (!mm_CheckTestSim(pRRCtx->SimIndex)) { rri_RestartFreshSi(Cell); }
}
