// The set-up of the dedicated channel after an immediate assignment: layer 1 connects, then the
// SAPI 0 link is established with the initial message, which LAPDm's contention resolution
// checks against the network's echo. One contention failure is worth a second access.
#include <cstring>

#include "itf_il.h"
#include "itf_lap.h"
#include "rr_ded.h"
#include "rr_evt.h"
#include "rr_rrd.h"
#include "rr_rrd_access.h"
#include "rr_task.h"
#include "rr_task_internal.h"
#include "rr_trace.h"
#include "sxr_mem.h"

namespace {

constexpr u8 kRachIdleAccess = 1;

rrd_Data_t& Rrd() { return pRRCtx->Rrd; }

// A copy of a message block, or NULL when no memory is left.
Msg_t* CopyOf(Msg_t* msg)
{
    const u16 size = sxr_GetMemSize(msg);
    void* copy = _sxr_HMalloc(size, SXR_POOL_IDX);
    if (copy != nullptr) { std::memcpy(copy, msg, size); }
    return static_cast<Msg_t*>(copy);
}

// The initial message goes to LAPDm in a SABM on SAPI 0 of the new channel; a copy stays for a
// second access after a contention failure.
bool EstablishSapi0(u8 chanType)
{
    rr_Data_t& ctx = *pRRCtx;
    rrd_Data_t& rrd = ctx.Rrd;
    Msg_t* req = rrd.L3InitMsg;
    if (req == nullptr || sxr_GetMemSize(req) < IL_MSG_DATA_START) { return false; }
    rrd.L3InitMsg = CopyOf(req);   // without memory for it a contention failure ends the connection
    il_Head(req)->Id = LAP_ESTABLISH_REQ;
    auto* hdr = il_Hdr<lap_EstablishReq_t>(req);
    hdr->Sapi = LAP_SAPI0_IDX;
    hdr->Chan = rrg_LapSapiChan(LAP_SAPI0_IDX, chanType);
    const std::span<const u8> l3 = rr_IlPayload(req);
    // Each new connection counts N(SD) from 0, also the second access after a contention failure.
    rrd.GsmCtx.V_SD = 0;
    if (l3.size() >= 2) {
        u8* type = il_Body(req)->Data + il_Body(req)->DataOffset + 1;
        rrg_UpdateNV_SD(l3[0] & 0x0F, type);
    }
    if (req == ctx.RecMsg) { ctx.KeepMsg = TRUE; }
    ctx.OutMsg = req;
    ctx.OEvtDsc = &rr_lapEstablishReqEvt;
    rr_SendMsg(RR_LAP_MBX);
    rrd.GsmCtx.LapState[LAP_SAPI0_IDX] = RRG_LAP_ESTABLISHING;
    return true;
}

}  // namespace

extern "C" u8 rrgWcnI_TrsL1ConnectCnf(void)
{
    rr_Data_t& ctx = *pRRCtx;
    rrd_Data_t& rrd = ctx.Rrd;
    rrg_Ctx_t& g = rrd.GsmCtx;
    // With a link up this confirms the return to the old channel, which dedicated mode handles.
    if (g.LapState[LAP_SAPI0_IDX] != RRG_LAP_NONE) { return rrgWcnI_TrsOldChanCnf(); }
    if (rrd.L1ConI == nullptr) { return 0; }
    ctx.NewConn = TRUE;
    rrd_SndRrCon(RR_L1_DEDICATED);
    const u8 chanType = rrd.L1ConI->Cs.L1Param.ChanType;
    if (!EstablishSapi0(chanType)) {
        sxs_fprintf(RR_TRC_ERR, "RR: no initial message for the new channel");
        return rrg_EndRrConnection(RRD_REL_BAD_ASSIGNMENT);
    }
    if (const rr_Cell_t* cell = ctx.MainCell; cell != nullptr && cell->ServP != nullptr) {
        const rr_ServPar_t& s = *cell->ServP;
        g.SacchCellOpts = static_cast<u8>((s.Pwrc & 1) << 6 | (s.Dtx & 0x07) << 4 | (s.Rlt & 0x0F));
    }
    g.LastChanType = chanType;
    return 0;
}

extern "C" u8 rrgWcnI_TrsLapEstablishCnf(void)
{
    rr_Data_t& ctx = *pRRCtx;
    rrd_Data_t& rrd = ctx.Rrd;
    const std::span<const u8> body = rr_MsgBody(ctx.RecMsg);
    if (body.empty() || body[0] != LAP_SAPI0_IDX || rrd.GsmCtx.LapState[LAP_SAPI0_IDX] != RRG_LAP_ESTABLISHING) {
        sxs_fprintf(RR_TRC_ERR, "RR: LAP_ESTABLISH_CNF the connection did not ask for, ignored");
        return 0;
    }
    const u8 cnf[4] = {0, 0, 0, 0};
    rr_SendBody(&rr_rrConnectCnfEvt, cnf, sizeof cnf, RR_MM_MBX);
    if (rrd.Access != nullptr) {
        void* block = rrd.Access;
        _sxr_HFree(&block);
        rrd.Access = nullptr;
    }
    rrd_FreeL3InitMsg();
    rrd.GsmCtx.LapState[LAP_SAPI0_IDX] = RRG_LAP_ESTABLISHED;
    rrg_Sapi0Established();
    return RRD_TO(RRD_COND);
}

extern "C" u8 rrgWcnI_TrsLapEstablishFailInd(void)
{
    rrd_Data_t& rrd = Rrd();
    const std::span<const u8> body = rr_MsgBody(pRRCtx->RecMsg);
    const u8 cause = body.size() >= sizeof(lap_CauseBody_t) ? body[offsetof(lap_CauseBody_t, Cause)] : 0;
    rrd_Access_t* acc = rrd.Access;
    if (cause == LAP_EST_CAUSE_CONTENTION && acc != nullptr && !acc->Retry && rrd.L3InitMsg != nullptr) {
        sxs_fprintf(RR_TRC_CONN, "RR: contention resolution failed, one more access");
        rrg_L1Release();
        acc->Retry = TRUE;
        acc->TxRachNb = 0;
        acc->NextIdx = 0;
        acc->AccTimerOn = FALSE;
        acc->Rejected = FALSE;
        rrd.GsmCtx.LapState[LAP_SAPI0_IDX] = RRG_LAP_NONE;
        if (rrd_StartRach(kRachIdleAccess)) { return RRD_TO(RRD_ACCI); }
    }
    rrd.GsmCtx.LapState[LAP_SAPI0_IDX] = RRG_LAP_NONE;   // LAPDm has given the link up itself
    return rrg_EndRrConnection(RRD_REL_BAD_ASSIGNMENT);
}

extern "C" u8 rrgWcnI_TrsL1ErrorInd(void) { return rrg_EndRrConnection(RRD_REL_BAD_ASSIGNMENT); }

extern "C" u8 rrgWcnI_TrsLapReconnectFailInd(void) { return rrg_EndRrConnection(RRD_REL_BAD_ASSIGNMENT); }

extern "C" u8 rrg_Wcni_TrsDataReq(void) { return rr_TrsnSaveMsg(); }

extern "C" u8 rrd_InitCond(void)
{
    const rrd_L1Con_t* con = Rrd().L1ConI;
    if (con != nullptr && con->CxType == RRD_CX_CS) { rrg_SndChanModeInd(con->Cs.L1Param.ChanMode); }
    rrg_CondBlackListUpdate();
    return 0;
}
