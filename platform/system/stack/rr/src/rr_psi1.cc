// PSI1: the PBCCH's own organisation, the GPRS cell options, PRACH control and global power
// control of a cell; on the serving cell also the reaction to changes of the PSI set.
#include <array>
#include <cstring>

#include "rr_pbcch.h"
#include "rr_psi.h"
#include "rr_psi_reader.h"
#include "rr_si_internal.h"
#include "rr_trace.h"

using rr_psi::Present;
using rr_psi::Put;
using rr_psi::RaiseStatus;
using rr_psi::Serving;

namespace {

// These tables turn field codes into values. The ones with 4 and 16 entries cover every code of
// their 2-bit and 4-bit fields, so they are indexed directly. The spacing table has only 10
// entries for a 4-bit code and needs a range check.
constexpr std::array<u8, 4> kMaxRetrans{1, 2, 4, 7};
constexpr std::array<u8, 10> kSPRach{12, 15, 20, 30, 41, 55, 76, 109, 163, 217};
constexpr std::array<u8, 16> kTxIntPRach{2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 14, 16, 20, 25, 32, 50};
constexpr u8 kPersLev15 = 16;

u8 Limited(u32 v, u8 max) { return static_cast<u8>(v > max ? max : v); }

// The GPRS Cell Options through the reader SI13 uses, from the running position.
void StoreGprsCellOpt(MacReader& r, rr_Cell_t* cell)
{
    // The second reader covers the same buffer from the current position to the end of the body. A
    // negative remainder is taken as 0, giving an empty window instead of an end before its start.
    rr_SiBits ro(r.Buffer(), static_cast<u32>(r.Pos()), static_cast<u32>(r.Pos() + (r.Left() > 0 ? r.Left() : 0)));
    rri_StoreGprsCellOptIE(cell, ro);
    if (ro.Overrun()) {
        // Skipping one bit more than is left puts this reader past its end too, so the check in
        // rri_StorePsi1 sees the message as cut.
        r.Skip(r.Left() + 1);   // the IE runs past the body: the message is cut
        return;
    }
    // Moves on by what the other reader consumed. Without this the PRACH fields would be read from
    // the wrong bit.
    r.Skip(static_cast<long>(ro.At()) - r.Pos());
}

void StorePRachCtrlParams(MacReader& r, rr_Cell_t* cell)
{
    rr_GprsAcc_t& stored = cell->ServP->GprsAcc;
    // The values are gathered in a zeroed copy, so the comparison at the end sees the whole change
    // at once and no stale bytes count as a difference.
    rr_GprsAcc_t acc{};
    acc.Ac[0] = static_cast<u8>(r.Get(8));
    acc.Ac[1] = static_cast<u8>(r.Get(8));
    for (u8& m : acc.MaxRetrans) { m = kMaxRetrans[r.Get(2)]; }
    const u32 s = r.Get(4);
    if (s < kSPRach.size()) {
        acc.S = kSPRach[s];
    } else {
        // Reserved codes: the widest spacing, so that a misread code never crowds the PRACH.
        sxs_fprintf(RR_TRC_ERR, "RR: reserved PRACH S code %lu taken as %u", static_cast<unsigned long>(s), kSPRach.back());
        acc.S = kSPRach.back();
    }
    acc.TxInteger = kTxIntPRach[r.Get(4)];
    const bool withPersistence = r.Bit() == 1;
    if (withPersistence) {
        for (u8& p : acc.PersLev) {
            const u8 code = static_cast<u8>(r.Get(4));
            // Code 15 is stored as 16, while 0 to 14 stand for themselves.
            p = code == 15 ? kPersLev15 : code;
        }
    } else {
        // Copying the old levels also keeps their absence from looking like a change in the
        // comparison below.
        std::memcpy(acc.PersLev, stored.PersLev, sizeof acc.PersLev);   // the earlier ones stay
    }
    if (std::memcmp(&acc, &stored, sizeof acc) != 0) {
        stored = acc;
        RaiseStatus(cell, RR_CELL_CCCH_CHANGED);
    }
}

void StorePccchOrgParams(MacReader& r, rr_Cell_t* cell)
{
    rr_ReselPar_t& p = *cell->ReselP;
    rr_ServPar_t& s = *cell->ServP;
    if (r.Bit() == 1) { p.PcchStatus |= RR_PCCH_RELEASING; }
    bool pagChanged = false;
    // The 2-bit code counts from zero, so 0 to 3 become 1 to 4 blocks.
    Put(p.PbcchBlks, r.Get(2) + 1, pagChanged);
    // This adds to the value that rri_StorePsi1 has just set from the message, so it relies on
    // that order and must run once per message. A count of 4 becomes 6 with two or more PBCCH
    // blocks and 5 with one.
    p.PsiCntHr = static_cast<u8>(p.PsiCntHr + (p.PbcchBlks > 1 ? 2 : 1));   // PSI1's own blocks
    u32 pagBlks = r.Get(4);
    // Codes 13 to 15 count as no reserved blocks.
    if (pagBlks >= 13) { pagBlks = 0; }
    Put(s.BsPAgBlksRes, pagBlks, pagChanged);
    if (pagChanged) { RaiseStatus(cell, RR_CELL_PAG_CHANGED); }
    const u32 prach = r.Get(4);
    if (prach >= 13) {
        s.BsPRachBlks = 0;
        RaiseStatus(cell, RR_CELL_CCCH_CHANGED);
    } else {
        s.BsPRachBlks = static_cast<u8>(prach);
    }
}

void StoreGlbPwrCtrlPar(MacReader& r, rr_Cell_t* cell)
{
    rr_ServPar_t& s = *cell->ServP;
    // Values above the permitted maximum are cut to it, so a code of 12 is stored as 10.
    s.Alpha = Limited(r.Get(4), 10);
    s.TAvgW = Limited(r.Get(5), 25);
    s.TAvgT = Limited(r.Get(5), 25);
    bool pbChanged = false;
    Put(cell->ReselP->Pb, r.Get(4), pbChanged);
    // Of this group only the field just stored raises a status. The others take effect silently.
    if (pbChanged) { RaiseStatus(cell, RR_CELL_PAG_CHANGED); }
    s.PcMeasChan = r.Bit();
    s.Psi4 = r.Bit();
    s.NAvgI = static_cast<u8>(r.Get(4));
}

// MEASUREMENT_ORDER: whether PSI5 is broadcast; the added and removed PSI types.
void StoreMeasOrder(u8 order, rr_Cell_t* cell, u32& added, u32& removed)
{
    rr_ServPar_t& s = *cell->ServP;
    if (order == 0) {
        rri_DynMeasPar_t* saved = static_cast<rri_DynMeasPar_t*>(pRRCtx->Rri.Psi5ParSav);
        // While measurement parameters are set aside in Psi5ParSav, the order is reset in that
        // copy and the live one stays untouched.
        if (s.PMeasOrdRec && saved != nullptr) {
            saved->NcOrder = 0;
        } else {
            s.NcOrder = 0;
        }
        // PSI5 has gone from the broadcast: its mark and instances are forgotten and it is no
        // longer requested, so a later return is read afresh.
        if (s.Psi5) {
            removed |= RR_PSI5;
            s.Psi5ChgeMark = RR_UNKNOWN_MARK;
            rri_InitPsiInst(&s.PsiInst[RR_PSI_INST_PSI5], RR_UNKNOWN_MARK);
            cell->ReqInfo &= ~RR_PSI5;
        }
    } else if (!s.Psi5) {
        added |= RR_PSI5;
        cell->ReqInfo |= RR_PSI5;
        // An old receipt must not pass for the newly announced PSI5, so its bit is cleared.
        cell->RecInfo &= ~RR_PSI5;
    }
    s.Psi5 = order;
}

}  // namespace

// Reads the message strictly in field order, since each helper starts where the last one stopped.
// The cell's records are written along the way, and the consequences for the PSI schedule are
// drawn only after the whole message has proved complete.
extern "C" void rri_StorePsi1(rr_Cell_t* Cell)
{
    if (Cell->ServP == nullptr || Cell->ReselP == nullptr) { return; }
    const rr_psi::Body body = rr_psi::PsiBody();
    MacReader r(body.data, 0, body.bits);
    rr_ServPar_t& s = *Cell->ServP;
    rr_ReselPar_t& p = *Cell->ReselP;
    // Set up before the first write, so that fields already stored from a message that turns out
    // cut can be taken back.
    rr_psi::CellUndo undo(Cell);
    const u8 mark = static_cast<u8>(r.Get(3));
    const u8 changeField = static_cast<u8>(r.Get(4));
    p.Psi1RepPeriod = static_cast<u8>(r.Get(4) + 1);
    p.PsiCntLr = static_cast<u8>(r.Get(6));
    // The count is 0 when its presence bit is clear, otherwise the code plus one.
    // StorePccchOrgParams adds PSI1's own blocks later.
    p.PsiCntHr = r.Bit() == 1 ? static_cast<u8>(r.Get(4) + 1) : 0;
    const u8 measOrder = r.Bit();
    StoreGprsCellOpt(r, Cell);
    StorePRachCtrlParams(r, Cell);
    StorePccchOrgParams(r, Cell);
    StoreGlbPwrCtrlPar(r, Cell);
    if (!undo.Whole(r, "PSI1")) { return; }
    if (r.Left() > 0) { r.Skip(1); }   // PSI_STATUS_IND: not kept
    // These three bits come at the end and may be missing. If so, the stored values stay and the
    // message still counts as complete.
    if (Present(r) && r.Left() >= 3) {
        s.Mscr = r.Bit();
        s.Sgsnr = r.Bit();
        s.BandInd = r.Bit();
    }
    // Compares with the old mark, so it has to come before the new one is stored below. The first
    // PSI1 of a cell finds the mark unknown and does not count as a change.
    if (Serving(Cell) && s.PBcchChgeMark != RR_UNKNOWN_MARK && s.PBcchChgeMark != mark) {
        rri_SetNewNeedPsi(mark, changeField);
    }
    s.PBcchChgeMark = mark;
    u32 added = 0, removed = 0;
    StoreMeasOrder(measOrder, Cell, added, removed);
    rri_Data_t& rri = pRRCtx->Rri;
    // Another cell has no reading schedule to adjust. Only the cell chosen as PBCCH target notes
    // that its PSI1 has arrived.
    if (!Serving(Cell)) {
        if (Cell == rri.PbcchTargetCell) { Cell->Psi1Once = TRUE; }
        return;
    }
    // The first PSI1 on the serving cell starts the move to its PBCCH. Later ones only adjust the
    // needed types, and not when everything needed is already due to be read again.
    if (!Cell->Psi1Once) {
        Cell->Psi1Once = TRUE;
        rri.NewSched = RRI_SCHED_TO_PBCCH;
    } else if (rri.NewSched != RRI_SCHED_ALL_NEEDED) {
        if (added != 0) {
            rri_SetNeedPTcInfo(&s.NeedPTc, s.NeedPTc.Psi | added);
            rri.NewSched = RRI_SCHED_NEW_TYPES;
        }
        // A type that is no longer sent just leaves the needed set, and no new schedule is
        // requested for it.
        if (removed != 0) { rri_SetNeedPTcInfo(&s.NeedPTc, s.NeedPTc.Psi & ~removed); }
    }
    // Reached only with a complete PSI1 of the serving cell, so cut messages do not reset the
    // count of missed ones or end the refresh.
    s.MissedPsi1 = 0;
    p.PbcchStatus &= static_cast<u8>(~RR_PBCCH_PSI1_REFRESH);
}
