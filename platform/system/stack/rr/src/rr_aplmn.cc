// The available PLMNs, in the order their first cell was read, each with up to 20 of its cells;
// and the work list built from them. What the air brings in is bounded: a PLMN beyond the list's
// bound or a cell beyond a PLMN's is traced and not listed.
#include "rr_aplmn.h"

#include <cstring>

#include "rr_ctx.h"
#include "rr_evt.h"
#include "rr_heap.h"
#include "rr_plmn.h"
#include "rr_task.h"
#include "rr_trace.h"
#include "sxr_queu.h"

namespace {

// Cells that have been read enter through rri_InsAvailPlmn, which finds or creates the record of
// the cell's PLMN in APlmnQ and stores the cell there. rri_MakeWPlmnL turns the queue into a flat
// list of three-octet PLMNs in order of preference, and rri_NextPlmn walks that list, keeping its
// place in WPlmnIdx and AnyLai. The list has to be made before it is walked, because making it
// resets both.
constexpr u8 kPlmnOctets = 3;
constexpr u8 kAbsent = 255;

rri_Data_t& Rri() { return pRRCtx->Rri; }

BOOL SamePlmn(void* plmn, void* record)
{
    return rri_PlmnCmp(static_cast<const u8*>(plmn), static_cast<rr_APlmn_t*>(record)->PlmnId);
}

// Appends Plmn to the list of n entries unless it is there already or is Excl.
void AddOnce(u8* list, u8& n, const u8* plmn, const u8* excl)
{
    if (rri_FindPlmn(plmn, list, n) != kAbsent) { return; }
    if (excl != nullptr && rri_PlmnCmp(plmn, excl)) { return; }
    std::memcpy(list + kPlmnOctets * n, plmn, kPlmnOctets);
    ++n;
}

}  // namespace

// The result is an octet offset, not an entry number: a match on the third entry gives 6. Offsets
// stay distinct from 255 up to the 85th entry, whose offset is 252.
extern "C" u8 rri_FindPlmn(const u8* Plmn, const u8* List, u8 Nb)
{
    for (u8 i = 0; i < Nb; ++i) {
        if (rri_PlmnCmp(Plmn, List + kPlmnOctets * i)) { return static_cast<u8>(kPlmnOctets * i); }
    }
    return kAbsent;
}

extern "C" BOOL rri_HigherPrio(const u8* Plmn)
{
    if (Rri().PlmnSimL == nullptr) { return FALSE; }
    const u8 index = rri_FindPlmn(Plmn, Rri().PlmnSimL, Rri().PlmnSimNb);
    // A registered PLMN missing from the SIM list yields 255, so any listed Plmn then ranks
    // higher. Otherwise the smaller offset wins: 3 against 6 gives TRUE, equal offsets give FALSE.
    const u8 registered = rri_FindPlmn(Rri().LRPlmn, Rri().PlmnSimL, Rri().PlmnSimNb);
    return index != kAbsent && index < registered;
}

// The lookup moves the queue's current position, so a caller walking the queue must set the
// position again afterwards.
extern "C" rr_APlmn_t* rri_GiveAPlmnPtr(const u8* Plmn)
{
    sxr_QueueSetCurPos(0, 0, Rri().APlmnQ);
    return static_cast<rr_APlmn_t*>(sxr_QueueGet(const_cast<u8*>(Plmn), SamePlmn, 0, Rri().APlmnQ));
}

// Cell->ReselP must not be null here; rri_InsAvailPlmn tests it before calling. The first reading
// of a carrier stands: a repeat does not refresh its level.
extern "C" void rri_AddAvailCell(rr_APlmn_t* APlmn, rr_Cell_t* Cell)
{
    for (u16 i = 0; i < APlmn->ARssiNb; ++i) {
        if (APlmn->ARssiL[i].Arfcn == Cell->Arfcn) {
            sxs_fprintf(RR_TRC_IDLE, "RR: ARFCN 0x%x already listed", Cell->Arfcn);
            return;
        }
    }
    if (APlmn->ARssiNb >= RR_APLMN_CELLS) {
        sxs_fprintf(RR_TRC_IDLE, "RR: ARFCN 0x%x not listed, %u cells already", Cell->Arfcn, RR_APLMN_CELLS);
        return;
    }
    ArfRssi_Aplmn_t& e = APlmn->ARssiL[APlmn->ARssiNb++];
    e.Arfcn = Cell->Arfcn;
    e.Rssi = Cell->Rla;
    e.CellId[0] = Cell->CellId[0];
    e.CellId[1] = Cell->CellId[1];
    e.Bsic = Cell->Bsic;
    std::memcpy(e.Lai, Cell->ReselP->Lai, sizeof e.Lai);
    e.GprsInd = (Cell->ReselP->GprsStatus & 1) != 0;
}

extern "C" void rri_InsAvailPlmn(rr_Cell_t* Cell)
{
    if (Cell->ReselP == nullptr) {
        sxs_fprintf(RR_TRC_ERR, "RR: ARFCN 0x%x has no area identity to list", Cell->Arfcn);
        return;
    }
    const u8* lai = Cell->ReselP->Lai;
    rr_APlmn_t* record = rri_GiveAPlmnPtr(lai);
    if (record == nullptr) {
        if (sxr_QueueGetLoad(Rri().APlmnQ) >= RR_MAX_APLMN) {
            sxs_fprintf(RR_TRC_IDLE, "RR: %u PLMNs listed, PLMN %02x %02x %02x is not", RR_MAX_APLMN, lai[0], lai[1], lai[2]);
            return;
        }
        record = rr_Alloc<rr_APlmn_t>(sizeof(rr_APlmn_t));
        if (record == nullptr) { return; }
        // Zeroing sets ARssiNb to 0, so the first cell goes into slot 0.
        std::memset(record, 0, sizeof *record);
        std::memcpy(record->PlmnId, lai, kPlmnOctets);
        // If the queue does not take the record, nothing else refers to it and it is freed here.
        if (!_sxr_QueueLast(record, Rri().APlmnQ, FALSE)) {
            sxs_fprintf(RR_TRC_ERR, "RR: queue elements short, PLMN not listed");
            rr_Free(record);
            return;
        }
        // Sent when a PLMN gets its record; its later cells skip this block.
        rr_SendBody(&rr_OPlmnAvailableIndEvt, lai, 5, RR_TASK_MBX);
    }
    rri_AddAvailCell(record, Cell);
}

extern "C" void rri_DelAPlmnQ(void)
{
    while (auto* record = static_cast<rr_APlmn_t*>(sxr_QueueRmvFirst(Rri().APlmnQ))) { rr_Free(record); }
    Rri().APlmnQReady = FALSE;
    Rri().LowCellDetected = FALSE;
}

// Buf needs three octets per queued PLMN at most, since an entry must be in the queue and enters
// once.
extern "C" u8 rri_MakeWPlmnL(const u8* First, const u8* Excl, u8* Buf)
{
    rri_Data_t& rri = Rri();
    u8 n = 0;
    // First goes in even when it equals Excl, because no exclusion is passed for it.
    if (First != nullptr && rri_GiveAPlmnPtr(First) != nullptr) { AddOnce(Buf, n, First, nullptr); }
    for (u8 i = 0; rri.PlmnSimL != nullptr && i < rri.PlmnSimNb; ++i) {
        const u8* plmn = rri.PlmnSimL + kPlmnOctets * i;
        if (rri_GiveAPlmnPtr(plmn) != nullptr) { AddOnce(Buf, n, plmn, Excl); }
    }
    const u16 listed = sxr_QueueGetLoad(rri.APlmnQ);
    // The lookups above moved the position, so the walk restarts from 0.
    sxr_QueueSetCurPos(0, 0, rri.APlmnQ);
    for (u16 i = 0; i < listed; ++i) {
        const auto* record = static_cast<const rr_APlmn_t*>(sxr_QueueGetCur(0, rri.APlmnQ));
        AddOnce(Buf, n, record->PlmnId, Excl);
    }
    rri.WPlmnMade = TRUE;
    rri.WPlmnIdx = 0;
    rri.AnyLai = FALSE;
    return n;
}

extern "C" const u8* rri_NextPlmn(const u8* List, u8 Nb)
{
    rri_Data_t& rri = Rri();
    if (Nb == 0) { return nullptr; }
    for (;;) {
        const u8* plmn;
        if (rri.WPlmnIdx < kPlmnOctets * Nb) {
            plmn = List + rri.WPlmnIdx;
            rri.WPlmnIdx += kPlmnOctets;
        } else {
            // At the end: once round again, forbidden PLMNs included, where no other band set
            // or no-service step follows.
            const bool wraps = rri.ReqBandNb == 1 || rri.CurBandIdx == 1 || rri.NoSvceSearchCount != 0 || rri.PlmnSelMode == 1;
            // With two entries the offsets returned are 0 and 3, then on wrapping 0 and 3 again,
            // then null because AnyLai is set.
            if (rri.AnyLai || !wraps) { return nullptr; }
            rri.AnyLai = TRUE;
            rri.WPlmnIdx = kPlmnOctets;
            plmn = List;
        }
        // A forbidden PLMN is passed over in the first round unless service is already limited.
        if (rri_GiveFPlmnPtr(plmn) == nullptr || rri.LtdSvc || rri.AnyLai) { return plmn; }
    }
}
