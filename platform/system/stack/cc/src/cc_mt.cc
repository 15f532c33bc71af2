// Network-originated calls: the SETUP reported, the call confirmed, and ALERTING and CONNECT,
// which wait for the traffic channel to carry speech unless the network signals the ringing
// itself. Also the channel mode RR reports and the in-band audio it makes audible.
#include <cstring>

#include "cc_internal.h"
#include "itf_mm.h"
#include "sxr_tksd.h"

namespace {

// Both periods count ticks of 1/16384 s: 30 * 16384 = 491520 = 0x78000, and 1638 / 16384 is just
// under 0.1 s.
constexpr u32 kT313 = 0x78000;             // 30 s
constexpr u32 kAlertToConnect = 1638;     // 100 ms between a held ALERTING and CONNECT
// Channel modes of RR_CHANMODE_IND: none and signalling only; speech versions 1 to 3.
constexpr u32 kModeSignalling = 0;
// Also what ChannelMode returns for a body too short to hold a mode, so such a message counts as a
// channel without speech.
constexpr u32 kModeNone = 255;
// Narrower than the test that sets CC_SPEECH_MODE, which takes every mode but 0 and 255: a mode of
// 0x81 would set the flag, yet not make cc_rrChanMode_Gene call cc_HdleAudioOn itself.
constexpr bool IsSpeechVersion(u32 mode) { return mode == 0x01 || mode == 0x21 || mode == 0x41; }

// Takes the request as a parameter because it is either the message in hand or one held since an
// earlier event. The caller keeps ownership and frees a held one. The call goes to U7 even when
// the encoding fails, as the result of cc_SendAir is dropped.
void SendAlerting(Msg_t* msg)
{
    const auto req = cc_Req<api_CcAlertReq_t>(msg);
    cc_Rec<c_ALERTING_MO> alerting;
    cc_SetTi(*alerting, Call().TI);
    alerting->UserUser_Present = req.UserUserLen != 0;
    // The length comes from the requester, so it is capped at the array before it becomes a bit
    // count; the copy below takes the whole array whatever the length says.
    alerting->UserUser.usedBits = std::min<u8>(req.UserUserLen, sizeof req.UserUser) * 8;
    std::memcpy(alerting->UserUser.value, req.UserUser, sizeof req.UserUser);
    cc_PutFacility(*alerting, req.Facility, api_CrssUserUserService);
    (void)cc_SendAir(ENCODE_c_ALERTING_MO, *alerting, "ALERTING_MO");
    Call().State = CC_U7;
}

// Returns the state machine's next state, which the caller has to pass on, or the machine would
// stay in U9 while State already says U8.
u8 SendConnect(Msg_t* msg)
{
    const auto req = cc_Req<api_CcConnectReq_t>(msg);
    // The flag has to be set before cc_HdleAudioOn tests it. If speech mode is already on, the
    // audio starts here; if not, the flag stays and the later channel mode starts it.
    Cc().Flags |= CC_INBAND_WANTED;
    cc_HdleAudioOn();
    // Runs until the network's CONNECT ACKNOWLEDGE, where cc_ConnectAck_U8 stops it.
    cc_StartTimer(CC_T313_EXP, kT313);
    cc_Rec<c_CONNECT_MO> connect;
    cc_SetTi(*connect, Call().TI);
    connect->ConnectedSubAdd_Present = req.CSALen != 0;
    connect->ConnectedSubAdd.usedBits = std::min<u8>(req.CSALen, sizeof req.ConnectedSubAdd) * 8;
    std::memcpy(connect->ConnectedSubAdd.value, req.ConnectedSubAdd, sizeof req.ConnectedSubAdd);
    connect->UserUser_Present = req.UserUserLen != 0;
    connect->UserUser.usedBits = std::min<u8>(req.UserUserLen, sizeof req.UserUser) * 8;
    std::memcpy(connect->UserUser.value, req.UserUser, sizeof req.UserUser);
    cc_PutFacility(*connect, req.Facility, api_CrssUserUserService);
    (void)cc_SendAir(ENCODE_c_CONNECT_MO, *connect, "CONNECT_MO");
    Call().State = CC_U8;
    return CC_ST_U8;
}

}  // namespace

// Copies whole octets and returns their number: 20 bits give 2 octets, a negative count gives 0,
// and a count beyond Capacity is cut to it. Callers that fill another element multiply the result
// by 8 to get its usedBits.
u8 cc_CopyIe(u8* Out, u8 Capacity, const u8* Value, INT32 UsedBits)
{
    const u8 len = static_cast<u8>(std::clamp<INT32>(UsedBits / 8, 0, Capacity));
    std::memcpy(Out, Value, len);
    return len;
}

// The mask drops the top bit of the second octet, so 0x88 is read as description 8. Other
// descriptions leave CC_INBAND_WANTED as it was, and the audio may still start if something
// earlier asked for it.
void cc_HdleProgressInd(const UINT8* ProgressInd)
{
    // In-band tones or announcements: #1 not end-to-end ISDN, #2 destination not ISDN, #8 in-band
    // information available.
    const u8 description = ProgressInd[1] & 0x7F;
    if (description == 1 || description == 2 || description == 8) { Cc().Flags |= CC_INBAND_WANTED; }
    cc_HdleAudioOn();
}

// Called from both sides, when audio is wanted and when speech mode arrives, so whichever comes
// second sends the indication. CC_AUDIO_ON_SENT keeps it from being repeated; cc_InitU0 clears
// that flag when the last call is gone.
void cc_HdleAudioOn(void)
{
    constexpr u8 kReady = CC_INBAND_WANTED | CC_SPEECH_MODE;
    if ((Cc().Flags & kReady) != kReady || (Cc().Flags & CC_AUDIO_ON_SENT) != 0) { return; }
    Cc().Flags |= CC_AUDIO_ON_SENT;
    cc_Send(CC_AUDIOON_IND, CC_API_MBX, nullptr, 4);
}

// Frees a held CONNECT together with the ALERTING it was waiting for. cc_FreeMsg nulls both
// pointers, so cc_InitU0 does not free the messages a second time.
void cc_DropHeldAlert(void)
{
    if ((Call().Flags & CC_CTX_ALERT_HELD) == 0) { return; }
    Call().Flags &= static_cast<u8>(~CC_CTX_ALERT_HELD);
    cc_FreeMsg(&Call().ApiMsg);
    cc_FreeMsg(&Call().ApiMsg2);
}

// ---- U0: the network's SETUP ----

u8 cc_Setup_U0(void)
{
    // A reference into the decoded message, which cc_MsgParse frees after the event: whatever must
    // outlive this handler is copied into the call or the indication.
    const c_SETUP_MT& m = Cc().IRadioMsg->Data.fld_c_SETUP_MT;
    cc_SendMm(MM_ESTAB_IND, static_cast<u8>((Call().TI << 4) | MM_PD_CC));
    if (m.ProgressInd_Present) { cc_HdleProgressInd(m.ProgressInd); }
    cc_Rec<api_CcSetupInd_t> ind;
    ind->TI = Call().TI;
    if (m.Facility_Present) { cc_HdleFacilityIE(m.Facility, ind->Facility); }
    ind->Bearer1Len = cc_Take(ind->Bearer1, m.BearerCap1, m.BearerCap1_Present);
    ind->Bearer2Len = cc_Take(ind->Bearer2, m.BearerCap2, m.BearerCap2_Present);
    // The call remembers the bearers the network offered; cc_apiCallConfReq_U6 replaces them with
    // those the framework confirms.
    for (u8 i = 0; i < 2; ++i) {
        Call().BearerLen[i] = i == 0 ? ind->Bearer1Len : ind->Bearer2Len;
        std::memcpy(Call().Bearer[i], i == 0 ? ind->Bearer1 : ind->Bearer2, sizeof Call().Bearer[i]);
    }
    cc_PutProgressInd(ind->ProgressInd, m.ProgressInd, m.ProgressInd_Present);
    // 255 stands for an absent element and so stays distinct from a Signal of value 0. Alert uses
    // the same mark, CauseOfNoCLI uses 128.
    ind->Signal = m.Signal_Present ? m.Signal : 255;
    // Lets cc_apiAlertReq_U9 send ALERTING without waiting for the traffic channel.
    if (m.Signal_Present) { Call().Flags |= CC_CTX_SIGNAL; }
    ind->CPNLen = cc_Take(ind->CallingPartyNb, m.CallingPartyBCD, m.CallingPartyBCD_Present);
    ind->CPSALen = cc_Take(ind->CallingPartySubAdd, m.CallingPartySubAdd,
                       m.CallingPartySubAdd_Present);
    ind->RPNLen = cc_Take(ind->RedirectingPartyNb, m.RedirectPartyBCD, m.RedirectPartyBCD_Present);
    if (ind->RPNLen != 0) {
        ind->RPSALen = cc_Take(ind->RedirectingPartySubAdd, m.RedirectPartySubAdd,
                           m.RedirectPartySubAdd_Present);
    }
    ind->UserUserLen = cc_Take(ind->UserUser, m.UserUser, m.UserUser_Present);
    ind->Alert = m.Alert_Present ? m.Alert : 255;
    ind->CauseOfNoCLI = m.CauseNoCLI_Present ? m.CauseNoCLI : 128;
    cc_Send(CC_SETUP_IND, CC_API_MBX, &*ind, sizeof *ind);
    // State is the call state that cc_EncSdStatus reports to the network; the return value is the
    // state machine's own. The two are kept apart, so both must change here.
    Call().State = CC_U6;
    return CC_ST_U6;
}

// ---- U6: call present ----

u8 cc_apiCallConfReq_U6(void)
{
    const auto req = cc_Req<api_CcCallConfReq_t>(Cc().IMsg);
    cc_Rec<c_CALL_CONFIRMED> conf;
    cc_SetTi(*conf, Call().TI);
    // With no first bearer in the request, the element is left out and the call keeps the first
    // bearer from SETUP.
    if (req.Bearer1Len != 0) {
        conf->BearerCap1_Present = 1;
        Call().BearerLen[0] = cc_CopyIe(Call().Bearer[0], sizeof Call().Bearer[0], req.Bearer1, req.Bearer1Len * 8);
        // Copied a second time because the element has its own limit of 14 octets: a 16-octet
        // request gives usedBits 14 * 8 = 112.
        conf->BearerCap1.usedBits = cc_CopyIe(conf->BearerCap1.value, 14, req.Bearer1, req.Bearer1Len * 8) * 8;
        Call().BearerLen[1] = 0;
    }
    if (req.Bearer2Len != 0) {
        conf->BearerCap2_Present = 1;
        conf->RepeatInd_Present = 1;
        conf->RepeatInd = 1;   // circular for successive selection
        Call().BearerLen[1] = cc_CopyIe(Call().Bearer[1], sizeof Call().Bearer[1], req.Bearer2, req.Bearer2Len * 8);
        conf->BearerCap2.usedBits = cc_CopyIe(conf->BearerCap2.value, 14, req.Bearer2, req.Bearer2Len * 8) * 8;
    } else {
        // The second bearer offered in SETUP is forgotten unless the request confirms one.
        Call().BearerLen[1] = 0;
    }
    if (req.CauseLen != 0) {
        conf->Cause_Present = 1;
        cc_PutOctets(conf->Cause, req.Cause, req.CauseLen);
    }
    conf->CCCap_Present = 1;
    conf->CCCap[0] = 0x01;   // DTMF supported
    conf->CCCap[1] = 0x00;
    (void)cc_SendAir(ENCODE_c_CALL_CONFIRMED, *conf, "CALL_CONFIRMED");
    Call().State = CC_U9;
    return CC_ST_U9;
}

// ---- U9: confirmed (9), then ringing (7) ----

u8 cc_apiAlertReq_U9(void)
{
    // ALERTING goes out at once if the network signals the ringing or speech is already on;
    // otherwise the request is held for cc_rrChanMode_Gene. The machine stays in U9 either way,
    // while SendAlerting moves State to U7.
    if ((Call().Flags & CC_CTX_SIGNAL) != 0 || (Cc().Flags & CC_SPEECH_MODE) != 0) {
        Call().Flags &= static_cast<u8>(~CC_CTX_SIGNAL);
        SendAlerting(Cc().IMsg);
        return 0;
    }
    // A repeated request replaces the held one. This must come before the flag is set, since it
    // clears that flag and frees what ApiMsg points to.
    cc_DropHeldAlert();
    Call().Flags |= CC_CTX_ALERT_HELD;
    Call().ApiMsg = cc_KeepMsg();
    return 0;
}

// While ALERTING is held, CONNECT has to wait behind it, or the network would see the answer
// before the ringing. Without a held ALERTING it is sent directly, whatever the channel mode.
u8 cc_apiConnectReq_U9(void)
{
    if ((Call().Flags & CC_CTX_ALERT_HELD) != 0) {
        cc_FreeMsg(&Call().ApiMsg2);
        Call().ApiMsg2 = cc_KeepMsg();
        Cc().Flags |= CC_INBAND_WANTED;
        return 0;
    }
    return SendConnect(Cc().IMsg);
}

// ---- U8: connect request ----

u8 cc_ConnectAck_U8(void)
{
    // T313 was started by SendConnect and would otherwise expire in the connected call.
    for (u32 id : {CC_T313_EXP, CC_T336_EXP, CC_T337_EXP}) { cc_StopTimer(id); }
    cc_SendTiInd(CC_CONNECTACK_IND);
    Call().State = CC_U10;
    return CC_ST_U10;
}

// ---- The channel mode, in every call ----

namespace {

u32 ChannelMode()
{
    u32 mode = kModeNone;
    if (cc_BodySize(Cc().IMsg) >= sizeof mode) { std::memcpy(&mode, cc_BodyOf(Cc().IMsg), sizeof mode); }
    return mode;
}

}  // namespace

// Works on the SIM's flags alone, because AfterEveryCall runs it when no call exists. The mode is
// thus already known when a call begins on that channel.
u8 cc_rrChanMode_U0(void)
{
    const u32 mode = ChannelMode();
    if (mode != kModeSignalling && mode != kModeNone) {
        Cc().Flags |= CC_SPEECH_MODE;
    } else {
        Cc().Flags &= static_cast<u8>(~CC_SPEECH_MODE);
    }
    return 0;
}

// Losing speech clears the flag but leaves held messages waiting for a later mode. With mode 0x21
// and both messages held, ALERTING goes out, CONNECT follows about 100 ms later, and the call
// moves to U8.
u8 cc_rrChanMode_Gene(void)
{
    const u32 mode = ChannelMode();
    u8 next = 0;
    if (mode == kModeSignalling || mode == kModeNone) {
        Cc().Flags &= static_cast<u8>(~CC_SPEECH_MODE);
        return 0;
    }
    // Set before the held messages are sent, because SendConnect calls cc_HdleAudioOn, which tests
    // it.
    Cc().Flags |= CC_SPEECH_MODE;
    if ((Call().Flags & CC_CTX_ALERT_HELD) != 0) {
        Call().Flags &= static_cast<u8>(~CC_CTX_ALERT_HELD);
        SendAlerting(Call().ApiMsg);
        cc_FreeMsg(&Call().ApiMsg);
        if (Call().ApiMsg2 != nullptr) {
            // The network sees the ringing before the answer.
            sxr_Sleep(kAlertToConnect);
            next = SendConnect(Call().ApiMsg2);
            cc_FreeMsg(&Call().ApiMsg2);
        }
    }
    // Serves a call that wanted in-band audio before the channel carried speech; after SendConnect
    // above it does nothing more.
    if (IsSpeechVersion(mode)) { cc_HdleAudioOn(); }
    return next;
}
