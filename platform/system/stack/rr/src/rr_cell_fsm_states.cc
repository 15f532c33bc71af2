// The state list of the idle cell machine: one transition table per state, state 0 holding
// those valid in every state.
#include "rr_cell_fsm.h"
#include "rr_evt.h"
#include "rr_task.h"

namespace {

// Defines the idle cell machine as data: each table pairs an event descriptor with the handler to
// run, and rri_CFSM binds each table to a state, its permitted next states and, for some states,
// an entry function. A handler returns the state to go to, which must agree with the next-state
// list in rri_CFSM. The same event can have a different handler in each state, and that is how the
// stage of a search or a connection changes its meaning. Events that a state cannot act on yet are
// given to rr_TrsnSaveMsg in many of the tables. Two static assertions check the result at build
// time.
constexpr FsmEvtFunc_t kGene[] = {
    {&rr_rrReinitReqEvt, rri_TrsnReinit},
    {&rr_IPlmnInitReqEvt, rri_TrsnReinit},
    {&rr_PnltyRslExpEvt, rri_TrsnPnltyExp},
    {&rr_NoRetRslExpEvt, rri_TrsnNoRetExp},
    {&rr_FreshSiExpEvt, rriCGene_TrsnFreshSiExp},
    {&rr_CbchReqEvt, rriCGene_TrsnCbchReq},
    {&rr_rrMmpProcIndEvt, rriCGene_TrsnMmpProcInd},
    {&rr_rrMmReadyStIndEvt, rriCGene_TrsnMmReadyStInd},
    {&rr_NonDrxExpEvt, rriCGene_TrsnNonDrxExp},
    {&rr_apiNmoCfgReqEvt, rri_TrsnNmoCfg},
};

// A power response here belongs to a scan asked for by the stack interface, so it is reported and
// the machine reinitialised. The same event in kRssi starts a selection instead. A search request
// is what leads out of this state, to RRI_CRSSI.
constexpr FsmEvtFunc_t kNull[] = {
    {&rr_IPlmnSearchReqEvt, rri_TrsnPlmnSearch},
    {&rr_rrCellRspEvt, rr_TrsnEmpty},
    {&rr_rrGprsReqEvt, rri_TrsnUpdGprsWanted},
    {&rr_apiPowerScanReqEvt, rri_TrsnPowerScan_Null},
    {&rr_l1PowerRspEvt, rri_TrsnPowerRsp_Null},
};

// A search request arriving during the scan replaces the wanted network without a second power
// request; the levels already on their way serve the new one.
constexpr FsmEvtFunc_t kRssi[] = {
    {&rr_l1PowerRspEvt, rri_TrsnStartSelection},
    {&rr_IPlmnSearchReqEvt, rri_TrsnPlmnUpdte},
    {&rr_rrGprsReqEvt, rri_TrsnUpdGprsWanted},
};

// A failed synchronisation needs no handler of its own: rri_TrsnDoSearch moves on to the next
// candidate, and it ends the search when the list is used up.
constexpr FsmEvtFunc_t kSynchr[] = {
    {&rr_l1SynchFoundEvt, rri_TrsnSynchrFound},
    {&rr_l1SynchNotFoundEvt, rri_TrsnDoSearch},
    {&rr_IPlmnSearchReqEvt, rri_TrsnPlmnUpdte},
    {&rr_rrGprsReqEvt, rri_TrsnUpdGprsWanted},
};

// Synchronisation can also be reported lost here, while system information is being read, and that
// too moves the walk on. Search requests go to rri_TrsnPlmnChge, not to the simpler
// rri_TrsnPlmnUpdte of the two states before, because the candidate being verified may already
// serve the request.
constexpr FsmEvtFunc_t kSverif[] = {
    {&rr_l1BcchDataIndEvt, rri_TrsnSelecVerify},
    {&rr_l1SynchNotFoundEvt, rri_TrsnDoSearch},
    {&rr_IBaCompleteEvt, rr_TrsnSaveMsg},
    {&rr_IPlmnSearchReqEvt, rri_TrsnPlmnChge},
    {&rr_rrGprsReqEvt, rri_TrsnUpdGprsWanted},
};

// Verification of a reselected cell, where BCCH blocks and packet system information share one
// handler. Paging is saved, not forwarded as it is when camped. Power responses feed the network
// scan started by rr_IPlmnScanReqEvt, so they must not reach rri_TrsnStartSelection. The
// rr_NoRetRslExpEvt row has its own handler, different from the one in kGene.
constexpr FsmEvtFunc_t kRverif[] = {
    {&rr_l1BcchDataIndEvt, rri_TrsnReselVerify},
    {&rr_PsiEvt, rri_TrsnReselVerify},
    {&rr_l1PchDataIndEvt, rri_TrsnSavePaging},
    {&rr_IBaCompleteEvt, rr_TrsnSaveMsg},
    {&rr_rrGprsReqEvt, rr_TrsnSaveMsg},
    {&rr_IPCCOCompleteEvt, rr_TrsnSaveMsg},
    {&rr_IPlmnScanReqEvt, rri_TrsnPlmnScan},
    {&rr_IPlmnStopScanReqEvt, rri_TrsnStopScan},
    {&rr_l1PowerRspEvt, rri_TrsnStartScan},
    {&rr_GuardRslExpEvt, rri_TrnsGuardRslExp},
    {&rr_l1SynchFoundEvt, rri_TrsnSynchNeighFound},
    {&rr_l1SynchNotFoundEvt, rri_TrsnSynchNeighNotFound},
    {&rri_l1ErrorIndEvt, rri_TrsnL1ErrorInd},
    {&rr_AsleepExpEvt, rri_TrsnAsleepExp},
    {&rr_NoRetRslExpEvt, rri_TrsnRVerifNoRetExp},
    {&rr_l1MonitorIndEvt, rri_TrsnSaveMonitor},
    {&rr_MonitIndExpEvt, rri_TrsnIdleMonitor},
    {&rr_ILookBestNearEvt, rri_TrsnLookBestNear},
    {&rr_Il1NotConIndEvt, rri_TrsnRstConState},
    {&rr_IPlmnSearchReqEvt, rri_TrsnPlmnChge},
};

// Camped, and in packet transfer with the differences below.
#define RRI_CAMPED_COMMON_ROWS                                   \
    {&rr_IReselReqEvt, rri_TrsnReselection},                     \
    {&rr_l1BcchDataIndEvt, rri_TrsnLookSysInfo},                 \
    {&rr_PsiEvt, rri_TrsnLookSysInfo},                           \
    {&rr_l1PchDataIndEvt, rri_TrsnForwardPaging},                \
    {&rr_IPlmnAcceptIndEvt, rri_TrsnPlmnAccept},                 \
    {&rr_IPlmnSearchReqEvt, rri_TrsnPlmnChge},                   \
    {&rr_IBaCompleteEvt, rri_TrsnBaComplete},                    \
    {&rr_l1SynchFoundEvt, rri_TrsnSynchNeighFound},              \
    {&rr_l1SynchNotFoundEvt, rri_TrsnSynchNeighNotFound},        \
    {&rr_l1MonitorIndEvt, rri_TrsnSaveMonitor},                  \
    {&rr_l1NcMonitorIndEvt, rri_TrsnNcMonitor},                  \
    {&rr_MonitIndExpEvt, rri_TrsnIdleMonitor},                   \
    {&rr_ILookBestNearEvt, rri_TrsnLookBestNear},                \
    {&rr_Il1ConIndEvt, rri_TrsnConnectedInd},                    \
    {&rr_IPlmnScanReqEvt, rri_TrsnPlmnScan},                     \
    {&rr_IPlmnStopScanReqEvt, rri_TrsnStopScan},                 \
    {&rr_l1PowerRspEvt, rri_TrsnStartScan},                      \
    {&rr_AsleepExpEvt, rri_TrsnAsleepExp},                       \
    {&rr_rrCellRspEvt, rri_TrsnCellRsp},                         \
    {&rr_FreshSiExpEvt, rriCCamped_TrsnFreshSiExp},              \
    {&rri_l1ErrorIndEvt, rri_TrsnL1ErrorInd},                    \
    {&rr_rrMmpProcIndEvt, rriCCamped_TrsnMmpProcInd},            \
    {&rr_NonDrxExpEvt, rriCCamped_TrsnNonDrxExp},                \
    {&rr_PmoEvt, rri_TrsnPmo},                                   \
    {&rr_IPCCOIndEvt, rri_TrsnPccoInd}

// The shared rows end without a comma, so each use of the macro supplies it. A rejected network
// restarts the search through rri_TrsnDoInitSearch, which initialises layer 1 and empties the
// synchronisation queue first. A GPRS request is acted on at once here, while in transfer it is
// saved.
constexpr FsmEvtFunc_t kCamped[] = {
    RRI_CAMPED_COMMON_ROWS,
    {&rr_IPlmnRejectIndEvt, rri_TrsnDoInitSearch},
    {&rr_Il1NotConIndEvt, rriCCamped_TrsnNotConInd},
    {&rr_IPlmnReFreshReqEvt, rri_TrsnPlmnReFresh},
    {&rr_rrGprsReqEvt, rri_TrsnGprsReq},
    {&rr_IPCCOCompleteEvt, rri_TrsnPccoComplete},
};

// On a rejected network the walk goes straight to rri_TrsnDoSearch, without the layer 1
// initialisation done when camped. There is no row for rr_IPlmnReFreshReqEvt here.
constexpr FsmEvtFunc_t kTransf[] = {
    RRI_CAMPED_COMMON_ROWS,
    {&rr_IPlmnRejectIndEvt, rri_TrsnDoSearch},
    {&rr_Il1NotConIndEvt, rriCTransf_TrsnNotConInd},
    {&rr_rrGprsReqEvt, rr_TrsnSaveMsg},
    {&rr_IPCCOCompleteEvt, rr_TrsnSaveMsg},
};

// Network search and scan requests are saved during a reselection, whereas kRverif acts on both.
// Failed neighbour synchronisation and loss of the connection have handlers specific to this
// state. A further rr_IReselReqEvt is still accepted, so one reselection can follow another.
constexpr FsmEvtFunc_t kResel[] = {
    {&rr_IReselReqEvt, rri_TrsnReselection},
    {&rr_l1PchDataIndEvt, rri_TrsnSavePaging},
    {&rr_l1BcchDataIndEvt, rri_TrsnLookSysInfo},
    {&rr_GuardRslExpEvt, rri_TrnsGuardRslExp},
    {&rr_IBaCompleteEvt, rr_TrsnSaveMsg},
    {&rr_IPlmnScanReqEvt, rr_TrsnSaveMsg},
    {&rr_IPlmnSearchReqEvt, rr_TrsnSaveMsg},
    {&rr_rrGprsReqEvt, rr_TrsnSaveMsg},
    {&rr_IPCCOCompleteEvt, rr_TrsnSaveMsg},
    {&rr_l1SynchFoundEvt, rri_TrsnSynchNeighFound},
    {&rr_l1SynchNotFoundEvt, rriCResel_TrsnSynchNeighNotFound},
    {&rri_l1ErrorIndEvt, rri_TrsnL1ErrorInd},
    {&rr_AsleepExpEvt, rri_TrsnAsleepExp},
    {&rr_l1MonitorIndEvt, rri_TrsnSaveMonitor},
    {&rr_l1NcMonitorIndEvt, rri_TrsnNcMonitor},
    {&rr_MonitIndExpEvt, rri_TrsnIdleMonitor},
    {&rr_ILookBestNearEvt, rri_TrsnLookBestNear},
    {&rr_Il1NotConIndEvt, rriCResel_TrsnNotConInd},
    {&rr_NonDrxExpEvt, rriCResel_TrsnNonDrxExp},
    {&rr_rrMmpProcIndEvt, rriCCamped_TrsnMmpProcInd},
};

// The system information 5 variants and the extended measurement order are events that
// rr_GiveLapDataDsc picks by message type from the dedicated-mode messages. Monitoring results go
// to a connection handler, and the monitoring expiry is given the empty one. Network requests and
// answers are saved, as is rr_CbchReqEvt, which kGene gives to a handler of its own.
constexpr FsmEvtFunc_t kConn[] = {
    {&rr_Il1NotConIndEvt, rriCconn_TrsnNotConInd},
    {&rr_ICellChangeIndEvt, rri_TrsnCellChangeInd},
    {&rr_SysInf5Evt, rri_TrsnSysInf5N},
    {&rr_SysInf5BEvt, rri_TrsnSysInf5B},
    {&rr_SysInf5TEvt, rri_TrsnSysInf5T},
    {&rr_ExtMeasOrdEvt, rri_TrsnExtMeasOrd},
    {&rr_l1BcchDataIndEvt, rri_TrsnLookSysInfo},
    {&rr_IBaCompleteEvt, rri_TrsnBaComplete},
    {&rr_l1MonitorIndEvt, rri_TrsnConnMonitor},
    {&rr_MonitIndExpEvt, rr_TrsnEmpty},
    {&rr_l1SynchFoundEvt, rri_TrsnSynchNeighFound},
    {&rr_l1SynchNotFoundEvt, rri_TrsnSynchNeighNotFound},
    {&rri_l1ErrorIndEvt, rri_TrsnL1ErrorInd},
    {&rr_AsleepExpEvt, rri_TrsnAsleepExp},
    {&rr_IPlmnAcceptIndEvt, rr_TrsnSaveMsg},
    {&rr_IPlmnSearchReqEvt, rr_TrsnSaveMsg},
    {&rr_IPlmnRejectIndEvt, rr_TrsnSaveMsg},
    {&rr_CbchReqEvt, rr_TrsnSaveMsg},
    {&rr_rrGprsReqEvt, rr_TrsnSaveMsg},
};

// BCCH blocks go to a verification specific to the end of a connection. Both connection events
// have rows, since a new connection can be reported before the machine has left this state.
constexpr FsmEvtFunc_t kEndCo[] = {
    {&rr_l1PchDataIndEvt, rri_TrsnSavePaging},
    {&rr_l1BcchDataIndEvt, rri_TrsnEndCoVerify},
    {&rr_IBaCompleteEvt, rr_TrsnSaveMsg},
    {&rr_rrGprsReqEvt, rr_TrsnSaveMsg},
    {&rr_l1SynchFoundEvt, rri_TrsnSynchNeighFound},
    {&rr_l1SynchNotFoundEvt, rri_TrsnSynchNeighNotFound},
    {&rri_l1ErrorIndEvt, rri_TrsnL1ErrorInd},
    {&rr_AsleepExpEvt, rri_TrsnAsleepExp},
    {&rr_IReselReqEvt, rri_TrsnReselection},
    {&rr_l1MonitorIndEvt, rri_TrsnSaveMonitor},
    {&rr_Il1ConIndEvt, rriCEndCo_TrsnConnectedInd},
    {&rr_Il1NotConIndEvt, rriCEndCo_TrsnNotConInd},
};

// The row count is deduced from the array, so adding or removing a row cannot leave a stale number
// behind. The entry function comes last here because it is optional, although the structure holds
// it before the next states.
template <size_t N>
constexpr FsmState_t State(const ascii* name, const FsmEvtFunc_t (&list)[N], FsmNext_t next, FsmFunc_t entry = nullptr)
{
    return {name, N, list, entry, next};
}

}  // namespace

// A state's number is its position here, so the rows must keep the order of the RRI_C state
// constants. A state does not list itself even where its handlers return it, as
// rri_TrsnSelecVerify does with RRI_CSVERIF. RRI_CRSSI lists RRI_CSVERIF because rri_TrsnDoSearch
// returns it when the list yields no candidate. RRI_CRVERIF and RRI_CRESEL share one entry
// function. A handler that gains a new target state needs that state added to its row.
extern "C" constexpr FsmState_t rri_CFSM[RRI_C_STATE_NB] = {
    State("rri_CGENE", kGene, fsm_Next(RRI_CNULL)),
    State("rri_CNULL", kNull, fsm_Next(RRI_CRSSI)),
    State("rri_CRSSI", kRssi, fsm_Next(RRI_CNULL, RRI_CSYNCHR, RRI_CSVERIF)),
    State("rri_CSYNCHR", kSynchr, fsm_Next(RRI_CNULL, RRI_CSVERIF)),
    State("rri_CSVERIF", kSverif, fsm_Next(RRI_CNULL, RRI_CRSSI, RRI_CSYNCHR, RRI_CCAMPED)),
    State("rri_CRVERIF", kRverif,
        fsm_Next(RRI_CNULL, RRI_CRSSI, RRI_CSYNCHR, RRI_CSVERIF, RRI_CCAMPED, RRI_CRESEL), rri_EnterResel),
    State("rri_CCAMPED", kCamped,
        fsm_Next(RRI_CNULL, RRI_CRSSI, RRI_CSYNCHR, RRI_CSVERIF, RRI_CRVERIF, RRI_CRESEL, RRI_CCONN, RRI_CTRANSF),
        rri_EnterCamp),
    State("rri_CRESEL", kResel, fsm_Next(RRI_CNULL, RRI_CRVERIF, RRI_CCAMPED), rri_EnterResel),
    State("rri_CCONN", kConn, fsm_Next(RRI_CNULL, RRI_CRVERIF, RRI_CCAMPED, RRI_CRESEL, RRI_CENDCO)),
    State("rri_CTRANSF", kTransf,
        fsm_Next(RRI_CNULL, RRI_CRSSI, RRI_CSYNCHR, RRI_CSVERIF, RRI_CRVERIF, RRI_CCAMPED, RRI_CRESEL, RRI_CCONN)),
    State("rri_CENDCO", kEndCo, fsm_Next(RRI_CNULL, RRI_CRVERIF, RRI_CCAMPED, RRI_CRESEL, RRI_CCONN, RRI_CTRANSF)),
};
// The next-state lists are checked while compiling, so a list that fails the check stops the
// build.
static_assert(fsm_NextWithin(rri_CFSM));
// Ties the separately defined constant to the state number combined with FSM_RETRIEVE; renumbering
// the states without updating it fails to compile.
static_assert(RRI_C_STATE_CNULL == (RRI_CNULL | FSM_RETRIEVE));
