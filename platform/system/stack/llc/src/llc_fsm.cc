// The entity state machine lle_FSM: per state, the events it takes and their handlers; state 0
// (GENE) holds the transitions valid in every state.
#include <iterator>

#include "llc_internal.h"

namespace {


// Maps the events of an LLC entity to their handlers, one table per state, and joins the tables
// into lle_FSM. A handler works on the current entity and returns the next state, where 0 keeps
// the present one. The rows of kGene serve events that a state's own table leaves out:
// llc_EvtXidReq has rows in kAdm and kAbm, and elsewhere ends in llcGene_TrsXidReq, which drops
// it. Where both tables list an event, the state's own row has to win, or the do-nothing rows of
// kNull would have no effect.
const FsmEvtFunc_t kGene[] = {
    {&llc_EvtQueueDataReq, llcGene_TrsQueueDataReq},
    {&llc_DataIndEvtList[LLC_FRM_UI], llcGene_TrsRxUIFrame},
    {&llc_EvtT200, llcGene_TrsT200Exp},
    {&llc_EvtT201, llcGene_TrsT201Exp},
    {&llc_DataIndEvtList[LLC_FRM_SABM], llcGene_TrsRxSABM},
    {&llc_EvtEstabRsp, llc_TrsDoNothing},
    {&llc_EvtReleaseReq, llc_TrsDoNothing},
    {&llc_EvtSuspendReq, llc_TrsDoNothing},
    {&llc_EvtXidReq, llcGene_TrsXidReq},
    {&llc_EvtUnassignReq, llcGene_TrsClearLleCtx},
    {&llc_DataIndEvtList[LLC_FRM_UNDEF], llcGene_TrsRxUUndefFrame},
    {&llc_EvtXidResetSlave, llcGene_TrsReset},
    {&llc_EvtResumeReq, llcGene_TrsResumeReq},
    {&llc_DataIndEvtList[LLC_FRM_FRMR], llc_TrsDoNothing},
};

// Until a TLLI arrives the entity has no usable context, so events that the common handlers would
// act on are swallowed here. Without these rows a late T200 or a queued request would reach code
// that works on an uninitialised entity.
const FsmEvtFunc_t kNull[] = {
    {&llc_EvtTlliInd, llcNull_TrsInitLleCtx},
    {&llc_EvtUnassignReq, llc_TrsDoNothing},
    {&llc_DataIndEvtList[LLC_FRM_UI], llc_TrsDoNothing},
    {&llc_EvtQueueDataReq, llc_TrsDoNothing},
    {&llc_EvtT200, llc_TrsDoNothing},
    {&llc_DataIndEvtList[LLC_FRM_SABM], llc_TrsDoNothing},
    {&llc_EvtResumeReq, llc_TrsDoNothing},
};

const FsmEvtFunc_t kAdm[] = {
    {&llc_EvtEstabReq, llcAdmAbm_TrsEstabReq},
    {&llc_EvtReleaseReq, llcAdm_TrsRelReq},
    {&llc_EvtXidReq, llc_TrsXidReq},
    {&llc_EvtXidRsp, llc_TrsXidRsp},
    {&llc_DataIndEvtList[LLC_FRM_UA], llc_TrsRxUnsolicitedUA},
    {&llc_DataIndEvtList[LLC_FRM_DISC], llcAdm_TrsRxDISC},
    {&llc_DataIndEvtList[LLC_FRM_XID], llc_TrsRxXID},
    {&llc_EvtNullFrmToSend, llcAdm_TrsNullFrame},
    {&llc_EvtTriggerReq, llcAdm_TrsTriggerReq},
    {&llc_DataIndEvtList[LLC_FRM_I], llcAdm_TrsSndDM_0},
    {&llc_DataIndEvtList[LLC_FRM_S], llcAdm_TrsSndDM_0},
};

// T200 gets its own do-nothing row so that an expiry does not run llcGene_TrsT200Exp, which can
// end in LLE_ADM.
const FsmEvtFunc_t kRemEst[] = {
    {&llc_EvtEstabRsp, llcRemEst_TrsEstabRsp},
    {&llc_EvtReleaseReq, llcRemEst_TrsRelReq},
    {&llc_EvtT200, llc_TrsDoNothing},
};

const FsmEvtFunc_t kLocEst[] = {
    {&llc_DataIndEvtList[LLC_FRM_UA], llcLocEst_TrsRxUA},
    {&llc_DataIndEvtList[LLC_FRM_DM], llcLocEst_TrsRxDM},
    {&llc_DataIndEvtList[LLC_FRM_DISC], llcLocEst_TrsRxDISC},
    {&llc_EvtReleaseReq, llcLocEst_TrsRelReq},
    {&llc_DataIndEvtList[LLC_FRM_XID], llc_TrsRxXID},
};

// Queued data has no row here: llcGene_TrsQueueDataReq itself tests for LLE_ABM before it accepts
// an acknowledged request.
const FsmEvtFunc_t kAbm[] = {
    {&llc_DataIndEvtList[LLC_FRM_I], llcAbm_TrsRxIFrm},
    {&llc_DataIndEvtList[LLC_FRM_S], llcAbm_TrsRxSFrm},
    {&llc_EvtT201, llcAbm_TrsT201Exp},
    {&llc_DataIndEvtList[LLC_FRM_UA], llc_TrsRxUnsolicitedUA},
    {&llc_DataIndEvtList[LLC_FRM_DM], llcAbm_TrsRxDM},
    {&llc_DataIndEvtList[LLC_FRM_DISC], llcAbm_TrsRxDISC},
    {&llc_DataIndEvtList[LLC_FRM_XID], llc_TrsRxXID},
    {&llc_EvtEstabReq, llcAdmAbm_TrsEstabReq},
    {&llc_EvtReleaseReq, llcAbm_TrsRelReq},
    {&llc_EvtXidReq, llc_TrsXidReq},
    {&llc_EvtXidRsp, llc_TrsXidRsp},
    {&llc_EvtSuspendReq, llcAbm_TrsSuspendReq},
    {&llc_EvtResumeReq, llcAbm_TrsResumeReq},
    {&llc_EvtTriggerReq, llcAbm_TrsTriggerReq},
    {&llc_EvtChangeLlcParReq, llcAbm_TrsChangLlcParReq},
    {&llc_DataIndEvtList[LLC_FRM_UNDEF], llcAbm_TrsRxUUndefFrame},
};

// UA and DM share a handler, as either one tells that the peer no longer holds the link. T200 is
// left to the common handler, which repeats the outstanding command and finally confirms the
// release.
const FsmEvtFunc_t kLocRel[] = {
    {&llc_DataIndEvtList[LLC_FRM_XID], llc_TrsRxXID},
    {&llc_DataIndEvtList[LLC_FRM_SABM], llcLocRel_TrsRxSABM},
    {&llc_DataIndEvtList[LLC_FRM_DM], llcLocRel_TrsRxUA_DM},
    {&llc_DataIndEvtList[LLC_FRM_UA], llcLocRel_TrsRxUA_DM},
    {&llc_DataIndEvtList[LLC_FRM_DISC], llcLocRel_TrsRxDISC},
    {&llc_EvtXidRsp, llc_TrsXidRsp},
};

}  // namespace

// A row's position is its state number, so the order must follow the LLE_ constants. fsm_Next
// lists the states a row leads to: lle_NULL names LLE_ADM, the value llcNull_TrsInitLleCtx
// returns. The table is constexpr so that the static_assert below can read it.
extern constexpr FsmState_t lle_FSM[LLE_NB_STATE] = {
    fsm_State("lle_GENE", kGene, fsm_Next(LLE_NULL, LLE_ADM, LLE_REM_EST, LLE_LOC_EST, LLE_ABM, LLE_LOC_REL)),
    fsm_State("lle_NULL", kNull, fsm_Next(LLE_ADM)),
    fsm_State("lle_ADM", kAdm, fsm_Next(LLE_LOC_EST, LLE_LOC_REL)),
    fsm_State("lle_REM_EST", kRemEst, fsm_Next(LLE_ADM, LLE_ABM, LLE_LOC_REL)),
    fsm_State("lle_LOC_EST", kLocEst, fsm_Next(LLE_ADM, LLE_ABM, LLE_LOC_REL)),
    fsm_State("lle_ABM", kAbm, fsm_Next(LLE_ADM, LLE_LOC_EST, LLE_LOC_REL)),
    fsm_State("lle_LOC_REL", kLocRel, fsm_Next(LLE_ADM, LLE_LOC_EST)),
};
static_assert(fsm_NextWithin(lle_FSM));
