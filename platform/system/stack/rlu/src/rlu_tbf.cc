// TBF control: asking RR's MAC for an uplink TBF, taking its parameters, extending and
// releasing it, the PAN counter with T3182, cleaning the context, and the test modes' orders.
#include <cstring>

#include "itf_stack_cfg.h"
#include "rlu_internal.h"
#include "sxr_mem.h"
#include "sxr_queu.h"

namespace {


u8 FirstFlow() { return pRLUCtx->NbFlows > 0 ? pRLUCtx->FlowQ[0] : RLU_NONE; }

void TakeFlowCounts(u8 flow)
{
    rlu_Data_t& c = *pRLUCtx;
    rlu_Flow_t& f = c.Flows[flow];
    c.CurFlow = flow;
    f.AddedSdus = 0;
    f.AddedBytes = 0;
    c.NbSduBytes = f.NbBytes;
    c.NbSdus = f.NbSdus;
}

void AddCounts(rlu_Flow_t& f)
{
    rlu_Data_t& c = *pRLUCtx;
    c.NbSduBytes += f.AddedBytes;
    c.NbSdus = static_cast<u16>(c.NbSdus + f.AddedSdus);
    f.AddedBytes = 0;
    f.AddedSdus = 0;
}

// The first flow holding a frame not yet taken for segmentation.
u8 FlowOfNextFrame()
{
    rlu_Data_t& c = *pRLUCtx;
    for (u8 i = 0; i < c.NbFlows; ++i) {
        if (rlu_FirstNewSdu(c.FlowQ[i]) != RLU_NONE) { return c.FlowQ[i]; }
    }
    return RLU_NONE;
}

void SendUlRelReq(u8 type)
{
    const rrp_UlReleaseReq_t req{type};
    rlu_SendShort(RRP_ULREL_REQ, RR_MBX, &req, sizeof req);
}

// Frames under segmentation are reported to MM as deleted, as a released TBF loses them.
void ReportSduQDeleted()
{
    rlu_Data_t& c = *pRLUCtx;
    for (u8 i = 0; i < c.SduQLoad; ++i) { rlu_SyncMm(c.SduQ[i], RLU_SYNCH_DELETED); }
}

}  // namespace

namespace {

// Makes the first flow the TBF's (its counts, mode and cause); with no flow at all the context is
// cleaned and RLU_NONE returned.
u8 TakeTbfFlow()
{
    rlu_Data_t& c = *pRLUCtx;
    const u8 flow = FirstFlow();
    if (flow == RLU_NONE) {
        sxs_Raise(RLU_TRC | SXS_TRC_LEVEL(1), "RLU: a TBF without any flow");
        rlu_CleanCtx(false);
        return RLU_NONE;
    }
    TakeFlowCounts(flow);
    c.ContRes = 1;
    c.RlcMode = c.Flows[flow].RlcMode;
    const u8 sdu = c.CurSdu != RLU_NONE ? c.CurSdu : rlu_FirstNewSdu(flow);
    c.TbfCause = sdu != RLU_NONE ? static_cast<u8>(c.Sdus[sdu].Hdr.Cause & 0x7F) : 0;
    c.Nts = 1;
    c.TbfParsValid = true;
    return flow;
}

// Mobility-management signalling that comes after the countdown need not wait for the end of a
// TBF whose final acknowledgement may never come (a network that gave the TBF up sends none, and
// T3182 alone would hold the message 5 s): its TBF is asked for at once, which RR serves through
// the next PACKET DOWNLINK ACK/NACK of a running downlink TBF, or as soon as this TBF ends.
void AskNextTbfForSignalling()
{
    rlu_Data_t& c = *pRLUCtx;
    if (c.NextTbfAsked || c.FaiRcvd || c.ExtendedTBF || c.RlcMode != 0) { return; }
    const u8 flow = FlowOfNextFrame();
    if (flow == RLU_NONE) { return; }
    const u8 sdu = rlu_FirstNewSdu(flow);
    if (sdu == RLU_NONE || (c.Sdus[sdu].Hdr.Cause & 0x7F) != RLU_CAUSE_MM_SIGNALLING) { return; }
    c.NextTbfAsked = true;
    c.TbfCause = RLU_CAUSE_MM_SIGNALLING;
    rlu_SndRrConnectReq(flow, rlu_ComputeFlowTbc(0, 1, c.Flows[flow]));
}

}  // namespace

u8 rlu_StartLlcTbf(void)
{
    const u8 flow = TakeTbfFlow();
    if (flow == RLU_NONE) { return RLU_RET(RLU_VOID); }
    rlu_SndRrConnectReq(flow, rlu_ComputeFlowTbc(0, 1, pRLUCtx->Flows[flow]));
    return RLU_WCON;
}

void rlu_SndRrConnectReq(u8 flow, u32 nbBlocks)
{
    rlu_Data_t& c = *pRLUCtx;
    const rlu_Flow_t& f = c.Flows[flow];
    rrp_ConnectReq_t req{};
    req.ChanReqDesc[0] = static_cast<u8>(f.Class << 4 | (f.Prio & 3) << 2 | (f.RlcMode & 1) << 1 | (f.PType != 0 ? 1 : 0));
    if (c.TbfCause != 0) {
        req.NbBlocks = static_cast<u8>(nbBlocks > 8 ? 255 : nbBlocks);
        const u32 octets = f.NbBytes + f.NbSdus;
        req.ChanReqDesc[1] = static_cast<u8>(octets >> 8);
        req.ChanReqDesc[2] = static_cast<u8>(octets);
    } else {
        req.NbBlocks = 255;
    }
    req.RadioPrio = f.Prio;
    req.Cause = c.TbfCause;
    req.RlcMode = f.RlcMode;
    req.PFI = sap_StackCfg[c.SimIndex].PfcSupport ? f.Pfi : 255;
    rlu_SendShort(RRP_CONNECT_REQ, RR_MBX, &req, sizeof req);
}

void rlu_UpdPanVars(bool isNewCell, u8 panDec, u8 panInc, u8 panMax)
{
    rlu_Data_t& c = *pRLUCtx;
    if (isNewCell) {
        if (panDec == 0 || panInc == 0 || panMax == 0) {
            c.N3102 = 127;
        } else {
            c.N3102 = static_cast<s8>(panMax == 255 ? 4 : (panMax + 1) * 4);
        }
    }
    if (panDec == 255) { panDec = 0; }
    if (panInc == 255) { panInc = 0; }
    if (panMax == 255) { panMax = 0; }
    c.PanDec = panDec;
    c.PanInc = panInc;
    c.PanMax = static_cast<u8>((panMax + 1) * 4);
}

void rlu_TakeTbfParams(void)
{
    rlu_Data_t& c = *pRLUCtx;
    u32 size = 0;
    const u8* b = rlu_RecBody(&size);
    rrp_UlConnectCnf_t p{};
    std::memcpy(&p, b, size < sizeof p ? size : sizeof p);
    c.ContRes = p.ContResOn != 0 ? 1 : 0;
    rlu_UpdPanVars(false, p.PanDec, p.PanInc, p.PanMax);
    c.Cs = p.CS & 3;
    c.TlliBlockCs = p.TlliBlockCS;
    c.PfcNwkSupport = p.PfcNwkSupp != 0;
    c.CloseEnded = p.CloseEnded == 1;
    c.ExtendedTBF = p.ExtendedTBF != 0;
    c.BlockGranted = p.BlockGranted;
    c.BsCvMax = p.BsCvMax;
    c.Nts = p.NTS == 0 ? 1 : p.NTS;
    c.T3182On = false;
    if (p.UsfGranularity == 0) {
        c.UsfGran = 1;
    } else if (p.UsfGranularity == 1) {
        c.UsfGran = 4;
    }
    rlu_RecomputeTbc();
    rlu_ResumeTx();
}

void rlu_ExtendTbf(u8 flow)
{
    rlu_Data_t& c = *pRLUCtx;
    rlu_Flow_t* f = rlu_FlowOf(flow);
    if (f == nullptr) {
        sxs_Raise(RLU_TRC | SXS_TRC_LEVEL(1), "RLU: extension for no flow");
        return;
    }
    c.Realloc = true;
    c.CloseEnded = false;
    if (f->AddedSdus != 0) {
        AddCounts(*f);
        rlu_ComputeTbc(c.ContRes != 0 && c.TlliBlockCs == 0 ? 0 : c.Cs, false, 0);
    }
    rlu_SndRrConnectReq(flow, rlu_ComputeFlowTbc(c.Cs, c.ContRes, *f));
}

u8 rluGene_AddFrames(void)
{
    rlu_Data_t& c = *pRLUCtx;
    if (c.Realloc || (c.Cv != 15 && !c.ExtendedTBF)) { return 0; }
    if (!rlu_RetrieveLlcPdus()) { return 0; }
    if (rlu_FlowOf(c.CurFlow) == nullptr) {
        if (FirstFlow() == RLU_NONE) { return 0; }
        TakeFlowCounts(FirstFlow());
    }
    u8 next = FlowOfNextFrame();
    if (next == RLU_NONE) {
        sxs_Raise(RLU_TRC | SXS_TRC_LEVEL(1), "RLU: frames taken but none to send");
        return 0;
    }
    rlu_Flow_t& cur = c.Flows[c.CurFlow];
    if (rlu_IsWeaker(cur, c.Flows[next])) {
        if (cur.RlcMode == c.Flows[next].RlcMode) {
            rlu_ExtendTbf(next);
        } else if (c.SduQLoad == 0) {
            SendUlRelReq(0);
            rlu_CleanCtx(true);
            return RLU_RET(RLU_WRLS);
        } else {
            c.Flows[next].AddedSdus = 0;
            c.Flows[next].AddedBytes = 0;
        }
    } else {
        if (next == c.CurFlow && cur.AddedSdus == 0) {
            next = RLU_NONE;
            for (u8 i = 0; i + 1 < c.NbFlows; ++i) {
                if (c.FlowQ[i] == c.CurFlow) { next = c.FlowQ[i + 1]; }
            }
        }
        if (next != RLU_NONE) {
            rlu_Flow_t& f = c.Flows[next];
            const bool equal = f.RlcMode == cur.RlcMode && f.Prio == cur.Prio && f.Class == cur.Class;
            if (!equal) {
                if (f.RlcMode == cur.RlcMode && rlu_IsWeaker(f, cur)) { AddCounts(f); }
            } else if (f.Pfi != cur.Pfi || c.CloseEnded) {
                rlu_ExtendTbf(next);
            } else {
                AddCounts(f);
            }
        }
    }
    rlu_RecomputeTbc();
    return 0;
}

void rlu_CleanCtx(bool keepSdu)
{
    rlu_Data_t& c = *pRLUCtx;
    if (keepSdu) {
        while (c.SduQLoad > 0) { rlu_ResetSdu(c.SduQ[0]); }
    } else {
        if (c.NbFlows > 0) {
            sxs_fprintf(RLU_TRC | SXS_TRC_LEVEL(2), "FlowQ Load %d, send synch ind to mm before delete\n", c.NbFlows);
        }
        for (u8 i = 0; i < RLU_MAX_SDUS; ++i) {
            if (c.Sdus[i].Msg == nullptr) { continue; }
            rlu_SyncMm(i, RLU_SYNCH_DELETED);
            rlu_FreeSdu(i);
        }
    }
    rlu_FreePdus();
    if (c.T3182On) {
        rlu_StopTimer(RLU_T3182);
        c.T3182On = false;
    }
    c.CurFlow = RLU_NONE;
    c.CurSdu = RLU_NONE;
    c.NbSduBytes = 0;
    c.NbSdus = 0;
    c.UAckRepNb = 0;
    c.TestMode = 255;
    c.TestMode_UpLink_SetUp = 0;
    c.TxSusp = false;
    c.Cv = 15;
    rlu_UlFlowCtrl();
}

namespace rlu_tbf {

u8 RelInd()
{
    rlu_Data_t& c = *pRLUCtx;
    c.NextTbfAsked = false;
    rlu_StopTimer(RLU_T3182);
    c.T3182On = false;
    (void)fsm_Retrieve(&rlu_Fsm[c.SimIndex]);
    u32 size = 0;
    const u8* b = rlu_RecBody(&size);
    const u8 cause = size > 0 ? b[0] : 0;
    u8 next = RLU_RET(RLU_VOID);
    switch (cause) {
    case 0:
        if (c.NbFlows == 0) {
            rlu_CleanCtx(false);
            if (rlu_RetrieveLlcPdus()) { next = rlu_StartLlcTbf(); }
        } else {
            rlu_CleanCtx(true);
            (void)rlu_RetrieveLlcPdus();
            next = rlu_StartLlcTbf();
            // The new TBF asks for what the released one left of its acknowledged-mode flows.
            u32 bytes = 0, sdus = 0;
            for (u8 i = 0; i < c.NbFlows && c.Flows[c.FlowQ[i]].RlcMode == 0; ++i) {
                const rlu_Flow_t& f = c.Flows[c.FlowQ[i]];
                bytes += f.NbBytes;
                sdus += f.NbSdus;
                if (f.AddedBytes < bytes) { bytes -= f.AddedBytes; }
                if (f.AddedSdus < sdus) { sdus -= f.AddedSdus; }
            }
            if (bytes != 0 && sdus != 0) {
                c.NbSduBytes = bytes;
                c.NbSdus = static_cast<u16>(sdus);
            }
        }
        break;
    case 10:
        if (c.TestMode != 255 || c.NbFlows == 0) {
            SendUlRelReq(0);
            rlu_CleanCtx(false);
        } else {
            // RR has kept no request of its own (the assignment consumed it): the frames held
            // ask for the new TBF, or they would wait for a confirmation that never comes.
            rlu_CleanCtx(true);
            next = rlu_StartLlcTbf();
        }
        (void)fsm_Retrieve(&rlu_Fsm[c.SimIndex]);
        break;
    case 11:
        ReportSduQDeleted();
        rlu_CleanCtx(false);
        while (void* msg = sxr_QueueRmvFirst(c.LlcPduQ)) { rlu_DeleteQueuedPdu(msg); }
        break;
    case 14:
        ReportSduQDeleted();
        rlu_CleanCtx(c.NbFlows > 0);
        rlu_RmvAllSdusFromFlows(RLU_CAUSE_MM_SIGNALLING);
        rlu_RmvAllLlcPdus(RLU_CAUSE_MM_SIGNALLING);
        break;
    default:
        break;
    }
    if ((next & FSM_STATE_MASK) != RLU_WCON) { c.TbfParsValid = false; }
    c.RlcMode = (next & FSM_STATE_MASK) == RLU_WCON ? c.RlcMode : 255;
    return next;
}

// A new TBF's start: its counters, its parameters from RR, the frames that wait.
void BeginTbf()
{
    rlu_Data_t& c = *pRLUCtx;
    c.Realloc = false;
    c.NextTbfAsked = false;
    c.Vs = c.Va = 0;
    c.Cv = 15;
    c.TxSusp = false;
    c.FaiRcvd = false;
    c.TbfParsValid = true;
    rlu_TakeTbfParams();
    if (c.TestMode == 0) {
        const u8 l1{1}, rr{0};
        rlu_SendShort(0x00020101u, 2, &l1, 1);
        rlu_SendShort(RR_TESTMODE_REQ, RR_MBX, &rr, 1);
    }
    (void)rluGene_AddFrames();
    rlu_UlFlowCtrl();
}

u8 ConnectCnfWcon()
{
    BeginTbf();
    return rlu_TxSduPart();
}

u8 ConnectCnfRealloc()
{
    rlu_Data_t& c = *pRLUCtx;
    if (c.NextTbfAsked) {
        // The TBF asked for the signalling: the one that awaited its final acknowledgement is
        // over. What it had not seen acknowledged goes again on the new one, from its start.
        rlu_CleanCtx(true);
        (void)rlu_RetrieveLlcPdus();
        if (TakeTbfFlow() == RLU_NONE) { return RLU_RET(RLU_VOID); }
        // Its blocks still queued at layer 1 must not go out on the new TBF: sending waits for
        // their purge.
        rlu_PurgeDQ();
        BeginTbf();
        rlu_PostSelf(RLU_CONTINUE_TX);
        return RLU_RET(RLU_COND);
    }
    c.Realloc = false;
    const u8 oldCs = c.Cs;
    rlu_TakeTbfParams();
    if (c.Cs != oldCs) { rlu_PurgeDQ(); }
    (void)rluGene_AddFrames();
    return 0;
}

u8 T3182Exp()
{
    rlu_Data_t& c = *pRLUCtx;
    u8 type = c.RlcMode == 1 && c.Cv == 0 ? 0 : 1;
    if (c.N3102 != 127) {
        c.N3102 = static_cast<s8>(c.N3102 - c.PanDec);
        if (c.N3102 <= 0) { type = 2; }
    }
    c.T3182On = false;
    SendUlRelReq(type);
    return RLU_RET(RLU_WRLS);
}

u8 WrlsQueueData()
{
    rlu_Data_t& c = *pRLUCtx;
    if (!c.ExtendedTBF || c.FaiRcvd) {
        // They wait for the next TBF: taken into flows in acknowledged mode, in LLC's queue else.
        if (c.RlcMode == 0 && rlu_RetrieveLlcPdus()) { AskNextTbfForSignalling(); }
        return 0;
    }
    if (c.RlcMode == 1 && rlu_FlowOf(c.CurFlow) == nullptr) { c.Va = c.Vs; }
    if (c.Va != c.Vs || rlu_FlowOf(c.CurFlow) != nullptr) {
        (void)rluGene_AddFrames();
        if (FlowOfNextFrame() != RLU_NONE && c.PurgeOn == 0 && !rlu_WindowFull()) {
            rlu_UlFlowCtrl();
            return rlu_TxSduPart();
        }
        return 0;
    }
    if (!rlu_RetrieveLlcPdus()) { return 0; }
    const u8 flow = FirstFlow();
    if (flow == RLU_NONE) {
        sxs_Raise(RLU_TRC | SXS_TRC_LEVEL(1), "RLU: new data without a flow");
        rlu_CleanCtx(false);
        return RLU_RET(RLU_VOID);
    }
    TakeFlowCounts(flow);
    if (c.Flows[flow].RlcMode != c.RlcMode) { return rlu_StartLlcTbf(); }
    rlu_UlFlowCtrl();
    rlu_ComputeTbc(c.Cs, false, 0);
    if (c.PurgeOn == 0 && !rlu_WindowFull()) { return rlu_TxSduPart(); }
    return 0;
}

}  // namespace rlu_tbf
