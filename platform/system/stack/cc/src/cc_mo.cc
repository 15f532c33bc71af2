// Mobile-originated calls: the MM connection asked for (with retries while MM fails early), the
// SETUP once it stands, and the network's answers up to CONNECT.
#include <cstring>

#include "cc_internal.h"
#include "hal_timers.h"
#include "itf_mm.h"

namespace {

constexpr u32 kT303 = 0x78000;          // 30 s
constexpr u32 kT310 = 0x78000;          // 30 s
constexpr u32 kTRetry = 0x2C000;        // 11 s between establishment attempts
// Up-time runs at 16384 ticks a second here: 30 * 16384 = 491520, the same value as 0x78000 above.
constexpr u32 kRetryWindow = 491520;    // 30 s after the setup request: no retry after it
// The failure in hand is counted before the test, so the third one ends the setup and at most two
// retries are made.
constexpr u32 kMaxMmFailures = 3;
constexpr u8 kCauseSimRefused = 0x40;   // MM_ESTAB_ERR cause bit: the SIM does not allow the call
constexpr u8 kCauseLaBarred = 0x80;

// Valid only while ApiMsg holds the setup request, that is until cc_mmEstabCnf_U01 frees it.
api_CcSetupReq_t KeptSetup() { return cc_Req<api_CcSetupReq_t>(Call().ApiMsg); }

// An oversized element is refused rather than cut, and ie stays untouched. The length is kept in
// bits: 10 octets give usedBits 80.
template <int N>
bool Put(c_OctetString<N>& ie, const u8* octets, u8 len)
{
    if (len > N) { return false; }
    std::memcpy(ie.value, octets, len);
    ie.usedBits = len * 8;
    return true;
}

// The copy is what in-call modification later compares with the network's bearer and sends back,
// so it has to match what was agreed. Lengths beyond the 14 octets of the store are clipped.
void KeepBearer(u8 idx, const u8* octets, u8 len)
{
    Call().BearerLen[idx] = std::min<u8>(len, sizeof Call().Bearer[idx]);
    std::memcpy(Call().Bearer[idx], octets, Call().BearerLen[idx]);
}

// SETUP from the kept request; FALSE when the request cannot make one.
bool SendSetup(const api_CcSetupReq_t& req)
{
    cc_Rec<c_SETUP_MO> setup;
    cc_SetTi(*setup, Call().TI);
    // A bearer and a called number are required; the other elements are optional, but one that is
    // given and does not fit also fails the whole SETUP.
    if (req.Bearer1Len == 0 || req.CPNLen == 0 || !Put(setup->BearerCap1, req.Bearer1, req.Bearer1Len) ||
        !Put(setup->CalledPartyBCD, req.CalledPartyNb, req.CPNLen)) {
        return false;
    }
    KeepBearer(0, req.Bearer1, req.Bearer1Len);
    if (req.Bearer2Len != 0) {
        if (!Put(setup->BearerCap2, req.Bearer2, req.Bearer2Len)) { return false; }
        setup->BearerCap2_Present = 1;
        setup->BCRepeatInd = 1;   // circular for successive selection: the two bearers alternate
        KeepBearer(1, req.Bearer2, req.Bearer2Len);
    }
    if (req.CPSALen != 0) {
        if (!Put(setup->CalledPartySubAdd, req.CalledPartySubAdd, req.CPSALen)) { return false; }
        setup->CalledPartySubAdd_Present = 1;
    }
    setup->CLIRSuppress_Present = req.CLIRSuppression != 0;
    setup->CLIRInvoc_Present = req.CLIRInvocation != 0;
    if (req.UserUserLen != 0) {
        if (!Put(setup->UserUser, req.UserUser, req.UserUserLen)) { return false; }
        setup->UserUser_Present = 1;
    }
    // The facility goes in only when the request's operation is the user-to-user service; any
    // other operation is left out of the SETUP.
    cc_PutFacility(*setup, req.Facility, api_CrssUserUserService);
    (void)cc_SendAir(ENCODE_c_SETUP_MO, *setup, "SETUP_MO");
    return true;
}

void SendEmergencySetup(const api_CcSetupReq_t& req)
{
    cc_Rec<c_EMERGENCY_SETUP> setup;
    cc_SetTi(*setup, Call().TI);
    // Without a bearer the network takes speech of full rate version 1.
    setup->BearerCap_Present = req.Bearer1Len != 0 && Put(setup->BearerCap, req.Bearer1, req.Bearer1Len);
    // Only a bearer that really went into the message is remembered; one that is empty or too long
    // is left out and the call goes on without it.
    if (setup->BearerCap_Present) { KeepBearer(0, req.Bearer1, req.Bearer1Len); }
    (void)cc_SendAir(ENCODE_c_EMERGENCY_SETUP, *setup, "EMERGENCY_SETUP");
}

// Decides after a counted failure whether to try again. The failure count, the time window and a
// SIM refusal of a normal call each rule it out; emergency calls are never retried, and a test SIM
// gets no retry either.
bool RetryAllowed(u32 elapsed, u8 cause, u8 callType)
{
    if (Call().MMErrorCount >= kMaxMmFailures || elapsed > kRetryWindow ||
        ((cause & kCauseSimRefused) != 0 && callType == MM_CALL_MO)) {
        sxs_fprintf(CC_TRC | SXS_TRC_LEVEL(2), "MMErrorCount %lu,Tic 0x%lx, bRejForSimKo 0x%x\n",
                    static_cast<unsigned long>(Call().MMErrorCount), static_cast<unsigned long>(elapsed), cause & kCauseSimRefused);
        return false;
    }
    if (callType == MM_CALL_EMERGENCY) {
        sxs_fprintf(CC_TRC | SXS_TRC_LEVEL(2), "EMC No retry\n");
        return false;
    }
    return !cc_TestSim();
}

}  // namespace

// ---- U0 ----

u8 cc_apiSetupReq_U0(void)
{
    const auto req = cc_Req<api_CcSetupReq_t>(Cc().IMsg);
    cc_SendMmEstabReq(req.CallType);
    cc_SendTiInd(CC_TI_IND);
    // The request outlives this event because each retry needs its call type and the SETUP needs
    // its contents.
    Call().ApiMsg = cc_KeepMsg();
    // Taken once per setup and not renewed by retries, so the retry window covers all attempts
    // together.
    Call().TimeReceivedSetupReq = hal_TimGetUpTime();
    Call().MMErrorCount = 0;
    Call().State = CC_U0_1;
    return CC_ST_U01;
}

// ---- U0.1: waiting for the MM connection ----

u8 cc_mmServReq_U01(void)
{
    cc_StartTimer(CC_T303_EXP, kT303);
    return 0;
}

u8 cc_mmEstabCnf_U01(void)
{
    // A copy, so it stays usable after the kept message is freed below.
    const api_CcSetupReq_t req = KeptSetup();
    if (req.CallType == MM_CALL_MO) {
        if (!SendSetup(req)) {
            // Nothing can be set up from this request: the framework learns it, MM lets go.
            sxs_fprintf(CC_TRC | SXS_TRC_LEVEL(1), "CC: setup without bearer or called number\n");
            // Timers are stopped and MM told to release while the call is still in hand, since
            // entering U0 deletes it.
            cc_StopAllTimers();
            cc_SendMm(MM_RELEASE_REQ, static_cast<u8>((Cc().CurTI << 4) | MM_PD_CC));
            cc_SdApiErrorInd(CC_ERR_NOT_ALLOWED);
            Call().State = CC_U0;
            return CC_ST_U0;
        }
    } else {
        SendEmergencySetup(req);
    }
    // The request has served its purpose once the SETUP is handed over. T303 is not stopped here:
    // it goes on guarding the wait for the network's first answer.
    cc_FreeMsg(&Call().ApiMsg);
    Call().State = CC_U1;
    return CC_ST_U1;
}

u8 cc_T303Exp_U01(void) { return cc_RelCon(true); }

u8 cc_apiDiscReq_U01(void)
{
    // While TRETRY runs the last attempt has already failed, so MM has nothing to abort.
    if (Call().RetryTimeRuning == 0) { cc_Send(MM_ABORT_REQ, MM_MBX, nullptr, 4); }
    Call().RetryTimeRuning = 0;
    cc_StopAllTimers();
    cc_SdApiErrorInd(CC_ERR_PROTOCOL);
    Call().State = CC_U0;
    return CC_ST_U0;
}

u8 cc_mmEstabErr_U01(void)
{
    // Unsigned subtraction keeps the difference right even if the tick counter wraps between the
    // two readings.
    const u32 elapsed = hal_TimGetUpTime() - Call().TimeReceivedSetupReq;
    const u8* body = cc_BodyOf(Cc().IMsg);
    // The cause is the second octet of the body; a shorter body counts as cause 0, which has
    // neither the SIM nor the location area bit set.
    Call().LastMMErrorCause = cc_BodySize(Cc().IMsg) > 1 ? body[1] : 0;
    ++Call().MMErrorCount;
    // Left running, T303 could expire during the wait for the retry and end the call.
    cc_StopTimer(CC_T303_EXP);
    if (!RetryAllowed(elapsed, Call().LastMMErrorCause, KeptSetup().CallType)) { return cc_RelCon(false); }
    if ((Call().LastMMErrorCause & kCauseLaBarred) != 0) { sxs_fprintf(CC_TRC | SXS_TRC_LEVEL(2), "FORBIAN_LAI\n"); }
    // The window is checked at the failure, not at the retry: a failure 29 s after the request is
    // still retried, at about 40 s.
    cc_StartTimer(CC_TRETRY_EXP, kTRetry);
    Call().RetryTimeRuning = 1;
    return 0;
}

u8 cc_TRetryExp_U01(void)
{
    cc_SendMmEstabReq(KeptSetup().CallType);
    // Cleared because an attempt is under way again, so a disconnect from now on has to abort it
    // at MM.
    Call().RetryTimeRuning = 0;
    return 0;
}

u8 cc_TWaitLuExp_U01(void)
{
    Call().RetryTimeRuning = 0;
    return cc_RelCon(false);
}

// A page ends an attempt that is waiting to retry: both waiting timers stop before the connection
// is given up, so neither fires for a finished call.
u8 cc_mmPageBegin_U01(void)
{
    cc_StopTimer(CC_TWAITLU_EXP);
    cc_StopTimer(CC_TRETRY_EXP);
    Call().RetryTimeRuning = 0;
    return cc_RelCon(false);
}

// ---- U1: call initiated (states 1, 3, 4) ----

void cc_PutProgressInd(UINT8 (&Out)[2], const UINT8* ProgressInd, bool Present)
{
    Out[0] = Present ? ProgressInd[0] : 0;
    Out[1] = Present ? ProgressInd[1] : 0;
}

namespace {

bool NoAnswerTimer(const UINT8* progressInd, bool present)
{
    // Bit 8 is the extension bit and is masked off: 0x81 gives 1 and matches, 0x88 gives 8 and
    // does not. The octet is read before present is tested, so the pointer must be valid even for
    // an absent element.
    const u8 description = progressInd[1] & 0x7F;
    return present && (description == 1 || description == 2 || description == 64);
}

}  // namespace

u8 cc_CallProceeding_U1(void)
{
    const c_CALL_PROCEEDING& m = Cc().IRadioMsg->Data.fld_c_CALL_PROCEEDING;
    cc_StopTimer(CC_T303_EXP);
    if (NoAnswerTimer(m.ProgressInd, m.ProgressInd_Present)) { Call().Flags |= CC_CTX_PROGRESS; }
    // The flag is tested rather than this message's indicator alone, so one recorded earlier for
    // the call also keeps T310 from starting.
    if ((Call().Flags & CC_CTX_PROGRESS) == 0) { cc_StartTimer(CC_T310_EXP, kT310); }
    if (m.ProgressInd_Present) { cc_HdleProgressInd(m.ProgressInd); }
    cc_Rec<api_CcCallProcInd_t> ind;
    ind->TI = Call().TI;
    if (m.Facility_Present) { cc_HdleFacilityIE(m.Facility, ind->Facility); }
    // 255 tells the framework that the network sent no capabilities.
    ind->NwkCcCap = m.NwkCCCap_Present ? m.NwkCCCap : 255;
    ind->Bearer1Len = cc_Take(ind->Bearer1, m.BearerCap1, m.BearerCap1_Present);
    ind->Bearer2Len = cc_Take(ind->Bearer2, m.BearerCap2, m.BearerCap2_Present);
    // The network's choice replaces the bearers kept from the SETUP. The second is cleared first
    // and refilled only if the network names it, so a call granted one bearer has nothing to
    // change to; with no bearer in the message, those of the SETUP stand.
    if (m.BearerCap1_Present) {
        KeepBearer(0, ind->Bearer1, ind->Bearer1Len);
        Call().BearerLen[1] = 0;
    }
    if (m.BearerCap2_Present) { KeepBearer(1, ind->Bearer2, ind->Bearer2Len); }
    cc_PutProgressInd(ind->ProgressInd, m.ProgressInd, m.ProgressInd_Present);
    cc_Send(CC_CALLPROC_IND, CC_API_MBX, &*ind, sizeof *ind);
    Call().State = CC_U3;
    return 0;
}

u8 cc_Alerting_U1(void)
{
    const c_ALERTING_MT& m = Cc().IRadioMsg->Data.fld_c_ALERTING_MT;
    cc_StopTimer(CC_T303_EXP);
    cc_StopTimer(CC_T310_EXP);
    if (m.ProgressInd_Present) { cc_HdleProgressInd(m.ProgressInd); }
    cc_Rec<api_CcAlertInd_t> ind;
    ind->TI = Call().TI;
    if (m.Facility_Present) { cc_HdleFacilityIE(m.Facility, ind->Facility); }
    cc_PutProgressInd(ind->ProgressInd, m.ProgressInd, m.ProgressInd_Present);
    ind->UserUserLen = cc_Take(ind->UserUser, m.UserUser, m.UserUser_Present);
    cc_Send(CC_ALERT_IND, CC_API_MBX, &*ind, sizeof *ind);
    Call().State = CC_U4;
    return 0;
}

u8 cc_Connect_U1(void)
{
    const c_CONNECT_MT& m = Cc().IRadioMsg->Data.fld_c_CONNECT_MT;
    // Any of these may still run, as CONNECT can arrive without CALL PROCEEDING or ALERTING before
    // it.
    for (u32 id : {CC_T303_EXP, CC_T310_EXP, CC_T336_EXP, CC_T337_EXP}) { cc_StopTimer(id); }
    cc_EncSdSimpleMsg(0x0F);   // CONNECT ACKNOWLEDGE
    // Set before cc_HdleAudioOn is called; the flag belongs to the SIM's data, not to this call.
    Cc().Flags |= CC_INBAND_WANTED;
    cc_HdleAudioOn();
    cc_Rec<api_CcConnectInd_t> ind;
    ind->TI = Call().TI;
    if (m.Facility_Present) { cc_HdleFacilityIE(m.Facility, ind->Facility); }
    cc_PutProgressInd(ind->ProgressInd, m.ProgressInd, m.ProgressInd_Present);
    ind->CNLen = cc_Take(ind->ConnectedNb, m.ConnectedNber, m.ConnectedNber_Present);
    ind->CSALen = cc_Take(ind->ConnectedSubAdd, m.ConnectedSubAdd, m.ConnectedSubAdd_Present);
    ind->UserUserLen = cc_Take(ind->UserUser, m.UserUser, m.UserUser_Present);
    cc_Send(CC_CONNECT_IND, CC_API_MBX, &*ind, sizeof *ind);
    Call().State = CC_U10;
    return CC_ST_U10;
}

u8 cc_apiDiscReq_U1(void)
{
    // Once the network has answered (call states 3 and 4) the general handler does the clearing;
    // only earlier is it cut short here.
    if (Call().RetryTimeRuning != 0 || Call().State == CC_U1) {
        cc_StopAllTimers();
        if (Call().RetryTimeRuning != 0) {
            cc_Rec<api_CcReleaseCmpltInd_t> ind;
            ind->TI = Call().TI;
            cc_Send(CC_RELCMPLT_IND, CC_API_MBX, &*ind, sizeof *ind);
            Call().State = CC_U0;
            return CC_ST_U0;
        }
        // No answer from the network yet: the framework completes the release itself.
        sxs_fprintf(CC_TRC | SXS_TRC_LEVEL(2), "CC MO quick hand up\n");
        cc_Rec<api_CcReleaseInd_t> ind;
        ind->TI = Call().TI;
        cc_Send(CC_REL_IND, CC_API_MBX, &*ind, sizeof *ind);
        Call().State = CC_U11;
        return CC_ST_U11;
    }
    return cc_apiDiscReq_Gene();
}
