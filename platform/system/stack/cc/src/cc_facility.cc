// Call-related supplementary services in Facility IEs: the mobile's invokes and answers built
// from the framework's facility part (call deflection, user-to-user service, multiparty,
// explicit call transfer), the multiparty auxiliary states with TMPTY and TECT, and the
// network's components reported to the framework (answers to the mobile's invokes and notifySS
// notifications). Advice of charge is left to cc_HdleChargeAdvice.
#include <cstring>

#include "cc_internal.h"
#include "sxr_queu.h"

namespace {

// These numbers serve both sides: a framework request's ss_Operation goes on air unchanged as the
// Operation_Code, and answers are reported with the same value. The four multiparty codes must
// stay contiguous, 121 to 124, because the request handler starts TMPTY by a range test on them.
constexpr UINT32 kNotifySs = 16, kCallDeflection = 117, kUus = 118, kSplitMpty = 121, kRetrieveMpty = 122,
                 kHoldMpty = 123, kBuildMpty = 124, kChargeAdvice = 125, kTransfer = 126;
// SS-Codes of notifySS (TS 29.002 17.7.5).
enum : u8 { kClir = 18, kEct = 49, kCallWaiting = 65, kHold = 66, kMpty = 81 };
constexpr u8 kSsMptySupported = 0x04;   // api_StackCfg_t.SsSupported
constexpr u8 kReturnResult = 11, kReturnError = 12;
constexpr u32 kDefaultGuard = 0x28000;   // 10 s

// Multiparty part of the auxiliary state (TS 24.008 10.5.4.4) and the combined values.
constexpr u8 kMptyMask = 0x03;
// The low two bits are the multiparty part, the next two the hold part: 10 is held (8) plus in
// multiparty (2), 6 is hold requested (4) plus 2, and 14 is retrieve requested (12) plus 2. Bit 8
// therefore stays set while a retrieve is pending, and the DTMF code still sees that call as held.
constexpr u8 kMptyRequest = 1, kInMpty = 2, kSplitRequest = 3, kHoldInMpty = 6, kHeld = 8, kHeldMptyRequest = 9,
             kHeldInMpty = 10, kRetrieveInMpty = 14;

// Timer ticks run at 16384 a second, so 10 s gives 163840, which is 0x28000. A configured 0
// selects the default instead of a timer that expires at once, and the largest setting, 255, still
// fits in 32 bits.
u32 GuardTicks(u8 seconds) { return seconds == 0 ? kDefaultGuard : seconds * 16384u; }

// Every active call of the SIM.
template <typename F>
void ForEachActiveCall(F f)
{
    // Calls in other states are skipped, so a call being set up or cleared never has its
    // multiparty state changed from here. The callback gets the context by reference and may alter
    // it, but should not remove it from the queue being walked.
    for (void* it = sxr_QueueGetFirst(1, Cc().PtrCtxQ); it != nullptr; it = sxr_QueueGetNext(FALSE, 1, Cc().PtrCtxQ)) {
        cc_Ctxt_t& call = *static_cast<cc_Ctxt_t*>(it);
        if (call.State == CC_U10) { f(call); }
    }
}

// Writing both fields makes the state a confirmed one. Requests change AuxState alone, so
// OldAuxState keeps the value to return to when the network refuses or TMPTY expires.
void SetAux(cc_Ctxt_t& call, u8 aux) { call.AuxState = call.OldAuxState = aux; }

// The multiparty auxiliary states a build request moves to; FALSE when no call can join.
bool RequestBuild()
{
    bool conference = false;
    ForEachActiveCall([&](cc_Ctxt_t& call) { conference |= call.AuxState == kInMpty; });
    if (!conference) {
        // Without a conference, all active calls are asked to join and keep their hold bits: an
        // active call goes from 0 to 1 and a held one from 8 to 9.
        ForEachActiveCall([](cc_Ctxt_t& call) { call.AuxState = static_cast<u8>((call.AuxState & ~kMptyMask) | kMptyRequest); });
        return true;
    }
    // With a conference already up, its members stay at 2 and a single call is marked as joining.
    // If several qualify, the last one in the queue is taken. When none does, no state has been
    // touched, so the caller can refuse without undoing anything.
    cc_Ctxt_t* joining = nullptr;
    ForEachActiveCall([&](cc_Ctxt_t& call) {
        if (call.AuxState == 0 || call.AuxState == kHeld) { joining = &call; }
    });
    if (joining == nullptr) { return false; }
    joining->AuxState = kHeldMptyRequest;
    return true;
}

// The operation a result, error or reject answers, from the call's auxiliary state; 0 none.
UINT32 AnsweredOperation()
{
    // The answer is matched by the state of the call it arrives on, not by its invoke ID. State 2
    // counts as a build because conference members keep it while another call joins. State 0
    // carries no multiparty request, so the operation last sent on this call decides; a held call
    // is matched this way just for a transfer.
    switch (Call().AuxState) {
    case kMptyRequest:
    case kInMpty:
    case kHeldMptyRequest: return kBuildMpty;
    case kSplitRequest: return kSplitMpty;
    case kHoldInMpty: return kHoldMpty;
    case kRetrieveInMpty: return kRetrieveMpty;
    case 0: return Call().CurCrssOpe;
    case kHeld: return Call().CurCrssOpe == kTransfer ? kTransfer : 0;
    default: return 0;
    }
}

void MptyResult(UINT32 op)
{
    cc_Ctxt_t* const current = Cc().CurCtx;
    switch (op) {
    case kBuildMpty: ForEachActiveCall([](cc_Ctxt_t& call) { SetAux(call, kInMpty); }); break;
    case kSplitMpty:
        // The current call is the one split off: with three calls in conference, it goes from 3 to
        // 0, a private conversation, while the other two go from 2 to 10, held as a conference.
        ForEachActiveCall([current](cc_Ctxt_t& call) { SetAux(call, &call == current ? 0 : kHeldInMpty); });
        break;
    case kHoldMpty:
        ForEachActiveCall([](cc_Ctxt_t& call) {
            // Matching on the pending state leaves alone the calls that were not part of the
            // request, such as one held outside the conference.
            if (call.AuxState == kHoldInMpty) { SetAux(call, kHeldInMpty); }
        });
        break;
    case kRetrieveMpty:
        ForEachActiveCall([](cc_Ctxt_t& call) {
            if (call.AuxState == kRetrieveInMpty) { SetAux(call, kInMpty); }
        });
        break;
    default: break;
    }
}

void HdleAnswer(const c_Facility_IE& ie, api_CrssFacilityIndIE_t& out)
{
    const UINT32 op = AnsweredOperation();
    if (op == 0) {
        sxs_fprintf(CC_TRC | SXS_TRC_LEVEL(1), "CC: facility answer to no operation (aux 0x%x)\n", Call().AuxState);
        return;
    }
    // Stopped after the operation is known, so that a stray answer does not cancel the guard of a
    // request still pending.
    cc_StopTimer(CC_TMPTY_EXP);
    cc_StopTimer(CC_TECT_EXP);
    out.ss_Operation = static_cast<api_SsOperation_t>(op);
    out.ss_Code = static_cast<api_SsCode_t>(0);
    if (ie.ReturnRes_Present) {
        out.InvokeId = ie.ReturnRes.Invoke_ID;
        out.Status = kReturnResult;
        MptyResult(op);
        return;
    }
    if (op != kCallDeflection) {
        // Error and reject both return the active calls to their last confirmed state. With
        // OldAuxState at 0 and 8, a refused build takes them from 1 and 9 back to those values.
        ForEachActiveCall([](cc_Ctxt_t& call) { call.AuxState = call.OldAuxState; });
    }
    out.Status = kReturnError;
    if (ie.ReturnErr_Present) {
        out.InvokeId = ie.ReturnErr.Invoke_ID;
        // The first value tells the two failures apart for the framework: 0xA3 comes with an error
        // code, 0xA4 with a problem code and its tag.
        out.crss_ErrorInd = {0xA3, ie.ReturnErr.Error_Code, 0};
    } else {
        out.InvokeId = ie.Reject.Invoke_ID;
        out.crss_ErrorInd = {0xA4, ie.Reject.Problem_Code, ie.Reject.Problem_Code_Tag};
    }
}

// notifySS without an SS-Code: the indicators, later ones winning.
void NotificationWithoutCode(const c_Facility_IE_Invoke_data& in, api_CrssFacilityIndIE_t& out)
{
    // Each call overwrites the status and code of the one before, so the order of the tests is the
    // priority: a notification with both call waiting and hold set to 1 is reported as status 5
    // with code 66.
    auto note = [&out](u8 status, u32 code) {
        out.Status = status;
        out.ss_Code = static_cast<api_SsCode_t>(code);
    };
    if (in.clirSuppRejected_Present) { note(8, kClir); }
    if (in.callIsWaiting_Ind_Present) { note(7, kCallWaiting); }
    if (in.callOnHold_Ind_Present) { note(in.callOnHold_Ind.Value == 1 ? 5 : 6, kHold); }
    if (in.mpty_Ind_Present) {
        cc_StopTimer(CC_TMPTY_EXP);
        note(10, kMpty);
    }
}

void NotificationWithCode(const c_Facility_IE_Invoke_data& in, api_CrssFacilityIndIE_t& out)
{
    // The SS-Code selects which indicator is looked at. If the matching one is absent, the code is
    // still reported and Status keeps the value it had on entry.
    const u8 code = in.ss_Code.Value;
    out.ss_Code = static_cast<api_SsCode_t>(code);
    switch (code) {
    case kClir:
        if (in.clirSuppRejected_Present) { out.Status = 8; }
        break;
    case kCallWaiting:
        if (in.callIsWaiting_Ind_Present) { out.Status = 7; }
        break;
    case kHold:
        if (in.callOnHold_Ind_Present) { out.Status = in.callOnHold_Ind.Value == 1 ? 5 : 6; }
        break;
    case kMpty:
        if (in.mpty_Ind_Present) {
            cc_StopTimer(CC_TMPTY_EXP);
            out.Status = 10;
        }
        break;
    case kEct:
        // The guard is stopped before the indicator is checked, so a transfer notification that
        // lacks it is reported as invalid but still ends the wait.
        cc_StopTimer(CC_TECT_EXP);
        if (!in.ect_Indicator_Present) {
            out.StructValid = false;
            break;
        }
        out.crss_ECTIndicator.ECTCallState = in.ect_Indicator.ECT_CallState.Value != 0;
        break;
    case 32: case 33: case 36: case 40: case 41: case 42: case 43:   // forwarding and deflection
        if (in.ss_Status_Present) {
            out.Status = 9;
        } else if (in.ss_Notification_Present) {
            out.Status = in.ss_Notification.Value;
        }
        break;
    case 144: case 145: case 146: case 147: case 148: case 153: case 154: case 155:   // barring
        if (in.ss_Status_Present) { out.Status = 9; }
        break;
    default: sxs_fprintf(CC_TRC | SXS_TRC_LEVEL(1), "CC: notification of SS-Code %u\n", code); break;
    }
}

void HdleInvoke(const c_Facility_IE_Invoke_data& in, api_CrssFacilityIndIE_t& out)
{
    out.StructValid = true;
    out.InvokeId = in.Invoke_ID;
    // The invoke ID is already stored, so an unsupported operation is reported with its ID and
    // StructValid false.
    if (!in.Operation_Code_Present || (in.Operation_Code != kNotifySs && in.Operation_Code != kChargeAdvice)) {
        sxs_fprintf(CC_TRC | SXS_TRC_LEVEL(1), "CC: invoke of operation %u not handled\n", in.Operation_Code);
        out.StructValid = false;
        return;
    }
    if (in.Operation_Code == kChargeAdvice) {
        cc_HdleChargeAdvice(in, out);
        return;
    }
    out.ss_Operation = static_cast<api_SsOperation_t>(kNotifySs);
    if (in.ss_Code_Present) {
        NotificationWithCode(in, out);
    } else {
        NotificationWithoutCode(in, out);
    }
}

}  // namespace

// Decodes one component for the framework. An invoke takes precedence over an answer in the same
// element, and an element with neither leaves the cleared output marked valid. Handling an answer
// also moves the calls' auxiliary states, so this must run with the call it concerns as the
// current one.
void cc_HdleFacilityIE(const c_Facility_IE& Ie, api_CrssFacilityIndIE_t& Out)
{
    Out = api_CrssFacilityIndIE_t{};
    Out.crss_ChargInfo = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    Out.StructValid = true;
    if (Ie.Ie_Manda_Error_Present) {
        Out.StructValid = false;
        return;
    }
    if (Ie.Invoke.items > 0) {
        HdleInvoke(Ie.Invoke.data[0], Out);
    } else if (Ie.ReturnRes_Present || Ie.ReturnErr_Present || Ie.Reject_Present) {
        HdleAnswer(Ie, Out);
    }
}

// Returns false when the request cannot be encoded; the contents of Ie are then not to be sent.
// User-to-user requests branch first on their status: 11 builds a result, 12 an error, 0 invokes,
// and other values are refused.
bool cc_EncFacilityIE(const api_CrssFacilityReqIE_t& Req, c_Facility_IE_MO& Ie)
{
    Ie = c_Facility_IE_MO{};
    if (static_cast<UINT32>(Req.ss_Operation) == kUus && Req.UUS.Status == kReturnResult) {
        Ie.ReturnRes_Present = 1;
        Ie.ReturnRes.Invoke_ID = Req.InvokeId;
        Ie.ReturnRes.Operation_Code = kUus;
        Ie.ReturnRes.Operation_Code_Present = 1;
        return true;
    }
    if (static_cast<UINT32>(Req.ss_Operation) == kUus && Req.UUS.Status == kReturnError) {
        c_Facility_IE_MO_ReturnErr& e = Ie.ReturnErr;
        Ie.ReturnErr_Present = 1;
        e.Invoke_ID = Req.InvokeId;
        e.Error_Code = Req.UUS.ErrorCode;
        e.Invoke_ID_Present = e.Error_Code_Present = e.Component_Len_Present = e.Error_Len_Present = 1;
        e.end2_Present = e.end3_Present = 1;
        return true;
    }
    if (static_cast<UINT32>(Req.ss_Operation) == kUus) {
        if (Req.UUS.Status != 0) { return false; }
        // At most three services are sent, one invoke for each. A count of zero or less skips the
        // loop and makes the request fail.
        Ie.Invoke.items = std::min<INT32>(Req.UUS.UUSNb, 3);
        for (INT32 i = 0; i < Ie.Invoke.items; ++i) {
            c_Facility_IE_MO_Invoke_data& invoke = Ie.Invoke.data[i];
            invoke.Invoke_ID = Req.InvokeId;
            invoke.Operation_Code = kUus;
            invoke.uUS_Service_Present = invoke.uUS_Required_Present = 1;
            invoke.uUS_Service.Value = Req.UUS.crss_UUS[i].ServiceNb;
            invoke.uUS_Required.Value = Req.UUS.crss_UUS[i].Required;
        }
        return Ie.Invoke.items > 0;
    }
    Ie.Invoke.items = 1;
    c_Facility_IE_MO_Invoke_data& invoke = Ie.Invoke.data[0];
    invoke.Invoke_ID = Req.InvokeId;
    invoke.Operation_Code = static_cast<UINT8>(Req.ss_Operation);
    if (static_cast<UINT32>(Req.ss_Operation) == kCallDeflection) {
        // The whole deflected-to number: a number cut short deflects the call elsewhere.
        const api_CrssDeflec_t& d = Req.crss_Deflec;
        if (d.DTNLen == 0 || d.DTNLen > sizeof d.DTN || d.DTSALen > sizeof d.DTSA) { return false; }
        invoke.deflectedToNber_Present = 1;
        std::memcpy(invoke.deflectedToNber.Value.value, d.DTN, d.DTNLen);
        // Lengths arrive in bytes and are encoded in bits: a 5-byte number gives 40.
        invoke.deflectedToNber.Value.usedBits = d.DTNLen * 8;
        invoke.deflectedToSubAdd_Present = d.DTSALen != 0;
        std::memcpy(invoke.deflectedToSubAdd.Value.value, d.DTSA, d.DTSALen);
        invoke.deflectedToSubAdd.Value.usedBits = d.DTSALen * 8;
    }
    return true;
}

// ---- In the active state ----

u8 cc_apiFacilityReq_U10(void)
{
    // Must come before any state change: a deferred request is queued again and handled from the
    // start, so anything done earlier would be done twice.
    if (cc_DeferDuringDtmf()) { return 0; }
    const auto req = cc_Req<api_CcFacilityReq_t>(Cc().IMsg).Facility;
    const api_StackCfg_t& cfg = *Cc().sap_StackCfg;
    bool allowed = true;
    switch (static_cast<UINT32>(req.ss_Operation)) {
    case kUus: break;
    // Just the call to be split off is marked; the other members stay at 2 until the result
    // arrives.
    case kSplitMpty: Call().AuxState = kSplitRequest; break;
    case kRetrieveMpty:
        ForEachActiveCall([](cc_Ctxt_t& call) {
            if (call.AuxState == kHeldInMpty) { call.AuxState = kRetrieveInMpty; }
        });
        break;
    case kHoldMpty:
        ForEachActiveCall([](cc_Ctxt_t& call) {
            if (call.AuxState == kInMpty) { call.AuxState = kHoldInMpty; }
        });
        break;
    case kBuildMpty: allowed = (cfg.SsSupported & kSsMptySupported) != 0 && RequestBuild(); break;
    case kTransfer: break;
    default: allowed = false; break;
    }
    cc_Rec<c_FACILITY_MO> facility;
    // The operations that have changed an auxiliary state above cannot fail in the encoder, so a
    // refusal has nothing to roll back. Call deflection falls in the default case and is refused
    // in this state.
    if (!allowed || !cc_EncFacilityIE(req, facility->Facility)) {
        sxs_fprintf(CC_TRC | SXS_TRC_LEVEL(1), "CC: facility request %lu refused\n", static_cast<unsigned long>(req.ss_Operation));
        cc_SdApiErrorInd(CC_ERR_NOT_ALLOWED);
        return 0;
    }
    const UINT32 op = req.ss_Operation;
    if (op >= kSplitMpty && op <= kBuildMpty) { cc_StartTimer(CC_TMPTY_EXP, GuardTicks(cfg.Tmpty)); }
    if (op == kTransfer) { cc_StartTimer(CC_TECT_EXP, GuardTicks(cfg.Tect)); }
    // Recorded once the request is accepted, so a refused one does not replace the operation that
    // a coming answer belongs to.
    Call().CurCrssOpe = op;
    cc_SetTi(*facility, Call().TI);
    (void)cc_SendAir(ENCODE_c_FACILITY_MO, *facility, "FACILITY_MO");
    return 0;
}

u8 cc_TMPTYExp_U10(void)
{
    // No answer came in time: pending multiparty states go back to the confirmed ones, as after an
    // error from the network.
    ForEachActiveCall([](cc_Ctxt_t& call) { call.AuxState = call.OldAuxState; });
    cc_SdApiErrorInd(CC_ERR_TIMER);
    return 0;
}

u8 cc_TECTExp_U10(void)
{
    // A transfer request leaves the auxiliary states as they were, so there is nothing to restore
    // here.
    cc_SdApiErrorInd(CC_ERR_TIMER);
    return 0;
}

u8 cc_Facility_Gene(void)
{
    const c_Facility_IE& ie = Cc().IRadioMsg->Data.fld_c_FACILITY.Facility;
    cc_Rec<api_CcFacilityInd_t> ind;
    ind->TI = Call().TI;
    cc_HdleFacilityIE(ie, ind->Facility[0]);
    // The indication takes a second component if it is an invoke; its slot is filled directly by
    // HdleInvoke. Invokes beyond the second are not reported.
    if (ie.Invoke.items > 1) { HdleInvoke(ie.Invoke.data[1], ind->Facility[1]); }
    cc_Send(CC_FACILITY_IND, CC_API_MBX, &*ind, sizeof *ind);
    return 0;
}
