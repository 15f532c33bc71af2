// The connection sublayer's tools shared by its two machines: MM connection requests, CP
// messages built and sent, the kept CP-DATA, and what goes up to the relay layer.
#include <algorithm>

#include "sms_internal.h"

u8 smc_MoPdti(void) { return static_cast<u8>(sms_Ctx().MOSmc.TI << 4 | SMS_PD); }
u8 smc_MtPdti(void) { return static_cast<u8>(sms_Ctx().MTSmc.TI << 4 | SMS_TI_FLAG | SMS_PD); }

void smc_SendEstabReq(u8 Ti)
{
    const mm_EstabReq_t req{static_cast<u8>(Ti << 4 | SMS_PD), MM_CALL_SMS};
    sms_SendShort(MM_ESTAB_REQ, MM_MBX, &req, sizeof req);
}

void smc_SendReleaseReq(u8 Pdti)
{
    if (sms_Ctx().Path != SMS_PATH_CS) { return; }   // no MM connection on GPRS
    const mm_PDTIInd_t req{Pdti};
    sms_SendShort(MM_RELEASE_REQ, MM_MBX, &req, sizeof req);
}

namespace {

void SendCp(const u8* octets, u32 len)
{
    Msg_t* msg = sms_NewDataMsg(MM_DATA_REQ, sms_Ctx().Path);
    (void)sms_Prepend(msg, octets, len);   // fits the room of a new message
    sms_SendAir(msg, sms_Ctx().Path);
}

}  // namespace

void smc_SendCpAck(u8 Pdti)
{
    const u8 cp[] = {Pdti, CP_ACK};
    SendCp(cp, sizeof cp);
}

void smc_SendCpError(u8 Pdti, u8 Cause)
{
    const u8 cp[] = {Pdti, CP_ERROR, Cause};
    SendCp(cp, sizeof cp);
}

bool smc_FillCpDataHeader(Msg_t* Msg, u8 Pdti)
{
    u8* data = nullptr;
    u32 len = 0;
    if (!sms_Window(Msg, &data, &len) || len > 0xFF) {
        sxs_fprintf(SMS_TRC | SXS_TRC_LEVEL(1), "SMS: RP message of %lu octets not sent", static_cast<unsigned long>(len));
        return false;
    }
    const u8 cp[] = {Pdti, CP_DATA, static_cast<u8>(len)};
    return sms_Prepend(Msg, cp, sizeof cp);
}

void smc_SendKept(Msg_t* Kept, u32 Tc1m)
{
    if (Kept != nullptr) { sms_SendAir(sms_Copy(Kept), sms_Ctx().Path); }
    sms_StopTimer(Tc1m);
    sms_StartTimer(Tc1m, SMS_TC1M_TICKS);
}

u8 smc_AckAndHandUp(Fsm_t* Fsm, u8 Connected, u8 Direction)
{
    smc_SendCpAck(Direction == SMS_MO ? smc_MoPdti() : smc_MtPdti());
    Fsm->CurState = Connected;
    smc_HandUp(sms_KeepRec(), Direction);
    return 0;
}

void smc_HandUp(Msg_t* Msg, u8 Direction)
{
    IlBody_t* il = il_Body(Msg);
    const u8 userLen = il->Data[il->DataOffset + 2];
    il->DataOffset = static_cast<u8>(il->DataOffset + 3);
    // A CP-User-Data length running past the received data ends at the data.
    il->DataLen = static_cast<u16>(std::min<u32>(il->DataLen, il->DataOffset + userLen));
    sms_Ctx().SmsDirection = Direction;
    sms_RunInternal(&sms_iSmcDataInd, Msg);
}

void smc_Report(u8 Direction, u8 ErrorType, u8 Cause)
{
    sms_RunInternal(Direction == SMS_MO ? &sms_iSmcErrorIndMo : &sms_iSmcErrorIndMt, sms_NewErrorReport(ErrorType, Cause));
}
