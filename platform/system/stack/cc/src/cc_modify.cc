// In-call modification: a call keeps the two bearer capabilities agreed at its set-up, CurBearIdx
// names the one in use, and either side asks with MODIFY to change to the other. T323 guards the
// mobile's request; a network MODIFY naming the bearer in use is completed at once, one naming
// the other waits for the framework's answer (call state 27).
#include <cstring>

#include "cc_internal.h"

namespace {

constexpr u32 kT323 = 0x78000;   // 30 s
constexpr u8 kCauseBearerNotAuthorized = 57;

u8 InUse() { return Call().CurBearIdx & 1u; }
u8 Alternative() { return InUse() ^ 1u; }

// The received bearer capability is the call's bearer `idx`.
bool Names(const c_CC_BearerCap& ie, u8 idx)
{
    const u8 len = Call().BearerLen[idx];
    return len != 0 && ie.usedBits == len * 8 && std::memcmp(ie.value, Call().Bearer[idx], len) == 0;
}

void Put(c_CC_BearerCap& ie, u8 idx)
{
    std::memcpy(ie.value, Call().Bearer[idx], Call().BearerLen[idx]);
    ie.usedBits = Call().BearerLen[idx] * 8;
}

void SendModifyComplete(u8 idx, bool reverse)
{
    cc_Rec<c_MODIFY_COMPLETE> m;
    cc_SetTi(*m, Call().TI);
    Put(m->BearerCap, idx);
    m->RvrsCallSetupDir_Present = reverse;
    (void)cc_SendAir(ENCODE_c_MODIFY_COMPLETE, *m, "MODIFY_COMPLETE");
}

void SendModifyReject(const u8* cause, u8 causeLen)
{
    cc_Rec<c_MODIFY_REJECT> m;
    cc_SetTi(*m, Call().TI);
    Put(m->BearerCap, InUse());
    cc_PutOctets(m->Cause, cause, causeLen);
    (void)cc_SendAir(ENCODE_c_MODIFY_REJECT, *m, "MODIFY_REJECT");
}

// The framework's answer to a network MODIFY is sent; the call is active again.
void Answered()
{
    Call().Flags &= static_cast<u8>(~CC_CTX_REVERSE_DIR);
    Call().State = CC_U10;
}

}  // namespace

u8 cc_apiModifyReq_U10(void)
{
    if (Call().State != CC_U10 || Call().BearerLen[Alternative()] == 0) {
        cc_SdApiErrorInd(CC_ERR_NOT_ALLOWED);   // a modification runs already, or nothing to change to
        return 0;
    }
    cc_Rec<c_MODIFY> m;
    cc_SetTi(*m, Call().TI);
    Put(m->BearerCap, Alternative());
    m->RvrsCallSetupDir_Present = (Call().TI & CC_TI_NETWORK) != 0;
    if (cc_SendAir(ENCODE_c_MODIFY, *m, "MODIFY")) {
        cc_StartTimer(CC_T323_EXP, kT323);
        Call().State = CC_U26;
    }
    return 0;
}

u8 cc_ModifyCmplt_U10(void)
{
    const c_MODIFY_COMPLETE& m = Cc().IRadioMsg->Data.fld_c_MODIFY_COMPLETE;
    // Only the answer to our own request changes the bearer.
    if (Call().State != CC_U26 || !Names(m.BearerCap, Alternative())) {
        sxs_fprintf(CC_TRC | SXS_TRC_LEVEL(1), "CC: MODIFY COMPLETE ignored in state %u\n", Call().State);
        return 0;
    }
    cc_StopTimer(CC_T323_EXP);
    Call().CurBearIdx = Alternative();
    Call().State = CC_U10;
    cc_SendTiInd(CC_MODIFYCMPLT_IND);
    return 0;
}

u8 cc_ModifyRej_U10(void)
{
    const c_MODIFY_REJECT& m = Cc().IRadioMsg->Data.fld_c_MODIFY_REJECT;
    if (Call().State != CC_U26 || !Names(m.BearerCap, InUse())) {
        sxs_fprintf(CC_TRC | SXS_TRC_LEVEL(1), "CC: MODIFY REJECT ignored in state %u\n", Call().State);
        return 0;
    }
    cc_StopTimer(CC_T323_EXP);
    Call().State = CC_U10;
    api_CcModifyRejInd_t ind{};
    ind.TI = Call().TI;
    ind.CauseLen = cc_Take(ind.Cause, m.Cause, true);
    cc_Send(CC_MODIFYREJ_IND, CC_API_MBX, &ind, sizeof ind);
    return 0;
}

u8 cc_Modify_U10(void)
{
    const c_MODIFY& m = Cc().IRadioMsg->Data.fld_c_MODIFY;
    if (Names(m.BearerCap, InUse())) {
        SendModifyComplete(InUse(), m.RvrsCallSetupDir_Present != 0);
    } else if (Call().State == CC_U10 && Names(m.BearerCap, Alternative())) {
        if (m.RvrsCallSetupDir_Present != 0) { Call().Flags |= CC_CTX_REVERSE_DIR; }
        Call().State = CC_U27;
        cc_SendTiInd(CC_MODIFY_IND);
    } else {
        const u8 cause[2] = {0xE0, 0x80 | kCauseBearerNotAuthorized};
        SendModifyReject(cause, sizeof cause);
    }
    return 0;
}

u8 cc_apiModifyCmpltReq_U10(void)
{
    if (Call().State != CC_U27) {
        cc_SdApiErrorInd(CC_ERR_NOT_ALLOWED);
        return 0;
    }
    SendModifyComplete(Alternative(), (Call().Flags & CC_CTX_REVERSE_DIR) != 0);
    Call().CurBearIdx = Alternative();
    Answered();
    return 0;
}

u8 cc_apiModifyRejReq_U10(void)
{
    if (Call().State != CC_U27) {
        cc_SdApiErrorInd(CC_ERR_NOT_ALLOWED);
        return 0;
    }
    const auto req = cc_Req<api_CcModifyRejReq_t>(Cc().IMsg);
    SendModifyReject(req.Cause, std::min<u8>(req.CauseLen, sizeof req.Cause));
    Answered();
    return 0;
}
