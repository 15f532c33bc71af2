// Clearing a call from either side with T305 and T308, the answers valid in every state
// (STATUS, STATUS ENQUIRY, PROGRESS, user information, a lost MM connection) and the
// re-establishment of the MM connection of active calls.
#include <cstring>

#include "cc_internal.h"
#include "itf_mm.h"
#include "sxr_mem.h"

namespace {

// Periods count 16384 to the second: 0x14000 is 81920, which is 5 s.
constexpr u32 kT305 = 0x14000, kT308 = 0x4000;   // 5 s, 1 s
constexpr u32 kTestSimClearing = 0x70000;        // 28 s for both on a test SIM
constexpr u32 kTS10 = 0x50000;                   // 20 s for the MM connection to come back
constexpr u8 kCauseNormalClearing = 16;
constexpr u8 kCauseRecoveryOnTimer = 102;
constexpr u8 kCauseStatusEnquiry = 30;
constexpr u8 kCauseNotCompatibleWithState = 101;
constexpr u8 kCauseNotCompatible = 98;

// The TI goes in the upper four bits and the protocol discriminator in the lower: TI octet 9 gives
// 0x90 | MM_PD_CC. It uses the TI of the event in hand.
u8 Pdti() { return static_cast<u8>((Cc().CurTI << 4) | MM_PD_CC); }

// A cause IE of a request: at least its coding octet and its value, at most the record's 30.
u8 CauseLen(u8 len) { return len < 2 ? 0 : std::min<u8>(len, 30); }

// Cause value of a received cause IE (octet 3a is there when bit 8 of octet 3 is clear).
u8 CauseValue(const c_CC_Cause& ie)
{
    // Octets E0 90 give index 1 and cause 16; 60 80 90 has octet 3a, so index 2 gives the same
    // cause. A cause IE too short for its value yields 0, which cc_Status_Gene does not take for
    // one of its clearing causes.
    const INT32 len = ie.usedBits / 8;
    const INT32 at = (ie.value[0] & 0x80) != 0 ? 1 : 2;
    return at < len ? static_cast<u8>(ie.value[at] & 0x7F) : 0;
}

// Tells whether the call state the network reports can go with the mobile's own. Rows with fewer
// than four partners repeat one to fill the array. Own state 8 accepts 7, 8 and 10; an own state
// without a row is compatible with nothing, so a STATUS then clears the call.
bool Compatible(u8 own, u8 network)
{
    struct Pair {
        u8 own;
        u8 network[4];
    };
    static constexpr Pair kCompatible[] = {
        {1, {1, 3, 4, 28}}, {3, {3, 4, 28, 3}}, {4, {4, 28, 4, 4}}, {6, {6, 6, 6, 6}}, {7, {7, 9, 7, 7}},
        {8, {7, 8, 10, 8}}, {9, {6, 9, 9, 9}}, {10, {10, 27, 10, 10}}, {11, {10, 19, 10, 10}}, {12, {12, 12, 12, 12}},
        {19, {19, 19, 19, 19}}, {26, {10, 26, 10, 10}}, {27, {27, 27, 27, 27}},
    };
    for (const Pair& p : kCompatible) {
        if (p.own == own) { return std::ranges::find(p.network, network) != std::end(p.network); }
    }
    return false;
}

// Ends the call at once: the network hears RELEASE COMPLETE #101.
u8 ClearOnStatus()
{
    cc_SdApiErrorInd(CC_ERR_PROTOCOL);
    const u8 cause[2] = {0xE0, 0x80 | kCauseNotCompatibleWithState};
    cc_EncSdRelCmplt(cause, sizeof cause);
    // Two states are kept apart: Call().State is the call state compared with the network's in a
    // STATUS, while the returned value moves the state machine, 0 leaving it where it is.
    Call().State = CC_U0;
    return CC_ST_U0;
}

u32 ClearingPeriod(u32 normal) { return cc_TestSim() ? kTestSimClearing : normal; }

}  // namespace

// ---- Clearing by the mobile ----

u8 cc_CallClearing(const api_CcDiscReq_t& Req)
{
    // Common path of the framework's disconnect request and of a timer expiry: sends DISCONNECT
    // and leaves T305 running for the network's answer.
    cc_DropHeldAlert();
    // These timers belong to phases the call is now leaving; one left running could expire in the
    // middle of the clearing.
    for (u32 id : {CC_T303_EXP, CC_T310_EXP, CC_T313_EXP}) { cc_StopTimer(id); }
    cc_StartTimer(CC_T305_EXP, ClearingPeriod(kT305));
    cc_Rec<c_DISCONNECT_MO> disc;
    cc_SetTi(*disc, Call().TI);
    if (const u8 len = CauseLen(Req.CauseLen)) {
        cc_PutOctets(disc->Cause, Req.Cause, len);
    } else {
        // The framework gave no cause: normal clearing, which the RELEASE repeats after T305.
        cc_PutCause(disc->Cause, kCauseNormalClearing);
    }
    // Keeps the cause as sent, cut to the size of DiscCause, because the request is gone by the
    // time T305 expires and the RELEASE has to repeat it.
    Call().DiscCauseLen = static_cast<u8>(std::min<INT32>(disc->Cause.usedBits / 8, sizeof Call().DiscCause));
    std::memcpy(Call().DiscCause, disc->Cause.value, Call().DiscCauseLen);
    cc_PutFacility(*disc, Req.Facility, api_CrssCallDeflection);
    (void)cc_SendAir(ENCODE_c_DISCONNECT_MO, *disc, "DISCONNECT_MO");
    Call().State = CC_U11;
    Call().AuxState = 0;
    return CC_ST_U11;
}

u8 cc_apiDiscReq_Gene(void)
{
    // The DISCONNECT is already out, or the network's RELEASE has been reported, which also sets
    // U11. Going on would send a second DISCONNECT and restart T305.
    if (Call().State == CC_U11) { return 0; }
    return cc_CallClearing(cc_Req<api_CcDiscReq_t>(Cc().IMsg));
}

u8 cc_TimerCallClear(void)
{
    // Stands in for a framework request. Zero-initialising it leaves the facility part invalid,
    // and the two cause octets, E0 and E6 (0x80 | 102), just meet CauseLen's minimum.
    api_CcDiscReq_t req{};
    req.TI = Call().TI;
    req.CauseLen = 2;
    req.Cause[0] = 0xE0;
    req.Cause[1] = 0x80 | kCauseRecoveryOnTimer;
    cc_SdApiErrorInd(CC_ERR_TIMER);
    return cc_CallClearing(req);
}

u8 cc_T305Exp_U11(void)
{
    // The RELEASE repeats the DISCONNECT's cause: octets 3 and 4, with 3a when bit 8 of 3 is clear.
    const u8 len = (Call().DiscCause[0] & 0x80) != 0 ? 2 : 3;
    // A call deflection was still open when the network fell silent, so the framework gets a
    // return error for it before the call is released.
    if (Call().CurCrssOpe == api_CrssCallDeflection) {
        cc_Rec<api_CcFacilityInd_t> ind;
        ind->TI = Call().TI;
        ind->Facility[0].StructValid = true;
        ind->Facility[0].Status = 12;   // return error
        ind->Facility[0].ss_Operation = static_cast<api_SsOperation_t>(api_CrssCallDeflection);
        ind->Facility[0].crss_ErrorInd.Cause = 0xA3;
        ind->Facility[0].crss_ErrorInd.Code = 34;   // system failure
        cc_Send(CC_FACILITY_IND, CC_API_MBX, &*ind, sizeof *ind);
    }
    // The smaller length wins, so a stored cause that is shorter than its first octet suggests is
    // not read past its end; diagnostics after the cause value are left out.
    return cc_ReleaseWithCause(Call().DiscCause, std::min(len, Call().DiscCauseLen));
}

u8 cc_ReleaseWithCause(const u8* Cause, u8 CauseLen)
{
    api_CcReleaseReq_t req{};
    req.TI = Call().TI;
    req.Cause1Len = std::min<u8>(CauseLen, sizeof req.Cause1);
    std::memcpy(req.Cause1, Cause, req.Cause1Len);
    // The release is stored as if the framework had asked for it, because cc_EncSdRelMO reads its
    // causes from Call().ApiMsg, and reads them again when T308 first expires.
    void* msg = _sxr_HMalloc(sizeof(MsgHead_t) + sizeof req, SXR_POOL_IDX);
    static_cast<MsgHead_t*>(msg)->Id = CC_REL_REQ;
    static_cast<MsgHead_t*>(msg)->SimId = Cc().SimIndex;
    std::memcpy(cc_BodyOf(static_cast<Msg_t*>(msg)), &req, sizeof req);
    cc_DropHeldAlert();
    // The call owns one kept request, so the previous one is freed before the pointer is
    // overwritten.
    cc_FreeMsg(&Call().ApiMsg);
    Call().ApiMsg = static_cast<Msg_t*>(msg);
    return cc_EncSdRelMO();
}

u8 cc_EncSdRelMO(void)
{
    // Call().ApiMsg must hold a CC_REL_REQ here; cc_T308Exp_U19 checks this before it repeats the
    // message.
    const auto req = cc_Req<api_CcReleaseReq_t>(Call().ApiMsg);
    cc_Rec<c_RELEASE_MO> rel;
    cc_SetTi(*rel, Call().TI);
    // Without a usable first cause the RELEASE carries none, and the second cause is dropped with
    // it. DISCONNECT differs: there normal clearing is filled in.
    if (const u8 len = CauseLen(req.Cause1Len)) {
        rel->Cause_Present = 1;
        cc_PutOctets(rel->Cause, req.Cause1, len);
        if (const u8 len2 = CauseLen(req.Cause2Len)) {
            rel->SecondCause_Present = 1;
            cc_PutOctets(rel->SecondCause, req.Cause2, len2);
        }
    }
    (void)cc_SendAir(ENCODE_c_RELEASE_MO, *rel, "RELEASE_MO");
    cc_StartTimer(CC_T308_EXP, ClearingPeriod(kT308));
    Call().State = CC_U19;
    Call().AuxState = 0;
    return CC_ST_U19;
}

u8 cc_apiRelReq_U12(void)
{
    cc_DropHeldAlert();
    cc_FreeMsg(&Call().ApiMsg);
    // The request is kept beyond this event so that the RELEASE can be built again from it if T308
    // expires.
    Call().ApiMsg = cc_KeepMsg();
    return cc_EncSdRelMO();
}

u8 cc_T308Exp_U19(void)
{
    // The flag marks that the RELEASE has already been repeated. The first expiry sets it and
    // sends again, restarting T308; the second gives up, aborts at MM and ends the call locally.
    if ((Call().Flags & CC_CTX_T308_ONCE) != 0) {
        cc_Send(MM_ABORT_REQ, MM_MBX, nullptr, 4);
        cc_SdApiErrorInd(CC_ERR_RELEASED);
        Call().State = CC_U0;
        return CC_ST_U0;
    }
    Call().Flags |= CC_CTX_T308_ONCE;
    if (Call().ApiMsg == nullptr || cc_IdOf(Call().ApiMsg) != CC_REL_REQ) {
        sxs_fprintf(CC_TRC | SXS_TRC_LEVEL(1), "CC: T308 without a release to repeat\n");
        Call().State = CC_U0;
        return CC_ST_U0;
    }
    (void)cc_EncSdRelMO();
    return 0;
}

u8 cc_Release_U19(void)
{
    // Both sides have sent RELEASE, which completes the clearing: no RELEASE COMPLETE follows and
    // the MM connection is released at once.
    cc_StopAllTimers();
    cc_SendMm(MM_RELEASE_REQ, Pdti());
    cc_SdApiErrorInd(CC_ERR_RELEASED);
    Call().State = CC_U0;
    return CC_ST_U0;
}

u8 cc_TrsnApiRelCmpt(void)
{
    const auto req = cc_Req<api_CcReleaseCmpltReq_t>(Cc().IMsg);
    cc_EncSdRelCmplt(req.Cause, CauseLen(req.CauseLen));
    // Comes after the RELEASE COMPLETE, which still needs the MM connection to travel on.
    cc_SendMm(MM_RELEASE_REQ, Pdti());
    Call().State = CC_U0;
    return CC_ST_U0;
}

// ---- Clearing by the network ----

u8 cc_Disconnect_Gene(void)
{
    const c_DISCONNECT_MT& m = Cc().IRadioMsg->Data.fld_c_DISCONNECT_MT;
    // This stops T305 too when the DISCONNECT crosses the mobile's own. No timer is started in its
    // place: the next step is the framework's release request.
    cc_StopAllTimers();
    cc_DropHeldAlert();
    // Progress description 8 announces in-band information, for example a tone, so the audio path
    // is opened even though the call is ending. The flag keeps the indication from being sent
    // twice.
    if (m.ProgressInd_Present && (m.ProgressInd[1] & 0x7F) == 8 && (Cc().Flags & CC_SPEECH_MODE) != 0 &&
        (Cc().Flags & CC_AUDIO_ON_SENT) == 0) {
        Cc().Flags |= CC_AUDIO_ON_SENT;
        cc_Send(CC_AUDIOON_IND, CC_API_MBX, nullptr, 4);
    }
    cc_Rec<api_CcDiscInd_t> ind;
    ind->TI = Call().TI;
    if (m.Facility_Present) { cc_HdleFacilityIE(m.Facility, ind->Facility); }
    ind->CauseLen = cc_Take(ind->Cause, m.Cause, true);
    cc_PutProgressInd(ind->ProgressInd, m.ProgressInd, m.ProgressInd_Present);
    ind->UserUserLen = cc_Take(ind->UserUser, m.UserUser, m.UserUser_Present);
    cc_Send(CC_DISC_IND, CC_API_MBX, &*ind, sizeof *ind);
    // After crossing DISCONNECTs the call state stays U11, while the state machine goes to U12
    // either way.
    if (Call().State != CC_U11) { Call().State = CC_U12; }
    Call().AuxState = 0;
    return CC_ST_U12;
}

u8 cc_Release_Gene(void)
{
    const c_RELEASE_MT& m = Cc().IRadioMsg->Data.fld_c_RELEASE_MT;
    cc_StopAllTimers();
    cc_Rec<api_CcReleaseInd_t> ind;
    ind->TI = Call().TI;
    if (m.Facility_Present) { cc_HdleFacilityIE(m.Facility, ind->Facility); }
    // A second cause is reported only together with a first one.
    if (m.Cause_Present) {
        ind->Cause1Len = cc_Take(ind->Cause1, m.Cause, true);
        if (m.SecondCause_Present) {
            ind->Cause2Len = cc_Take(ind->Cause2, m.SecondCause, true);
        }
    }
    ind->UserUserLen = cc_Take(ind->UserUser, m.UserUser, m.UserUser_Present);
    cc_Send(CC_REL_IND, CC_API_MBX, &*ind, sizeof *ind);
    // The call waits, without a timer, for the framework's CC_RELCMPLT_REQ; a lost MM
    // connection (also the stack's stop) still ends it.
    Call().State = CC_U11;
    Call().AuxState = 0;
    return CC_ST_U11;
}

u8 cc_ReleaseCmpl_Gene(void)
{
    const c_RELEASE_COMPLETE_MT& m = Cc().IRadioMsg->Data.fld_c_RELEASE_COMPLETE_MT;
    cc_StopAllTimers();
    // RELEASE COMPLETE is the last message of a call, so nothing is answered and the MM connection
    // is given up straight away.
    cc_SendMm(MM_RELEASE_REQ, Pdti());
    cc_Rec<api_CcReleaseCmpltInd_t> ind;
    ind->TI = Call().TI;
    if (m.Facility_Present) { cc_HdleFacilityIE(m.Facility, ind->Facility); }
    ind->CauseLen = cc_Take(ind->Cause, m.Cause, m.Cause_Present);
    ind->UserUserLen = cc_Take(ind->UserUser, m.UserUser, m.UserUser_Present);
    cc_Send(CC_RELCMPLT_IND, CC_API_MBX, &*ind, sizeof *ind);
    Call().State = CC_U0;
    Call().AuxState = 0;
    return CC_ST_U0;
}

// ---- Valid in every state ----

u8 cc_StatusEnquiry_Gene(void)
{
    cc_EncSdStatus(kCauseStatusEnquiry);
    return 0;
}

u8 cc_mmReleaseInd_Gene(void) { return cc_RelCon(false); }

u8 cc_mmReleaseInd_U0(void)
{
    // These flags are shared by the calls, not kept per call. Clearing them also forgets that the
    // audio indication was sent, so a later connection can send it again.
    Cc().Flags = 0;
    return 0;
}

u8 cc_Progress_Gene(void)
{
    const c_PROGRESS& m = Cc().IRadioMsg->Data.fld_c_PROGRESS;
    // PROGRESS ends the wait for an answer only; T305 and T308 keep the clearing going.
    cc_StopTimer(CC_T303_EXP);
    cc_StopTimer(CC_T310_EXP);
    const u8 description = m.ProgressInd[1] & 0x7F;
    // The top bit is masked off first: 0xC0 gives 64.
    if (description == 1 || description == 2 || description == 64) { Call().Flags |= CC_CTX_PROGRESS; }
    cc_HdleProgressInd(m.ProgressInd);
    cc_Rec<api_CcProgressInd_t> ind;
    ind->TI = Call().TI;
    cc_PutProgressInd(ind->ProgressInd, m.ProgressInd, true);
    cc_Send(CC_PROG_IND, CC_API_MBX, &*ind, sizeof *ind);
    return 0;
}

u8 cc_UserInfo_Gene(void)
{
    const c_USER_INFO& m = Cc().IRadioMsg->Data.fld_c_USER_INFO;
    cc_Rec<api_CcUserInfoInd_t> ind;
    ind->TI = Call().TI;
    ind->UserUserLen = cc_Take(ind->UserUser, m.UserUser, true);
    // The more-data IE has no contents; its presence is the information.
    ind->MoreData = m.MoreData_Present;
    cc_Send(CC_USER_INFO_IND, CC_API_MBX, &*ind, sizeof *ind);
    return 0;
}

u8 cc_apiUserInfoReq_Gene(void)
{
    // The request is dropped, not queued: nothing here sends it once the congestion ends.
    if ((Call().Flags & CC_CTX_CONGESTED) != 0) {
        sxs_fprintf(CC_TRC | SXS_TRC_LEVEL(2), "CC: user information held back by congestion\n");
        return 0;
    }
    const auto req = cc_Req<api_CcUserInfoReq_t>(Cc().IMsg);
    cc_Rec<c_USER_INFO> info;
    cc_SetTi(*info, Call().TI);
    info->UserUser.usedBits = cc_CopyIe(info->UserUser.value, sizeof info->UserUser.value, req.UserUser, req.UserUserLen * 8) * 8;
    info->MoreData_Present = req.MoreData != 0;
    (void)cc_SendAir(ENCODE_c_USER_INFO, *info, "USER_INFORMATION");
    return 0;
}

u8 cc_Status_Gene(void)
{
    const c_STATUS& m = Cc().IRadioMsg->Data.fld_c_STATUS;
    const u8 cause = CauseValue(m.Cause);
    // These two causes mean that the network refused a message of ours, so the call is cleared
    // without looking at the reported state.
    if (cause == kCauseNotCompatible || cause == kCauseNotCompatibleWithState) { return ClearOnStatus(); }
    // The upper two bits are the coding standard: 0xCA gives state 10, which matches an active
    // call in U10, and the STATUS is then ignored.
    if (Compatible(Call().State, m.CallState & 0x3F)) { return 0; }
    return ClearOnStatus();
}

// ---- Re-establishment of the MM connection ----

u8 cc_mmReleaseInd_U10(void)
{
    const auto ind = cc_Req<mm_ReleaseInd_t>(Cc().IMsg);
    // Only this release cause opens a re-establishment; any other takes the ordinary path for a
    // lost connection.
    if (ind.ReleaseCause != MM_REL_RR_CAUSE_4) { return cc_RelCon(false); }
    cc_StartTimer(CC_TS10_EXP, kTS10);
    cc_StopTimer(CC_T323_EXP);
    // The call state remains U10 during the attempt, and only the state machine moves to
    // CC_ST_REEST. Success therefore needs no more than returning to CC_ST_U10.
    Call().State = CC_U10;
    ++Cc().NbReest;
    return CC_ST_REEST;
}

u8 cc_apiDiscReq_REEST(void)
{
    // There is no MM connection to carry a DISCONNECT, so the attempt is aborted and the call ends
    // locally.
    cc_Send(MM_ABORT_REQ, MM_MBX, nullptr, 4);
    cc_StopTimer(CC_TS10_EXP);
    cc_SdApiErrorInd(CC_ERR_MM_CONNECTION);
    Call().State = CC_U0;
    return CC_ST_U0;
}

u8 cc_mmReestabCnf_REEST(void)
{
    // The counter is shared: each call that enters re-establishment raises it, and the first
    // confirmation clears it for all of them.
    Cc().NbReest = 0;
    cc_StopTimer(CC_TS10_EXP);
    return CC_ST_U10;
}

u8 cc_mmReestabErr_REEST(void)
{
    // MM itself reported the failure, so unlike the other two ways out no MM_ABORT_REQ is needed.
    cc_StopTimer(CC_TS10_EXP);
    cc_SdApiErrorInd(CC_ERR_MM_CONNECTION);
    Call().State = CC_U0;
    return CC_ST_U0;
}

u8 cc_TS10Exp_REEST(void)
{
    // MM has given no result within the 20 s, so its attempt is aborted before the call is
    // dropped.
    cc_Send(MM_ABORT_REQ, MM_MBX, nullptr, 4);
    cc_SdApiErrorInd(CC_ERR_MM_CONNECTION);
    Call().State = CC_U0;
    return CC_ST_U0;
}
