// The circuit-switched machine's states. Each state's transitions follow in its own table;
// GENE holds those valid in every state. The handlers are in mmc_fsm_idle.cc (GENE, NULL,
// IDLE), mmc_fsm_conn.cc (WRRCX), mmc_fsm_nwk.cc (WNKRSP, CNTD, WNKCMD) and mmc_cmd.cc (the
// network's commands).
#include "mm_fsm.h"

#include <iterator>

#include "mm_evt.h"
#include "mmc_fsm.h"
#include "mmc_proc.h"

namespace {

// The network's MM commands, taken alike while a connection is up.
#define MMC_COMMANDS \
    {&mmc_IdReqEvt, mmc_IdReq}, {&mmc_TmsiRealCmdEvt, mmc_TmsiRealCmd}, {&mmc_AuthReqEvt, mmc_AuthReq}, \
        {&mmc_AuthRejEvt, mmc_AuthRej}

// These rows serve events that a state's own table leaves out: a release from RR is handled here
// in NULL and IDLE, an establishment request in WRRCX and WNKCMD. A SIM opening is deferred in the
// states other than NULL and IDLE, which have their own row for it.
constexpr FsmEvtFunc_t kGene[] = {
    {&mm_DataReqEvt, mmc_DataReq_Gene},       {&mm_EstabReqEvt, mmc_EstabReq_Gene},
    {&mmc_AbortEvt, mmc_Abort_Gene},          {&mm_StkSimOpenIndEvt, mmc_Defer},
    {&mm_StkSimClosedIndEvt, mmc_SimClosed_Gene}, {&mmc_MmInfoEvt, mmc_MmInfo_Gene},
    {&mm_RrReleaseIndEvt, mmc_RrReleaseInd_Gene},
};

// mm_StkStartReqEvt has a row in this table alone, so the stack is started from NULL only.
constexpr FsmEvtFunc_t kNull[] = {
    {&mm_RrCellIndEvt, mmc_RrCellInd_Null},   {&mm_EstabReqEvt, mmc_EstabReq_Null},
    {&mm_StkSimOpenIndEvt, mmc_SimOpen_Null}, {&mm_StkSimClosedIndEvt, mmc_SimClosed_Null},
    {&mm_StkStartReqEvt, mmc_StkStart_Null},  {&mm_StkStopReqEvt, mmc_StkStop_Null},
    {&mmc_T3212Evt, mmc_T3212_Null},
};

// T3213 shares T3211's handler, so both expiries take the same path. Re-establishment, the end of
// congestion and MM's own location updating request are taken in this state alone.
constexpr FsmEvtFunc_t kIdle[] = {
    {&mm_RrCellIndEvt, mmc_RrCellInd_Idle},       {&mm_RrEndCongestIndEvt, mmc_EndCongest_Idle},
    {&mmc_SelfPagingEvt, mmc_SelfPaging_Idle},    {&mm_StkSimOpenIndEvt, mmc_SimOpen_Idle},
    {&mm_StkSimClosedIndEvt, mmc_SimClosed_Idle}, {&mm_StkStopReqEvt, mmc_StkStop_Idle},
    {&mm_EstabReqEvt, mmc_EstabReq_Idle},         {&mm_ReestabReqEvt, mmc_ReestabReq_Idle},
    {&mmc_T3211Evt, mmc_T3211_Idle},              {&mmc_T3212Evt, mmc_T3212_Idle},
    {&mmc_T3213Evt, mmc_T3211_Idle},              {&mmc_SelfLocupEvt, mmc_SelfLocUp_Idle},
};

// There is no row for mm_EstabReqEvt: a request that comes while RR is still connecting goes to
// the GENE handler.
constexpr FsmEvtFunc_t kWRrCx[] = {
    {&mm_RrConnectCnfEvt, mmc_RrConnectCnf_WRrC}, {&mm_RrReleaseIndEvt, mmc_RrReleaseInd_WRrC},
    {&mmc_SelfPagingEvt, mmc_SelfPaging_WRrC},    {&mm_RrCellIndEvt, mmc_RrCellInd_WRrC},
    {&mm_StkSimClosedIndEvt, mmc_SimClosed_WRrC}, {&mm_StkStopReqEvt, mmc_StkStop_WRrC},
    {&mm_AbortReqEvt, mmc_AbortReq_WRrC},         {&mm_ReleaseReqEvt, mmc_ReleaseReq_WRrC},
    {&mmc_T3212Evt, mmc_T3212_WRrC},              {&mmc_DetachEvt, mmc_Detach_WRrC},
};

// Accept and reject of a location update go straight to the procedures of mmc_proc.h. MMC_COMMANDS
// expands to four rows, which std::size counts with the 15 written out, giving 19.
constexpr FsmEvtFunc_t kWNkRsp[] = {
    {&mm_EstabIndEvt, mmc_EstabInd_Count},        {&mm_RrReleaseIndEvt, mmc_RrReleaseInd_WNkRsp},
    {&mm_RrCiphIndEvt, mmc_CiphInd_WNkRsp},       {&mm_AbortReqEvt, mmc_AbortReq_WNkRsp},
    {&mm_EstabReqEvt, mmc_EstabReq_WNkRsp},       {&mm_ReleaseReqEvt, mmc_ReleaseReq_WNkRsp},
    {&mm_StkStopReqEvt, mmc_StkStop_WNkRsp},      {&mmc_LocUpAccEvt, mmc_LocUpAcc},
    {&mmc_LocUpRejEvt, mmc_LocUpRej},             {&mmc_CmServAccEvt, mmc_CmServAcc_WNkRsp},
    {&mmc_CmServRejEvt, mmc_CmServRej_WNkRsp},    {&mmc_HdlOtherPdEvt, mmc_OtherPd_WithCx},
    {&mmc_T3210Evt, mmc_T3210_WNkRsp},            {&mmc_T3230Evt, mmc_T3230_WNkRsp},
    {&mmc_T3212Evt, mmc_T3212_WNkRsp},            MMC_COMMANDS,
};

// No timer event has a row here, nor has a SIM closing, which the GENE row takes.
constexpr FsmEvtFunc_t kCntd[] = {
    {&mm_EstabReqEvt, mmc_EstabReq_Cntd},     {&mm_ReleaseReqEvt, mmc_ReleaseReq_Cntd},
    {&mm_RrReleaseIndEvt, mmc_RrReleaseInd_Cntd}, {&mm_StkStopReqEvt, mmc_StkStop_Cntd},
    {&mm_EstabIndEvt, mmc_EstabInd_Cntd},     {&mm_AbortReqEvt, mmc_AbortReq_Cntd},
    {&mmc_HdlOtherPdEvt, mmc_OtherPd_Cntd},   MMC_COMMANDS,
};

// mmc_TWnkcEvt is taken in this state alone.
constexpr FsmEvtFunc_t kWNkCmd[] = {
    {&mm_RrReleaseIndEvt, mmc_RrReleaseInd_WNkCmd}, {&mm_EstabIndEvt, mmc_EstabInd_WNkCmd},
    {&mm_StkSimClosedIndEvt, mmc_SimClosed_WNkCmd}, {&mm_StkStopReqEvt, mmc_StkStop_WNkCmd},
    {&mmc_TWnkcEvt, mmc_TWnkc_WNkCmd},              {&mmc_T3212Evt, mmc_T3212_WNkCmd},
    {&mmc_HdlOtherPdEvt, mmc_OtherPd_WNkCmd},       MMC_COMMANDS,
};

}  // namespace

// The order of the rows must be that of the MMC_ state values, GENE first. Each gives the name,
// the row count and table, the function run on entry (none for GENE and CNTD) and the states its
// transitions may lead to. A handler that is to lead to a further state needs this list widened as
// well: WRRCX, for instance, does not list CNTD.
extern "C" constexpr FsmState_t mmc_FsmDec[MMC_STATE_NB] = {
    {"GENE", std::size(kGene), kGene, nullptr, fsm_Next(MMC_WNKCMD)},
    {"NULL", std::size(kNull), kNull, mmc_InitNull, fsm_Next(MMC_IDLE, MMC_WRRCX)},
    {"IDLE", std::size(kIdle), kIdle, mmc_InitIdle, fsm_Next(MMC_NULL, MMC_WRRCX)},
    {"WRRCX", std::size(kWRrCx), kWRrCx, mmc_InitWRrCx, fsm_Next(MMC_NULL, MMC_IDLE, MMC_WNKRSP, MMC_WNKCMD)},
    {"WNKRSP", std::size(kWNkRsp), kWNkRsp, mmc_InitWNkRsp, fsm_Next(MMC_NULL, MMC_IDLE, MMC_CNTD, MMC_WNKCMD)},
    {"CNTD", std::size(kCntd), kCntd, nullptr, fsm_Next(MMC_IDLE, MMC_WNKRSP, MMC_WNKCMD)},
    {"WNKCMD", std::size(kWNkCmd), kWNkCmd, mmc_InitWNkCmd, fsm_Next(MMC_NULL, MMC_IDLE, MMC_WRRCX, MMC_CNTD)},
};
static_assert(fsm_NextWithin(mmc_FsmDec));
static_assert(std::size(mmc_FsmDec) == MMC_STATE_NB);
