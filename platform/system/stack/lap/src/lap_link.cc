// Establishment, suspension, resumption, reconnection and release of a link.
#include <algorithm>
#include <cstring>

#include "lap_internal.h"
#include "sxr_queu.h"

namespace {

constexpr u8 kSabmTransmissions = 5;   // retransmissions of a SABM: 6 in all
constexpr u8 kDiscTransmissions = 1;   // of a DISC: 2 in all

// Valid only while a message is being handled: lap_ParseEvt sets RecMsg to null, so the T200
// handlers must not call this or the helpers built on it.
lap_Frame_t Received() { return lap_FrameOf(pLapCtx->RecMsg); }
// The same bit is F in a response and P in a command. SABM and DISC leave with P set, so a UA or
// DM without F does not answer them; the handlers ignore it and leave T200 running.
bool Final() { return Received().Pf(); }
u8 PollOf() { return Received().Pf() ? 1 : 0; }

// Also used on a resume request, so Chan has to lie at the same place in that body as in
// lap_EstablishReq_t.
u8 RequestedChan() { return il_Hdr<lap_EstablishReq_t>(pLapCtx->RecMsg)->Chan; }

void ResetSequence()
{
    pLapCtx->VS = pLapCtx->VA = pLapCtx->VR = 0;
    pLapCtx->LastRxIFrameAck = FALSE;
}

// Each handler here that returns lap_Idle calls this first. The failures of a resumption do not,
// because the requests waiting in "DataReqQueue" must survive until another channel is tried.
void PurgeAll()
{
    lap_PurgeL1Queue();
    lap_PurgeLapQueue();
}

// P is 1, so the answer must carry F. The counter is written after the send and therefore holds
// the full number of retransmissions whatever lap_SendFrame left in it.
void SendSabm(Msg_t* withInformation)
{
    lap_SendFrame(SABM_FRAME, withInformation, 1, LAP_COMMAND);
    pLapCtx->RetransmissionCounter = kSabmTransmissions;
}

// SAPI 3 runs on the SACCH beside a traffic channel, on the SDCCH beside an SDCCH.
void ChooseSapi3Chan()
{
    // SAPI 0 of the same SIM decides: if it is on the SDCCH, so is SAPI 3, and any other channel
    // gives the SACCH. Callers do this before sending the UA, which has to leave on the chosen
    // channel.
    pLapCtx->Chan = lap_Data[pLapCtx->SimIndex][LAP_SAPI0_IDX].Chan != LAP_CHAN_SDCCH ? LAP_CHAN_SACCH : LAP_CHAN_SDCCH;
}

// The saved resume or reconnect request at the head of "DataReqQueue", taken out.
Msg_t* TakeSaved(u32 id)
{
    // Only the head is examined, so the saved request must still be in front: requests that arrive
    // while the SABM is outstanding have to join behind it.
    void* head = sxr_QueueRmvFirst(pLapCtx->DataReqQueue);
    if (head == nullptr || il_Head(head)->Id != id) {
        sxs_Raise(LAP_TRC | SXS_TRC_FATAL, "LAPDm: saved request 0x%lx missing", static_cast<unsigned long>(id));
    }
    return static_cast<Msg_t*>(head);
}

// Looks before removing: an empty queue or a different request at the head is acceptable here and
// stays untouched, whereas TakeSaved treats it as fatal.
void FreeSavedIfAtHead(u32 id)
{
    void* head = sxr_QueueGetFirst(1, pLapCtx->DataReqQueue);
    if (head != nullptr && il_Head(head)->Id == id) { lap_Free(static_cast<Msg_t*>(sxr_QueueRmvFirst(pLapCtx->DataReqQueue))); }
}

// After the UA of a resume or reconnect: the saved request's message is the first I frame, the
// requests queued meanwhile follow.
void SendSavedRequest(u32 id)
{
    Msg_t* saved = TakeSaved(id);
    // An empty message (0) and a window outside the block (-1) both leave nothing to send, so the
    // block is freed and the queue moves on to the next request.
    if (lap_PayloadLength(saved) > 0) {
        lap_ProcessDataReq(saved);
    } else {
        lap_Free(saved);
        (void)lap_ContinueSending();
    }
}

// What was sent but not acknowledged goes back to the head of "DataReqQueue", to leave again on
// the next channel; nothing stays queued for layer 1.
void SaveUnacknowledged()
{
    lap_Data_t& link = *pLapCtx;
    link.LapDataReqNbTxByte = 0;
    // A segmented message goes back whole. With the count of sent octets at 0 it starts again from
    // its first segment, even if some segments were already acknowledged on the old channel.
    if (link.SegmentedLapDataReqInProcess != nullptr) {
        lap_StopT200();
        lap_QueueDataReq(link.SegmentedLapDataReqInProcess, true);
        link.SegmentedLapDataReqInProcess = nullptr;
        link.LapDataReqTxComplete = TRUE;
    } else if (link.PtT200Frame != nullptr && link.VA != link.VS) {
        void* frame = link.PtT200Frame;
        link.PtT200Frame = nullptr;
        lap_StopT200Timer();
        // The frame's own length, from its length octet: the request it came from.
        const u8 length = lap_FrameOf(static_cast<Msg_t*>(frame)).Len();
        IlBody_t* body = il_Body(frame);
        body->DataOffset = static_cast<u8>(body->DataOffset + LAP_HEADER_SIZE);
        body->DataLen = static_cast<u16>(body->DataOffset + length);
        il_Head(frame)->Id = LAP_DATA_REQ;
        std::memset(body->Hdr.Raw, 0, IL_HDR_SIZE);
        il_Hdr<lap_SapiBody_t>(frame)->Sapi = lap_SapiIdx;
        lap_QueueDataReq(static_cast<Msg_t*>(frame), true);
    } else {
        lap_StopT200();
    }
    lap_PurgeL1Queue();
}

// Goes back to the channel saved by lap_MfeSuspendReq; the request's own body is not consulted for
// one. The request must be marked as kept, or lap_ParseMsg would free a block that is now in the
// queue.
void StartReconnect()
{
    pLapCtx->Chan = pLapCtx->ReconnectChan;
    lap_KeepRecMsg();
    lap_QueueDataReq(pLapCtx->RecMsg, true);
    SendSabm(nullptr);
}

}  // namespace

// ---- Idle ----

u8 lap_IdleEstablishReq(void)
{
    lap_Data_t& link = *pLapCtx;
    if (RequestedChan() >= LAP_NB_CHAN) { sxs_Raise(LAP_TRC | SXS_TRC_FATAL, "LAPDm: establish on channel %u", RequestedChan()); }
    link.Chan = RequestedChan();
    std::memset(link.EstabData, 0xFF, sizeof link.EstabData);
    // Length 0 tells lap_EstabRxUa that there is no message to compare, so any final UA is
    // accepted.
    link.EstabDataLength = 0;
    const int length = lap_PayloadLength(link.RecMsg);
    if (length > 0) {
        if (lap_SapiIdx != LAP_SAPI0_IDX) { sxs_Raise(LAP_TRC | SXS_TRC_FATAL, "LAPDm: establish with data on SAPI 3"); }
        IlBody_t* body = il_Body(link.RecMsg);
        // A message longer than LAP_EST_DATA_SIZE is cut, and DataLen is moved with it so that the
        // SABM carries exactly the octets kept for the comparison with the UA.
        link.EstabDataLength = static_cast<u8>(std::min(length, LAP_EST_DATA_SIZE));
        body->DataLen = static_cast<u16>(body->DataOffset + link.EstabDataLength);
        std::memcpy(link.EstabData, body->Data + body->DataOffset, link.EstabDataLength);
        lap_KeepRecMsg();
        SendSabm(link.RecMsg);
    } else {
        SendSabm(nullptr);
    }
    return lap_EstabSabmSent;
}

u8 lap_IdleRxSabm(void)
{
    if (lap_SapiIdx == LAP_SAPI0_IDX) { return 0; }   // the network never establishes SAPI 0
    ChooseSapi3Chan();
    lap_SendFrame(UA_FRAME, nullptr, PollOf(), LAP_RESPONSE);
    ResetSequence();
    lap_SendSapiMsg(&lap_EstablishInd);
    return lap_MFE;
}

// With no link there is nothing to release: DM says so, F repeats the received P, and the state
// stays as it is.
u8 lap_AnswerDm(void)
{
    lap_SendFrame(DM_FRAME, nullptr, PollOf(), LAP_RESPONSE);
    return 0;
}

// ---- Waiting for the UA of a SABM ----

u8 lap_EstabRxUa(void)
{
    lap_Data_t& link = *pLapCtx;
    if (!Final()) { return 0; }
    lap_StopT200();
    const lap_Frame_t frame = Received();
    // Contention resolution (TS 44.018 3.1.5): the UA echoes the SABM's message, octet for octet.
    const bool same = link.EstabDataLength == 0 ||
                      (frame.Len() == link.EstabDataLength &&
                       std::memcmp(frame.Octets + LAP_HEADER_SIZE, link.EstabData, link.EstabDataLength) == 0);
    // A different echo means that the network answered another mobile on the same channel, so this
    // one must give the channel up.
    if (!same) {
        lap_SendCauseMsg(&lap_EstablishFailureInd, LAP_EST_CAUSE_CONTENTION);
        PurgeAll();
        return lap_Idle;
    }
    ResetSequence();
    lap_SendSapiMsg(&lap_EstablishCnf);
    return lap_MFE;
}

u8 lap_EstabLastT200(void)
{
    // With no guarded frame the expiry is out of date, and acting on it would end an establishment
    // that is no longer waiting.
    if (pLapCtx->PtT200Frame == nullptr) { return 0; }
    lap_StopT200();
    lap_SendCauseMsg(&lap_EstablishFailureInd, LAP_EST_CAUSE_T200);
    PurgeAll();
    return lap_Idle;
}

u8 lap_EstabRxDm(void)
{
    if (!Final()) { return 0; }
    lap_SendCauseMsg(&lap_EstablishFailureInd, LAP_EST_CAUSE_DM);
    lap_StopT200();
    PurgeAll();
    return lap_Idle;
}

// DISC while a SABM is outstanding (establishment, resumption or reconnection).
u8 lap_SabmSentRxDisc(void)
{
    u8 poll = PollOf();
    lap_StopT200();
    PurgeAll();
    // The indication is held before the DM is sent: SendRRMsg makes the next transmit confirmation
    // start the delay instead of T200. A resumption or reconnection ended by DISC is also reported
    // as an establishment failure.
    lap_DelayCauseMsg(&lap_EstablishFailureInd, LAP_EST_CAUSE_DISC);
    lap_SendFrame(DM_FRAME, nullptr, poll, LAP_RESPONSE);
    return lap_Idle;
}

// ---- Multiple frame established ----

u8 lap_MfeRxSabm(void)
{
    if (lap_SapiIdx == LAP_SAPI0_IDX) { return 0; }
    u8 poll = PollOf();
    ChooseSapi3Chan();
    // The network establishes SAPI 3 anew on a live link. Frames under the old numbering are
    // useless and are dropped before the UA; RR gets a new LAP_ESTABLISH_IND although the state
    // stays lap_MFE.
    lap_StopT200();
    PurgeAll();
    pLapCtx->RetransmissionCounter = 1;
    lap_SendFrame(UA_FRAME, nullptr, poll, LAP_RESPONSE);
    ResetSequence();
    lap_SendSapiMsg(&lap_EstablishInd);
    return 0;
}

u8 lap_MfeRxDm(void)
{
    if (!Final()) { return 0; }
    lap_SendCauseMsg(&lap_ReleaseInd, LAP_REL_CAUSE_DM);
    lap_StopT200();
    PurgeAll();
    return lap_Idle;
}

// An existing link answers DISC with UA, where the SABM and idle states answer with DM. RR hears
// of the release only after the UA has left.
u8 lap_MfeRxDisc(void)
{
    u8 poll = PollOf();
    lap_DelayCauseMsg(&lap_ReleaseInd, LAP_REL_CAUSE_DISC);
    lap_StopT200();
    PurgeAll();
    lap_SendFrame(UA_FRAME, nullptr, poll, LAP_RESPONSE);
    return lap_Idle;
}

u8 lap_MfeSuspendReq(void)
{
    SaveUnacknowledged();
    // Remembered for a later reconnection, since a resumption overwrites Chan with the new
    // channel.
    pLapCtx->ReconnectChan = pLapCtx->Chan;
    return lap_Suspended;
}

// A reconnection straight from an established link first keeps what is unacknowledged, as a
// suspension would.
u8 lap_MfeReconnectReq(void)
{
    SaveUnacknowledged();
    FreeSavedIfAtHead(LAP_RESUME_REQ);
    StartReconnect();
    return lap_ReconnectSabmSent;
}

// Data still waiting or unacknowledged is given up, not delivered first. The DISC carries P, so
// lap_ReleaseRxUaDm waits for a response with F.
u8 lap_MfeNormalReleaseReq(void)
{
    lap_StopT200();
    PurgeAll();
    lap_SendFrame(DISC_FRAME, nullptr, 1, LAP_COMMAND);
    pLapCtx->RetransmissionCounter = kDiscTransmissions;
    return lap_ReleaseDiscSent;
}

// ---- Suspended, resuming, reconnecting ----

u8 lap_SuspendedResumeReq(void)
{
    // A channel out of range falls back to the one in use at suspension; lap_IdleEstablishReq
    // raises an error instead, having no earlier channel to use.
    pLapCtx->Chan = RequestedChan() < LAP_NB_CHAN ? RequestedChan() : pLapCtx->ReconnectChan;
    lap_KeepRecMsg();
    // Placed ahead of what SaveUnacknowledged put back. With an unacknowledged request U and a
    // later one Q queued, the resume request R makes the order R, U, Q.
    lap_QueueDataReq(pLapCtx->RecMsg, true);
    SendSabm(nullptr);   // a resumption carries no contention resolution
    return lap_ResumeSabmSent;
}

u8 lap_SuspendedReconnectReq(void)
{
    StartReconnect();
    return lap_ReconnectSabmSent;
}

u8 lap_ResumeRxUa(void)
{
    if (!Final()) { return 0; }
    lap_StopT200();
    ResetSequence();
    SendSavedRequest(LAP_RESUME_REQ);
    lap_SendSapiMsg(&lap_ResumeCnf);
    return lap_MFE;
}

u8 lap_ResumeRxDm(void)
{
    if (!Final()) { return 0; }
    // The saved request has to go now: the next attempt puts its own at the head, and this one
    // would then be left behind it among the data.
    lap_Free(TakeSaved(LAP_RESUME_REQ));
    lap_StopT200();
    lap_SendCauseMsg(&lap_ResumeFailureInd, LAP_FAIL_CAUSE_DM);
    return lap_Suspended;
}

u8 lap_ResumeLastT200(void)
{
    if (pLapCtx->PtT200Frame == nullptr) { return 0; }
    lap_StopT200();
    lap_Free(TakeSaved(LAP_RESUME_REQ));
    lap_SendCauseMsg(&lap_ResumeFailureInd, LAP_FAIL_CAUSE_T200);
    return lap_Suspended;
}

// The resume request is removed before StartReconnect puts the reconnect request at the head,
// because TakeSaved can reach only the head.
u8 lap_ResumeReconnectReq(void)
{
    lap_StopT200();
    lap_Free(TakeSaved(LAP_RESUME_REQ));
    StartReconnect();
    return lap_ReconnectSabmSent;
}

// ReconnectChan is left alone: no link was established on the channel being tried, so a
// reconnection still goes to the one saved earlier.
u8 lap_ResumeSuspendReq(void)
{
    lap_StopT200();
    lap_Free(TakeSaved(LAP_RESUME_REQ));
    return lap_Suspended;
}

u8 lap_ReconnectRxUa(void)
{
    if (!Final()) { return 0; }
    lap_StopT200();
    ResetSequence();
    SendSavedRequest(LAP_RECONNECT_REQ);
    lap_SendSapiMsg(&lap_ReconnectCnf);
    return lap_MFE;
}

u8 lap_ReconnectLastT200(void)
{
    if (pLapCtx->PtT200Frame == nullptr) { return 0; }
    lap_StopT200();
    PurgeAll();
    lap_SendCauseMsg(&lap_ReconnectFailureInd, LAP_FAIL_CAUSE_T200);
    return lap_Idle;
}

u8 lap_ReconnectRxDm(void)
{
    if (!Final()) { return 0; }
    lap_StopT200();
    PurgeAll();
    lap_SendCauseMsg(&lap_ReconnectFailureInd, LAP_FAIL_CAUSE_DM);
    return lap_Idle;
}

// ---- Releasing ----

u8 lap_ReleaseRxUaDm(void)
{
    // Either response ends the release: UA accepts the DISC, and DM says that the other side has
    // no link any more.
    if (!Final()) { return 0; }
    lap_StopT200();
    PurgeAll();
    lap_SendSapiMsg(&lap_NormalReleaseCnf);
    return lap_Idle;
}

// Both sides sent DISC. The network's is answered, but the state stays, waiting for the response
// to the mobile's own.
u8 lap_ReleaseRxDisc(void)
{
    lap_SendFrame(UA_FRAME, nullptr, PollOf(), LAP_RESPONSE);
    return 0;
}

u8 lap_ReleaseLastT200(void)
{
    if (pLapCtx->PtT200Frame == nullptr) { return 0; }
    lap_StopT200();
    PurgeAll();
    lap_SendCauseMsg(&lap_NormalReleaseFailureInd, LAP_FAIL_CAUSE_T200);
    return lap_Idle;
}
