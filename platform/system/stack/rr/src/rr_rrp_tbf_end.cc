// The ends of the TBFs that the network orders or that wait for a poll response during packet
// transfer: PACKET TBF RELEASE, PACKET PDCH RELEASE, PACKET ACCESS REJECT inside a TBF, the
// delayed releases that follow the last poll response, the end of a fixed allocation, and the
// resource request's time-out. Layer 1 hears of each release before RLU and RLD.
#include <algorithm>
#include <cstring>
#include <span>

#include "cod_rrd_csn.h"
#include "itf_l1.h"
#include "itf_mac.h"
#include "itf_mm.h"
#include "rr_evt.h"
#include "rr_l1_cfg.h"
#include "rr_mac.h"
#include "rr_rrd.h"
#include "rr_rrp.h"
#include "rr_task.h"
#include "rr_task_internal.h"
#include "rr_trace.h"
#include "sap_cust.h"
#include "sxr_mem.h"
#include "sxr_queu.h"
#include "sxr_sbx.h"

namespace {

constexpr u32 kT3188Ticks = 5 * 16384;
constexpr u8 kTbfRelNormal = 0;        // TBF_RELEASE_CAUSE of a normal uplink release
constexpr u8 kResReqLimit = 4;         // resource request time-outs inside one establishment

rrp_Ctx_t& Gprs() { return pRRCtx->Rrd.GprsCtx; }
mac_Data_t& Mac() { return pRRCtx->Mac; }
bool Has(u32 bits) { return (Gprs().Flags & bits) != 0; }
void Stop(u32 id) { (void)rr_StopTimer(id, nullptr, RR_TASK_MBX); }
bool Running(u32 id) { return rr_ExistTimer(id) != 0xFFFFFFFFu; }
bool TestSim() { return mm_CheckTestSim(pRRCtx->SimIndex); }

rrp_L1Con_t* PsConI()
{
    rrd_L1Con_t* con = pRRCtx->Rrd.L1ConI;
    return con != nullptr && con->CxType == RRD_CX_PS ? &con->rrp_L1Con : nullptr;
}

// Packet-switched reselection ordered by the network is not offered by this module (the
// configuration query answers no): the releases that would start one take their plain form.
bool PsReselect() { return sxs_PsReselect() != FALSE && !TestSim(); }

// The cause RLU hears when the network ends the uplink: its request is kept (10) unless the
// last block is already out (11).
u8 UlCauseByLastBlock()
{
    rrp_Ctx_t& g = Gprs();
    if (rrp_LastBlockOut()) {
        g.Flags &= ~RRP_F_UL_REQ;
        return RRP_ULREL_NO_RETRY;
    }
    g.Flags = (g.Flags & ~RRP_F_MM_CAUSE) | RRP_F_UL_REQ;
    return RRP_ULREL_RETRY;
}

// The uplink TBF ends now: layer 1 first (the downlink with it when nothing else holds it), RLU
// with its cause, the uplink TFIs reset so that late blocks are dropped. What follows depends on
// the downlink and on a configuration still outstanding at layer 1.
u8 EndUplinkNow(u8 RluCause)
{
    rrp_Ctx_t& g = Gprs();
    Stop(RRP_T3168_EXP);
    Stop(RRP_T3180_EXP);
    g.Flags &= ~RRP_F_CONTRES;
    const bool alsoDl = !Has(RRP_F_SGL_DL | RRP_F_DL_TBF | RRP_F_CFG_SENT);
    rrp_SndTbfRel(alsoDl ? RRP_REL_BOTH : RRP_REL_UL);
    rrp_SndUlRelInd(RluCause);
    g.Flags &= ~RRP_F_UL_TBF;
    Mac().Flags &= 0x7F;
    Mac().UlTFI = Mac().UlTFINext = MAC_NO_TFI;
    Mac().NbUlAllocTs = 0;
    if (rrp_L1Con_t* con = PsConI()) { con->TsBitmap[RRP_TS_UL] = 0; }
    if (Has(RRP_F_DL_TBF)) {
        rrp_PurgeDataQ();
        return RRD_STATE_COND;
    }
    if ((g.Flags & (RRP_F_UL_CFG_SENT | RRP_F_CFG_SENT)) == RRP_F_CFG_SENT) {
        rrd_SndRrNotCon();
        return RRD_WCNI;
    }
    return RRD_STATE_VOID;
}

void StartRluCountdown()
{
    if (rr_PrepMsg(&rrp_UlRelStartReq, 0)) { rr_SendMsg(RR_RLU_MBX); }
}

// A record decoded from the control message in hand (MAC_CTRLDATA_IND, offset in bits); FALSE
// when it does not decode.
template <typename Rec, typename Dec>
bool DecodeInHand(Rec& rec, Dec decode)
{
    void* msg = pRRCtx->RecMsg;
    if (sxr_GetMemSize(msg) < IL_MSG_DATA_START) { return false; }
    const IlBody_t* il = il_Body(msg);
    const long avail = static_cast<long>(sxr_GetMemSize(msg)) - static_cast<long>(IL_MSG_DATA_START);
    const long bits = std::min<long>(il->DataLen, avail) * 8 - il->DataOffset;
    rec = Rec{};
    return bits > 0 && decode(il->Data, il->DataOffset, &rec, bits) > 0;
}

}  // namespace

// ---- PACKET TBF RELEASE ----

extern "C" u8 rrpCond_TrsPTBFRel(void)
{
    rrp_Ctx_t& g = Gprs();
    c_PTBF_Release_Msg rel;
    if (!DecodeInHand(rel, DECODE_c_PTBF_Release_Msg)) {
        sxs_fprintf(RR_TRC_CONN, "RR: PACKET TBF RELEASE not decoded");
        return 0;
    }
    u8 result = 0;
    const bool ulRel = rel.UL_RELEASE != 0 && Has(RRP_F_UL_TBF);
    if (ulRel && rel.TBF_RELEASE_CAUSE == kTbfRelNormal) {
        // RLU counts down and ends the TBF itself.
        StartRluCountdown();
    } else if (ulRel && Has(RRP_F_REL_POLL)) {
        // The poll response goes first: the delayed release ends the uplink.
    } else if (ulRel && PsReselect()) {
        rrp_AbnormalRel(RRP_ABN_RESELECT);
        g.Flags &= ~RRP_F_UL_REQ;
        return RRD_STATE_VOID;
    } else if (ulRel) {
        result = EndUplinkNow(UlCauseByLastBlock());
    }
    if (rel.DL_RELEASE == 0 || !Has(RRP_F_DL_TBF)) { return result; }
    if (Has(RRP_F_REL_POLL) && rel.UL_RELEASE == 0) {
        // Layer 1 keeps the TBF until the poll response has gone (the delayed release).
        Mac().DlTFI = Mac().DlTFINext = MAC_NO_TFI;
        Stop(RRP_T3190_EXP);
        Stop(RRP_T3192_EXP);
        rrp_SndDlRelInd();
        return result;
    }
    return rrp_DlRelease();
}

// ---- PACKET PDCH RELEASE ----

extern "C" u8 rrpCond_TrsPPDCHRel(void)
{
    c_PPDCH_Release_Msg rel;
    if (!DecodeInHand(rel, DECODE_c_PPDCH_Release_Msg)) {
        sxs_fprintf(RR_TRC_CONN, "RR: PACKET PDCH RELEASE not decoded");
        return 0;
    }
    rrp_L1Con_t* con = PsConI();
    if (con == nullptr) { return 0; }
    const u8 avail = rel.TS_AVAILABLE;
    const u8 used = static_cast<u8>(con->TsBitmap[RRP_TS_UL] | con->TsBitmap[RRP_TS_DL]);
    con->TsBitmap[RRP_TS_UL] &= avail;
    con->TsBitmap[RRP_TS_DL] &= avail;
    const bool ulTbf = Has(RRP_F_UL_TBF);
    if ((used & static_cast<u8>(~avail)) != 0) {
        const l1_PDCHRelReq_t req{avail};
        rr_SendBody(&rrp_l1PPDCHRel, &req, sizeof req, RR_L1_MBX);
        u8 result = 0;
        if (Has(RRP_F_DL_TBF) && con->TsBitmap[RRP_TS_DL] == 0) { result = rrp_DlRelease(); }
        if (con->TsBitmap[RRP_TS_UL] != 0 || !Has(RRP_F_UL_TBF)) { return result; }
    } else if (!ulTbf) {
        // Nothing of ours was on the released timeslots.
        return 0;
    }
    // The uplink TBF lost every timeslot.
    rrp_AbnormalRel(rrp_LastBlockOut() ? RRP_ABN_NO_RETRY : RRP_ABN_RETRY);
    return RRD_STATE_VOID;
}

// ---- PACKET ACCESS REJECT inside a TBF ----

extern "C" u8 rrpCond_TrsAccRejInd(void)
{
    rr_Data_t& ctx = *pRRCtx;
    rrp_Ctx_t& g = Gprs();
    Stop(RRP_T3168_EXP);
    const bool testSim = TestSim();
    if (testSim) {
        mac_AccRej_t rej{};
        const std::span<const u8> body = rr_MsgBody(ctx.RecMsg);
        if (body.size() >= sizeof rej) { std::memcpy(&rej, body.data(), sizeof rej); }
        if (rr_Cell_t* cell = ctx.MainCell; rej.WaitTime != 0 && cell != nullptr) {
            rr_StartTimer(rrp_MsToTicks(rej.WaitTime), RRP_T3172_EXP, reinterpret_cast<void*>(static_cast<uintptr_t>(cell->Arfcn)),
                          FALSE, RR_TASK_MBX);
            cell->RejPsTimerOn = TRUE;
        }
        if (Has(RRP_F_MM_CAUSE)) { rrp_SndPRelInd(RRP_PREL_REJECTED); }
        g.Flags &= ~(RRP_F_MM_CAUSE | RRP_F_UL_REQ | RRP_F_SGL_DL);
    } else {
        g.Flags |= RRP_F_UL_REQ;   // the request is kept for later
    }
    g.Flags &= ~RRP_F_CONTRES;
    const rrp_L1Con_t* con = PsConI();
    if (con != nullptr && con->MacMode == RRP_MAC_FIXED && !Running(RRP_T3188_EXP)) {
        StartRluCountdown();
        return 0;
    }
    if (!Has(RRP_F_UL_TBF)) { return 0; }
    Stop(RRP_T3188_EXP);
    if (testSim) { rrd_FreeL3InitMsg(); }
    return EndUplinkNow(testSim ? RRP_ULREL_NO_RETRY : RRP_ULREL_RETRY);
}

// ---- Delayed releases ----

extern "C" u8 rrpAccI_TrsL1PSDataInd(void)
{
    l1_PSDataInd_t ind{};
    const std::span<const u8> body = rr_MsgBody(pRRCtx->RecMsg);
    if (body.size() >= sizeof ind) { std::memcpy(&ind, body.data(), sizeof ind); }
    if (!mac_RemovePolled(ind.Index, nullptr)) { sxs_fprintf(RR_TRC_CONN, "RR: no polled block of index %u", ind.Index); }
    return 0;
}

extern "C" u8 rrpCond_TrsL1PSDataInd(void)
{
    l1_PSDataInd_t ind{};
    const std::span<const u8> body = rr_MsgBody(pRRCtx->RecMsg);
    if (body.size() < sizeof ind) { return 0; }
    std::memcpy(&ind, body.data(), sizeof ind);
    u8 flags = 0;
    if (!mac_RemovePolled(ind.Index, &flags)) {
        sxs_fprintf(RR_TRC_CONN, "RR: no polled block of index %u", ind.Index);
        return 0;
    }
    mac_Data_t& m = Mac();
    const u32 after = rrp_FramesToTicks(ind.EndTxDueDate);
    if ((flags & MAC_PS_END_UL) != 0 || Has(RRP_F_PCCO_POLL)) {
        if (m.UlPollCter > 0) { --m.UlPollCter; }
        if (m.UlPollCter == 0) { rr_StartTimer(after, RRP_ULRELTBF_DELAYED, nullptr, TRUE, RR_TASK_MBX); }
    } else if ((flags & MAC_PS_END_DL) != 0 && m.DlPollCter > 0) {
        if (--m.DlPollCter == 0) { rr_StartTimer(after, RRP_DLRELTBF_DELAYED, nullptr, TRUE, RR_TASK_MBX); }
    }
    return 0;
}

extern "C" u8 rrpCond_TrsUlRelDalay(void)
{
    rr_Data_t& ctx = *pRRCtx;
    rrp_Ctx_t& g = Gprs();
    if (Has(RRP_F_REL_POLL)) {
        g.Flags &= ~RRP_F_REL_POLL;
        return EndUplinkNow(UlCauseByLastBlock());
    }
    if (Has(RRP_F_PCCO_POLL)) {
        // The cell change order waited for its poll response: executed now.
        g.Flags &= ~RRP_F_PCCO_POLL;
        rrp_SndTbfRel(RRP_REL_BOTH);
        rrp_ReleaseTBFs(RRP_ULREL_RESELECT);
        rrp_PurgeDataQ();
        if (g.PccoMsg != nullptr) {
            void* order = g.PccoMsg;
            g.PccoMsg = nullptr;
            if (order == ctx.RecMsg) { ctx.KeepMsg = TRUE; }
            il_Head(order)->Id = RR_PCCO_IND;
            sxs_fprintf(RR_TRC_CONN, "--> <RR_PCCO_IND> to RR\n");
            sxr_Send(order, RR_TASK_MBX, 0);
        }
        return RRD_WRSL;
    }
    return rrp_UlRelease(TRUE);
}

extern "C" u8 rrpCond_TrsEndFixedInd(void)
{
    const std::span<const u8> body = rr_MsgBody(pRRCtx->RecMsg);
    const bool repeat = !body.empty() && body[0] != 0;
    if (!repeat) { rr_StartTimer(kT3188Ticks, RRP_T3188_EXP, nullptr, TRUE, RR_TASK_MBX); }
    return 0;
}

// ---- The resource request's time-out ----

// During the access and while layer 1 sets the TBF up, the request's time-out is a failed
// contention resolution (the MAC posts MAC_CONTRES_FAIL).
extern "C" u8 rrpAccess_TrsT3168Exp(void)
{
    mac_ContResFailed();
    return 0;
}

extern "C" u8 rrpCond_TrsT3168Exp(void)
{
    rrp_Ctx_t& g = Gprs();
    if ((Mac().Flags & MAC_F_CONTRES) != 0) {
        mac_ContResFailed();
        return RRD_STATE_COND;
    }
    if (!Has(RRP_F_UL_TBF)) {
        if (g.UlEstabCnter < kResReqLimit) {
            g.Flags |= RRP_F_UL_REQ;
            return RRD_STATE_COND;
        }
        g.Flags |= RRP_F_UL_TBF;
        rrp_AbnormalRel(RRP_ABN_RETRY);
        return RRD_STATE_VOID;
    }
    if (Has(RRP_F_MODE_CHANGE)) {
        // The other RLC mode is not given: the TBF ends and RLU asks again.
        g.Flags &= ~RRP_F_MODE_CHANGE;
        if (g.UlEstabCnter != 0) { return rrp_UlRelease(TRUE); }
    }
    if (g.UlEstabCnter >= kResReqLimit) {
        rrp_AbnormalRel(RRP_ABN_NO_RETRY);
        return RRD_STATE_VOID;
    }
    rrp_PrepPResReq(FALSE);
    rr_StartTimer(rrp_T3168Ticks(), RRP_T3168_EXP, nullptr, TRUE, RR_TASK_MBX);
    return RRD_STATE_COND;
}
