// The power scan: the carriers of the enabled bands, measured by layer 1, ordered with the
// carriers of the last stored BA list first and then by level, cut at a stop index per band,
// and walked one candidate at a time by the cell search.
#include <algorithm>

#include "pal_context.h"
#include "rr_aplmn.h"
#include "rr_evt.h"
#include "rr_frq.h"
#include "rr_idle.h"
#include "rr_plmn.h"
#include "rr_plmn_fsm.h"
#include "rr_task.h"
#include "rr_trace.h"
#include "rr_util.h"
#include "sxr_queu.h"

// Rows by band: first ARFCN and count; E-GSM's and R-GSM's 1024 stands for ARFCN 0.
constexpr rr_ArfcnList_t rr_ArfcnList[RRI_ROWS] = {
    {1, 124}, {975, 50}, {955, 70}, {512, 374}, {512, 299}, {259, 35}, {306, 35}, {128, 124},
};

namespace {

rri_Data_t& Rri() { return pRRCtx->Rri; }

constexpr u16 kStoredBoost = 4096;   // lifts non-stored carriers behind every stored one
constexpr u8 kCalibLowRla = 95;
constexpr u8 kLowWeak = 105;         // beyond the per-band limits only carriers above -105 dBm

// Levels are dBm without their minus sign, so ascending order puts the strongest carrier first: 60
// stands before 95.
int RssiCmp(const void* a, const void* b)
{
    const u16 x = static_cast<const ArfRssi_t*>(a)->Rssi;
    const u16 y = static_cast<const ArfRssi_t*>(b)->Rssi;
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Whether the n-th carrier of a band (counts so far) stays in the search.
struct BandCounts {
    u16 g900 = 0, g1800 = 0, p1900 = 0, p850 = 0, g400 = 0;
};

// Called once per carrier in list order, it raises the band's count only for carriers it keeps,
// except in the 400 group. As the list is sorted beforehand, a full quota drops the later, weaker
// entries.
bool Keep(BandCounts& n, u8 band, u16 level)
{
    const rri_Data_t& rri = Rri();
    const bool ltd = (rri.PSelProc & RRI_PROC_LTD) != 0;
    const bool list = (rri.PSelProc & RRI_PROC_LIST) != 0;
    const bool noSvce = rri.NoSvceSearchCount != 0;
    // True for carriers stronger than -105 dBm, as a smaller number means a stronger signal.
    const bool weakOk = level < kLowWeak;
    switch (band) {
    case RR_BAND_GROUP_900:
    case RR_BAND_GROUP_1800: {
        const u16 own = band == RR_BAND_GROUP_900 ? n.g900 : n.g1800;
        const u16 limit = band == RR_BAND_GROUP_900 ? 100 : 343;
        const u16 both = static_cast<u16>(n.g900 + n.g1800);
        // The 900 and 1800 bands share 90 places, or 100 for a list scan. Limited service, or an
        // earlier search without service, opens each band's own limit to stronger carriers. With
        // 60 and 30 already kept, an 1800 carrier at 100 is dropped in a normal search but kept in
        // limited service, since 30 < 343 and 100 < 105. At 105 it is dropped in both.
        const bool keep = both < 90 || (ltd && own < limit && weakOk) || (list && both < 100) || (noSvce && own < limit && weakOk);
        if (keep) { ++(band == RR_BAND_GROUP_900 ? n.g900 : n.g1800); }
        return keep;
    }
    case RR_BAND_GROUP_1900:
    case RR_BAND_GROUP_850: {
        const u16 own = band == RR_BAND_GROUP_1900 ? n.p1900 : n.p850;
        const u16 limit = band == RR_BAND_GROUP_1900 ? 299 : 124;
        // These two bands share 90 places of their own. Unlike above, neither a list scan nor an
        // earlier search without service widens them.
        const bool keep = n.p1900 + n.p850 < 90 || (ltd && own < limit && weakOk);
        if (keep) { ++(band == RR_BAND_GROUP_1900 ? n.p1900 : n.p850); }
        return keep;
    }
    case RR_BAND_GROUP_400:
        return n.g400++ < 15;
    default:
        return false;
    }
}

}  // namespace

extern "C" void rri_AddList(u8 Row)
{
    rri_Data_t& rri = Rri();
    // An unknown row adds nothing, which also keeps the table index in range.
    if (Row >= RRI_ROWS) { return; }
    const rr_ArfcnList_t& r = rr_ArfcnList[Row];
    for (u16 i = 0; i < r.ArfcnNb; ++i) {
        const u16 arfcn = static_cast<u16>(r.FirstArfcn + i);
        // R-GSM's upper part is E-GSM's: listed once.
        if (Row == RRI_ROW_RGSM && arfcn >= rr_ArfcnList[RRI_ROW_EGSM].FirstArfcn && rri.ARssiNb > 0
            && std::any_of(rri.ARssiL, rri.ARssiL + rri.ARssiNb, [&](const ArfRssi_t& e) { return e.Arfcn == arfcn; })) {
            continue;
        }
        // A full list ends the row early and keeps the carriers added so far.
        if (rri.ARssiNb >= L1_POWER_LIST_SIZE) {
            sxs_fprintf(RR_TRC_ERR, "RR: power list full at ARFCN %u", arfcn);
            return;
        }
        rri.ARssiL[rri.ARssiNb++] = ArfRssi_t{arfcn, 0};
    }
}

// Builds the list of carriers to measure from scratch. E-GSM has to come before R-GSM, because
// rri_AddList recognises the shared carriers 975 to 1024 only if they are already in the list.
extern "C" void rri_SetARssiL(u8 ListType)
{
    rri_Data_t& rri = Rri();
    rri.ARssiNb = 0;
    if ((ListType & RR_BAND_900P) != 0) { rri_AddList(RRI_ROW_PGSM); }
    if ((ListType & RR_BAND_900E) != 0) { rri_AddList(RRI_ROW_EGSM); }
    if ((ListType & RR_BAND_900R) != 0) { rri_AddList(RRI_ROW_RGSM); }
    // 1024 is ARFCN 0, which every ARFCN list keeps last.
    ArfRssi_t* end = rri.ARssiL + rri.ARssiNb;
    // With all three 900 rows the list has 124 + 50 + 20 = 194 entries and 1024 stands at index
    // 173, before R-GSM's 955 to 974. The rotation moves it to index 193, where it becomes 0. This
    // must be done before other bands are added, or the zero would land behind them.
    ArfRssi_t* zero = std::find_if(rri.ARssiL, end, [](const ArfRssi_t& e) { return e.Arfcn == 1024; });
    if (zero != end) {
        std::rotate(zero, zero + 1, end);
        rri.ARssiL[rri.ARssiNb - 1].Arfcn = 0;
    }
    // The two bands exclude each other because both number their carriers from 512. An entry holds
    // only the ARFCN, so they could not be told apart, and 1800 wins if both are enabled.
    if ((ListType & RR_BAND_1800) != 0) {
        rri_AddList(RRI_ROW_DCS);
    } else if ((ListType & RR_BAND_1900) != 0) {
        rri_AddList(RRI_ROW_PCS);
    }
    if ((ListType & RR_BAND_450) != 0) { rri_AddList(RRI_ROW_450); }
    if ((ListType & RR_BAND_480) != 0) { rri_AddList(RRI_ROW_480); }
    if ((ListType & RR_BAND_850) != 0) { rri_AddList(RRI_ROW_850); }
}

extern "C" void rri_SndARssiL(void)
{
    const rri_Data_t& rri = Rri();
    // Without a message buffer no request goes out, and the caller is not told.
    if (!rr_PrepMsg(&rr_l1PowerReqEvt, 0)) { return; }
    auto* req = reinterpret_cast<l1_PowerReq_t*>(rr_OutBody());
    req->Nb = rri.ARssiNb;
    std::copy_n(rri.ARssiL, rri.ARssiNb, req->List);
    rr_SendMsg(RR_L1_MBX);
}

extern "C" u16 rri_IsStored(u16 Arfcn)
{
    const rri_Data_t& rri = Rri();
    // The count is cut to the size of the array, so a larger stored number cannot lead the search
    // past its end.
    const u8 nb = std::min<u8>(rri.StoredNb, RR_STORE_LIST_ARFCNS);
    return std::find(rri.StoredL, rri.StoredL + nb, Arfcn) != rri.StoredL + nb ? 1 : 0;
}

// Counts the leading carriers at or above the lowest usable level and stops at the first weaker
// one, so the list must be sorted. With a bound of 95, the levels 60, 95, 96 give 2.
extern "C" s16 rri_ValidCells(const ArfRssi_t* List, u16 ArfcnNb)
{
    const u8 bound = Rri().CalibMode ? kCalibLowRla : pal_low_rla_var;
    s16 n = 0;
    while (n < ArfcnNb && List[n].Rssi <= bound) { ++n; }
    return n;
}

// Turns raw measurements into the order of the walk. It expects fresh levels in ARssiL and leaves
// the index before the first candidate. In a scan (ScanProc) nothing is boosted, so level alone
// decides and the stored part is empty.
extern "C" void rri_OrderARssi(void)
{
    rri_Data_t& rri = Rri();
    const bool boost = !rri.ScanProc;
    u16 stored = 0;
    for (u16 i = 0; i < rri.ARssiNb; ++i) {
        ArfRssi_t& e = rri.ARssiL[i];
        // The cap also keeps every real level below 4096, which is how the loop after the sort
        // recognises boosted entries.
        e.Rssi = std::min<u16>(e.Rssi, 255);   // layer 1's levels are octets
        if (boost && !rri_IsStored(e.Arfcn)) {
            // A stored carrier at 90 stays 90 while another at 50 becomes 4146, so the stored one
            // sorts first despite its weaker signal. The boost is taken off again after sorting.
            e.Rssi = static_cast<u16>(e.Rssi + kStoredBoost);
        } else if (boost) {
            ++stored;
        }
    }
    qSort(rri.ARssiL, rri.ARssiNb, sizeof(ArfRssi_t), RssiCmp);
    if (boost) {
        for (u16 i = 0; i < rri.ARssiNb; ++i) {
            if (rri.ARssiL[i].Rssi >= kStoredBoost) { rri.ARssiL[i].Rssi = static_cast<u16>(rri.ARssiL[i].Rssi - kStoredBoost); }
        }
    }
    // Each part is sorted on its own, so each loses its own weak tail. With 5 stored carriers of
    // which 3 are usable, the others move up to index 3. As a is never above stored, the copy only
    // moves entries towards the front.
    const u16 a = static_cast<u16>(rri_ValidCells(rri.ARssiL, stored));
    const u16 c = static_cast<u16>(rri_ValidCells(rri.ARssiL + stored, static_cast<u16>(rri.ARssiNb - stored)));
    std::copy_n(rri.ARssiL + stored, c, rri.ARssiL + a);
    // With bLockArf set only the usable stored carriers remain.
    rri.ARssiNb = pRRCtx->bLockArf ? a : static_cast<u16>(a + c);
    rri.ARssiIdx = 0;
    // This call also rearranges the list, so it must follow the trimming above, whose count it
    // reads.
    rri.ARssiStopIdx = rri_GiveStopIdx();
}

// Moves the kept carriers to the front in their old order and returns their number. ARssiNb stays
// as it was, so entries from the returned index on are leftovers that the walk must not reach.
extern "C" u16 rri_GiveStopIdx(void)
{
    rri_Data_t& rri = Rri();
    BandCounts n;
    u16 kept = 0;
    for (u16 i = 0; i < rri.ARssiNb; ++i) {
        const ArfRssi_t e = rri.ARssiL[i];
        if (Keep(n, rr_GiveBand(e.Arfcn), e.Rssi)) { rri.ARssiL[kept++] = e; }
    }
    return kept;
}

// The index counts from 1, with 0 meaning that no candidate has been taken yet. With 3 carriers
// and a stop index of 2 it returns TRUE for 1 and 2, then FALSE, leaving the index at 2.
extern "C" BOOL rri_NextSynchro(void)
{
    rri_Data_t& rri = Rri();
    const u16 next = static_cast<u16>(rri.ARssiIdx + 1);
    if (next > rri.ARssiNb || next > rri.ARssiStopIdx) { return FALSE; }
    rri.ARssiIdx = next;
    return TRUE;
}

// Replaces the measured list by the cells known for the searched PLMN and starts the walk again.
// Without a valid searched PLMN, only limited service that accepts weak cells has a source: the
// first entry of the PLMN queue.
extern "C" void rri_ReOrderARssi(BOOL AcceptLowParam)
{
    rri_Data_t& rri = Rri();
    rri.LowCellAccepted = AcceptLowParam;
    const rr_APlmn_t* src = nullptr;
    if (!rri_InvalidPlmn(rri.CSPlmn)) {
        src = rri_GiveAPlmnPtr(rri.CSPlmn);
    } else if (rri.LtdSvc && rri.LowCellAccepted) {
        sxr_QueueSetCurPos(0, 0, rri.APlmnQ);
        src = static_cast<const rr_APlmn_t*>(sxr_QueueGetCur(0, rri.APlmnQ));
    }
    if (src == nullptr) {
        // Nothing known of the PLMN: the walk ends where it is and the search reports it not found.
        sxs_fprintf(RR_TRC_IDLE, "RR: no cells of the searched PLMN to search again");
        if (rri.ARssiIdx > 0 && !AcceptLowParam) { --rri.ARssiIdx; }
        return;
    }
    const u16 nb = std::min<u16>(src->ARssiNb, RR_APLMN_CELLS);
    for (u16 i = 0; i < nb; ++i) { rri.ARssiL[i] = ArfRssi_t{src->ARssiL[i].Arfcn, src->ARssiL[i].Rssi}; }
    rri.ARssiNb = nb;
    rri.ARssiIdx = 0;
    // The whole copy may be walked, as the limits per band are not applied again. A record with no
    // cells makes the first rri_NextSynchro fail.
    rri.ARssiStopIdx = nb;
}

extern "C" void rri_DispRssi(void)
{
    const rri_Data_t& rri = Rri();
    sxs_fprintf(RR_TRC_IDLE, "RR: %u carriers measured", rri.ARssiNb);
    // At most the first 12 carriers are traced, which after ordering are the preferred ones.
    for (u16 i = 0; i < rri.ARssiNb && i < 12; ++i) {
        sxs_fprintf(RR_TRC_DUMP, "RR:   ARFCN %u at -%u dBm", rri.ARssiL[i].Arfcn, rri.ARssiL[i].Rssi);
    }
}
