// Operations on the connection data that the access and the dedicated mode share: reports to MM
// and to RR's other machines, the release of layer 1 and of the whole connection, and the pieces
// of a layer-1 connection request (channel type, frequencies, cell options).
#include <algorithm>
#include <cstring>

#include "itf_lap.h"
#include "rr_ded.h"
#include "rr_evt.h"
#include "rr_frq.h"
#include "rr_l1_cfg.h"
#include "rr_rrd.h"
#include "rr_rrd_access.h"
#include "rr_task.h"
#include "rr_task_internal.h"
#include "rr_trace.h"
#include "sxr_mem.h"

namespace {

// Tears down a connection and builds or checks values that a new one hands to layer 1, all on the
// connection data in pRRCtx->Rrd. rrg_EndRrConnection is the full teardown: it releases LAP, then
// layer 1 through rrg_L1Release, reports to MM, and last frees the access and the initial message.
// The decoders signal failure by their return value and leave the reason in GsmCtx.RrNwCause,
// which a later failing check overwrites. Reports leave as events sent to the receiver's mailbox.
constexpr u8 kCcMbx = 6;
constexpr u8 kNoChannel = 255;
constexpr u8 kCauseInconsistent = 95, kCauseNoCa = 101, kCauseFrqNotImpl = 10, kCauseInvalidMandatory = 2;

// Takes the pointer by reference and clears it, so a second call on the same field does nothing.
// The current event's block must not be freed here, or the end of the event would free it again.
void FreeMsg(Msg_t*& msg)
{
    if (msg == nullptr) { return; }
    void* block = msg;
    if (block == pRRCtx->RecMsg) {
        pRRCtx->KeepMsg = FALSE;   // the block of the current event: freed once the event ends
    } else {
        _sxr_HFree(&block);
    }
    msg = nullptr;
}

}  // namespace

extern "C" void rrg_SndChanModeInd(u8 L1ChanMode)
{
    const u8 cc[4] = {L1ChanMode, 0, 0, 0};
    rr_SendBody(&rr_rrChanModeIndEvt, cc, sizeof cc, kCcMbx);
    // 255 means no channel and goes to the first mailbox only; it is not passed through
    // rrg_ApiChanMode.
    if (L1ChanMode == kNoChannel) { return; }
    const u8 api[4] = {rrg_ApiChanMode(L1ChanMode), 0, 0, 0};
    rr_SendBody(&rr_rrChanModeIndEvt, api, sizeof api, RR_API_MBX);
}

extern "C" void rrg_SndMmRelInd(u8 Cause)
{
    rr_Data_t& ctx = *pRRCtx;
    rrg_Ctx_t& g = ctx.Rrd.GsmCtx;
    // UplinkLost is copied before it is cleared, and GprsNwkStatus is reset below, so each is
    // reported once and a later release does not repeat it.
    rr_ReleaseInd_t ind{Cause, 0, static_cast<u8>(g.UplinkLost ? 1 : 0)};
    g.UplinkLost = FALSE;
    // Status 2 gives 2, status 1 or 4 gives 1, and other values leave GprsResume at 0.
    if (ctx.GprsNwkStatus == 2) { ind.GprsResume = 2; }
    if (ctx.GprsNwkStatus == 1 || ctx.GprsNwkStatus == 4) { ind.GprsResume = 1; }
    ctx.GprsNwkStatus = 0;
    rr_SendBody(&rr_rrReleaseIndEvt, &ind, sizeof ind, RR_MM_MBX);
    rrg_SndChanModeInd(kNoChannel);
}

extern "C" void rrd_SndRrCon(u8 ConnState)
{
    pRRCtx->L1ConnState = ConnState;
    const rr_L1ConInd_t ind{ConnState};
    rr_SendBody(&rr_OConnectedIndEvt, &ind, sizeof ind, RR_TASK_MBX);
}

extern "C" void rrd_SndRrNotCon(void)
{
    pRRCtx->L1ConnState = RR_L1_NOT_CONNECTED;
    const rr_L1NotConInd_t ind{0};
    rr_SendBody(&rr_ONotConnectedIndEvt, &ind, sizeof ind, RR_TASK_MBX);
}

extern "C" void rrd_GiveUpL1Con(rrd_L1Con_t** Con)
{
    if (*Con == nullptr) { return; }
    rrd_L1Con_t* con = *Con;
    // The inner blocks go first because they are reached only through con, and CxType says which
    // member holds them. The block must have been zeroed when it was made, as PrepImmAss does, or
    // an unset CaSave would be freed as a stray pointer.
    if (con->CxType == RRD_CX_CS && con->Cs.CaSave != nullptr) {
        rr_CaL_t* ca = con->Cs.CaSave;
        if (ca->ArfcnL != nullptr) {
            void* list = ca->ArfcnL;
            _sxr_HFree(&list);
        }
        void* block = ca;
        _sxr_HFree(&block);
    }
    if (con->CxType == RRD_CX_PS && con->rrp_L1Con.L1Param != nullptr) {
        void* prepared = con->rrp_L1Con.L1Param;
        _sxr_HFree(&prepared);
    }
    void* block = con;
    _sxr_HFree(&block);
    *Con = nullptr;
}

extern "C" void rrg_L1Release(void)
{
    rrd_Data_t& rrd = pRRCtx->Rrd;
    const l1_ReleaseReq_t req{0};
    (void)rr_SendL1Req(L1_RELEASE_REQ, &req, sizeof req);
    // Both pointers may name the same block; dropping one of them keeps it from being freed twice.
    if (rrd.L1ConN == rrd.L1ConI) { rrd.L1ConN = nullptr; }
    rrd_GiveUpL1Con(&rrd.L1ConN);
    rrd_GiveUpL1Con(&rrd.L1ConI);
}

extern "C" u8 rrg_EndRrConnection(u8 MmCause)
{
    rr_Data_t& ctx = *pRRCtx;
    rrd_Data_t& rrd = ctx.Rrd;
    rrg_Ctx_t& g = rrd.GsmCtx;
    for (u8 sapi = LAP_SAPI0_IDX; sapi < LAP_NB_SAPI; ++sapi) {
        // Only links in use get a release, and their state is cleared at once, so a repeated call
        // sends nothing more.
        if (g.LapState[sapi] == RRG_LAP_NONE) { continue; }
        const lap_SapiBody_t rel{sapi};
        rr_SendBody(&rr_lapLReleaseReqEvt, &rel, sizeof rel, RR_LAP_MBX);
        g.LapState[sapi] = RRG_LAP_NONE;
    }
    FreeMsg(g.Sapi3DReq);
    if (rrd.L1ConI != nullptr || rrd.L1ConN != nullptr) {
        rrg_L1Release();
        rrd_SndRrNotCon();
    }
    // MM is told even when no channel was set up, whereas the not-connected event above needs a
    // connection block.
    rrg_SndMmRelInd(MmCause);
    if (rrd.Access != nullptr) {
        (void)rr_StopTimer(RR_T3126_TIM, nullptr, RR_TASK_MBX);
        rrd_RachOff();
        void* block = rrd.Access;
        _sxr_HFree(&block);
        rrd.Access = nullptr;
    }
    FreeMsg(rrd.L3InitMsg);
    rrd.RrEstCause = RRD_NO_CAUSE;
    g.V_SD = 0;
    g.CipCmdReceived = FALSE;
    return RRD_TO(RRD_VOID);
}

extern "C" void rrd_FreeL3InitMsg(void) { FreeMsg(pRRCtx->Rrd.L3InitMsg); }

extern "C" u8 rrg_LapSapiChan(u8 Sapi, u8 ChanType)
{
    if (ChanType == RRG_CHAN_TCHF) { return Sapi == LAP_SAPI0_IDX ? LAP_CHAN_FACCH_FR : LAP_CHAN_SACCH; }
    if (ChanType == RRG_CHAN_TCHH) { return Sapi == LAP_SAPI0_IDX ? LAP_CHAN_FACCH_HR : LAP_CHAN_SACCH; }
    return LAP_CHAN_SDCCH;
}

extern "C" u8 rrg_DecChanType(u8 ChType, u8* TdmaOffset)
{
    // TS 44.018 10.5.2.5: 00001 TCH/F, 0001T TCH/H, 001TT SDCCH/4, 01TTT SDCCH/8.
    ChType &= 0x1F;
    // Type 0 remains the answer for codes 0 and 16 to 31, and PrepImmAss takes it as a refusal.
    // For example, 13 gives SDCCH/8 with offset 5, and 6 gives SDCCH/4 with offset 2.
    u8 type = 0;
    u8 offset = 0;
    if (ChType == 1) {
        type = RRG_CHAN_TCHF;
    } else if (ChType >= 2 && ChType <= 3) {
        type = RRG_CHAN_TCHH;
        offset = ChType & 0x01;
    } else if (ChType >= 4 && ChType <= 7) {
        type = RRG_CHAN_SDCCH4;
        offset = ChType & 0x03;
    } else if (ChType >= 8 && ChType <= 15) {
        type = RRG_CHAN_SDCCH8;
        offset = ChType & 0x07;
    } else {
        pRRCtx->Rrd.GsmCtx.RrNwCause = kCauseInvalidMandatory;
    }
    if (TdmaOffset != nullptr) { *TdmaOffset = offset; }
    return type;
}

extern "C" s16 rrg_DecMa(const u8* Ma, u8 Len, u16* Dst)
{
    rr_Data_t& ctx = *pRRCtx;
    const rr_CaL_t& ca = ctx.Ca;
    if (ca.Nb == 0 || ca.ArfcnL == nullptr) {
        ctx.Rrd.GsmCtx.RrNwCause = kCauseNoCa;
        return -1;
    }
    // The cell allocation in increasing ARFCN order with ARFCN 0 last (TS 44.018 10.5.2.21);
    // MA C1 is the last octet's lowest bit.
    u16 list[RR_MAX_FRQ];
    const u8 nf = std::min<u8>(ca.Nb, RR_MAX_FRQ);
    // Sorting a copy leaves the stored cell allocation in its own order.
    std::copy(ca.ArfcnL, ca.ArfcnL + nf, list);
    std::sort(list, list + nf, [](u16 a, u16 b) { return (a == 0 ? 0x10000 : a) < (b == 0 ? 0x10000 : b); });
    s16 count = 0;
    // Bit i selects entry i of the sorted list. With carriers 20, 5 and 12 the list is 5, 12, 20,
    // and a single octet 0x05 has bits 0 and 2 set, which selects 5 and 20.
    for (u16 i = 0; i < static_cast<u16>(Len) * 8; ++i) {
        const u8 octet = Ma[Len - 1 - i / 8];
        if (((octet >> (i % 8)) & 1) == 0) { continue; }
        // A set bit past the cell allocation fails the whole decoding, with Dst perhaps partly
        // written; clear padding bits do no harm.
        if (i >= nf) {
            ctx.Rrd.GsmCtx.RrNwCause = kCauseInconsistent;
            return -1;
        }
        Dst[count++] = list[i];
    }
    // A length of 0 or an octet string without a set bit ends here, so a successful return is at
    // least 1.
    if (count == 0) {
        ctx.Rrd.GsmCtx.RrNwCause = kCauseInconsistent;
        return -1;
    }
    std::sort(Dst, Dst + count);
    return count;
}

extern "C" BOOL rrd_FrqListOk(const u16* List, u8 Nb)
{
    // The count is checked first, so an empty list is refused before List[0] is read. The first
    // carrier sets the band that the others must share.
    bool ok = Nb != 0 && Nb <= RR_MAX_FRQ;
    for (u8 i = 0; ok && i < Nb; ++i) {
        ok = rr_IsFrqBandSupported(rr_GiveDetailedBand(List[i])) && rr_SameBand(rr_GiveBand(List[0]), List[i]);
    }
    if (!ok) { pRRCtx->Rrd.GsmCtx.RrNwCause = kCauseFrqNotImpl; }
    return ok ? TRUE : FALSE;
}

extern "C" void rrg_PutCellOptions(l1_CellOpt_t* Opt, u8 ChanType)
{
    // Layer-1 DTX (0 may use, 1 shall use, 2 shall not use) by the cell's 3-bit DTX field and
    // the channel: TCH/F, or any other (TS 44.018 10.5.2.3).
    static constexpr u8 kDtxToL1[8][2] = {{0, 2}, {1, 2}, {2, 2}, {1, 0}, {0, 0}, {1, 1}, {2, 1}, {0, 1}};
    *Opt = l1_CellOpt_t{};
    const rr_Cell_t* cell = pRRCtx->MainCell;
    if (cell == nullptr || cell->ServP == nullptr) { return; }
    const rr_ServPar_t& s = *cell->ServP;
    Opt->Pwrc = s.Pwrc != 0 ? TRUE : FALSE;
    // The 4-bit field maps to steps of four: 0 gives 4, 15 gives 64.
    Opt->Rlt = static_cast<u8>(((s.Rlt & 0x0F) + 1) * 4);
    Opt->Dtx = kDtxToL1[s.Dtx & 0x07][ChanType == RRG_CHAN_TCHF ? 0 : 1];
}

extern "C" void rrg_UpdateNV_SD(u8 Pd, u8* MessageType)
{
    rrg_Ctx_t& g = pRRCtx->Rrd.GsmCtx;
    if (Pd != 3 && Pd != 5 && Pd != 11) { return; }
    const rr_Cell_t* cell = pRRCtx->MainCell;
    const u8 mscr = cell != nullptr && cell->ServP != nullptr ? (cell->ServP->Mscr & 1) : 0;
    // N(SD) counts modulo 4 towards a release 99 MSC, else modulo 2 (TS 24.007 11.2.3.2.3).
    const u8 nsd = static_cast<u8>(g.V_SD & (2 * mscr + 1));
    *MessageType = static_cast<u8>((*MessageType & 0x3F) | (nsd << 6));
    // One counter serves the three protocol discriminators together; messages of others leave both
    // it and their type octet untouched.
    ++g.V_SD;
}
