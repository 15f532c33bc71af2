// Dual-SIM arbitration: the two SIMs share one radio, so a connection request of one SIM is
// weighed against what the other SIM holds or waits for before it is processed. The request
// is refused, or the other SIM's access is abandoned in its favour.
#include <cstring>

#include "itf_il.h"
#include "rr_evt.h"
#include "rr_task.h"
#include "rr_task_internal.h"
#include "rr_trace.h"
#include "sxr_mem.h"

namespace {

const rrp_ConnectReq_t* PacketRequest(void* msg)
{
    if (sxr_GetMemSize(msg) < sizeof(MsgHead_t) + sizeof(rrp_ConnectReq_t)) { return nullptr; }
    return reinterpret_cast<const rrp_ConnectReq_t*>(static_cast<u8*>(msg) + sizeof(MsgHead_t));
}

// The packet request is refused for the requester: RLU drops it, and MM hears of it when the
// request was for signalling or paging.
BOOL RefusePacket(void* msg, u32 sim, u8 cause)
{
    rr_SelectSim(sim);
    sxs_fprintf(RR_TRC_CONN, "RR: SIM %lu packet request refused, the other SIM holds the radio",
                static_cast<unsigned long>(sim));
    const u8 ulRel[2] = {RRP_ULREL_CAUSE_DROP, 0};
    rr_SendBody(&rrp_UlRelInd, ulRel, sizeof ulRel, RR_RLU_MBX);
    if (cause != 0) {
        const u8 pRel[2] = {RR_PREL_CAUSE_OTHER_SIM, 0};
        rr_SendBody(&rrp_ReleaseInd, pRel, sizeof pRel, RR_MM_MBX);
    }
    _sxr_HFree(&msg);
    return FALSE;
}

// The request runs first as the other SIM's RR_CONFLICONNECT_REQ, which makes that SIM give up
// its access; then it goes on as the requester's own.
void PreemptOther(void* msg, u32 sim, u32 other)
{
    MsgHead_t* head = il_Head(msg);
    const u32 id = head->Id;
    head->Id = RR_CONFLICONNECT_REQ;
    head->SimId = other;
    rr_Data_t& ctx = rr_SelectMsg(other, msg);
    rr_Parse(RR_CONFLICONNECT_REQ);
    // The block goes on as the requester's: only what the other SIM's event left is cleared.
    ctx.RecMsg = nullptr;
    rr_EndEvent(ctx);
    head->Id = id;
    head->SimId = sim;
}

}  // namespace

extern "C" BOOL rrd_JudgeConfliTrsConReq(void* Msg)
{
    const MsgHead_t* head = il_Head(Msg);
    if (head->Id != RRP_CONNECT_REQ && head->Id != RR_CONNECT_REQ) { return TRUE; }
    const u32 sim = head->SimId & 1u;
    const u32 other = 1u - sim;
    rr_Data_t& oth = rr_Data[other];
    oth.Fsm = &rrd_Fsm[other];
    if (rrd_Fsm[other].CurState == RRD_STATE_VOID) { return TRUE; }

    if (head->Id == RR_CONNECT_REQ) {
        const bool csAccess = oth.Rrd.Access != nullptr && oth.Rrd.Access->RachOn && oth.Rrd.Access->Type == 0;
        const bool dedicated = oth.Rrd.L1ConI != nullptr && oth.Rrd.L1ConI->CxType == 1;
        if (csAccess || dedicated) {
            rr_SelectSim(sim);
            sxs_fprintf(RR_TRC_CONN, "RR: SIM %lu connection refused, the other SIM is connected",
                        static_cast<unsigned long>(sim));
            const u8 rel[2] = {RR_REL_CAUSE_OTHER_SIM_BUSY, 0};
            rr_SendBody(&rr_rrReleaseIndEvt, rel, sizeof rel, RR_MM_MBX);
            _sxr_HFree(&Msg);
            return FALSE;
        }
        PreemptOther(Msg, sim, other);
        return TRUE;
    }

    const rrp_ConnectReq_t* request = PacketRequest(Msg);
    if (request == nullptr) { return TRUE; }   // too short to weigh: the machine's checks have it
    const u8 cause = request->Cause;
    Msg_t* pending = oth.Rrd.L3InitMsg;
    if (pending == nullptr || il_Head(pending)->Id == RR_CONNECT_REQ) { return RefusePacket(Msg, sim, cause); }
    if (il_Head(pending)->Id != RRP_CONNECT_REQ) { return TRUE; }
    const rrp_ConnectReq_t* waiting = PacketRequest(pending);
    if (waiting == nullptr || waiting->Cause >= cause) { return RefusePacket(Msg, sim, cause); }
    PreemptOther(Msg, sim, other);
    return TRUE;
}
