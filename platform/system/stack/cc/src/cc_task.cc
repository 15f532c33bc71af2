// The "CC" task: the per-SIM data, the descriptors of what CC receives, and the routing of every
// message and timer to the call it concerns, whose state is loaded into cc_Fsm for the event
// and stored back after it.
#include <cstring>

#include "cc_internal.h"
#include "itf_il.h"
#include "itf_mm.h"
#include "rr_evt.h"
#include "sxr_mem.h"
#include "sxr_queu.h"
#include "sxr_tim.h"

cc_Data_t g_ccData[CC_NB_SIM];
// Selects the SIM that Cc() works on. SelectSim moves it at the start of every event, and it stays
// there until the next one.
cc_Data_t* gp_ccCurData = &g_ccData[0];
// One machine serves the calls of all SIMs, so CurState belongs to a call just while RunInCall is
// at work.
Fsm_t cc_Fsm;

namespace {

// InEvtDsc_t.Flags: the TI is the high nibble of body octet 0; the event concerns every call
// when it names none.
constexpr u16 kTiInBody = 1;
// Used when no TI was found. An MM_RELEASE_IND that names one call therefore runs in that call
// alone, despite this flag.
constexpr u16 kEveryCall = 2;

}  // namespace

// Flags of 0 mean that the TI is found by other means: GiveDsc reads it from an API request's
// first octet, and cc_EvtParse takes it from a timer's data.
#define CC_EVT(name, id, flags, text) const InEvtDsc_t name{id, flags, nullptr, text}
CC_EVT(cc_rrIChanModeInd, RR_CHANMODE_IND, kEveryCall, "RR_CHANMODE_IND");
CC_EVT(cc_mmIReleaseInd, MM_RELEASE_IND, kEveryCall, "MM_RELEASE_IND");
CC_EVT(cc_mmIEstabCnf, MM_ESTAB_CNF, kTiInBody, "MM_ESTAB_CNF");
CC_EVT(cc_mmIEstabErr, MM_ESTAB_ERR, kTiInBody, "MM_ESTAB_ERR");
CC_EVT(cc_mmIReestabCnf, MM_REESTAB_CNF, kEveryCall, "MM_REESTAB_CNF");
CC_EVT(cc_mmIReestabErr, MM_REESTAB_ERR, kEveryCall, "MM_REESTAB_ERR");
CC_EVT(cc_mmIServReq, MM_SERVREQ_ACK, kTiInBody, "MM_SERVREQ_ACK");
CC_EVT(cc_mmILocUpStaInd, RR_LOCUP_STA, kEveryCall, "RR_LOCUP_STA");
CC_EVT(cc_mmIPageBeginInd, MM_PAGINGD_BEGIN_IND, kEveryCall, "MM_PAGINGD_BEGIN_IND");
CC_EVT(cc_apiISetupReq, CC_SETUP_REQ, 0, "CC_SETUP_REQ");
CC_EVT(cc_apiICallConfReq, CC_CALLCONF_REQ, 0, "CC_CALLCONF_REQ");
CC_EVT(cc_apiIAlertReq, CC_ALERT_REQ, 0, "CC_ALERT_REQ");
CC_EVT(cc_apiIConnectReq, CC_CONNECT_REQ, 0, "CC_CONNECT_REQ");
CC_EVT(cc_apiIDiscReq, CC_DISC_REQ, 0, "CC_DISC_REQ");
CC_EVT(cc_apiIRelReq, CC_REL_REQ, 0, "CC_REL_REQ");
CC_EVT(cc_apiIRelCmptReq, CC_RELCMPLT_REQ, 0, "CC_RELCMPLT_REQ");
CC_EVT(cc_apiIStartDtmfReq, CC_STARTDTMF_REQ, 0, "CC_STARTDTMF_REQ");
CC_EVT(cc_apiIStopDtmfReq, CC_STOPDTMF_REQ, 0, "CC_STOPDTMF_REQ");
CC_EVT(cc_apiICallHoldReq, CC_CALLHOLD_REQ, 0, "CC_CALLHOLD_REQ");
CC_EVT(cc_apiICallRtrvReq, CC_CALLRTRV_REQ, 0, "CC_CALLRTRV_REQ");
CC_EVT(cc_apiIModifyReq, CC_MODIFY_REQ, 0, "CC_MODIFY_REQ");
CC_EVT(cc_apiIModifyCmpltReq, CC_MODIFYCMPLT_REQ, 0, "CC_MODIFYCMPLT_REQ");
CC_EVT(cc_apiIModifyRejReq, CC_MODIFYREJ_REQ, 0, "CC_MODIFYREJ_REQ");
CC_EVT(cc_apiINotifyReq, CC_NOTIFY_REQ, 0, "CC_NOTIFY_REQ");
CC_EVT(cc_apiIFacilityReq, CC_FACILITY_REQ, 0, "CC_FACILITY_REQ");
CC_EVT(cc_apiIUserInfoReq, CC_USER_INFO_REQ, 0, "CC_USER_INFO_REQ");
CC_EVT(cc_T303Exp, CC_T303_EXP, 0, "CC_T303_EXP");
CC_EVT(cc_T305Exp, CC_T305_EXP, 0, "CC_T305_EXP");
CC_EVT(cc_T308Exp, CC_T308_EXP, 0, "CC_T308_EXP");
CC_EVT(cc_T310Exp, CC_T310_EXP, 0, "CC_T310_EXP");
CC_EVT(cc_T313Exp, CC_T313_EXP, 0, "CC_T313_EXP");
CC_EVT(cc_T323Exp, CC_T323_EXP, 0, "CC_T323_EXP");
CC_EVT(cc_T336Exp, CC_T336_EXP, 0, "CC_T336_EXP");
CC_EVT(cc_T337Exp, CC_T337_EXP, 0, "CC_T337_EXP");
CC_EVT(cc_TMPTYExp, CC_TMPTY_EXP, 0, "CC_TMPTY_EXP");
CC_EVT(cc_TECTExp, CC_TECT_EXP, 0, "CC_TECT_EXP");
CC_EVT(cc_TS10Exp, CC_TS10_EXP, 0, "CC_TS10_EXP");
CC_EVT(cc_TRETRYExp, CC_TRETRY_EXP, 0, "CC_TRETRY_EXP");
CC_EVT(cc_TWAITLUExp, CC_TWAITLU_EXP, 0, "CC_TWAITLU_EXP");
#undef CC_EVT

namespace {

// GiveDsc searches this table by id. A new descriptor must be entered here too, or its message is
// dropped; MM_DATA_IND is resolved separately by cc_GiveDataIndDsc.
constexpr const InEvtDsc_t* kReceived[] = {
    &cc_rrIChanModeInd, &cc_mmIReleaseInd, &cc_mmIEstabCnf, &cc_mmIEstabErr, &cc_mmIReestabCnf, &cc_mmIReestabErr,
    &cc_mmIServReq, &cc_mmILocUpStaInd, &cc_mmIPageBeginInd, &cc_apiISetupReq, &cc_apiICallConfReq,
    &cc_apiIAlertReq, &cc_apiIConnectReq, &cc_apiIDiscReq, &cc_apiIRelReq, &cc_apiIRelCmptReq,
    &cc_apiIStartDtmfReq, &cc_apiIStopDtmfReq, &cc_apiICallHoldReq, &cc_apiICallRtrvReq, &cc_apiIModifyReq,
    &cc_apiIModifyCmpltReq, &cc_apiIModifyRejReq, &cc_apiINotifyReq, &cc_apiIFacilityReq, &cc_apiIUserInfoReq,
    &cc_T303Exp, &cc_T305Exp, &cc_T308Exp, &cc_T310Exp, &cc_T313Exp, &cc_T323Exp, &cc_T336Exp, &cc_T337Exp,
    &cc_TMPTYExp, &cc_TECTExp, &cc_TS10Exp, &cc_TRETRYExp, &cc_TWAITLUExp,
};

// 7 TIs of the mobile plus 7 of the network; it bounds the array in RunInEveryCall.
constexpr u8 kMaxCalls = 14;   // TI values 0 to 6 of each origin

// Relies on the request ids being numbered as one block: an unrelated id placed between these two
// would have its first octet taken for a TI.
bool IsRequest(u32 id) { return id >= CC_SETUP_REQ && id <= CC_USER_INFO_REQ; }
// Matches ids 0x00068000 to 0x0006FFFF: 0x00068005 masked gives 0x00068000. These messages get an
// answer to the network when they fit no call or state.
bool IsAirMessage(const InEvtDsc_t* dsc) { return (dsc->Id & 0xFFFF8000u) == 0x00068000u; }

// Body octet 0 of the message in hand; FALSE for an empty body.
bool FirstOctet(u8& octet)
{
    if (Cc().IMsg == nullptr || cc_BodySize(Cc().IMsg) == 0) { return false; }
    octet = cc_BodyOf(Cc().IMsg)[0];
    return true;
}

// Besides finding the descriptor, this sets CurTI, by which Parse chooses the call, and for
// CC_SETUP_REQ it creates the call. A null result means the event is to be dropped.
const InEvtDsc_t* GiveDsc(u32 id)
{
    if (id == MM_DATA_IND) { return cc_GiveDataIndDsc(); }
    const InEvtDsc_t* dsc = nullptr;
    for (const InEvtDsc_t* d : kReceived) {
        if (d->Id == id) { dsc = d; }
    }
    if (dsc == nullptr) { return nullptr; }
    u8 octet = 0;
    if (id == CC_SETUP_REQ) {
        // The one request that has no TI yet. cc_CreateCtx makes the new call current, so Parse
        // finds it at once.
        const u8 ti = cc_AllocTI();
        if (ti == CC_NO_TI || cc_CreateCtx(ti) == nullptr) {
            // The TI was reserved before the context was created; without giving it back, it would
            // stay taken with no call to release it.
            if (ti != CC_NO_TI) { Cc().TIBitmap &= static_cast<u8>(~(1u << ti)); }
            // The error indication copies CurTI, so it tells the framework that no call came of
            // the request.
            Cc().CurTI = CC_NO_TI;
            cc_SdApiErrorInd(CC_ERR_NOT_ALLOWED);
            return nullptr;
        }
    } else if (IsRequest(id)) {
        if (!FirstOctet(octet)) { return nullptr; }
        // A request carries the TI as the plain octet, so 0x08 is TI 8; MM's messages carry it in
        // the high nibble, where 0x83 is TI 8.
        Cc().CurTI = octet;
    } else if (id == MM_RELEASE_IND) {
        if (!FirstOctet(octet)) { return nullptr; }
        // For MM_PDTI_ALL, CurTI stays CC_NO_TI, which makes Parse run the release in every call.
        if (octet != MM_PDTI_ALL) { Cc().CurTI = static_cast<u8>(octet >> 4); }
    } else if ((dsc->Flags & kTiInBody) != 0) {
        if (!FirstOctet(octet)) { return nullptr; }
        Cc().CurTI = static_cast<u8>(octet >> 4);
    }
    return dsc;
}

// Needs CurCtx and CurTI set for the call. An event that the state does not handle is ignored,
// unless it came over the air: then the network gets STATUS with cause 98, message not compatible
// with the call state.
void RunInCall(const InEvtDsc_t* dsc)
{
    cc_Fsm.CurState = Call().FsmState;
    const bool ran = fsm_Run(&cc_Fsm, dsc);
    if (!ran && IsAirMessage(dsc)) {
        sxs_fprintf(CC_TRC | SXS_TRC_LEVEL(1), "CC: %s unexpected in call state %u\n", dsc->Name, Call().State);
        cc_EncSdStatus(98);
    }
    // Entering U0 deleted the call.
    if (Cc().CurCtx != nullptr) { Call().FsmState = cc_Fsm.CurState & FSM_STATE_MASK; }
}

// The pointers are collected first because a handler that ends its call takes it off the queue and
// frees it, which would break a walk along the live queue.
void RunInEveryCall(const InEvtDsc_t* dsc)
{
    // The calls as they stand now: a handler may delete the call it runs in (or none other).
    cc_Ctxt_t* calls[kMaxCalls];
    u8 n = 0;
    for (void* it = sxr_QueueGetFirst(1, Cc().PtrCtxQ); it != nullptr && n < kMaxCalls;
         it = sxr_QueueGetNext(FALSE, 1, Cc().PtrCtxQ)) {
        calls[n++] = static_cast<cc_Ctxt_t*>(it);
    }
    for (u8 i = 0; i < n; ++i) {
        // Set anew for each call: senders and timers work from CurTI, and a call that ended in the
        // previous turn left both fields cleared.
        Cc().CurCtx = calls[i];
        Cc().CurTI = calls[i]->TI;
        RunInCall(dsc);
    }
    Cc().CurCtx = nullptr;
    Cc().CurTI = CC_NO_TI;
}

// Does what must happen once per event, however many calls there were, after the handlers have run
// in them.
void AfterEveryCall(u32 id)
{
    // The calls wanting re-establishment are asked for in one request carrying their number. The
    // count is then reset, so the next release starts from zero.
    if (id == MM_RELEASE_IND && Cc().NbReest != 0) {
        const mm_ReestabReq_t req{Cc().NbReest};
        cc_Send(MM_REESTAB_REQ, MM_MBX, &req, sizeof req);
        cc_Send(CC_REESTAB_BEGIN_IND, CC_API_MBX, nullptr, 4);
        Cc().NbReest = 0;
    } else if (id == RR_CHANMODE_IND && sxr_QueueGetLoad(Cc().PtrCtxQ) == 0) {
        (void)cc_rrChanMode_U0();
    } else if (id == MM_REESTAB_CNF) {
        cc_Send(CC_REESTAB_CNF_IND, CC_API_MBX, nullptr, 4);
    }
}

// Three ways on: a known TI leads to its call, no TI with kEveryCall leads to all calls, and
// anything else is traced and dropped.
void Parse(u32 id)
{
    const InEvtDsc_t* dsc = GiveDsc(id);
    if (dsc == nullptr) {
        sxs_fprintf(CC_TRC | SXS_TRC_LEVEL(2), "CC: 0x%lx dropped\n", static_cast<unsigned long>(id));
        return;
    }
    if (Cc().CurTI != CC_NO_TI) {
        Cc().CurCtx = cc_FindCtx(Cc().CurTI);
        if (Cc().CurCtx == nullptr) {
            sxs_fprintf(CC_TRC | SXS_TRC_LEVEL(1), "CC: %s for TI 0x%x without a call\n", dsc->Name, Cc().CurTI);
            // Cause 81 is an invalid transaction identifier. RELEASE COMPLETE is excepted, since
            // answering it with another could keep both sides replying.
            if (IsAirMessage(dsc) && dsc != &cc_ReleaseCmpl) { cc_EncSdRelCmpltTi(Cc().CurTI, 81); }
            return;
        }
        RunInCall(dsc);
    } else if ((dsc->Flags & kEveryCall) != 0) {
        RunInEveryCall(dsc);
        AfterEveryCall(id);
    } else {
        sxs_fprintf(CC_TRC | SXS_TRC_LEVEL(1), "CC: %s without a call\n", dsc->Name);
    }
}

// Clears what the last event left for this SIM. It must run before anything is written through
// Cc(), which would otherwise reach the previous SIM's data.
bool SelectSim(u32 sim)
{
    if (sim >= CC_NB_SIM) {
        // Refused, not fatal: a bad SIM index from a neighbour must not stop the system.
        sxs_fprintf(CC_TRC | SXS_TRC_LEVEL(1), "SIMID0x%lx=>0\n", static_cast<unsigned long>(sim));
        return false;
    }
    gp_ccCurData = &g_ccData[sim];
    Cc().CurTI = CC_NO_TI;
    Cc().CurCtx = nullptr;
    Cc().IRadioMsg = nullptr;
    return true;
}

}  // namespace

bool cc_TestSim(void) { return mm_CheckTestSim(Cc().SimIndex); }

extern "C" void cc_Init(void)
{
    for (u32 sim = 0; sim < CC_NB_SIM; ++sim) {
        cc_Data_t& d = g_ccData[sim];
        // Wipes the whole record, so the fields and queues have to be set after it.
        d = cc_Data_t{};
        d.sap_StackCfg = &sap_StackCfg[sim];
        d.SimIndex = sim;
        d.CurTI = CC_NO_TI;
        d.PtrCtxQ = _sxr_NewQueue("CcCtxtQ", nullptr);
        d.qSavedMessageForDtmf = _sxr_NewQueue("SaveMessage", nullptr);
    }
    gp_ccCurData = &g_ccData[0];
    cc_SimIoInit();
    cc_Fsm = Fsm_t{.Name = "cc_Fsm", .StateList = cc_FsmDec, .TrcId = CC_TRC, .CurState = CC_ST_U0,
                   .StateNb = CC_ST_COUNT, .NbSavedEvt = 0, .SavMbx = FSM_NO_SAVE_MBX, .MainMbx = CC_MBX};
}

// Owns Msg and frees it at the end unless a handler called cc_KeepMsg; a message for a refused SIM
// is freed at once.
extern "C" void cc_MsgParse(void* Msg)
{
    if (!SelectSim(il_Head(Msg)->SimId)) {
        _sxr_HFree(&Msg);
        return;
    }
    Cc().IMsg = static_cast<Msg_t*>(Msg);
    // Cleared first, so that a flag left from earlier cannot keep this message from being freed.
    Cc().Flags &= static_cast<u8>(~CC_KEEP_MSG);
    Parse(il_Head(Msg)->Id);
    if (Cc().IRadioMsg != nullptr) {
        void* decoded = Cc().IRadioMsg;
        _sxr_HFree(&decoded);
        Cc().IRadioMsg = nullptr;
    }
    // Tested after the handlers, because cc_InitU0 may withdraw the flag when the call holding
    // this message ends in the same event.
    if ((Cc().Flags & CC_KEEP_MSG) == 0) { _sxr_HFree(&Msg); }
    Cc().Flags &= static_cast<u8>(~CC_KEEP_MSG);
    Cc().IMsg = nullptr;
    Cc().CurCtx = nullptr;
    Cc().CurTI = CC_NO_TI;
}

// The SIM index is split over the timer word: bit 29 is its low bit and bit 31 its high bit. With
// just bit 31 set, the result is (Evt[0] >> 30) & 2 = 2.
extern "C" void cc_EvtParse(u32* Evt)
{
    const u32 sim = ((Evt[0] >> 29) & 1u) | ((Evt[0] >> 30) & 2u);
    if (!SelectSim(sim)) { return; }
    // A timer brings no message, and a pointer from an earlier one must not be used.
    Cc().IMsg = nullptr;
    // Every CC timer carries its call's TI octet as data.
    if (Evt[1] > 0x0F) { return; }
    Cc().CurTI = static_cast<u8>(Evt[1]);
    // The mask removes the SIM bits, leaving the plain id that the descriptors hold.
    Parse(Evt[0] & SXS_TIMER_ID_MASK);
    Cc().CurCtx = nullptr;
    Cc().CurTI = CC_NO_TI;
}

const sxs_TaskParse_t cc_TaskParse{cc_Init, cc_MsgParse, cc_EvtParse, CC_MBX};
