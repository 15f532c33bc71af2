// The stack's built tasks, "RR", "LAPDm", "Sim" and "API", linked into one program beside the
// firmware image with every object of their libraries: a function one of them calls that only
// a test harness defines fails this link. The program starts nothing; it checks that each
// task's table has its message parser.
#include "api_task.h"
#include "lap.h"
#include "rr_cell.h"
#include "rr_ctx.h"
#include "rr_task.h"
#include "sim_task.h"

// What the four tasks call in parts not built yet, and nothing else: mobility management's
// test-SIM rule and location-update switches; of RR's idle mode, the SI13 rest octets of PSI13,
// an order's measurement parameters, the SI13 allocation check and the re-initialisation of
// the idle variables.
extern "C" bool mm_CheckTestSim(u32) { return false; }
extern "C" void mmc_StartLuReq(u32) {}
extern "C" void mmc_abort_LU(u32) {}
extern "C" void rri_StoreSiPsi13(rr_Cell_t*, u16*, const u8*, u16, u8) {}
extern "C" void rri_PutDynMeasPar(rri_DynMeasPar_t*) {}
extern "C" void rri_CheckSi13GMaCmplte(void) {}
extern "C" void rri_InitVar(void) {}
// Of RR's idle mode beside its cell machine: the candidate list and background scan, the
// selection criteria, the measurements, the idle utilities and idle listening; and MM's check
// of a paging block.
#include "rr_cell_fsm.h"
extern "C" {
bool mm_PagingCheckFun(u32, u32, const u8*, u16, u16) { return false; }
void rri_SetARssiL(u8) {}
void rri_SndARssiL(void) {}
void rri_OrderARssi(void) {}
void rri_ReOrderARssi(BOOL) {}
BOOL rri_NextSynchro(void) { return FALSE; }
void rri_EndScan(void) {}
void rri_VerifyScan(rr_Cell_t*) {}
void rri_C1Eval(rr_Cell_t*) {}
void rri_C31Eval(rr_Cell_t*) {}
void rri_C232Eval(rr_Cell_t*, BOOL) {}
BOOL rri_C1BCrit(rr_Cell_t*) { return FALSE; }
BOOL rri_TestMode(rr_Cell_t*) { return FALSE; }
BOOL rri_CheckZones(rr_Cell_t*) { return FALSE; }
rr_Cell_t* rri_BestC232(BOOL) { return nullptr; }
rr_Cell_t* rri_GiveReselCell(u8) { return nullptr; }
u8 rri_PreResel(u8) { return 0; }
u8 rri_Reselection(u8) { return 0; }
void rri_HandoverInd(u16, u8) {}
void rri_SndPlmnFound(void) {}
void rri_SndPlmnNasUpd(u8) {}
void rri_SndPccoResult(u8) {}
void rri_ActivateCbch(void) {}
BOOL rri_UpdL1CbchCfg(rr_Cell_t*) { return FALSE; }
BOOL rri_UpdNonDrxMode(u8, BOOL) { return FALSE; }
u8 rri_CellSleepIncr(u8 Dur) { return Dur; }
BOOL rri_ResetXcv(void) { return FALSE; }
void rri_SendQualReport(void) {}
void rri_CheckPcco(void) {}
void rri_ResetNcMeasPar(void) {}
void rri_ActOrderMeasPar(rr_Cell_t*, rri_DynMeasPar_t*) {}
u8 rri_TrsnSaveMonitor(void) { return 0; }
u8 rri_TrsnIdleMonitor(void) { return 0; }
u8 rri_TrsnConnMonitor(void) { return 0; }
u8 rri_TrsnNcMonitor(void) { return 0; }
u8 rri_TrsnPlmnScan(void) { return 0; }
u8 rri_TrsnStopScan(void) { return 0; }
u8 rri_TrsnStartScan(void) { return 0; }
void rri_GoIdle(rr_Cell_t*, u8, BOOL) {}
void rri_UpdL1PagCfg(rr_Cell_t*, u8) {}
u8 rri_Switch2Bcch(void) { return 0; }
}

int main()
{
    const sxs_TaskParse_t* const tasks[] = {&rr_TaskParse, &lap_TaskParse, &sim_TaskParse, &api_TaskParse};
    for (const sxs_TaskParse_t* t : tasks) {
        if (t->MsgParse == nullptr) { return 1; }
    }
    return 0;
}
