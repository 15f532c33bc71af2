#include "rr_cell_fsm_double.h"

#include <algorithm>
#include <cstring>

#include "rr_cell_fsm.h"
#include "rr_ctx.h"
#include "rr_evt.h"
#include "rr_l1_cfg.h"
#include "rr_task.h"
#include "rr_task_internal.h"

namespace cell_double {

Calls g_calls;
bool g_pagingForMe = true;
bool g_zonesOk = true;
rr_Cell_t* g_best = nullptr;
u8 g_preReselResult = RRI_CRESEL;

void Reset()
{
    g_calls = Calls{};
    g_pagingForMe = true;
    g_zonesOk = true;
    g_best = nullptr;
    g_preReselResult = RRI_CRESEL;
}

}  // namespace cell_double

using namespace cell_double;

namespace {

rri_Data_t& Rri() { return pRRCtx->Rri; }

// The carriers of a band mask, as few as a test needs: P-GSM 1 to 124.
constexpr u16 kBandCarriers = 124;

}  // namespace

extern "C" {

bool mm_PagingCheckFun(u32, u32, const u8*, u16, u16) { return g_pagingForMe; }

void rri_InitVar(void)
{
    rri_Data_t& rri = Rri();
    rri.ARssiNb = rri.ARssiIdx = rri.ARssiStopIdx = 0;
    rri.LowCellDetected = rri.LowCellAccepted = FALSE;
    rri.ReselCause = 0;
    rri.BestNeighb = nullptr;
    rri.PagMsg = nullptr;
    rri.PagSaved = FALSE;
    pRRCtx->L1ConnState = 0;
}

void rri_SetARssiL(u8)
{
    rri_Data_t& rri = Rri();
    rri.ARssiNb = kBandCarriers;
    for (u16 i = 0; i < kBandCarriers; ++i) { rri.ARssiL[i] = ArfRssi_t{static_cast<u16>(i + 1), 0}; }
}

void rri_SndARssiL(void)
{
    rri_Data_t& rri = Rri();
    l1_PowerReq_t req{};
    req.Nb = rri.ARssiNb;
    std::copy_n(rri.ARssiL, std::min<u16>(rri.ARssiNb, L1_POWER_LIST_SIZE), req.List);
    (void)rr_SendL1Req(L1_POWER_REQ, &req, sizeof req);
}

void rri_OrderARssi(void)
{
    rri_Data_t& rri = Rri();
    std::stable_sort(rri.ARssiL, rri.ARssiL + rri.ARssiNb, [](const ArfRssi_t& a, const ArfRssi_t& b) { return a.Rssi < b.Rssi; });
    rri.ARssiIdx = 0;
    rri.ARssiStopIdx = rri.ARssiNb;
}

void rri_ReOrderARssi(BOOL AcceptLowParam)
{
    g_calls.reOrder.push_back(AcceptLowParam != FALSE);
    Rri().LowCellAccepted = AcceptLowParam;
    rri_OrderARssi();
}

BOOL rri_NextSynchro(void)
{
    rri_Data_t& rri = Rri();
    if (rri.ARssiIdx >= rri.ARssiStopIdx) { return FALSE; }
    ++rri.ARssiIdx;
    return TRUE;
}

void rri_EndScan(void) { Rri().ScanProc = FALSE; }
void rri_VerifyScan(rr_Cell_t*) {}

void rri_C1Eval(rr_Cell_t* Cell)
{
    if (Cell->ReselP != nullptr) { Cell->ReselP->C1 = static_cast<s8>(110 - Cell->Rla - Cell->ReselP->RxLevAccMin); }
}
void rri_C31Eval(rr_Cell_t*) {}
void rri_C232Eval(rr_Cell_t* Cell, BOOL)
{
    if (Cell->ReselP != nullptr) { Cell->ReselP->C232 = static_cast<s16>(110 - Cell->Rla); }
}
BOOL rri_C1BCrit(rr_Cell_t* Cell)
{
    return Cell->ReselP != nullptr && Cell->ReselP->C1 >= 0 && !(Cell->ReselP->Cba == 1 && Cell->ReselP->Cbq == 0);
}
BOOL rri_TestMode(rr_Cell_t*) { return FALSE; }
BOOL rri_CheckZones(rr_Cell_t*) { return g_zonesOk; }
rr_Cell_t* rri_BestC232(BOOL) { return g_best; }
rr_Cell_t* rri_GiveReselCell(u8) { return nullptr; }

u8 rri_PreResel(u8 ReselCause)
{
    g_calls.preResel.push_back(ReselCause);
    Rri().ReselCause = ReselCause;
    return g_preReselResult;
}

u8 rri_Reselection(u8 Cause)
{
    g_calls.reselection.push_back(Cause);
    return 0;
}

void rri_HandoverInd(u16, u8) {}

void rri_SndPlmnFound(void)
{
    ++g_calls.plmnFound;
    struct {
        u8 Lai[5];
        u8 NasUpdType;
    } found{};
    const rr_Cell_t* main = pRRCtx->MainCell;
    if (main != nullptr && main->ReselP != nullptr) { std::memcpy(found.Lai, main->ReselP->Lai, sizeof found.Lai); }
    found.NasUpdType = 3;
    rr_SendBody(&rr_OPlmnFoundIndEvt, &found, sizeof found, RR_TASK_MBX);
}

void rri_SndPlmnNasUpd(u8) {}
void rri_SndPccoResult(u8) {}
void rri_ActivateCbch(void) {}
BOOL rri_UpdL1CbchCfg(rr_Cell_t*) { return FALSE; }
BOOL rri_UpdNonDrxMode(u8, BOOL) { return FALSE; }
u8 rri_CellSleepIncr(u8 Dur) { return static_cast<u8>(Dur + 10); }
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
void rri_GoIdle(rr_Cell_t*, u8, BOOL) { ++g_calls.goIdle; }
void rri_UpdL1PagCfg(rr_Cell_t*, u8) {}
u8 rri_Switch2Bcch(void) { return RRI_CRVERIF; }

}  // extern "C"

// Of the measurement orders: the broadcast parameters put back when an order ends.
extern "C" void rri_PutDynMeasPar(rri_DynMeasPar_t*) {}
