// Small services of the idle-mode RR: the reports of a found or changed cell to the PLMN
// machine, CBCH activation, non-DRX bookkeeping, the stored BA list of the last start, and the
// sleep and transceiver rules of the search.
#include <algorithm>
#include <cstring>

#include "itf_mm.h"
#include "rr_evt.h"
#include "rr_frq.h"
#include "rr_gma.h"
#include "rr_heap.h"
#include "rr_idle.h"
#include "rr_l1_cfg.h"
#include "rr_plmn.h"
#include "rr_rrd.h"
#include "rr_task.h"
#include "rr_trace.h"
#include "sxr_mem.h"

namespace {

rri_Data_t& Rri() { return pRRCtx->Rri; }

constexpr u8 kNasUpdBoth = 3;
constexpr u16 kPcsFlag = 0x8000;   // first stored ARFCN: the list was stored on a PCS network
// Si13GMaInfo: SI13 carries an allocation; what it refers to may be there (cell allocation or
// reference lists); something new arrived since (cell allocation, SI13 GPRS data, the allocation).
constexpr u8 kSi13GMaCarried = 0x04;
constexpr u8 kSi13GMaReference = 0x03;
constexpr u8 kSi13GMaNews = 0xF0;

struct PlmnInd {
    u8 Lai[5];
    u8 NasUpdType;
};

void SendPlmnInd(const OutEvtDsc_t* evt, u8 type)
{
    PlmnInd ind{};
    std::memset(ind.Lai, 0xFF, sizeof ind.Lai);
    const rr_Cell_t* main = pRRCtx->MainCell;
    if (main != nullptr && main->ReselP != nullptr) { std::memcpy(ind.Lai, main->ReselP->Lai, sizeof ind.Lai); }
    ind.NasUpdType = type;
    rr_SendBody(evt, &ind, sizeof ind, RR_TASK_MBX);
}

bool TwoBandSets() { return Rri().PlmnSelMode == 0 && Rri().ReqBandNb == 2; }

// A stored list qualifies when it was stored on the last registered or the home network.
bool Qualifies(const rr_NwStoreListInd_t& l)
{
    const rri_Data_t& rri = Rri();
    if (rri_InvalidPlmn(l.Plmn)) { return false; }
    return rri_PlmnCmp(l.Plmn, rri.LRPlmn) || rri_PlmnCmp(l.Plmn, rri.HPlmn);
}

rr_DetailedFrqBand_t StoredFirstBand(u16 first)
{
    const u16 arfcn = first & static_cast<u16>(~kPcsFlag);
    if (arfcn >= 512 && arfcn <= 810) { return (first & kPcsFlag) != 0 ? RR_D_1900_BAND : RR_D_1800_BAND; }
    return rr_GiveDetailedBand(arfcn);
}

}  // namespace

extern "C" void rri_SndPlmnFound(void) { SendPlmnInd(&rr_OPlmnFoundIndEvt, kNasUpdBoth); }

extern "C" void rri_SndPlmnNasUpd(u8 NasUpdType)
{
    if (rr_Cell_t* main = pRRCtx->MainCell) { main->Status &= static_cast<u16>(~RR_CELL_MM_INFO_CHANGED); }
    SendPlmnInd(&rr_OPlmnNasUpdEvt, NasUpdType);
}

extern "C" void rri_SndPccoResult(u8 Result)
{
    const rr_PccoResult_t r{Result, Rri().OrderBsic, Rri().OrderArfcn};
    rr_SendBody(&rr_OPCCOResultEvt, &r, sizeof r, RR_TASK_MBX);
}

extern "C" BOOL rri_RrWantsCbch(u8 CbchStatus)
{
    return (CbchStatus & (RR_CBCH_WANTED | RR_CBCH_READY)) == (RR_CBCH_WANTED | RR_CBCH_READY) ? TRUE : FALSE;
}

extern "C" void rri_ActivateCbch(void)
{
    rr_Cell_t* main = pRRCtx->MainCell;
    rr_ServPar_t* s = main != nullptr ? main->ServP : nullptr;
    if (s == nullptr || s->TmpCbchCfg == nullptr) {
        sxs_fprintf(RR_TRC_IDLE, "RR: no CBCH configuration to activate");
        return;
    }
    rr_Free(s->CbchCfg);
    sxr_Link(s->TmpCbchCfg);
    s->CbchCfg = s->TmpCbchCfg;
    const auto* prepared = reinterpret_cast<const l1_CbchReq_t*>(static_cast<const u8*>(s->CbchCfg) + sizeof(MsgHead_t));
    rr_SendBody(&rr_l1CbchReqEvt, prepared, sizeof *prepared, RR_L1_MBX);
}

extern "C" void rri_StopCbch(rr_Cell_t* Cell)
{
    rr_StopL1Chans(RR_L1_CH_CBCH);
    if (Cell != nullptr && Cell->ServP != nullptr) { rr_Free(Cell->ServP->CbchCfg); }
}

extern "C" BOOL rri_UpdL1CbchCfg(rr_Cell_t* Cell)
{
    Cell->Status &= static_cast<u16>(~RR_CELL_CBCH_CHANGED);
    const bool wantedAndReady = rri_RrWantsCbch(Rri().CbchStatus) != FALSE;
    if (Cell->ServP != nullptr && Cell->ServP->CbchCfg != nullptr) {
        if (wantedAndReady) { return FALSE; }
        rri_StopCbch(Cell);
        return TRUE;
    }
    if (!wantedAndReady || Rri().LtdSvc) { return FALSE; }
    rri_ActivateCbch();
    return TRUE;
}

extern "C" void rri_CheckSi13GMaCmplte(rr_ServPar_t* ServP)
{
    // SI13's allocation (MA 14) refers to PSI2's reference lists or to SI1's cell allocation:
    // it is built once what it refers to has arrived, whichever came last.
    u8& info = ServP->Si13GMaInfo;
    if ((info & kSi13GMaCarried) == 0 || (info & kSi13GMaReference) == 0 || (info & kSi13GMaNews) == 0) { return; }
    rr_GprsMa_t& ma = ServP->GMa[RR_GMA_SLOT_MA14];
    if (ma.RawGMa == nullptr) { return; }
    rr_BuildGMa2(ServP, &ma, ma.RawGMa);
    if (ma.FreqL != nullptr) { info = 0; }
}

extern "C" BOOL rri_UpdNonDrxMode(u8 ModeBitMap, BOOL Start)
{
    u8& mode = Rri().NonDrxMode;
    const u8 old = mode;
    mode = Start ? static_cast<u8>(old | ModeBitMap) : static_cast<u8>(old & ~ModeBitMap);
    return old != mode && (old == 0 || mode == 0) ? TRUE : FALSE;
}

extern "C" BOOL rri_GetBaLFromCsw(void)
{
    rri_Data_t& rri = Rri();
    if (mm_CheckTestSim(pRRCtx->SimIndex) || rri.bCellList) { return TRUE; }
    if (rri.MsStoreL == nullptr) {
        if (rri.StoredBand >= 1 && rri.StoredBand <= 254 && TwoBandSets() && (rri.StoredBand & pRRCtx->BandList) == 0) {
            rri.ARssiValid = FALSE;
            return FALSE;
        }
        return TRUE;
    }
    std::memset(rri.StoredL, 0, sizeof rri.StoredL);
    rri.StoredNb = 0;
    const u32 own = pRRCtx->SimIndex & 1u;
    const rr_NwStoreListInd_t* use = nullptr;
    if (Qualifies(rri.MsStoreL[own])) {
        use = &rri.MsStoreL[own];
    } else if (Qualifies(rri.MsStoreL[own ^ 1u])) {
        use = &rri.MsStoreL[own ^ 1u];
    }
    if (use != nullptr) {
        rri.StoredNb = std::min<u8>(use->Count, RR_STORE_LIST_ARFCNS);
        std::copy_n(use->ArfcnL, rri.StoredNb, rri.StoredL);
    }
    rr_Free(rri.MsStoreL);
    if (rri.StoredNb == 0) { return TRUE; }
    const u16 first = rri.StoredL[0];
    rri.StoredL[0] = first & static_cast<u16>(~kPcsFlag);
    rri.StoredBand = 0;
    if (TwoBandSets() && !rr_IsFrqBandSupported(StoredFirstBand(first))) {
        rri.ARssiValid = FALSE;
        return FALSE;
    }
    return TRUE;
}

extern "C" u8 rri_CellSleepIncr(u8 Dur)
{
    const u8 state = rri_CFsm[pRRCtx->SimIndex].CurState & 0x7F;
    if (state == RRI_CCONN || state == RRI_CTRANSF) { return 5; }
    return static_cast<u8>(std::min(Dur + 10, 200));
}

extern "C" BOOL rri_ResetXcv(void)
{
    const u8 n = Rri().NoSvceSearchCount;
    return n == 20 || n == 35 || n == 100 || n == 200 ? TRUE : FALSE;
}
