// The states of a link and, in each, what every event does. Events a state does not list (and
// state 0 does not either) are ignored; a received frame's checks have already passed.
#include "lap_internal.h"

namespace {

// The tables serve both SAPIs, so these rows pair the SAPI 0 and SAPI 3 expiries with one handler.
// The dispatch has already selected the link, so the handler need not ask whose timer it was.
// onLast takes the expiry after which no retransmission is left.
#define T200_ROWS(onT200, onLast)                                                                     \
    {&lap_EvtSapi0T200, onT200}, {&lap_EvtSapi3T200, onT200}, {&lap_EvtSapi0LastT200, onLast},        \
    {&lap_EvtSapi3LastT200, onLast}

// Fallback rows of state 0: no other table lists these four events, so they are handled alike
// whatever state the link is in.
constexpr FsmEvtFunc_t kGene[] = {
    {&lap_EvtUnitDataReq, lap_GeneUnitDataReq},
    {&lap_EvtRxUI, lap_GeneRxUI},
    {&lap_EvtLocalReleaseReq, lap_GeneLocalRelease},
    {&lap_EvtL1TxInd, lap_GeneTxInd},
};

// LAP_DATA_REQ has no row here or in state 0: a request for a link that is not established reaches
// no handler, and lap_ParseMsg frees it.
constexpr FsmEvtFunc_t kIdle[] = {
    {&lap_EvtEstablishReq, lap_IdleEstablishReq},
    {&lap_EvtRxSABM, lap_IdleRxSabm},
    {&lap_EvtRxDISC, lap_AnswerDm},
};

constexpr FsmEvtFunc_t kEstabSabmSent[] = {
    {&lap_EvtRxUA, lap_EstabRxUa},
    T200_ROWS(lap_RetransmitStay, lap_EstabLastT200),
    {&lap_EvtRxDM, lap_EstabRxDm},
    {&lap_EvtRxDISC, lap_SabmSentRxDisc},
};

constexpr FsmEvtFunc_t kMfe[] = {
    {&lap_EvtRxI, lap_MfeRxI},
    T200_ROWS(lap_MfeT200, lap_TrLastT200),
    {&lap_EvtDataReq, lap_MfeDataReq},
    {&lap_EvtRxRR, lap_MfeRxRR},
    {&lap_EvtRxREJ, lap_MfeRxREJ},
    {&lap_EvtRxSABM, lap_MfeRxSabm},
    {&lap_EvtRxDM, lap_MfeRxDm},
    {&lap_EvtRxDISC, lap_MfeRxDisc},
    {&lap_EvtSuspendReq, lap_MfeSuspendReq},
    {&lap_EvtReconnectReq, lap_MfeReconnectReq},
    {&lap_EvtNormalReleaseReq, lap_MfeNormalReleaseReq},
};

// There are no T200 rows because the timer is stopped on each way into this state; it is needed
// again only with the SABM of a resumption or reconnection.
constexpr FsmEvtFunc_t kSuspended[] = {
    {&lap_EvtResumeReq, lap_SuspendedResumeReq},
    {&lap_EvtReconnectReq, lap_SuspendedReconnectReq},
    {&lap_EvtDataReq, lap_QueueDataReqHandler},
};

// A DM or the last T200 leads back to lap_Suspended, not to lap_Idle, so the link can still be
// resumed or reconnected afterwards.
constexpr FsmEvtFunc_t kResumeSabmSent[] = {
    {&lap_EvtRxUA, lap_ResumeRxUa},
    {&lap_EvtDataReq, lap_QueueDataReqHandler},
    {&lap_EvtRxDM, lap_ResumeRxDm},
    {&lap_EvtRxDISC, lap_SabmSentRxDisc},
    T200_ROWS(lap_RetransmitStay, lap_ResumeLastT200),
    {&lap_EvtReconnectReq, lap_ResumeReconnectReq},
    {&lap_EvtSuspendReq, lap_ResumeSuspendReq},
};

// Unlike a resumption, a reconnection that fails ends in lap_Idle.
constexpr FsmEvtFunc_t kReconnectSabmSent[] = {
    {&lap_EvtRxUA, lap_ReconnectRxUa},
    {&lap_EvtDataReq, lap_QueueDataReqHandler},
    {&lap_EvtRxDISC, lap_SabmSentRxDisc},
    T200_ROWS(lap_RetransmitStay, lap_ReconnectLastT200),
    {&lap_EvtRxDM, lap_ReconnectRxDm},
};

constexpr FsmEvtFunc_t kTimerRecovery[] = {
    {&lap_EvtRxI, lap_TrRxI},
    {&lap_EvtRxRR, lap_TrRxAck},
    {&lap_EvtRxREJ, lap_TrRxAck},
    {&lap_EvtRxDM, lap_MfeRxDm},
    {&lap_EvtRxDISC, lap_MfeRxDisc},
    {&lap_EvtSuspendReq, lap_MfeSuspendReq},
    {&lap_EvtReconnectReq, lap_MfeReconnectReq},
    {&lap_EvtNormalReleaseReq, lap_MfeNormalReleaseReq},
    T200_ROWS(lap_RetransmitStay, lap_TrLastT200),
    {&lap_EvtDataReq, lap_QueueDataReqHandler},
};

constexpr FsmEvtFunc_t kReleaseDiscSent[] = {
    {&lap_EvtRxUA, lap_ReleaseRxUaDm},
    {&lap_EvtRxDM, lap_ReleaseRxUaDm},
    {&lap_EvtRxDISC, lap_ReleaseRxDisc},
    T200_ROWS(lap_RetransmitStay, lap_ReleaseLastT200),
};

#undef T200_ROWS

}  // namespace

// Each row's fsm_Next list names the states its handlers may return; a return of 0 keeps the state
// and is not listed. For example lap_ResumeRxDm returns lap_Suspended, so the lap_ResumeSabmSent
// row has to name it.
constexpr FsmState_t lap_FSM[LAP_NB_STATE] = {
    {"lap_Gene", std::size(kGene), kGene, nullptr, fsm_Next(lap_Idle)},
    {"lap_Idle", std::size(kIdle), kIdle, nullptr, fsm_Next(lap_EstabSabmSent, lap_MFE)},
    {"lap_EstabSabmSent", std::size(kEstabSabmSent), kEstabSabmSent, nullptr, fsm_Next(lap_Idle, lap_MFE)},
    {"lap_MFE", std::size(kMfe), kMfe, nullptr,
        fsm_Next(lap_Idle, lap_Suspended, lap_ReconnectSabmSent, lap_TimerRecovery, lap_ReleaseDiscSent)},
    {"lap_Suspended", std::size(kSuspended), kSuspended, nullptr,
        fsm_Next(lap_ResumeSabmSent, lap_ReconnectSabmSent)},
    {"lap_ResumeSabmSent", std::size(kResumeSabmSent), kResumeSabmSent, nullptr,
        fsm_Next(lap_Idle, lap_MFE, lap_Suspended, lap_ReconnectSabmSent)},
    {"lap_ReconnectSabmSent", std::size(kReconnectSabmSent), kReconnectSabmSent, nullptr,
        fsm_Next(lap_Idle, lap_MFE)},
    {"lap_TimerRecovery", std::size(kTimerRecovery), kTimerRecovery, nullptr,
        fsm_Next(lap_Idle, lap_MFE, lap_Suspended, lap_ReconnectSabmSent, lap_ReleaseDiscSent)},
    {"lap_ReleaseDiscSent", std::size(kReleaseDiscSent), kReleaseDiscSent, nullptr, fsm_Next(lap_Idle)},
};
// Checks the lists at compile time only. The handlers' return values are not visible here, so a
// handler that gains a new next state needs its row extended by hand.
static_assert(fsm_NextWithin(lap_FSM));
