// What the network steers during packet transfer and the MAC's own access: the USF that opens
// an uplink TBF and counts contention resolution (N3104), PACKET POWER CONTROL/TIMING ADVANCE
// into layer 1's power and timing record, and the single block the MAC asks for when it has a
// control message to send outside a TBF.
#include "api_task.h"
#include "itf_l1.h"
#include "itf_mac.h"
#include "rr_evt.h"
#include "rr_l1_cfg.h"
#include "rr_mac.h"
#include "rr_mac_assign.h"
#include "rr_psi.h"
#include "rr_rrd.h"
#include "rr_rrp.h"
#include "rr_task.h"
#include "rr_task_internal.h"
#include "rr_trace.h"

namespace {

constexpr u32 kT3166Ticks = 5 * 16384;
constexpr u32 kT3180Ticks = 5 * 16384;

rrp_Ctx_t& Gprs() { return pRRCtx->Rrd.GprsCtx; }

// N3104's limit: three times the blocks of a countdown on each uplink timeslot, in 8 bits as the
// counter is.
u8 N3104Max()
{
    const rr_Cell_t* cell = pRRCtx->MainCell;
    const u8 bsCvMax = cell != nullptr && cell->ServP != nullptr ? cell->ServP->BsCvMax : 0;
    // A BsCvMax of 0, also used when there is no serving cell, counts as 4 blocks; any other value
    // counts as itself plus 3. With BsCvMax 6 and two uplink timeslots the limit is 3 * 9 * 2 =
    // 54.
    const u32 per = bsCvMax == 0 ? 4u : bsCvMax + 3u;
    return static_cast<u8>(3u * per * pRRCtx->Mac.NbUlAllocTs);
}

}  // namespace

// A USF without an uplink TBF changes nothing. The first one after an assignment ends the wait and
// stops T3164; later ones feed N3104 while contention resolution runs. Both paths end by arming
// T3180.
extern "C" u8 rrpGene_TrsUSFInd(void)
{
    rrp_Ctx_t& g = Gprs();
    mac_Data_t& m = pRRCtx->Mac;
    if ((g.Flags & RRP_F_UL_TBF) == 0) { return 0; }
    if ((g.Flags & RRP_F_WAIT_USF) != 0) {
        g.Flags &= ~RRP_F_WAIT_USF;
        (void)rr_StopTimer(RRP_T3164_EXP, nullptr, RR_TASK_MBX);
        // Estab sets MAC_F_ONE_PHASE when no PACKET RESOURCE REQUEST preceded the assignment, so
        // contention is still open here.
        if ((m.Flags & MAC_F_ONE_PHASE) != 0) {
            m.Flags |= MAC_F_CONTRES;
            g.Flags |= RRP_F_CONTRES;
            // This USF is itself the first one counted: with a limit of 54, the 55th fails.
            m.N3104 = 1;
            rr_StartTimer(kT3166Ticks, MAC_T3166_EXP, nullptr, TRUE, RR_TASK_MBX);
        }
    } else if ((m.Flags & MAC_F_CONTRES) != 0) {
        // N3104 counts the blocks sent while contention resolution runs, and only then.
        if (m.N3104 < 0xFF) { ++m.N3104; }
        // The counter sticks at 0xFF, so it cannot wrap back below the limit.
        if (m.N3104 > N3104Max()) {
            sxs_fprintf(RR_TRC_CONN, "RR: N3104 %u beyond %u, contention resolution failed", m.N3104, N3104Max());
            mac_ContResFailed();
        }
    }
    rr_StartTimer(kT3180Ticks, RRP_T3180_EXP, nullptr, TRUE, RR_TASK_MBX);
    return 0;
}

// Fills every field of Dest, with 0xFF for an absent value or index. FALSE means nothing in the
// message applied, and the caller then leaves RRP_PB_TA unset.
extern "C" BOOL rrp_HdleGPTimAdv(const c_PPwrCtrl_TA_Msg_GPTiming_Advance* Src, l1_GPTimAdv_t* Dest)
{
    const rr_Cell_t* cell = pRRCtx->MainCell;
    const u32 flags = Gprs().Flags;
    Dest->PTCchUlFormat = cell != nullptr && cell->ServP != nullptr ? cell->ServP->AccBurstType : 0;
    Dest->TAValue = Src->TA_VALUE_Present ? Src->TA_VALUE : 0xFF;
    bool any = Src->TA_VALUE_Present != 0;
    Dest->TAIndex[0] = Dest->TATN[0] = Dest->TAIndex[1] = Dest->TATN[1] = 0xFF;
    // Entry 0 is uplink, entry 1 downlink. An index for a direction without a TBF is dropped, so a
    // lone DL_TA_INDEX during an uplink-only transfer yields FALSE.
    if ((flags & RRP_F_UL_TBF) != 0 && Src->UL_TA_INDEX_Present) {
        Dest->TAIndex[0] = Src->UL_TA_INDEX;
        Dest->TATN[0] = Src->UL_TA_TS_NB;
        any = true;
    }
    if ((flags & RRP_F_DL_TBF) != 0 && Src->DL_TA_INDEX_Present) {
        Dest->TAIndex[1] = Src->DL_TA_INDEX;
        Dest->TATN[1] = Src->DL_TA_TS_NB;
        any = true;
    }
    return any ? TRUE : FALSE;
}

extern "C" u8 rrpCond_TrsPPwrCtrlTA(void)
{
    rr_Data_t& ctx = *pRRCtx;
    static c_PPwrCtrl_TA_Msg msg;
    const IlBody_t* il = il_Body(ctx.RecMsg);
    const long bits = static_cast<long>(il->DataLen) * 8 - il->DataOffset;
    // The static record keeps the previous message, whose Present flags must not leak into this
    // one.
    msg = c_PPwrCtrl_TA_Msg{};
    if (bits <= 0 || DECODE_c_PPwrCtrl_TA_Msg(il->Data, il->DataOffset, &msg, bits) <= 0) {
        sxs_fprintf(RR_TRC_CONN, "RR: PACKET POWER CONTROL/TIMING ADVANCE not decoded");
        return 0;
    }
    // The three parts are optional and independent; ParamBitmap tells which of them are filled.
    l1_PwrCtrlTAReq_t req{};
    if (msg.GPwr_Ctrl_Param_Present) {
        const c_PPwrCtrl_TA_Msg_GPwr_Ctrl_Param& p = msg.GPwr_Ctrl_Param;
        const rr_Cell_t* cell = ctx.MainCell;
        req.ParamBitmap |= RRP_PB_GPWR;
        // TxPwrMax is the one field taken from the serving cell's parameters and not from the
        // message.
        req.GPwrCtrl = l1_GPwrCtrl_t{.Alpha = p.ALPHA,
                                     .TAvgW = p.T_AVG_W,
                                     .TAvgT = p.T_AVG_T,
                                     .Pb = p.Pb,
                                     .PCMeasChan = p.PC_MEAS_CHAN,
                                     .NAvgI = p.N_AVG_I,
                                     .TxPwrMax = cell != nullptr && cell->ReselP != nullptr ? cell->ReselP->MsTxPwrMaxCcch : u8{0}};
    }
    if (msg.GPTiming_Advance_Present && rrp_HdleGPTimAdv(&msg.GPTiming_Advance, &req.GPTimAdv)) { req.ParamBitmap |= RRP_PB_TA; }
    if (msg.Pwr_Ctrl_Param_Present) {
        const c_PPwrCtrl_TA_Msg_Pwr_Ctrl_Param& p = msg.Pwr_Ctrl_Param;
        req.ParamBitmap |= RRP_PB_PWR;
        req.PwrCtrl.Alpha = p.ALPHA;
        // GAMMA holds values only for the timeslots flagged in GAMMA_p, so it needs its own index.
        // Flags 0,0,1,1 with values 12,9 give Gamma[2] = 12 and Gamma[3] = 9; the other timeslots
        // get 0xFF.
        INT32 next = 0;
        for (INT32 n = 0; n < 8; ++n) {
            const bool has = n < p.GAMMA_p.items && p.GAMMA_p.data[n] != 0 && next < p.GAMMA.items;
            req.PwrCtrl.Gamma[n] = has ? p.GAMMA.data[next++] : 0xFF;
        }
    }
    (void)rr_SendL1Req(L1_PWRCTRL_TA_REQ, &req, sizeof req);
    return 0;
}

// Each way of failing falls through to the purge at the end; only a launched access leaves early,
// with the queued control message kept for the block to come.
extern "C" u8 rrpVoid_TrsMacEstabReq(void)
{
    rr_Data_t& ctx = *pRRCtx;
    rr_Cell_t* cell = ctx.MainCell;
    const bool gprs = cell != nullptr && cell->ReselP != nullptr && cell->ServP != nullptr && (cell->ReselP->GprsStatus & 0x02) != 0;
    if (gprs && rrp_AccCtrlOK(cell->ReselP->PcchStatus, 0)) {
        rrd_L1Con_t* con = rrp_NewL1Con(RRP_CONN_OTHER);
        if (con != nullptr) {
            // The old connection is given up only once the new one exists, so a failed allocation
            // leaves L1ConI as it was.
            rrd_GiveUpL1Con(&ctx.Rrd.L1ConI);
            ctx.Rrd.L1ConI = con;
            // The launch returns TRUE when refused, hence the negation.
            if (!rrp_LaunchSingleBlockAccess()) { return RRD_ACCI; }
            // A refused launch may already have set up its access record, so that is freed along
            // with the connection.
            rrd_GiveUpL1Con(&ctx.Rrd.L1ConI);
            rrp_FreeAccess();
        }
    }
    // Nothing will carry the MAC's control message.
    rrp_PurgeCtrlQ();
    return RRD_STATE_VOID;
}
