// BCCH blocks into the cell records: the dispatch by message type, the IEs several messages
// share (RACH control, cell selection parameters) and SI1, SI3, SI4, SI7 and SI8.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "itf_il.h"
#include "itf_mm.h"
#include "rr_bcch_sched.h"
#include "rr_classmark.h"
#include "rr_evt.h"
#include "rr_heap.h"
#include "rr_idle.h"
#include "rr_psi.h"
#include "rr_si.h"
#include "rr_si_internal.h"
#include "rr_task.h"
#include "rr_task_internal.h"
#include "rr_trace.h"

namespace {

// Takes BCCH blocks from layer 1, checks them and stores them in the cell's records. rri_StoreInfo
// clears the schedule results and passes the block to rri_StoreBsi, which works out its place in
// the BCCH cycle, pads a copy and dispatches by message type. The store functions compare new
// values with the old before overwriting them, and raise Status flags for what other parts must
// react to. A serving cell has ServP and gets the full set of parameters, while other cells keep
// what reselection needs. Afterwards the schedule is updated for the serving cell.
constexpr u8 kPdRr = 6;

// Mandatory octets (from the pseudo length on) of each message type; 0 for none handled here.
u8 MandatoryLen(u8 mt)
{
    switch (mt) {
        case RR_MT_SI1: return 22;
        case RR_MT_SI2: return 23;
        case RR_MT_SI2BIS:
        case RR_MT_SI2TER: return 19;
        case RR_MT_SI2QUA: return 5;
        case RR_MT_SI3: return 19;
        case RR_MT_SI4: return 13;
        case RR_MT_SI7:
        case RR_MT_SI8: return 3;
        case RR_MT_SI13: return 3;
        default: return 0;
    }
}

// The default can stand for SI13 because rri_StoreBsi has already turned away types for which
// MandatoryLen gives 0.
u16 SiType(u8 mt)
{
    switch (mt) {
        case RR_MT_SI1: return RR_SI1;
        case RR_MT_SI2: return RR_SI2;
        case RR_MT_SI2BIS: return RR_SI2BIS;
        case RR_MT_SI2TER: return RR_SI2TER;
        case RR_MT_SI2QUA: return RR_SI2QUA;
        case RR_MT_SI3: return RR_SI3;
        case RR_MT_SI4: return RR_SI4;
        case RR_MT_SI7: return RR_SI7;
        case RR_MT_SI8: return RR_SI8;
        default: return RR_SI13;
    }
}

// SI3, SI4, SI7 and SI8 are absent here: they carry what reselection needs from a neighbour.
bool ServingOnly(u8 mt)
{
    return mt == RR_MT_SI1 || mt == RR_MT_SI2 || mt == RR_MT_SI2BIS || mt == RR_MT_SI2TER || mt == RR_MT_SI2QUA ||
           mt == RR_MT_SI13;
}

// SI1's band indicator: 1800 while PCS is in use or 1900 while DCS is switches the band mask.
void ApplyBandIndicator(bool pcs)
{
    rr_Data_t& ctx = *pRRCtx;
    const u8 old = ctx.BandList;
    if (pcs ? (old & RR_BAND_1800) == 0 : (old & RR_BAND_1900) == 0) { return; }
    const u8 other = RR_BAND_900P | RR_BAND_900E | RR_BAND_850;
    rri_Data_t& rri = ctx.Rri;
    // With at most one requested band set, both entries take the new mask, so they stay equal.
    if (rri.ReqBandNb <= 1) {
        ctx.BandList = (old & RR_BAND_1800) != 0 ? 0xAC : 0x6C;
        rri.ReqBand[0] = rri.ReqBand[1] = ctx.BandList;
    } else if (old == rri.ReqBand[0]) {
        ctx.BandList = static_cast<u8>(rri.ReqBand[1] | other);
        rri.ReqBand[1] = static_cast<u8>(rri.ReqBand[0] | other);
        rri.ReqBand[0] = ctx.BandList;
    } else {
        ctx.BandList = static_cast<u8>(rri.ReqBand[0] | other);
        rri.ReqBand[0] = static_cast<u8>(rri.ReqBand[1] | other);
        rri.ReqBand[1] = ctx.BandList;
    }
    sxs_fprintf(RR_TRC_IDLE, "RR: band indicator switches the bands 0x%x -> 0x%x", old, ctx.BandList);
    // The classmark and the radio access capability follow BandList, so they are computed after it
    // changes.
    rr_ComputeMsClassMark();
    (void)rr_UpdateMsRACap();
    const l1_HighBandChangeReq_t req{.NewHighBand = ctx.BandList};
    rr_SendBody(&l1_HighBandChangeReq, &req, sizeof req, RR_L1_MBX);
}

void StoreSi1(rr_Cell_t* cell, const u8* d)
{
    rr_Data_t& ctx = *pRRCtx;
    rr_CaL_t& ca = ctx.Ca;
    // SI1 repeats often, so the frequency list is decoded only when its octets differ or no list
    // is held.
    if (std::memcmp(ca.Raw, d + 3, sizeof ca.Raw) != 0 || ca.ArfcnL == nullptr) {
        u16 list[RR_MAX_FRQ];
        const s16 nb = rri_StoreFrqList(d + 3, list);
        // A negative count is a refused description. Raw is left alone too, so the next SI1 still
        // differs and is tried again.
        if (nb < 0) {
            sxs_fprintf(RR_TRC_IDLE, "RR: SI1 cell channel description refused, the allocation kept");
        } else {
            std::memcpy(ca.Raw, d + 3, sizeof ca.Raw);
            if (nb == 0) {
                rr_Free(ca.ArfcnL);
                ca.Nb = 0;
            } else {
                if (ca.ArfcnL == nullptr) { ca.ArfcnL = rr_Alloc<u16>(RR_MAX_FRQ * sizeof(u16)); }
                // Without memory ArfcnL stays null, which makes the next SI1 decode again although
                // Raw already matches.
                if (ca.ArfcnL != nullptr) {
                    std::copy_n(list, nb, ca.ArfcnL);
                    ca.Nb = static_cast<u8>(nb);
                    cell->ServP->Si13GMaInfo |= 0x10;
                }
            }
        }
    }
    rri_StoreRachCtrlParam(cell, d + 19);
    cell->RecInfo |= RR_REC_SI1;
    cell->RcvSi |= RR_SI1;
    // Rest octets: NCH position (H + 5 bits), then the band indicator.
    rr_SiBits ro(d, 22 * 8, RR_SI_BLOCK_LEN * 8);
    if (ro.High()) { ro.Skip(5); }
    const bool pcs = ro.High();
    if (!ro.Overrun()) { ApplyBandIndicator(pcs); }
    // An SI13 mobile allocation may have been waiting for this cell allocation, so completion is
    // checked once the SI1 bit is set.
    cell->ServP->Si13GMaInfo |= 0x01;
    rri_CheckSi13GMaCmplte(cell->ServP);
}

// Called for SI3 and SI4, which both carry the LAI. Comparing first keeps repeats from telling MM
// of a change.
void StoreLai(rr_Cell_t* cell, const u8* lai)
{
    if (std::memcmp(cell->ReselP->Lai, lai, 5) != 0) {
        std::memcpy(cell->ReselP->Lai, lai, 5);
        cell->Status |= RR_CELL_MM_INFO_CHANGED;
    }
    cell->RecInfo |= RR_REC_SI3_SI4;
}

// Octets counted from the pseudo length: cell identity at 3, LAI at 5, control channel description
// at 10, cell options at 13, cell selection at 14, RACH control at 16 and rest octets from 19.
void StoreSi3(rr_Cell_t* cell, const u8* d, bool serving)
{
    rri_StoreRachCtrlParam(cell, d + 16);
    rri_StoreCellSelecParam(cell, d + 14);
    cell->CellId[0] = d[3];
    cell->CellId[1] = d[4];
    StoreLai(cell, d + 5);
    if (serving) {
        rr_ServPar_t& s = *cell->ServP;
        // Octet 10 packs four fields: 0x49 gives CcchConf 1, BsAgBlksRes 1, Att 1 and Mscr 0.
        const u8 ccchConf = d[10] & 0x07;
        const u8 agBlks = (d[10] >> 3) & 0x07;
        const u8 paMfrms = d[11] & 0x07;
        if (ccchConf != s.CcchConf) { cell->Status |= RR_CELL_CCCH_CHANGED; }
        // These three decide where the mobile's paging blocks fall, so a change in one is enough.
        // The comparisons must come before the stores below.
        if (ccchConf != s.CcchConf || agBlks != s.BsAgBlksRes || paMfrms != s.BsPaMfrms) {
            cell->Status |= RR_CELL_PAG_CHANGED;
        }
        s.CcchConf = ccchConf;
        s.BsAgBlksRes = agBlks;
        s.BsPaMfrms = paMfrms;
        const u8 att = (d[10] >> 6) & 1;
        const u8 mscr = d[10] >> 7;
        if (att != s.Att || mscr != s.Mscr || d[12] != s.T3212) { cell->Status |= RR_CELL_MM_INFO_CHANGED; }
        s.Att = att;
        s.Mscr = mscr;
        s.T3212 = d[12];
        s.Rlt = d[13] & 0x0F;
        s.Dtx = (d[13] >> 4) & 0x03;
        s.Pwrc = (d[13] >> 6) & 1;
        cell->RecInfo |= RR_REC_SI3_SERV;
    }
    rri_SiSched sched;
    rr_StoreSi3Ro(cell, d, 19 * 8, RR_SI_BLOCK_LEN * 8, sched);
    // SI3 is broadcast at TC 2 and 6, and SI4 at TC 3 and 7.
    if (serving) { rri_SysScheduleOnMain(sched.Add, sched.Rmv, RR_SI3, 2, 6); }
}

// Octets of SI4's optional CBCH IEs from octet 13; the serving cell's configuration is stored.
u8 CbchOctets(rr_Cell_t* cell, const u8* d, u16 len, bool serving)
{
    return serving ? rri_StoreCbchCfg(cell, d, len) : rri_SkipCbchCfg(d, len);
}

// The cell selection octets must be stored before the rest octets are read, since the ACS bit
// taken from them decides whether the optional parameters there are saved. The rest octets have no
// fixed start: with 4 octets of CBCH elements they begin at octet 17, bit 136.
void StoreSi4(rr_Cell_t* cell, const u8* d, u16 len, bool serving)
{
    rri_StoreRachCtrlParam(cell, d + 10);
    rri_StoreCellSelecParam(cell, d + 8);
    StoreLai(cell, d + 3);
    const u8 cbch = CbchOctets(cell, d, len, serving);
    rri_SiSched sched;
    rr_StoreSi4Ro(cell, d, (13u + cbch) * 8, RR_SI_BLOCK_LEN * 8, sched, cell->ReselP->Acs == 0);
    rr_ReselPar_t& r = *cell->ReselP;
    const u16 si78 = RR_SI7 | RR_SI8;
    if ((sched.Add & si78) != 0) {
        // Si7_8 remembers an earlier request, so a repeated one is taken out of Add.
        if (r.Si7_8) { sched.Add &= static_cast<u16>(~si78); }
        r.Si7_8 = TRUE;
    }
    if ((sched.Rmv & si78) != 0) {
        if (!r.Si7_8) { sched.Rmv &= static_cast<u16>(~si78); }
        r.Si7_8 = FALSE;
    }
    if (serving) { rri_SysScheduleOnMain(sched.Add, sched.Rmv, RR_SI4, 3, 7); }
}

}  // namespace

// Data points to the three RACH control octets. In the first, 0xB9 gives MaxRetrans 2, TxInteger
// 14, Cba 0 and Re 1, kept as raw codes. A cell without ServP gets just the barring and
// re-establishment bits.
extern "C" void rri_StoreRachCtrlParam(rr_Cell_t* Cell, const u8* Data)
{
    if (Cell->ReselP == nullptr) {
        sxs_fprintf(RR_TRC_ERR, "RR: RACH control of 0x%x without reselection parameters, ignored", Cell->Arfcn);
        return;
    }
    if (rr_ServPar_t* s = Cell->ServP) {
        const u8 maxRetrans = Data[0] >> 6;
        const u8 txInteger = (Data[0] >> 2) & 0x0F;
        if (maxRetrans != s->MaxRetrans || txInteger != s->TxInteger) { Cell->Status |= RR_CELL_CCCH_CHANGED; }
        s->MaxRetrans = maxRetrans;
        s->TxInteger = txInteger;
        if (Data[1] != s->Ac[0] || Data[2] != s->Ac[1]) { Cell->Status |= RR_CELL_MM_INFO_CHANGED; }
        s->Ac[0] = Data[1];
        s->Ac[1] = Data[2];
    }
    Cell->ReselP->Cba = (Data[0] >> 1) & 1;
    Cell->ReselP->Re = Data[0] & 1;
    Cell->RecInfo |= RR_REC_RACH;
}

// Data points to two octets. A first octet of 0x65 gives Crh 3 and MsTxPwrMaxCcch 5; the second
// holds ACS, NECI and the 6-bit minimum receive level. Values are kept as raw codes, not dB.
extern "C" void rri_StoreCellSelecParam(rr_Cell_t* Cell, const u8* Data)
{
    if (Cell->ReselP == nullptr) {
        sxs_fprintf(RR_TRC_ERR, "RR: cell selection of 0x%x without reselection parameters, ignored", Cell->Arfcn);
        return;
    }
    rr_ReselPar_t& r = *Cell->ReselP;
    const u8 txPwr = Data[0] & 0x1F;
    if (txPwr != r.MsTxPwrMaxCcch) { Cell->Status |= RR_CELL_CCCH_CHANGED; }
    r.MsTxPwrMaxCcch = txPwr;
    r.RxLevAccMin = Data[1] & 0x3F;
    r.Acs = Data[1] >> 7;
    if (rr_ServPar_t* s = Cell->ServP) {
        s->Acs = r.Acs;
        s->Neci = (Data[1] >> 6) & 1;
        s->Crh = Data[0] >> 5;
    }
    Cell->RecInfo |= RR_REC_CELL_SEL;
}

// Returns TRUE when the block was accepted for this cell. The checks run from cheap to specific,
// and the length check must come before the copy, because padding would otherwise pass for
// mandatory octets.
extern "C" BOOL rri_StoreBsi(rr_Cell_t* Cell, const u8* Data, u16 Len, u32 Fn)
{
    rr_Data_t& ctx = *pRRCtx;
    if (Len < 3 || (Data[1] & 0x0F) != kPdRr) {
        sxs_fprintf(RR_TRC_IDLE, "RR: BCCH block of 0x%x not for RR, dropped", Cell->Arfcn);
        return FALSE;
    }
    // TC is the 51-multiframe number modulo 8. Frame 1000 lies in multiframe 19 at position 31, so
    // tc is 3.
    const u8 tc = static_cast<u8>((Fn / 51) % 8);
    // The normal BCCH occupies frames 2 to 5 of the multiframe; later positions count as the
    // extended BCCH.
    const u8 half = Fn % 51 < 6 ? 0 : 1;
    const bool serving = Cell == ctx.MainCell && Cell->ServP != nullptr;
    if (serving && Cell->ReselP != nullptr && (Cell->ReselP->PcchStatus & RR_PCCH_PAGING) != 0) { return FALSE; }
    // Counted before the type is looked at, so blocks of unhandled types count as well. The
    // counter stops at 255 instead of wrapping to 0.
    if (serving && Cell->ServP->RcvTcCnt[half][tc] < 0xFF) { ++Cell->ServP->RcvTcCnt[half][tc]; }
    const u8 mt = Data[2] & 0x3F;
    // SI1, when a cell sends it, goes out at TC 0 of the normal BCCH. Another message there shows
    // the cell has none, so it is marked as received and nothing waits for it.
    if (half == 0 && tc == 0 && mt != RR_MT_SI1) { Cell->RecInfo |= RR_REC_SI1; }
    const u8 need = MandatoryLen(mt);
    if (need == 0) {
        sxs_fprintf(RR_TRC_IDLE, "RR: BCCH message type 0x%x not stored", mt);
        return FALSE;
    }
    if (Len < need) {
        sxs_fprintf(RR_TRC_ERR, "RR: BCCH message type 0x%x of %u octets too short, dropped", mt, Len);
        return FALSE;
    }
    if ((ServingOnly(mt) && !serving) || Cell->ReselP == nullptr) {
        sxs_fprintf(RR_TRC_IDLE, "RR: BCCH message type 0x%x of 0x%x not stored for that cell", mt, Cell->Arfcn);
        return FALSE;
    }
    // Rest octets are read from a copy padded to the whole block, so a short block reads absent.
    u8 block[RR_SI_BLOCK_LEN + 1];
    std::fill(std::begin(block), std::end(block), 0x2B);
    std::copy_n(Data, std::min<u16>(Len, RR_SI_BLOCK_LEN), block);
    switch (mt) {
        case RR_MT_SI1: StoreSi1(Cell, block); break;
        case RR_MT_SI2: rri_StoreSi25N(Cell, block, TRUE); break;
        case RR_MT_SI2BIS: rri_StoreSi25B(Cell, block, TRUE); break;
        case RR_MT_SI2TER: rri_StoreSi25T(Cell, block, TRUE); break;
        case RR_MT_SI2QUA: rri_StoreSi2Q(Cell, block); break;
        case RR_MT_SI3: StoreSi3(Cell, block, serving); break;
        // SI4 also gets the received length, since its optional CBCH elements are found by parsing
        // and padding must not be taken for them.
        case RR_MT_SI4: StoreSi4(Cell, block, std::min<u16>(Len, RR_SI_BLOCK_LEN), serving); break;
        case RR_MT_SI7:
        case RR_MT_SI8:
            // The serving cell's SI7 and SI8 are not stored but still count as received below. For
            // other cells the schedule result is dropped, as it concerns the serving cell.
            if (!serving) { rri_SiSched s; rr_StoreSi4Ro(Cell, block, 3 * 8, RR_SI_BLOCK_LEN * 8, s, TRUE); }
            break;
        // Gets the original octets and their length, because rri_StoreSiPsi13 makes its own padded
        // copy.
        case RR_MT_SI13: rri_StoreSi13(Cell, Data, std::min<u16>(Len, RR_SI_BLOCK_LEN)); break;
    }
    if (serving) { rri_CheckTcComplete(Cell, tc, half, SiType(mt)); }
    return TRUE;
}

extern "C" void rri_StoreInfo(void)
{
    rr_Data_t& ctx = *pRRCtx;
    // Cleared before the first return, so the results of an earlier message cannot be acted on
    // again. The decoders fill them in during this call.
    ctx.Rri.NewSched = RRI_SCHED_NONE;
    ctx.Rri.NewNeedTc = rri_TcInfo_t{};
    ctx.Rri.NewNeedSi = 0;
    if (ctx.RecMsg == nullptr || ctx.RecCell == nullptr) { return; }
    if (il_Head(ctx.RecMsg)->Id != RR_SI_FROM_L1) {
        rri_StorePsi();   // packet system information, relayed by the MAC
        return;
    }
    const std::span<const u8> l3 = rr_IlPayload(ctx.RecMsg);
    if (l3.empty()) { return; }
    const u32 fn = il_Hdr<l1_DataInd_t>(ctx.RecMsg)->Timestamp;
    const bool stored = rri_StoreBsi(ctx.RecCell, l3.data(), static_cast<u16>(l3.size()), fn);
    // The schedule belongs to the serving cell, so a stored neighbour block ends here.
    if (!stored || ctx.RecCell != ctx.MainCell) { return; }
    // The SI13 refresh timer starts afresh with each accepted SI13, except where mm_CheckTestSim
    // holds.
    if (l3.size() > 2 && (l3[2] & 0x3F) == RR_MT_SI13 && !mm_CheckTestSim(ctx.SimIndex)) { rri_RestartFreshSi(ctx.RecCell); }
    if (!rri_SchedOnPbcch()) { (void)rri_HandleInfoSchedule(); }
}

extern "C" void rri_RestartFreshSi(const rr_Cell_t* Cell)
{
    // The ARFCN travels in the timer's pointer argument as a plain number and must not be
    // dereferenced.
    rr_StartTimer(RR_FRESH_SI_PERIOD, RR_FRESH_SI_EXP, reinterpret_cast<void*>(static_cast<std::uintptr_t>(Cell->Arfcn)), TRUE,
                  RR_MBX);
}
