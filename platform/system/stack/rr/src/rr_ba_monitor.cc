// The monitoring list: the BA carriers of the bands in use, at most 32, and the serving
// carrier; layer 1 gets it only when it differs from the list it measures.
#include <cstring>

#include "rr_ba.h"
#include "rr_evt.h"
#include "rr_frq.h"
#include "rr_si.h"
#include "rr_task.h"
#include "rr_trace.h"

namespace {

// rri_BuildMonList picks the usable entries of the BA list, records in MonL which BA index each
// measured carrier came from, and compares the resulting request with the saved one before
// sending. Unusable carriers stay in the BA list and are merely flagged, so indices held elsewhere
// remain valid. rri_BuildExtMonList is a separate path: it decodes a broadcast frequency list
// straight into a request of its own and leaves MonL alone.
constexpr u8 kMaxMonitoredBa = 32;
constexpr u8 kStatusNotMonitored = 0x08;
constexpr u32 kMonitIndPeriod = 5 * 16384;   // 5 s

// Whether the band mask in use lets the carrier be measured; DCS 1800 only without PCS 1900.
bool BandInUse(u16 arfcn)
{
    const u8 bands = pRRCtx->BandList;
    switch (rr_GiveDetailedBand(arfcn)) {
        case RR_D_900P_BAND: return (bands & RR_BAND_900P) != 0;
        case RR_D_900E_BAND: return (bands & RR_BAND_900E) != 0;
        case RR_D_900R_BAND: return (bands & RR_BAND_900R) != 0;
        case RR_D_850_BAND: return (bands & RR_BAND_850) != 0;
        case RR_D_450_BAND: return (bands & RR_BAND_450) != 0;
        // DCS 1800 and PCS 1900 share the channel numbers 512 to 810, so a number in that range
        // cannot stand for both at once.
        case RR_D_1800_BAND: return (bands & RR_BAND_1800) != 0 && (bands & RR_BAND_1900) == 0;
        case RR_D_1900_BAND: return (bands & RR_BAND_1900) != 0;
        default: return false;
    }
}

}  // namespace

// The flag persists across rebuilds of the monitoring list until rri_CompareBa or
// rri_ResetFreqList clears it.
extern "C" void rri_RemoveBaElem(u8 Idx)
{
    if (Idx >= pRRCtx->Rri.BaNb) { return; }
    pRRCtx->Rri.BaL[Idx].Status |= kStatusNotMonitored;
}

extern "C" void rri_BuildMonList(void)
{
    rr_Data_t& ctx = *pRRCtx;
    rri_Data_t& rri = ctx.Rri;
    rr_Cell_t* main = ctx.MainCell;
    l1_MonitorReq_t req{};
    rri.MonNb = 0;
    rri.MainMonIdx = 255;
    for (u8 i = 0; i < rri.BaNb && rri.MonNb < kMaxMonitoredBa; ++i) {
        rri_BaElem_t& e = rri.BaL[i];
        if (!BandInUse(e.Arfcn)) { rri_RemoveBaElem(i); }
        if ((e.Status & kStatusNotMonitored) != 0) { continue; }
        if (main != nullptr && e.Arfcn == main->Arfcn) { rri.MainMonIdx = rri.MonNb; }
        req.ArfcnL[rri.MonNb] = e.Arfcn;
        rri.MonL[rri.MonNb++] = rri_MonElem_t{.IdxBa = i, .Rla = 0, .Status = 0};
    }
    // The serving carrier is measured even when flagged, absent from the BA list or beyond the
    // limit. With 40 usable carriers and the serving one at index 35, it lands at MonL[32] with
    // IdxBa 255, making 33 entries.
    if (main != nullptr && rri.MainMonIdx == 255) {
        rri.MainMonIdx = rri.MonNb;
        req.ArfcnL[rri.MonNb] = main->Arfcn;
        rri.MonL[rri.MonNb++] = rri_MonElem_t{.IdxBa = 255, .Rla = 0, .Status = 0};
    }
    req.MonNb = rri.MonNb;
    const l1_MonitorReq_t& last = rri.L1MonitorReqSav;
    // The request starts zeroed, so unused places compare equal. The tag is left out, as it flips
    // with each list sent.
    if (last.MonNb == req.MonNb && std::memcmp(last.ArfcnL, req.ArfcnL, sizeof req.ArfcnL) == 0) {
        sxs_fprintf(RR_TRC_IDLE, "RR: monitoring list unchanged, not sent again");
    } else {
        rri.MonTag = rri.MonTag ? FALSE : TRUE;
        req.Tag = rri.MonTag;
        rri.L1MonitorReqSav = req;
        rr_SendBody(&rr_l1MonitorReqEvt, &req, sizeof req, RR_L1_MBX);
    }
    // The timer is started again whether or not a request went out.
    rr_StartTimer(kMonitIndPeriod, RR_MONIT_IND_EXP, nullptr, TRUE, RR_TASK_MBX);
}

// Data must hold at least 18 octets, since 16 are copied from offset 2. The sequence code is
// stored even if the list is then refused.
extern "C" void rri_BuildExtMonList(rr_Cell_t* Cell, const u8* Data)
{
    constexpr u8 kSeqCode = 0x10;
    constexpr u8 kMaxExtMon = 20;
    if (Cell == nullptr || Cell->ServP == nullptr) { return; }
    Cell->ServP->SeqCod = (Data[2] & kSeqCode) != 0 ? 1 : 0;
    // The sequence code sits in a bit the frequency list does not use: the list is read without it.
    u8 raw[16];
    std::memcpy(raw, Data + 2, sizeof raw);
    raw[0] &= static_cast<u8>(~kSeqCode);
    u16 arfcns[RR_MAX_FRQ];
    const s16 nb = rri_StoreFrqList(raw, arfcns);
    if (nb < 0) {
        sxs_fprintf(RR_TRC_ERR, "RR: extended measurement frequency list refused");
        return;
    }
    l1_MonitorReq_t req{};
    // Carriers past the twentieth are cut off: 25 decoded give 20 requested.
    req.MonNb = static_cast<u8>(nb > kMaxExtMon ? kMaxExtMon : nb);
    req.Tag = Cell->ServP->SeqCod;
    std::memcpy(req.ArfcnL, arfcns, req.MonNb * sizeof(u16));
    rr_SendBody(&rr_l1ExtdMonitorReqEvt, &req, sizeof req, RR_L1_MBX);
}
