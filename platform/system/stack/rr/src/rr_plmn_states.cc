// The state list of the PLMN machine: one transition table per state, state 0 holding those
// valid in every state.
#include "rr_evt.h"
#include "rr_idle.h"
#include "rr_plmn_fsm.h"
#include "rr_plmn_internal.h"
#include "rr_task.h"

namespace {

// Events handled alike whatever the state. The start request and both SIM indications also have
// rows in kNull, and the start and stop requests also have rows in kConn, each with a different
// function. Whoever changes one of these handlers has to look at both tables.
constexpr FsmEvtFunc_t kGene[] = {
    {&rr_apiSimOpenIndEvt, rri_TrsnPSimOpenInd},
    {&rr_apiSimClosedIndEvt, rri_TrsnPSimClosedInd},
    {&rr_IPlmnLostIndEvt, rri_TrsnPlmnLost},
    {&rr_apiNwSelModeReqEvt, rri_TrsnSelMode},
    {&rr_apiStopReqEvt, rri_TrsnStopReq},
    {&rr_apiNwListAbortReqEvt, rri_TrsnNwListAbortReq},
    {&rr_apiStartReqEvt, rri_TrsnUpdateMsRACap},
    {&rr_apiDetectMBSReqEvt, rri_TrsnDetectMBS},
    {&rr_SendAdjCReportTimExpEvt, rri_TrsnSendAdjCReportTimExp},
};

// A start request leads to rri_TrsnStartReq here, while the general row for the same event only
// goes to rri_TrsnUpdateMsRACap.
constexpr FsmEvtFunc_t kNull[] = {
    {&rr_apiStartReqEvt, rri_TrsnStartReq},
    {&rr_apiSimOpenIndEvt, rri_TrsnPNULL_SimOpenInd},
    {&rr_apiSimClosedIndEvt, rri_TrsnPNULL_SimClosedInd},
    {&rr_LocationLockTimExpEvt, rri_TrsnLocationLockExp},
};

// A search is under way in this state, so network and cell list requests are put aside with
// rr_TrsnSaveMsg instead of being answered or refused.
constexpr FsmEvtFunc_t kWcs[] = {
    {&rr_IPlmnFoundIndEvt, rri_TrsnPlmnFound},
    {&rr_IPlmnNotFoundIndEvt, rri_TrsnPlmnNotFound},
    {&rr_IPlmnSimLoadedEvt, rri_TrsnUpdtSPlmn},
    {&rr_IPlmnAvailableIndEvt, rri_PwcsTrsnNewAvailPlmn},
    {&rr_apiNwListReqEvt, rr_TrsnSaveMsg},
    {&rr_apiCellListReqEvt, rr_TrsnSaveMsg},
};

// Camped: with normal service (PCAMP) or limited service (PLTD).
#define RRI_CAMPED_ROWS                                        \
    {&rr_IPlmnFoundIndEvt, rri_TrsnPlmnFound},                 \
    {&rr_rrLocUpStaEvt, rri_TrsnLocUpSta},                     \
    {&rr_IPlmnListDoneIndEvt, rri_TrsnAPlmnListDone},          \
    {&rr_IPlmnAvailableIndEvt, rri_TrsnNewAvailPlmn},          \
    {&rr_apiNwSelReqEvt, rri_TrsnSelReq},                      \
    {&rr_apiNwListReqEvt, rri_TrsnNwListReq},                  \
    {&rr_apiCellListReqEvt, rri_TrsnNwListReq},                \
    {&rr_apiNwReselReqEvt, rri_TrsnReselReq},                  \
    {&rr_IPlmnSimLoadedEvt, rri_TrsnChgeSPlmn},                \
    {&rr_Il1ConIndEvt, rri_TrsnPsCon},                         \
    {&rr_rrRaUpdStaEvt, rri_TrsnRaUpdSta}

// Expiry of the home PLMN timer starts a scan from this state only. kConn saves the event, and the
// other tables have no row for it.
constexpr FsmEvtFunc_t kCamp[] = {
    RRI_CAMPED_ROWS,
    {&rr_IPlmnNasUpdEvt, rri_TrsnPlmnFound},
    {&rr_HPlmnTimExpEvt, rri_TrsnScanHPlmn},
};

// The limited service timer has its row here alone. rri_TrsnPlmnEndCo starts it just before it
// moves to this state.
constexpr FsmEvtFunc_t kLtd[] = {
    RRI_CAMPED_ROWS,
    {&rr_LtdSvcTimExpEvt, rri_TrsnLtdSvcTimExp},
};

// The two list requests part ways here: rri_TrsnEmptyList takes the network list and
// rri_TrsnDenyList the cell list.
constexpr FsmEvtFunc_t kNsvc[] = {
    {&rr_NSvcTimExpEvt, rri_TrsnNSvcTimExp},
    {&rr_IPlmnSimLoadedEvt, rri_TrsnSimAwake},
    {&rr_apiNwListReqEvt, rri_TrsnEmptyList},
    {&rr_apiCellListReqEvt, rri_TrsnDenyList},
};

// Nothing here may disturb the connection. Start, stop, SIM loaded and the home PLMN timer are
// saved, and list requests are denied. The two updating results have variants of their own, which
// note what cannot wait and then save the message too.
constexpr FsmEvtFunc_t kConn[] = {
    {&rr_rrLocUpStaEvt, rri_TrsnLocUpStaConn},
    {&rr_HPlmnTimExpEvt, rr_TrsnSaveEvt},
    {&rr_apiStartReqEvt, rr_TrsnSaveMsg},
    {&rr_apiStopReqEvt, rr_TrsnSaveMsg},
    {&rr_IPlmnSimLoadedEvt, rr_TrsnSaveMsg},
    {&rr_IPlmnFoundIndEvt, rri_TrsnPlmnEndCo},
    {&rr_apiNwListReqEvt, rri_TrsnDenyList},
    {&rr_apiCellListReqEvt, rri_TrsnDenyList},
    {&rr_rrRaUpdStaEvt, rri_TrsnRaUpdStaConn},
};

}  // namespace

// Entries stand in the order of the state numbers, with the general table as state 0. fsm_Next
// names the states that may follow: PCONN, for example, lists PCAMP and PLTD, the two that
// rri_TrsnPlmnEndCo can return. A handler that gains a new target state needs it added here.
extern "C" constexpr FsmState_t rri_PFSM[RRI_P_STATE_NB] = {
    fsm_State("PGENE", kGene, fsm_Next(RRI_PNULL, RRI_PWCS)),
    fsm_State("PNULL", kNull, fsm_Next(RRI_PWCS)),
    fsm_State("PWCS", kWcs, fsm_Next(RRI_PNULL, RRI_PCAMP, RRI_PLTD, RRI_PNSVC)),
    fsm_State("PCAMP", kCamp, fsm_Next(RRI_PNULL, RRI_PWCS, RRI_PLTD, RRI_PNSVC, RRI_PCONN)),
    fsm_State("PLTD", kLtd, fsm_Next(RRI_PNULL, RRI_PWCS, RRI_PCAMP, RRI_PNSVC, RRI_PCONN)),
    fsm_State("PNSVC", kNsvc, fsm_Next(RRI_PWCS)),
    fsm_State("PCONN", kConn, fsm_Next(RRI_PCAMP, RRI_PLTD)),
};
static_assert(fsm_NextWithin(rri_PFSM));
// The null state has two constants. Renumbering one without the other stops the build here.
static_assert(RRI_P_STATE_PNULL == RRI_PNULL);
