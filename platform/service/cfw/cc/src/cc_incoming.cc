// An incoming call: its procedure created for the network's SETUP, the bearer checked, the
// calling number and the presentation settings turned into the speech-call indication, and the
// call confirmed and alerting.
#include "cc_internal.h"
#include "cfw_cfg.h"

using namespace cfw_cc;

namespace {

// Brings a call from the network to the application in two stages that share one record.
// CmMTAoProc clears away calls still dialling and registers a procedure whose zeroed record has an
// index but no TI. OnSetup, reached through CFW_CcAoProc while that procedure is in state 0,
// adopts the TI and tests the bearer. It then either refuses the call with cause 88 or stores the
// number, lets FirstCall or WaitingCall fill the indication, confirms, alerts and posts the event.
// Those two read the number from the record, so TakeNumber must run before them.
constexpr UINT8 kMinRecordNumber = 80;
static_assert(kMaxNumber >= kMinRecordNumber);

// Information transfer capability (octet 3) and, for octet 5, the rate adaption: any bit set
// there makes the call something other than speech. Each of those octets starts a group that runs
// to the octet with bit 8 set: a speech bearer's octets 3a, 3b... list its speech versions, which
// say nothing of the capability, so only a group's first octet is read.
bool IsSpeechBearer(const UINT8* octets, UINT8 len)
{
    // Counts completed groups, so 0 is octet 3 and 2 is octet 5. With {0x60, 0x02, 0x00, 0x81},
    // 0x60 passes the group 0 test, the next three octets are skipped as continuations, and 0x81
    // closes the group.
    UINT8 group = 0;
    bool first = true;
    for (UINT8 i = 0; i < len; ++i) {
        const UINT8 b = octets[i];
        if (first && ((group == 0 && (b & 0x07) != 0) || (group == 2 && (b & 0x18) != 0))) { return false; }
        first = (b & 0x80) != 0;
        if (first) { ++group; }
    }
    // A zero length also ends here, so an absent bearer counts as speech and does not refuse the
    // call.
    return true;
}

bool IsSpeech(const api_CcSetupInd_t& setup)
{
    // Both bearers must pass; one that carries something else is enough to refuse the call.
    return IsSpeechBearer(setup.Bearer1, Clamp(setup.Bearer1Len, setup.Bearer1)) &&
           IsSpeechBearer(setup.Bearer2, Clamp(setup.Bearer2Len, setup.Bearer2));
}

UINT8 CliValidity(UINT8 causeOfNoCli)
{
    // Maps 0 to 3, 1 to 3 to 0, and 128 to 1; other values give 0xFF, which is also what OnSetup
    // presets.
    if (causeOfNoCli == 0) { return 3; }
    if (causeOfNoCli >= 1 && causeOfNoCli <= 3) { return 0; }
    return causeOfNoCli == 128 ? 1 : 0xFF;
}

void FillNumber(CFW_SPEECH_CALL_IND& ind, const CM_SM_INFO& rec)
{
    const UINT8 n = rec.nNumberSize < CFW_TEL_NUMBER_SIZE ? rec.nNumberSize : CFW_TEL_NUMBER_SIZE;
    std::memcpy(ind.TelNumber.nTelNumber, rec.pNumber, n);
    ind.TelNumber.nSize = n;
    ind.TelNumber.nType = rec.nAddressType;
}

// The calling number, or with a forwarding notification the redirecting one when no calling
// number came.
void TakeNumber(CM_SM_INFO& rec, const api_CcSetupInd_t& setup, bool forwarded)
{
    const UINT8 cpn = Clamp(setup.CPNLen, setup.CallingPartyNb);
    const UINT8 rpn = Clamp(setup.RPNLen, setup.RedirectingPartyNb);
    const UINT8* src = setup.CallingPartyNb;
    UINT8 len = cpn;
    // The redirecting number is a fallback only: a calling number that came wins even on a
    // forwarded call.
    if (forwarded && cpn == 0) {
        src = setup.RedirectingPartyNb;
        len = rpn;
    }
    // The record then keeps the zero type and size it was created with, and FillNumber copies
    // nothing.
    if (len == 0) { return; }
    // Sets bit 8 whatever the network sent, for example 0x11 becomes 0x91.
    rec.nAddressType = static_cast<UINT8>(src[0] | 0x80);
    const UINT8 n = CallingPartyrRaw2BCD(src, rec.pNumber, len);
    rec.nNumberSize = n < CFW_TEL_NUMBER_SIZE ? n : CFW_TEL_NUMBER_SIZE;
}

void FirstCall(CFW_SPEECH_CALL_IND& ind, CM_SM_INFO& rec, const api_CcSetupInd_t& setup, bool forwarded,
               CFW_SIM_ID sim)
{
    rec.nCallState = CFW_CM_STATUS_INCOMING;
    // Zero reads as off, so a setting that is not written leaves its presentation out.
    UINT8 clip = 0, cssi = 0, cssu = 0;
    (void)CFW_CfgGetClip(&clip, sim);
    (void)CFW_CfgGetSSN(&cssi, &cssu, sim);
    if (clip == 1) {
        // A forwarded call is marked by CSSI when CLIP is on and by CSSU when it is off.
        const bool notify = cssi == 1 && forwarded;
        ind.nDisplayType = notify ? 8 : 1;
        ind.nCode = notify ? 0 : 0xFF;
        ind.nCLIValidity = CliValidity(setup.CauseOfNoCLI);
        FillNumber(ind, rec);
    } else {
        // The number is not copied here, so the application gets an empty one and validity 0xFF,
        // while the record still holds the digits.
        const bool notify = cssu == 1 && forwarded;
        ind.nDisplayType = notify ? 3 : 0;
        ind.nCode = notify ? 0 : 0xFF;
    }
}

void WaitingCall(HAO hAo, CFW_SPEECH_CALL_IND& ind, CM_SM_INFO& rec, bool forwarded, CFW_SIM_ID sim)
{
    rec.nCallState = CFW_CM_STATUS_WAITING;
    // Stays 3 unless a branch below replaces it, for instance when call waiting and CSSU are both
    // off.
    ind.nCode = 3;
    // The flag in the record keeps the tone from being started twice for the same call.
    if (!rec.bPlayTone) {
        rec.bPlayTone = TRUE;
        CFW_StartRingTone();
    }
    UINT8 ccwa = 0, cssi = 0, cssu = 0;
    (void)CFW_CfgGetCallWaiting(&ccwa, sim);
    (void)CFW_CfgGetSSN(&cssi, &cssu, sim);
    if (ccwa == 1) {
        if (cssu == 1 && forwarded) {
            ind.nDisplayType = 6;
            ind.nCode = 0;
            // With both settings on, the forwarding goes out in the indication and the waiting as
            // this separate event.
            if (cssi == 1) { Post(EV_CFW_CC_CRSSINFO_IND, 3, 0xFF, TransOf(hAo), 17); }
        } else {
            ind.nDisplayType = cssu == 1 ? 5 : 4;
        }
        FillNumber(ind, rec);
    } else if (ccwa == 0 && cssu == 1) {
        ind.nDisplayType = 3;
        ind.nCode = forwarded ? 0 : 0xFF;
    }
}

}  // namespace

extern "C" HAO CmMTAoProc(CFW_EV* pEvent)
{
    if (pEvent == nullptr || CFW_CheckSimId(pEvent->nFlag) != ERR_SUCCESS) { return 0; }
    const CFW_SIM_ID sim = pEvent->nFlag;
    auto* rec = static_cast<CM_SM_INFO*>(CSW_Malloc(sizeof(CM_SM_INFO)));
    // Allocated before the dialling calls are touched, so running out of memory here leaves them
    // alone.
    if (rec == nullptr) { return 0; }
    std::memset(static_cast<void*>(rec), 0, sizeof *rec);
    // A call still dialling gives way to the incoming one.
    HAO giveWay[CFW_CC_MAX_CALLS] = {};
    UINT8 n = 0;
    // Handles are collected first and removed in a second loop, because removing a call while
    // walking would shift the positions CallAt reads.
    for (UINT8 i = 0; i < CFW_CC_MAX_CALLS; ++i) {
        const HAO h = CallAt(i, sim);
        if (h == 0) { break; }
        const CM_SM_INFO* other = RecordOf(h);
        if (other != nullptr && other->nCallState == CFW_CM_STATUS_DIALING) { giveWay[n++] = h; }
    }
    for (UINT8 i = 0; i < n; ++i) {
        const UINT8 idx = RecordOf(giveWay[i])->nIndex;
        // Both events need the index and transaction of the call, so they are posted before
        // RemoveCall takes its record away.
        Post(EV_CFW_CC_CALL_INFO_IND, 0, idx, TransOf(giveWay[i]), 1);
        // The index sits in the upper half: index 2 gives 0x00020001.
        Post(EV_CFW_CC_INITIATE_SPEECH_CALL_RSP, 0, static_cast<UINT32>(idx) << 16 | 1, TransOf(giveWay[i]), 0xF0);
        RemoveCall(giveWay[i]);
    }
    rec->nIndex = CC_GetIndex(sim);
    rec->nTI = kNoTi;
    UINT8 uti = 0;
    if (CFW_GetFreeUTI(CFW_CC_SRV_ID, &uti) != ERR_SUCCESS) {
        (void)CSW_Free(rec);
        return 0;
    }
    const HAO hAo = CFW_RegisterAo(CFW_CC_SRV_ID, rec, CFW_CcAoProc, sim);
    // Until registration succeeds the record and the UTI belong to this function, so both are
    // given back.
    if (hAo == 0) {
        (void)CSW_Free(rec);
        (void)CFW_RelaseUsingUTI(CFW_CC_SRV_ID, uti);
        return 0;
    }
    (void)CFW_SetUTI(hAo, uti, 0);
    return hAo;
}

UINT32 cfw_cc::OnSetup(HAO hAo, CM_SM_INFO* rec, const api_CcSetupInd_t& setup)
{
    const CFW_SIM_ID sim = SimOf(hAo);
    // Set before the bearer test because the refusal sends its message with this TI.
    rec->nTI = setup.TI;
    (void)CFW_SetUTI(hAo, setup.TI, 2);
    // CC_ReleaseCmplt also unregisters the procedure, so neither rec nor hAo may be used after it.
    if (!IsSpeech(setup)) {
        (void)CC_ReleaseCmplt(hAo, kCauseIncompatible);
        CloseAudio();
        return ERR_SUCCESS;
    }
    auto* ind = static_cast<CFW_SPEECH_CALL_IND*>(CSW_Malloc(sizeof(CFW_SPEECH_CALL_IND)));
    if (ind == nullptr) { return ERR_CFW_NOT_ENOUGH_MEMORY; }
    std::memset(ind, 0, sizeof *ind);
    ind->nCLIValidity = 0xFF;
    // Marks the call as incoming; Started sends a SETUP only for direction 0.
    rec->nDir = 1;
    rec->nCallMode = 0;
    rec->bIsMpty = FALSE;
    const bool forwarded = FlagSet(setup.Facility.StructValid) && setup.Facility.Status == 1;
    TakeNumber(*rec, setup, forwarded);
    // This call is already registered and counts itself, so a count of 1 means there is no other.
    if (CFW_GetAoCount(CFW_CC_SRV_ID, sim) < 2) {
        FirstCall(*ind, *rec, setup, forwarded, sim);
        (void)CC_CallConfirm(rec->nTI, kNoCause, sim);
    } else {
        WaitingCall(hAo, *ind, *rec, forwarded, sim);
        (void)CC_CallConfirm(rec->nTI, kCauseUserBusy, sim);
    }
    (void)CC_Alert(rec->nTI, sim);
    (void)CFW_SetAoState(hAo, kStateIncoming);
    // Posted after the state is set, so an answer prompted by it finds the state Started requires.
    // The block is not freed here; its address travels in the event.
    Post(EV_CFW_CC_SPEECH_CALL_IND, static_cast<UINT32>(reinterpret_cast<uintptr_t>(ind)), sizeof *ind, TransOf(hAo), 0);
    return ERR_SUCCESS;
}
