// Hold and retrieve of an active call, NOTIFY in both directions and the network's congestion
// control. Hold and retrieve requests wait while DTMF is being sent.
#include <cstring>

#include "cc_internal.h"

namespace {

constexpr u8 kHold = 0x18, kRetrieve = 0x1C, kNotify = 0x3E;
constexpr u8 kSsHoldSupported = 0x02;   // api_StackCfg_t.SsSupported
// Hold part of the auxiliary state (TS 24.008 10.5.4.4).
constexpr u8 kIdle = 0, kHoldRequest = 4, kCallHeld = 8, kRetrieveRequest = 12;

// Both reject messages carry a mandatory cause, so it is taken as present without a test; cc_Take
// bounds the copy to the 30 octets here.
void RejectedWithCause(u8 err, const c_CC_Cause& cause)
{
    u8 octets[30];
    const u8 len = cc_Take(octets, cause, true);
    cc_SdApiErrorInd(err, octets, len);
}

}  // namespace

// Hold is ORed in unshifted, so it must already lie in bits 2-3. The multiparty bits survive:
// AuxState 0x09 with kHoldRequest (4) becomes 0x05.
void cc_SetHoldAux(u8 Hold) { Call().AuxState = static_cast<u8>((Call().AuxState & ~0x0Cu) | Hold); }

u8 cc_apiCallHoldReq_U10(void)
{
    // A deferred request has to leave before anything is sent or the hold state changes.
    if (cc_DeferDuringDtmf()) { return 0; }
    if ((Cc().sap_StackCfg->SsSupported & kSsHoldSupported) == 0) {
        cc_SdApiErrorInd(CC_ERR_NOT_ALLOWED);
        return 0;
    }
    cc_EncSdSimpleMsg(kHold);
    cc_SetHoldAux(kHoldRequest);
    return 0;
}

u8 cc_HoldAck_U10(void)
{
    cc_SendTiInd(CC_CALLHOLD_CNF);
    cc_SetHoldAux(kCallHeld);
    // OldAuxState follows only on an acknowledgement; the request and reject handlers leave it
    // alone.
    Call().OldAuxState = Call().AuxState;
    return 0;
}

u8 cc_HoldRej_U10(void)
{
    RejectedWithCause(CC_ERR_HOLD_REJ, Cc().IRadioMsg->Data.fld_c_HOLD_REJECTED.Cause);
    cc_SetHoldAux(kIdle);
    return 0;
}

u8 cc_apiCallRtrvReq_U10(void)
{
    if (cc_DeferDuringDtmf()) { return 0; }
    cc_EncSdSimpleMsg(kRetrieve);
    cc_SetHoldAux(kRetrieveRequest);
    return 0;
}

u8 cc_RtrvAck_U10(void)
{
    cc_SendTiInd(CC_CALLRTRV_CNF);
    cc_SetHoldAux(kIdle);
    Call().OldAuxState = Call().AuxState;
    return 0;
}

u8 cc_RtrvRej_U10(void)
{
    RejectedWithCause(CC_ERR_RTRV_REJ, Cc().IRadioMsg->Data.fld_c_RETRIEVE_REJECTED.Cause);
    // A refused retrieve leaves the call held, whereas a refused hold puts it back to idle.
    cc_SetHoldAux(kCallHeld);
    return 0;
}

u8 cc_apiNotifyReq_U10(void)
{
    const auto req = cc_Req<std::array<u8, 2>>(Cc().IMsg);
    // The header octet is the TI in the high half and protocol discriminator 3 (call control) in
    // the low: TI 0x08 gives 0x83.
    const u8 octets[3] = {static_cast<u8>((Call().TI << 4) | 3), kNotify, req[1]};
    (void)cc_SendEncoded(octets, sizeof octets * 8, "NOTIFY");
    return 0;
}

u8 cc_Notify_U10(void)
{
    const u8 ind[2] = {Call().TI, Cc().IRadioMsg->Data.fld_c_NOTIFY.NotifInd};
    cc_Send(CC_NOTIFY_IND, CC_API_MBX, ind, sizeof ind);
    return 0;
}

u8 cc_CongCtrl_U10(void)
{
    const c_CONGESTION_CONTROL& m = Cc().IRadioMsg->Data.fld_c_CONGESTION_CONTROL;
    // Level 0 clears the mark and every other level sets it; the framework gets the level itself
    // either way.
    if (m.CongLevel != 0) {
        Call().Flags |= CC_CTX_CONGESTED;
    } else {
        Call().Flags &= static_cast<u8>(~CC_CTX_CONGESTED);
    }
    api_CcCongCtrlInd_t ind{};
    ind.TI = Call().TI;
    ind.CongLevel = m.CongLevel;
    ind.CauseLen = cc_Take(ind.Cause, m.Cause, m.Cause_Present);
    cc_Send(CC_CONG_CTRL_IND, CC_API_MBX, &ind, sizeof ind);
    return 0;
}
