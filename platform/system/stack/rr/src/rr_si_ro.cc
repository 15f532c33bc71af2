// Rest octets of SI3, SI4, SI7 and SI8, and SI13's rest octets.
#include <algorithm>
#include <cstring>

#include "rr_bcch_sched.h"
#include "rr_gma.h"
#include "rr_heap.h"
#include "rr_idle.h"
#include "rr_psi.h"
#include "rr_si.h"
#include "rr_si_internal.h"
#include "rr_task.h"
#include "rr_trace.h"

namespace {

// Turns bit-packed rest octets into cell parameters and into requests for further system
// information. One bit reader passes by reference from helper to helper, so the order of the reads
// is the message layout and must not change. SI3 and SI4 share two helpers and report schedule
// changes through Sched, while SI13 feeds a decoder that also takes PSI13 and tracks change marks,
// the GPRS mobile allocation and the cell options. Fields are generally read into locals and
// stored after an overrun check.
constexpr u8 kSi13Unknown = 255;
constexpr u16 kSiPsi13Octets = RR_SI_BLOCK_LEN;   // an SI13 block, or a PSI13 body (21 octets)

bool Serving(const rr_Cell_t* cell) { return cell == pRRCtx->MainCell && cell->ServP != nullptr; }

// Optional selection parameters (16 bits, stored only when `save`) and power offset (3 bits).
void StoreOptResel(rr_Cell_t* cell, rr_SiBits& ro, bool save)
{
    rr_ReselPar_t& r = *cell->ReselP;
    // Set before anything is read, so a message without the optional parameters still counts as
    // having delivered them.
    cell->RecInfo |= RR_REC_RESEL_RO;
    if (ro.High()) {
        const u8 cbq = static_cast<u8>(ro.Take(1));
        const u8 cro = static_cast<u8>(ro.Take(6));
        const u8 tmp = static_cast<u8>(ro.Take(3));
        const u8 pt = static_cast<u8>(ro.Take(5));
        // The 15 bits are consumed even when they are not to be saved, because the power offset
        // follows them.
        if (save && !ro.Overrun()) {
            r.Cbq = cbq;
            r.Cro = cro;
            r.TmpOffset = tmp;
            r.PenaltyTime = pt;
            // Steps of 20 s: code 0 gives 20 and code 30 gives 620, while the special code 31 is
            // kept as 0.
            r.PenaltyDur = pt == 31 ? 0 : static_cast<u16>(20 * (pt + 1));
        }
    }
    if (ro.High()) {
        const u8 po = static_cast<u8>(ro.Take(2));
        // The 2-bit code counts steps of 2 dB, so 3 is stored as 6.
        if (!ro.Overrun()) { r.PowerOffset = static_cast<u8>(2 * po); }
    }
}

// Reads the GPRS indicator and keeps GprsStatus bit 0x01, Si13Pos and the schedule in step with
// it. An indicator cut short changes nothing.
void StoreGprsInd(rr_Cell_t* cell, rr_SiBits& ro, bool save, rri_SiSched& sched)
{
    rr_ReselPar_t& r = *cell->ReselP;
    const bool present = ro.High();
    const u8 colour = static_cast<u8>(present ? ro.Take(3) : 0);
    const u8 pos = present ? static_cast<u8>(ro.Take(1)) : kSi13Unknown;
    if (!save || ro.Overrun()) { return; }
    const bool wasPresent = (r.GprsStatus & 0x01) != 0;
    if (present) {
        r.RaColour = colour;
        // A moved SI13 is scheduled again just like a new one: a change of position from 0 to 1
        // also lands here.
        if (Serving(cell) && pos != r.Si13Pos) {
            if (pRRCtx->GprsWanted) { cell->ReqInfo |= RR_REC_SI13; }
            sched.Add |= RR_SI13;
        }
        r.Si13Pos = pos;
        r.GprsStatus |= 0x01;
    } else {
        if (Serving(cell) && r.Si13Pos != kSi13Unknown) { sched.Rmv |= RR_SI13; }
        r.Si13Pos = kSi13Unknown;
        r.GprsStatus &= static_cast<u8>(~0x01);
    }
    // MM is concerned when GPRS appears or disappears, not when SI13 merely moves.
    if (present != wasPresent) { cell->Status |= RR_CELL_MM_INFO_CHANGED; }
}

}  // namespace

// Walks SI3's rest octets field by field; fields that are not stored are still read so that the
// next one starts at the right bit. Each stored flag has its own overrun check, so a message that
// ends early keeps the values read before the end.
void rr_StoreSi3Ro(rr_Cell_t* Cell, const u8* Data, u32 Ofs, u32 End, rri_SiSched& Sched)
{
    rr_SiBits ro(Data, Ofs, End);
    rr_ReselPar_t& r = *Cell->ReselP;
    StoreOptResel(Cell, ro, true);
    const bool si2ter = ro.High();
    if (!ro.Overrun() && Serving(Cell)) {
        if (si2ter && !r.Si2Ter) { Sched.Add |= RR_SI2TER; }
        if (!si2ter && r.Si2Ter) { Sched.Rmv |= RR_SI2TER; }
        r.Si2Ter = si2ter ? TRUE : FALSE;
    }
    const bool ecsc = ro.High();
    if (Cell->ServP != nullptr && !ro.Overrun()) { Cell->ServP->Ecsc = ecsc ? TRUE : FALSE; }
    if (ro.High()) { ro.Skip(3); }   // scheduling WHERE
    StoreGprsInd(Cell, ro, true, Sched);
    (void)ro.High();                 // 3G early classmark sending restriction
    const bool si2q = ro.High();
    // 255 stands for no SI2quater, so one comparison with Si2QPos catches its appearance, its
    // removal and a change of position.
    const u8 si2qPos = si2q ? static_cast<u8>(ro.Take(1)) : 255;
    if (!ro.Overrun() && Serving(Cell) && si2qPos != r.Si2QPos) {
        if (si2q) {
            Sched.Add |= RR_SI2QUA;
        } else {
            Sched.Rmv |= RR_SI2QUA;
        }
        r.Si2QPos = si2qPos;
    }
}

void rr_StoreSi4Ro(rr_Cell_t* Cell, const u8* Data, u32 Ofs, u32 End, rri_SiSched& Sched, BOOL Save)
{
    rr_SiBits ro(Data, Ofs, End);
    StoreOptResel(Cell, ro, Save != FALSE);
    StoreGprsInd(Cell, ro, true, Sched);
    // With ACS at 1 the selection parameters are carried by SI7 and SI8 instead of SI4, so a cell
    // that is not serving needs those two as well.
    if (!Serving(Cell) && Cell->ReselP->Acs == 1) { Sched.Add |= RR_SI7 | RR_SI8; }
}

void rri_StoreSi13(rr_Cell_t* Cell, const u8* Data, u16 Len)
{
    Cell->RecInfo |= RR_REC_SI13;
    rr_SiBits ro(Data, 3 * 8, static_cast<u32>(Len) * 8);
    // Empty rest octets still count as a received SI13: the missed counter restarts and the stored
    // GPRS parameters stay as they were.
    if (!ro.High()) {
        Cell->RcvSi |= RR_SI13;
        Cell->ServP->MissedSi13 = 0;
        return;
    }
    u16 ofs = static_cast<u16>(ro.At());
    rri_StoreSiPsi13(Cell, &ofs, Data, static_cast<u16>(Len * 8), RR_MT_SI13);
}

// Decodes from bit *NewOfs and moves *NewOfs on only when the whole decode succeeds. Parts already
// stored, such as the change mark and the mobile allocation, stay stored if a later field
// overruns. Cell must have both ServP and ReselP.
extern "C" void rri_StoreSiPsi13(rr_Cell_t* Cell, u16* NewOfs, const u8* Buffer, u16 Len, u8 MT)
{
    rr_Data_t& ctx = *pRRCtx;
    rr_ServPar_t& s = *Cell->ServP;
    rr_ReselPar_t& r = *Cell->ReselP;
    const bool si13 = MT == RR_MT_SI13;
    // The allocation's reader runs on a copy whose tail is zero, so its loops end inside it; the
    // message's own bits past its length read as padding.
    u8 buf[kSiPsi13Octets + 24] = {};
    const u16 octets = std::min<u16>(static_cast<u16>((Len + 7) / 8), kSiPsi13Octets);
    std::copy_n(Buffer, octets, buf);
    std::fill(buf + octets, buf + kSiPsi13Octets, 0x2B);
    const u32 end = std::min<u32>(Len, kSiPsi13Octets * 8u);
    rr_SiBits ro(buf, *NewOfs, end);
    const u8 mark = static_cast<u8>(ro.Take(3));
    const u8 field = static_cast<u8>(ro.Take(4));
    if (ro.Overrun()) { return; }
    if (s.BcchChgeMark != RR_UNKNOWN_MARK && s.BcchChgeMark != mark) {
        // The mark counts modulo 8. One step on, such as 7 to 0, means that just the type named by
        // the field changed; a larger jump, such as 2 to 5, means changes were missed, so
        // everything is read again.
        if (((s.BcchChgeMark + 1) & 7) == mark) {
            rri_SetNeedTcInfo(&ctx.Rri.NewNeedTc, rri_WhichSi(field));
            ctx.Rri.NewSched = RRI_SCHED_NEW_TYPES;
        } else {
            ctx.Rri.NewSched = RRI_SCHED_EVERYTHING;
        }
    }
    s.BcchChgeMark = mark;
    if (ro.Bit()) {   // SI13_CHANGE_MARK and the GPRS mobile allocation
        const u8 si13Mark = static_cast<u8>(ro.Take(2));
        u16 ofs = static_cast<u16>(ro.At());
        // The probe steps over the allocation to find where it ends, while ofs stays at its start
        // for rr_StoreGMa2. The end is needed even when the allocation is unchanged and not stored
        // again.
        u16 probe = ofs;
        if (!rr_SkipGMa(buf, static_cast<u16>(end), &probe)) { return; }
        const u8 slot = rr_FindGMa(&s, 14);
        const rr_GprsMa_t& ma14 = s.GMa[slot];
        // An unchanged mark skips the store unless slot 14 holds neither a raw allocation nor a
        // frequency list.
        if (si13Mark != s.Si13ChgeMark || (ma14.RawGMa == nullptr && ma14.FreqL == nullptr)) {
            if (rr_StoreGMa2(&s, buf, static_cast<u16>(end), &ofs, 14) != RR_NO_SLOT) {
                // Over reference lists the allocation waits for PSI2, else for SI1's cell allocation.
                const bool refLists = ma14.RawGMa != nullptr && ma14.RawGMa->NbRflL > 0;
                // 0x01 is also the bit StoreSi1 sets when SI1 arrives, and 0x02 the one set below
                // without a PBCCH; each case sets in advance the bit of the source it does not
                // depend on.
                s.Si13GMaInfo |= static_cast<u8>(0x40 | (refLists ? 0x01 : 0x02));
            }
        }
        s.Si13ChgeMark = si13Mark;
        s.Si13GMaInfo |= 0x04;
        // The allocation was parsed outside this reader, so reading resumes at the bit where the
        // probe stopped.
        ro = rr_SiBits(buf, probe, end);
    } else {
        rr_CleanGMa(&s, 14);
        s.Si13GMaInfo &= static_cast<u8>(~0x04);
    }
    if (!ro.Bit()) {   // no PBCCH
        const u8 rac = static_cast<u8>(ro.Take(8));
        const u8 spgc = static_cast<u8>(ro.Take(1));
        const u8 prio = static_cast<u8>(ro.Take(3));
        const u8 nco = static_cast<u8>(ro.Take(2));
        if (ro.Overrun()) { return; }
        r.PcchStatus = 0;
        s.Si13GMaInfo |= 0x02;
        if (rac != s.Rac) { Cell->Status |= RR_CELL_MM_INFO_CHANGED; }
        s.Rac = rac;
        s.SpgcCcchSup = spgc;
        s.PrioAccThr = prio;
        // A measurement order in force keeps its own; the broadcast one returns with the order's end.
        auto* saved = static_cast<rri_DynMeasPar_t*>(ctx.Rri.Psi5ParSav);
        if (s.PMeasOrdRec && saved != nullptr) {
            saved->NcOrder = nco;
        } else {
            s.NcOrder = nco;
        }
        Cell->Status |= RR_CELL_NC_MEAS_INFO;
        rri_StoreGprsCellOptIE(Cell, ro);
        const u8 alpha = static_cast<u8>(ro.Take(4));
        const u8 tAvgW = static_cast<u8>(ro.Take(5));
        const u8 tAvgT = static_cast<u8>(ro.Take(5));
        const u8 pcMeas = static_cast<u8>(ro.Take(1));
        const u8 nAvgI = static_cast<u8>(ro.Take(4));
        if (ro.Overrun()) { return; }
        // The fields can carry more than their valid range: alpha has 4 bits but stops at 10, and
        // the two averaging periods have 5 bits but stop at 25.
        s.Alpha = std::min<u8>(alpha, 10);
        s.TAvgW = std::min<u8>(tAvgW, 25);
        s.TAvgT = std::min<u8>(tAvgT, 25);
        s.PcMeasChan = pcMeas;
        s.NAvgI = nAvgI;
        // Reached once until bit 0x02 is cleared, so repeated SI13 blocks do not report a paging
        // change again.
        if ((r.GprsStatus & 0x02) == 0) {
            r.GprsStatus |= 0x02;
            s.Si13GMaInfo |= 0x20;
            if (ctx.GprsWanted) { Cell->Status |= RR_CELL_PAG_CHANGED | RR_CELL_MM_INFO_CHANGED; }
        }
        r.PbcchStatus = 0;
        // Release 99: an H bit in SI13's rest octets, a 1 bit in PSI13.
        if (si13 ? ro.High() : ro.Bit()) { s.Sgsnr = static_cast<u8>(ro.Take(1)); }
    }
    if (ro.Overrun()) { return; }
    *NewOfs = static_cast<u16>(ro.At());
    rri_CheckSi13GMaCmplte(&s);
    Cell->RcvSi |= RR_SI13;
    s.MissedSi13 = 0;
}

// Reads the whole element before storing any of it. On overrun it returns without a result of its
// own; the caller finds out through the same reader's Overrun.
void rri_StoreGprsCellOptIE(rr_Cell_t* Cell, rr_SiBits& Ro)
{
    // Indexed by the 3-bit code. The order is not ascending: code 3 means 0 ms and code 4 means 80
    // ms.
    static constexpr u16 kT3192Ms[8] = {500, 1000, 1500, 0, 80, 120, 160, 200};
    rr_ServPar_t& s = *Cell->ServP;
    const u8 nmo = static_cast<u8>(Ro.Take(2));
    const u8 t3168 = static_cast<u8>(Ro.Take(3));
    const u8 t3192 = static_cast<u8>(Ro.Take(3));
    const u8 drx = static_cast<u8>(Ro.Take(3));
    const u8 accBurst = static_cast<u8>(Ro.Take(1));
    const u8 ctrlAck = static_cast<u8>(Ro.Take(1));
    const u8 cvMax = static_cast<u8>(Ro.Take(4));
    // Starts from the current values, so an element without the PAN fields leaves them unchanged.
    u8 pan[3] = {s.PanDec, s.PanInc, s.PanMax};
    if (Ro.Bit()) {
        for (u8& p : pan) { p = static_cast<u8>(Ro.Take(3)); }
    }
    // The length field holds the number of bits less one, so 0 still skips one bit.
    if (Ro.Bit()) { Ro.Skip(Ro.Take(6) + 1); }   // extensions: not used by this mobile
    if (Ro.Overrun()) { return; }
    if (nmo != s.NwkMode) { Cell->Status |= RR_CELL_MM_INFO_CHANGED; }
    s.NwkMode = nmo;
    // Code 0 gives 500 ms and code 7 gives 4000 ms.
    s.T3168Dur = static_cast<u16>((t3168 + 1) * 500);
    s.T3192Dur = kT3192Ms[t3192];
    s.DrxTimMax = drx;
    s.AccBurstType = accBurst;
    s.CtrlAckType = ctrlAck;
    s.BsCvMax = cvMax;
    s.PanDec = pan[0];
    s.PanInc = pan[1];
    s.PanMax = pan[2];
}
