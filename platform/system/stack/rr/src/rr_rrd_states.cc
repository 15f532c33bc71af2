// The state list of the connection machine: one transition table per state. The circuit-switched
// access and the set-up of the dedicated channel have their handlers in rr_rrd_access.h; the rows
// of dedicated mode and of packet access and transfer join these tables beside them. A row whose
// descriptor is NULL is skipped by the engine: it keeps a table that has no row of its own yet.
#include <iterator>

#include "rr_ded.h"
#include "rr_evt.h"
#include "rr_rrd.h"
#include "rr_rrd_access.h"
#include "rr_rrp.h"
#include "rr_task.h"

namespace {

// Binds each event of the connection machine to its handler, state by state, and gathers the
// tables into rrd_FSM. A handler returns RRD_TO with the target when it wants to move, as
// rrdAccI_TrsImmAss does with WCNI, or 0 when it asks for no move. State() packs a table with its
// row count, the states it may lead to and an optional entry function. Some events, such as the
// connect request, have one handler in GENE and another in a state's own table, so moving a row
// between tables changes which handler can run.
constexpr FsmEvtFunc_t kGene[] = {
    {&rr_rrConnectReqEvt, rrdGene_TrsConReq},
    {&rr_T3122ExpEvt, rrdGene_TrsT3122Exp},
    {&rr_IReselGrantReqEvt, rrdGene_TrsReselGrant},
    {&rr_rrAbortReqEvt, rrdGene_TrsAbortReq},
    {&rr_StatusEvt, rr_TrsnEmpty},
    {&rr_PhyInfoEvt, rr_TrsnEmpty},
    {&rr_ConfliConnectReqEvt, rrdGene_ConfliTrsConReq},
    {&rr_rrCellRspEvt, rrpGene_TrsCellRsp},
    {&rrp_RlcConnectReqEvt, rrpGene_TrsConReq},
    {&rrp_T3142Exp, rrpGene_TrsT3142Exp},
    {&rrp_T3172Exp, rrpGene_TrsT3172Exp},
    {&rrp_T3174Exp, rrpGene_TrsT3174Exp},
    {&rrp_T3176Exp, rrpGene_TrsT3176Exp},
    {&rrp_SiWaitExp, rrpGene_TrsSiWaitExp},
    {&rrp_L1USFInd, rrpGene_TrsUSFInd},
};

// The rows that start something are the connect requests, the MAC establishment request and the
// assignments. An immediate assignment goes straight to the packet handler here, as there is no
// circuit-switched access it could answer. The PCCO result shares its handler with WRSL, so that
// handler has to suit both states.
constexpr FsmEvtFunc_t kVoid[] = {
    {&rr_rrConnectReqEvt, rrgVoid_TrsConReq},
    {&rr_rrAbortReqEvt, rrdVoid_TrsAbortReq},
    {&rrp_RlcConnectReqEvt, rrpVoid_TrsConReq},
    {&rrp_T3168Exp, rrpVoid_TrsT3168Exp},
    {&rrp_PDlAssEvt, rrpVoid_TrsPDlAss},
    {&rr_ImmAssCmdEvt, rrpVoid_TrsImmAss},
    {&rrp_IImmAssCmplt, rrpVoid_TrsImmAssCmp},
    {&rrp_SegImmAssExp, rrp_SIATimerExp},
    {&rr_MacEstabReq, rrpVoid_TrsMacEstabReq},
    {&rrp_PCCOEvt, rrpVoid_TrsPCCO},
    {&rr_IPCCOResultEvt, rrdWrsl_TrsPCCOResult},
};

// Circuit-switched and packet accesses share this state. rrdAccI_TrsImmAss therefore looks at the
// access type first and passes a packet access on to rrp_AccIImmAss, while the extended assignment
// is matched by its two references. The expiries of T3186, T3170 and T3162 all end in one handler.
// The MAC establishment request is given an empty handler, so it has no effect during an access.
constexpr FsmEvtFunc_t kAccI[] = {
    {&rr_IReselGrantReqEvt, rrdAccI_TrsReselGrant},
    {&rr_l1RachIndEvt, rrdAccI_TrsRachInd},
    {&rr_ImmAssCmdEvt, rrdAccI_TrsImmAss},
    {&rr_ImmAssRejEvt, rrdAccI_TrsImmAssRej},
    {&rr_T3126ExpEvt, rrdAccI_TrsT3126Exp},
    {&rr_rrAbortReqEvt, rrdAccI_TrsAbortReq},
    {&rr_ImmAssExtCmdEvt, rrgAccI_TrsImmAssExt},
    {&rr_MacEstabReq, rr_TrsnEmpty},
    {&rr_MacPQueNotif, rrpAccI_TrsPQueNotif},
    {&rr_MacAccRejInd, rrpAccI_TrsAccRejInd},
    {&rrp_T3186Exp, rrpAccI_TrsAccessTExp},
    {&rrp_T3170Exp, rrpAccI_TrsAccessTExp},
    {&rrp_T3162Exp, rrpAccI_TrsAccessTExp},
    {&rrp_T3146Exp, rrpAccI_TrsT3146Exp},
    {&rrp_RlcReleaseReqEvt, rrpAccI_TrsRelReq},
    {&rr_MacContResFail, rrp_TrsContResFail},
    {&rrp_L1TBFCfgCnf, rrpAccI_TrsL1TBFCfgCnf},
    {&rrp_PUlAssEvt, rrpAccI_TrsPUlAss},
    {&rrp_PDlAssEvt, rrpAccI_TrsPDlAss},
    {&rrp_IImmAssCmplt, rrpAccI_TrsImmAssCmp},
    {&rrp_SegImmAssExp, rrp_SIATimerExp},
    {&rrp_T3168Exp, rrpAccess_TrsT3168Exp},
    {&rrp_L1PSDataInd, rrpAccI_TrsL1PSDataInd},
};

// ProcessImmAss leads here once L1_CONNECT_REQ has been sent, so the layer-1 confirmation is
// awaited first and the LAP establishment follows it. There are no rows for immediate assignments:
// a repeated one finds no handler in this table. An abort request has no row either, and its
// handler is the one in GENE.
constexpr FsmEvtFunc_t kWcnI[] = {
    {&rr_l1ConnectCnfEvt, rrgWcnI_TrsL1ConnectCnf},
    {&rr_lapEstablishCnfEvt, rrgWcnI_TrsLapEstablishCnf},
    {&rrd_l1ErrorIndEvt, rrgWcnI_TrsL1ErrorInd},
    {&rr_lapEstablishFailureIndEvt, rrgWcnI_TrsLapEstablishFailInd},
    {&rr_lapReconnectFailureIndEvt, rrgWcnI_TrsLapReconnectFailInd},
    {&rr_rrDataReqEvt, rrg_Wcni_TrsDataReq},
    {&rr_lapReconnectCnfEvt, rrgWcnI_TrsLapReconnectCnf},
    {&rr_SysInf6Evt, rrg_TrsSysInf6},
    {&rr_MacContResFail, rrp_TrsContResFail},
    {&rrp_L1TBFCfgCnf, rrpWcnI_TrsL1TBFCfgCnf},
    {&rrp_PUlAssEvt, rrpWcnI_TrsPUlAss},
    {&rrp_PDlAssEvt, rrpWcnI_TrsPDlAss},
    {&rrp_T3168Exp, rrpAccess_TrsT3168Exp},
    {&rrp_L1PSDataInd, rrpAccI_TrsL1PSDataInd},
};

// Dedicated mode and packet transfer live side by side in this state. A channel release from the
// network and an abort request from above run the same handler, which therefore cannot assume
// which event it was given. Handlers without a state in their name, such as rrg_TrsL3DataInd and
// rrg_TrsSysInf6, also serve other tables, so a change to them reaches those states too.
constexpr FsmEvtFunc_t kCond[] = {
    {nullptr, nullptr},
    {&rrd_l1ErrorIndEvt, rrgCond_TrsL1ErrorInd},
    {&rr_AssCmdEvt, rrgCond_TrsAssCmd},
    {&rr_HovCmdEvt, rrgCond_TrsHovCmd},
    {&rr_ChanRelEvt, rrgCond_TrsChanRel},
    {&rr_rrAbortReqEvt, rrgCond_TrsChanRel},
    {&rr_rrDataReqEvt, rrgCond_TrsDataReq},
    {&rr_IL3DataIndEvt, rrg_TrsL3DataInd},
    {&rr_rrKcIndEvt, rrgCond_TrsKcInd},
    {&rr_CipModCmdEvt, rrgCond_TrsCipModCmd},
    {&rr_ChnModEvt, rrgCond_TrsChnMod},
    {&rr_lapReleaseIndEvt, rrgCond_TrsLapReleaseInd},
    {&rr_SysInf6Evt, rrg_TrsSysInf6},
    {&rr_ClsTchLoopEvt, rrgCond_TrsCloseTchLoop},
    {&rr_OpnTchLoopEvt, rrgCond_TrsOpenTchLoop},
    {&rr_DaiTestEvt, rrgCond_TrsTestInterface},
    {&rr_CmkEnqEvt, rrgCond_TrsCmkEnq},
    {&rr_lapEstablishCnfEvt, rrgCond_TrsLapEstablishCnf},
    {&rr_lapEstablishIndEvt, rrg_TrsLapEstablishInd},
    {&rr_FrqRdfEvt, rrgCond_TrsFrqRdf},
    {&rr_l1FrqRdfCnfEvt, rrgCond_TrsFrqRdfCnf},
    {&rrp_T3164Exp, rrpCond_TrsT3164Exp},
    {&rrp_T3180Exp, rrpCond_TrsT3180Exp},
    {&rrp_T3184Exp, rrpCond_TrsT3184Exp},
    {&rrp_T3188Exp, rrpCond_TrsT3188Exp},
    {&rrp_T3190Exp, rrpCond_TrsT3190Exp},
    {&rrp_T3192Exp, rrpCond_TrsT3192Exp},
    {&rrp_SglDlExp, rrpCond_TrsSglDlExp},
    {&rrp_SglUlExp, rrpCond_TrsSglUlExp},
    {&rrp_DlRelDelayEvt, rrpCond_TrsDlRelDalay},
    {&rrp_RlcReleaseReqEvt, rrpCond_TrsRelReq},
    {&rr_MacContResFail, rrp_TrsContResFail},
    {&rrp_L1TBFCfgCnf, rrpCond_TrsL1TBFCfgCnf},
    {&rrp_RlcConnectReqEvt, rrpCond_TrsConReq},
    {&rrp_PUlAssEvt, rrpCond_TrsPUlAss},
    {&rrp_PDlAssEvt, rrpCond_TrsPDlAss},
    {&rrp_PPwrCtrlTAEvt, rrpCond_TrsPPwrCtrlTA},
    {&rr_MacPUlAckNackInd, rrpCond_TrsPUlAckNackInd},
    {&rrp_PCCOEvt, rrpCond_TrsPCCO},
    {&rrp_PTBFRelEvt, rrpCond_TrsPTBFRel},
    {&rrp_PPDCHRelEvt, rrpCond_TrsPPDCHRel},
    {&rrp_PTSReconfEvt, rrpCond_TrsPTSReconf},
    {&rr_MacAccRejInd, rrpCond_TrsAccRejInd},
    {&rrp_L1PSDataInd, rrpCond_TrsL1PSDataInd},
    {&rrp_UlRelDelayEvt, rrpCond_TrsUlRelDalay},
    {&rrp_L1EndFixedInd, rrpCond_TrsEndFixedInd},
    {&rrp_T3168Exp, rrpCond_TrsT3168Exp},
};

// A failed LAP resumption and the expiry of T3124 take the same way out, through
// rrgWcnN_ResumeInitial. The physical information has its real handler here, whereas GENE gives it
// an empty one.
constexpr FsmEvtFunc_t kWcnN[] = {
    {nullptr, nullptr},
    {&rr_l1ConnectCnfEvt, rrgWcnN_TrsL1ConnectCnf},
    {&rr_PhyInfoEvt, rrgWcnN_TrsPhyInfo},
    {&rr_lapResumeCnfEvt, rrgWcnN_TrsLapResumeCnf},
    {&rr_rrDataReqEvt, rrgWcnN_TrsDataReq},
    {&rrd_l1ErrorIndEvt, rrgWcnN_TrsL1ErrorInd},
    {&rr_lapResumeFailureIndEvt, rrgWcnN_ResumeInitial},
    {&rr_T3124ExpEvt, rrgWcnN_ResumeInitial},
    {&rr_SysInf6Evt, rrg_TrsSysInf6},
    {&rr_lapEstablishIndEvt, rrg_TrsLapEstablishInd},
    {&rr_IL3DataIndEvt, rrg_TrsL3DataInd},
    {&rr_lapReleaseIndEvt, rrgWcnN_TrsLapReleaseInd},
    {&rrp_PUlAssEvt, rrpWcnN_TrsPUlAss},
    {&rrp_L1TBFCfgCnf, rrpWcnN_TrsL1TBFCfgCnf},
    {&rr_MacContResFail, rrp_TrsContResFail},
    {&rrp_T3168Exp, rrpAccess_TrsT3168Exp},
    {&rrp_L1PSDataInd, rrpAccI_TrsL1PSDataInd},
};

// Several handlers are borrowed from ACCI, among them the RACH indication and the TBF
// configuration confirmation, so they must not rely on being in that state. Assignments and
// rejections go to packet handlers, and unlike ACCI there is no row for the extended assignment or
// for T3126.
constexpr FsmEvtFunc_t kAccN[] = {
    {&rr_l1RachIndEvt, rrdAccI_TrsRachInd},
    {&rrp_L1TBFCfgCnf, rrpAccI_TrsL1TBFCfgCnf},
    {&rr_MacContResFail, rrp_TrsContResFail},
    {&rrp_PUlAssEvt, rrpAccN_TrsPUlAss},
    {&rr_ImmAssCmdEvt, rrpAccN_TrsImmAss},
    {&rrp_IImmAssCmplt, rrpAccN_TrsImmAssCmp},
    {&rrp_SegImmAssExp, rrp_SIATimerExp},
    {&rr_ImmAssRejEvt, rrpAccN_TrsImmAssRej},
    {&rr_MacAccRejInd, rrpAccN_TrsAccRejInd},
    {&rrp_T3146Exp, rrpAccN_TrsTExp},
    {&rrp_T3170Exp, rrpAccN_TrsTExp},
    {&rrp_T3186Exp, rrpAccN_TrsTExp},
    {&rrp_T3168Exp, rrpAccN_TrsT3168Exp},
    {&rrp_L1PSDataInd, rrpAccI_TrsL1PSDataInd},
};

// Connect requests have handlers of their own here instead of those in VOID. An abort request is
// left to GENE.
constexpr FsmEvtFunc_t kWrsl[] = {
    {&rr_rrConnectReqEvt, rrdWrsl_TrsConReq},
    {&rrp_RlcConnectReqEvt, rrpWrsl_TrsConReq},
    {&rr_IPCCOResultEvt, rrdWrsl_TrsPCCOResult},
};

// System information 6 has an empty handler here, since the channel it describes is being given
// up. The sole state this one may lead to is VOID.
constexpr FsmEvtFunc_t kWrls[] = {
    {nullptr, nullptr},
    {&rr_lapReleaseIndEvt, rrgWrls_TrsLapReleaseInd},
    {&rrd_l1ErrorIndEvt, rrgWrls_TrsL1ErrorInd},
    {&rr_rrDataReqEvt, rrgWrls_TrsDataReq},
    {&rr_SysInf6Evt, rr_TrsnEmpty},
};

// Entry function of WRSL. It sends the not-connected event without a condition, unlike
// rrg_EndRrConnection, which sends it only if a connection block existed; leaving through that
// function first can therefore produce the event twice.
u8 rrd_InitWrsl(void)
{
    rrd_SndRrNotCon();
    return 0;
}

// Taking the table as an array reference lets the compiler deduce N, so the row count follows the
// table when rows are added or removed. NULL rows are counted too: kWrls gives 5.
template <size_t N>
constexpr FsmState_t State(const ascii* name, const FsmEvtFunc_t (&list)[N], FsmNext_t next, FsmFunc_t entry = nullptr)
{
    // The members are filled by position, and entry comes before next here although the parameters
    // are the other way round.
    return {name, N, list, entry, next};
}

}  // namespace

// Each next set has to contain the targets its handlers return: ACCI lists WCNI for an assignment
// that is taken and VOID for one that ends the access. A row too many does not compile, but a
// missing one would leave a zeroed descriptor at the end. VOID, COND and WRSL have entry
// functions; the others pass none.
extern "C" constexpr FsmState_t rrd_FSM[RRD_STATE_NB] = {
    State("GENE", kGene, fsm_Next(RRD_VOID, RRD_WRSL)),
    State("VOID", kVoid, fsm_Next(RRD_ACCI, RRD_WCNI, RRD_WRSL), rrd_InitVoid),
    State("ACCI", kAccI, fsm_Next(RRD_VOID, RRD_WCNI, RRD_COND, RRD_WRSL)),
    State("WCNI", kWcnI, fsm_Next(RRD_VOID, RRD_ACCI, RRD_COND, RRD_WRSL)),
    State("COND", kCond, fsm_Next(RRD_VOID, RRD_ACCI, RRD_WCNI, RRD_WCNN, RRD_WRSL, RRD_WRLS), rrd_InitCond),
    State("WCNN", kWcnN, fsm_Next(RRD_VOID, RRD_WCNI, RRD_COND, RRD_ACCN, RRD_WRSL)),
    State("ACCN", kAccN, fsm_Next(RRD_VOID, RRD_WCNI, RRD_COND, RRD_WCNN, RRD_WRSL)),
    State("WRSL", kWrsl, fsm_Next(RRD_VOID, RRD_ACCI, RRD_ACCN), rrd_InitWrsl),
    State("WRLS", kWrls, fsm_Next(RRD_VOID)),
};
// Evaluated by the compiler, which is why the tables and State() have to stay constexpr.
static_assert(fsm_NextWithin(rrd_FSM));
// The two RRD_STATE_ values are defined apart from the state numbers; changing one without the
// other stops the build here.
static_assert(RRD_STATE_VOID == (RRD_VOID | FSM_RETRIEVE) && RRD_STATE_COND == (RRD_COND | FSM_RETRIEVE));
