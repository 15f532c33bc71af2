// Multiple-frame operation: I frames in both directions with a window of one, acknowledgements,
// segmentation of long layer-3 messages, T200 recovery and unnumbered information.
#include "lap_internal.h"
#include "sxr_mem.h"
#include "sxr_queu.h"

namespace {

lap_Frame_t Received() { return lap_FrameOf(pLapCtx->RecMsg); }

void SendSupervisory(FrameType_t type, bool final) { lap_SendFrame(type, nullptr, final ? 1 : 0, LAP_RESPONSE); }

// The octets a request carries, or -1 when its window is not inside the block.
int PayloadLength(Msg_t* msg)
{
    if (sxr_GetMemSize(msg) < IL_MSG_DATA_START) { return -1; }
    const IlBody_t* body = il_Body(msg);
    if (body->DataLen < body->DataOffset || body->DataLen > sxr_GetMemSize(msg) - IL_MSG_DATA_START) { return -1; }
    return body->DataLen - body->DataOffset;
}

}  // namespace

int lap_PayloadLength(Msg_t* Msg) { return PayloadLength(Msg); }

void lap_ProcessDataReq(Msg_t* PtMsg)
{
    lap_Data_t& link = *pLapCtx;
    const int length = PayloadLength(PtMsg);
    if (length <= 0) {
        sxs_fprintf(LAP_TRC | SXS_TRC_LEVEL(1), "LAPDm: data request without a message, dropped");
        lap_Free(PtMsg);
        return;
    }
    if (length > lap_N201()) {
        link.SegmentedLapDataReqInProcess = PtMsg;
        link.LapDataReqTxComplete = FALSE;
        lap_SendFirstSegmentIFrame();
        return;
    }
    link.LapDataReqTxComplete = TRUE;
    lap_SendFrame(I_FRAME, PtMsg, 0, LAP_COMMAND);
}

bool lap_ContinueSending(void)
{
    lap_Data_t& link = *pLapCtx;
    if (link.SegmentedLapDataReqInProcess != nullptr) {
        if (!link.LapDataReqTxComplete) {
            lap_SendSubsequentSegmentIFrame();
            return true;
        }
        lap_Free(link.SegmentedLapDataReqInProcess);
        link.SegmentedLapDataReqInProcess = nullptr;
        link.LapDataReqNbTxByte = 0;
    }
    while (void* next = sxr_QueueRmvFirst(link.DataReqQueue)) {
        lap_ProcessDataReq(static_cast<Msg_t*>(next));
        if (link.VA != link.VS) { return true; }   // an empty request sends nothing: take the next
    }
    return false;
}

u8 lap_SequenceError(void)
{
    lap_SendCauseMsg(&lap_ReleaseInd, LAP_REL_CAUSE_SEQUENCE);
    lap_StopT200();
    lap_PurgeL1Queue();
    lap_PurgeLapQueue();
    return lap_Idle;
}

// An acknowledgement of the outstanding I frame: the next one may leave.
static bool Acknowledge(u8 nr)
{
    lap_Data_t& link = *pLapCtx;
    if (nr != link.VS || link.VA == nr) { return false; }
    link.VA = nr;
    lap_StopT200();
    return lap_ContinueSending();
}

static u8 ReceiveIFrame(bool timerRecovery)
{
    lap_Data_t& link = *pLapCtx;
    const lap_Frame_t frame = Received();
    const u8 nr = frame.Nr();
    const u8 ns = frame.Ns();
    const bool poll = frame.Pf();
    if (lap_TestNRSequenceError(nr)) { return lap_SequenceError(); }

    bool answered = false;
    if (ns == link.VR) {
        link.VR = (link.VR + 1) & 7;
        const bool stored = frame.M() ? lap_ConcatenateRxI() : lap_SendLapDataInd();
        // A peer that overflows the reassembly area is in error: the link is given up as on a
        // sequence error, never written past the area.
        if (!stored) { return lap_SequenceError(); }
        link.LastRxIFrameAck = TRUE;
        if (poll) {
            SendSupervisory(RR_FRAME, true);
            answered = true;
        }
    } else if (((ns + 1) & 7) == link.VR && poll && link.LastRxIFrameAck) {
        SendSupervisory(RR_FRAME, true);   // our acknowledgement was lost: say it again
        answered = true;
    } else {
        SendSupervisory(REJ_FRAME, poll);
        link.LastRxIFrameAck = FALSE;
        answered = true;
    }
    if (Acknowledge(nr)) { answered = true; }   // the I frame sent carries N(R)
    if (!answered) { SendSupervisory(RR_FRAME, false); }

    if (timerRecovery && link.VA == link.VS) {
        lap_StopT200();
        (void)lap_ContinueSending();
        return lap_MFE;
    }
    return 0;
}

u8 lap_MfeRxI(void) { return ReceiveIFrame(false); }
u8 lap_TrRxI(void) { return ReceiveIFrame(true); }

static u8 MfeAck(bool reject)
{
    lap_Data_t& link = *pLapCtx;
    const lap_Frame_t frame = Received();
    const u8 nr = frame.Nr();
    if (lap_TestNRSequenceError(nr)) { return lap_SequenceError(); }
    if (frame.FromNetworkAsCommand() && frame.Pf()) { SendSupervisory(RR_FRAME, true); }
    if (reject && nr == link.VA && link.VA != link.VS) {
        // The outstanding frame was rejected: it leaves again at once, with a fresh count.
        link.RetransmissionCounter = lap_N200();
        lap_StopT200Timer();
        lap_SendAgainLastFrame();
        return 0;
    }
    (void)Acknowledge(nr);
    return 0;
}

u8 lap_MfeRxRR(void) { return MfeAck(false); }
u8 lap_MfeRxREJ(void) { return MfeAck(true); }

u8 lap_TrRxAck(void)
{
    lap_Data_t& link = *pLapCtx;
    const lap_Frame_t frame = Received();
    const u8 nr = frame.Nr();
    if (lap_TestNRSequenceError(nr)) { return lap_SequenceError(); }
    if (nr == link.VS) { link.VA = nr; }
    const bool finalResponse = !frame.FromNetworkAsCommand() && frame.Pf();
    if (!finalResponse) {
        if (frame.FromNetworkAsCommand() && frame.Pf()) { SendSupervisory(RR_FRAME, true); }
        return 0;
    }
    if (link.VA != link.VS) { return 0; }
    lap_StopT200();
    (void)lap_ContinueSending();
    return lap_MFE;
}

u8 lap_MfeDataReq(void)
{
    lap_Data_t& link = *pLapCtx;
    lap_KeepRecMsg();
    if (link.SegmentedLapDataReqInProcess == nullptr && link.VA == link.VS && link.PtT200Frame == nullptr) {
        lap_ProcessDataReq(link.RecMsg);
    } else {
        lap_QueueDataReq(link.RecMsg, false);
    }
    return 0;
}

u8 lap_QueueDataReqHandler(void)
{
    lap_KeepRecMsg();
    lap_QueueDataReq(pLapCtx->RecMsg, false);
    return 0;
}

// T200 expiries. One that finds no guarded frame is a stale one (the frame was acknowledged
// as the timer ran out) and changes nothing.
u8 lap_RetransmitStay(void)
{
    lap_SendAgainLastFrame();
    return 0;
}

u8 lap_MfeT200(void)
{
    if (pLapCtx->PtT200Frame == nullptr) { return 0; }
    lap_SendAgainLastFrame();
    return lap_TimerRecovery;
}

u8 lap_TrLastT200(void)
{
    if (pLapCtx->PtT200Frame == nullptr) { return 0; }
    lap_SendCauseMsg(&lap_ReleaseInd, LAP_REL_CAUSE_T200);
    lap_StopT200();
    lap_PurgeL1Queue();
    lap_PurgeLapQueue();
    return lap_Idle;
}

u8 lap_GeneUnitDataReq(void)
{
    if (lap_SapiIdx != LAP_SAPI0_IDX) { sxs_Raise(LAP_TRC | SXS_TRC_FATAL, "LAPDm: unit data request on SAPI 3"); }
    const int length = PayloadLength(pLapCtx->RecMsg);
    if (length < 0 || length > LAP_N201_SACCH) {
        sxs_fprintf(LAP_TRC | SXS_TRC_LEVEL(1), "LAPDm: unit data of %d octets, dropped", length);
        return 0;
    }
    lap_KeepRecMsg();
    lap_SendFrame(UI_FRAME, pLapCtx->RecMsg, 0, LAP_COMMAND);
    return 0;
}

u8 lap_GeneRxUI(void)
{
    lap_ReceiveUIFrame();
    return 0;
}

u8 lap_GeneTxInd(void)
{
    lap_L1TxInd();
    return 0;
}

u8 lap_GeneLocalRelease(void)
{
    lap_StopT200();
    lap_PurgeL1Queue();
    lap_PurgeLapQueue();
    lap_FlushDelayedMsg();
    return lap_Idle;
}
