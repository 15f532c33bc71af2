// Pieces of a layer-1 TBF configuration made from an assignment's IEs: the multislot check, the
// fixed allocation bitmap, the starting time, timing advance and power control.
#include <algorithm>
#include <bit>

#include "rr_gma.h"
#include "rr_mac_assign.h"
#include "rr_mac_internal.h"
#include "rr_rrd.h"
#include "rr_trace.h"

namespace {

// Timeslot bitmaps here have bit 7 for timeslot 0.
u8 Lowest(u8 ts) { return static_cast<u8>(std::countl_zero(ts)); }
// Not meaningful for an empty bitmap, which is why Span tests for zero first. For 0x70, timeslots
// 1 to 3, Lowest gives 1, Highest 3 and Span 2.
u8 Highest(u8 ts) { return static_cast<u8>(7 - std::countr_zero(ts)); }
u8 Span(u8 ts) { return ts == 0 ? 0 : static_cast<u8>(Highest(ts) - Lowest(ts)); }

// Positions in units of timeslots from the start of the downlink frame: a receive timeslot n
// (with its monitoring and switching) takes n + 7 and n + 8, a transmit timeslot, three
// timeslots later, n + 10 and n + 11.
u32 Occupied(u8 ts, u8 first)
{
    u32 pos = 0;
    for (u8 n = 0; n < 8; ++n) {
        // Each timeslot marks two neighbouring positions. Receive timeslot 4 marks 11 and 12,
        // transmit timeslot 2 marks 12 and 13: they share 12 and cannot go together. Receive
        // timeslot 3 marks 10 and 11 and does not collide with it.
        if ((ts & (0x80u >> n)) != 0) { pos |= 3u << (n + first); }
    }
    return pos;
}

}  // namespace

// TS 45.002 Annex B, classes 1 to 12: receive and transmit timeslots and their sum per frame.
const rr_MultislotCap_t rr_MultislotCap[12] = {
    {1, 1, 2}, {2, 1, 3}, {2, 2, 3}, {3, 1, 4}, {2, 2, 4}, {3, 2, 4},
    {3, 3, 4}, {4, 1, 5}, {3, 2, 5}, {4, 2, 5}, {4, 3, 5}, {4, 4, 5},
};

// The counts alone are not enough: the timeslots must also lie in a window no wider than the class
// allows. Rx 0x90, timeslots 0 and 3, has a span of 3 and fails for class 4, which allows three
// receive timeslots, although only two are used.
BOOL rrp_MultislotOk(u8 MsClass, u8 Rx, u8 Tx)
{
    // A class outside 1 to 12 is treated as class 1, the most restrictive row, and so the table
    // index stays in range.
    const u8 cls = MsClass >= 1 && MsClass <= 12 ? MsClass : 1;
    const rr_MultislotCap_t c = rr_MultislotCap[cls - 1];
    const int nr = std::popcount(Rx);
    const int nt = std::popcount(Tx);
    return nr <= c.Rx && nt <= c.Tx && nr + nt <= c.Sum && Span(Rx) < c.Rx && Span(Tx) < c.Tx && (Rx | Tx) != 0 &&
           (Occupied(Rx, 7) & Occupied(Tx, 10)) == 0;
}

// Works out what the mobile would really have to receive, then checks it with rrp_MultislotOk. It
// reads MacMode, TsAlloc and, for mode 4, DlCtrlTs, so the allocation has to be in the request
// before the call.
BOOL rrp_Allocation(const l1_TBFCfgReq_t* TBFCfgReq)
{
    const l1_TBFCfgReq_t& cfg = *TBFCfgReq;
    const rrd_L1Con_t* con = pRRCtx->Rrd.L1ConI;
    // Without a downlink part in this request, the timeslots of the downlink TBF already running
    // still count, because both directions share the mobile's multislot capability.
    u8 rx = (cfg.TBFBitmap & 0x02) != 0 ? cfg.CmnAssgt.TsAlloc[1] : (con != nullptr ? con->rrp_L1Con.TsBitmap[RRP_TS_DL] : 0);
    const u8 tx = cfg.CmnAssgt.TsAlloc[0];
    switch (cfg.CmnAssgt.MacMode) {
        case 2:   // every uplink timeslot carries its USF
            rx |= tx;
            break;
        case 3:   // extended dynamic: the lowest one only
            // For tx 0x30, timeslots 2 and 3, Lowest is 2 and 0x20 is added. The test for zero is
            // needed because Lowest would give 8.
            if (tx != 0) { rx |= static_cast<u8>(0x80u >> Lowest(tx)); }
            break;
        case 4:
            // The downlink control timeslot has to be received too; it may coincide with one
            // already in rx and is then counted once.
            rx |= static_cast<u8>(0x80u >> (cfg.MacFixed.DlCtrlTs & 7));
            break;
        default:
            break;
    }
    const u8 cls = psap_StackCfg != nullptr ? psap_StackCfg->MSClass : 1;
    if (!rrp_MultislotOk(cls, rx, tx)) {
        sxs_fprintf(RR_TRC_ERR, "RR: timeslots rx 0x%x tx 0x%x beyond multislot class %u", rx, tx, cls);
        return FALSE;
    }
    return TRUE;
}

// Turns the received bits into one timeslot bitmap per block period. It yields two different
// numbers: the return value counts the entries written to Dest, while AllocLen of the connection
// gets the number of granted blocks, which rrp_HdleFixed reads back afterwards.
u8 rrp_BuildAllocBitmap(const rrp_FixedBitmap_t* Cfg, BOOL ConI)
{
    const rrp_FixedBitmap_t& c = *Cfg;
    u8* Dest = c.Dest;
    auto bit = [&](u16 i) { return (c.Orig[i / 8] >> (7 - i % 8)) & 1; };
    u16 blocks = 0;
    u8 entries = 0;
    // One bit stands for all timeslots of a block period, and the bits are taken from the last to
    // the first. Bits 1 0 0 with TsBitmap 0x60 give the entries 0, 0, 0x60 and NbTs = 2 blocks.
    if (c.BlockPeriod) {
        for (u16 i = 0; i < c.OrigLen && entries < RRP_MAX_ALLOC; ++i) {
            const bool set = bit(static_cast<u16>(c.OrigLen - 1 - i)) != 0;
            Dest[entries++] = set ? c.TsBitmap : 0;
            if (set) { blocks = static_cast<u16>(blocks + c.NbTs); }
        }
    } else if (c.NbTs != 0) {
        // Here each bit stands for one timeslot in one block period, so tsOf translates the
        // position within a group to a timeslot. With TsBitmap 0x60 and NbTs 2, the bits 10 11 01
        // become 0x40, 0x60, 0x20, four blocks in all.
        u8 tsOf[8] = {};
        u8 n = 0;
        for (u8 t = 0; t < 8 && n < 8; ++t) {
            if ((c.TsBitmap & (0x80u >> t)) != 0) { tsOf[n++] = t; }
        }
        // Every complete group of NbTs bits is one block period, the last one included.
        for (u16 i = 0; (i + 1) * c.NbTs <= c.OrigLen && entries < RRP_MAX_ALLOC; ++i) {
            u8 e = 0;
            for (u8 j = 0; j < c.NbTs && j < n; ++j) {
                if (bit(static_cast<u16>(i * c.NbTs + j)) != 0) {
                    e = static_cast<u8>(e | (0x80u >> tsOf[j]));
                    ++blocks;
                }
            }
            Dest[entries++] = e;
        }
    }
    rrd_L1Con_t* con = ConI ? pRRCtx->Rrd.L1ConI : pRRCtx->Rrd.L1ConN;
    if (con != nullptr) { con->rrp_L1Con.AllocLen = blocks; }
    return entries;
}

// Sets ST to an absolute frame number in both forms. Timestamp matters for the relative form only
// and must be the frame in which the assignment was received.
void rrp_HdleST(const c_SFN_Desc_IE* SfnDesc, l1_CmnAssgt_t* CmnAssgt, u32 Timestamp)
{
    CmnAssgt->ParamBitmap |= RRP_PB_ST;
    if (SfnDesc->Relative) {
        const u32 k = SfnDesc->RFN;
        // The integer division gives 4, 8 and 13 frames for k = 0, 1 and 2: three block periods
        // span 13 frames, as every third one is followed by a frame that carries no block. The
        // modulus handles the wrap of the frame number.
        CmnAssgt->ST = static_cast<u16>((Timestamp + (13u * k + 13u) / 3u) % MAC_RFN_MODULUS);
    } else {
        CmnAssgt->ST = rrd_AiTime2Rfn(SfnDesc->T1, SfnDesc->T3, SfnDesc->T2);
    }
}

// An absent value becomes 0xFF, and so do index and timeslot of the direction not named by bit 0
// of Type, so nothing old survives there. Returns whether the element held anything.
BOOL rrp_HdlePTimAdv(const c_PTiming_Advance_IE* Src, l1_GPTimAdv_t* Dest, u8 Type)
{
    const rr_ServPar_t* sp = pRRCtx->MainCell != nullptr ? pRRCtx->MainCell->ServP : nullptr;
    const u8 dir = Type & 1;
    Dest->PTCchUlFormat = sp != nullptr ? sp->AccBurstType : 0;
    Dest->TAValue = Src->TAValue_Present ? Src->TAValue : 0xFF;
    Dest->TAIndex[dir] = Src->TAIndex_Present ? Src->TAIndex : 0xFF;
    Dest->TATN[dir] = Src->TAIndex_Present ? Src->TATn : 0xFF;
    Dest->TAIndex[dir ^ 1] = 0xFF;
    Dest->TATN[dir ^ 1] = 0xFF;
    return Src->TAValue_Present || Src->TAIndex_Present;
}

void rrp_HdlePwrCtrlParam(const c_Pwr_Ctrl_Param_IE* Src, l1_PwrCtrl_t* PwrCtrl)
{
    PwrCtrl->Alpha = Src->Alpha;
    // A timeslot without its own gamma gets 0xFF, since 0 is a valid gamma.
    for (u8 n = 0; n < 8; ++n) { PwrCtrl->Gamma[n] = Src->Gamma_Present[n] ? Src->Gamma[n] : 0xFF; }
}

// Returns 0 for usable frequencies, 1 for an empty list or one that rrd_FrqListOk rejects, and 2
// when the frequencies cannot be determined. rrp_FreqFailRelType makes a difference between 1 and
// the rest. Parts of CmnAssgt are already written on failure, so the caller has to drop the
// request.
u8 rrp_HdleFreqParam(const c_Freq_Param_IE* Freq, l1_CmnAssgt_t* CmnAssgt)
{
    l1_CmnAssgt_t& c = *CmnAssgt;
    rr_ServPar_t* sp = pRRCtx->MainCell != nullptr ? pRRCtx->MainCell->ServP : nullptr;
    c.ParamBitmap |= RRP_PB_FREQ;
    c.TSC = Freq->TSC;
    l1_FreqParam_t& f = c.FreqParam;
    f.Maio = Freq->MAIO;
    const u16* list = nullptr;
    u8 nb = 0;
    switch (Freq->Encoding) {
        case 0:
            f.NbArfcn = 1;
            f.MA[0] = Freq->ARFCN;
            return rrd_FrqListOk(f.MA, 1) ? 0 : 1;
        case 1: {
            const u8 slot = sp != nullptr ? rr_FindGMa(sp, Freq->MaNb) : RR_NO_SLOT;
            if (slot == RR_NO_SLOT) { return 2; }
            if (Freq->ChangeMark1_Present) {
                const u8 mark = sp->PCcchDsc != nullptr ? sp->Psi2ChgeMark : sp->Si13ChgeMark;
                // The assignment may carry two change marks; one match with the mark of the stored
                // system information is enough. Otherwise the stored list may not be the one the
                // network means, and it is not used.
                if (Freq->ChangeMark1 != mark && !(Freq->ChangeMark2_Present && Freq->ChangeMark2 == mark)) { return 2; }
            }
            f.Hsn = sp->GMa[slot].Hsn;
            list = sp->GMa[slot].FreqL;
            nb = sp->GMa[slot].FreqNb;
            break;
        }
        case 2: {
            // The allocation carried in the message is first stored with the serving cell and then
            // read back from its slot; without a serving cell there is nowhere to put it and the
            // result is 2.
            const u8 slot = sp != nullptr ? rr_StoreGMa(sp, &Freq->GprsMa, 15) : RR_NO_SLOT;
            if (slot == RR_NO_SLOT) { return 2; }
            f.Hsn = sp->GMa[slot].Hsn;
            list = sp->GMa[slot].FreqL;
            nb = sp->GMa[slot].FreqNb;
            break;
        }
        default:
            f.Hsn = Freq->HSN;
            list = Freq->ArfcnL;
            nb = Freq->NbArfcn;
            break;
    }
    if (list == nullptr) { return 2; }
    // Bounds the copy into f.MA below.
    if (nb > RR_MAX_FRQ) {
        sxs_fprintf(RR_TRC_ERR, "RR: %u frequencies in an assignment, %u kept", nb, RR_MAX_FRQ);
        nb = RR_MAX_FRQ;
    }
    f.NbArfcn = nb;
    std::copy(list, list + nb, f.MA);
    if (nb == 0) { return 1; }
    return rrd_FrqListOk(f.MA, nb) ? 0 : 1;
}
