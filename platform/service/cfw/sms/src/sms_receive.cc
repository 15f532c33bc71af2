// Receiving: the creator of receive procedures (SMS receive service), the storing step into the
// module store, the reports to the network, and the service's readiness per SIM. A message is
// acknowledged once it is stored (or passed on), refused with RP-ERROR when it cannot be.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "cfw_aom.h"
#include "cfw_cfg.h"
#include "cfw_errors.h"
#include "cfw_events.h"
#include "cfw_notify.h"
#include "cfw_sat.h"
#include "cfw_sms_store.h"
#include "cfw_stack_msgs.h"
#include "cfw_task.h"
#include "cos.h"
#include "sms_mt_internal.h"
#include "sxs_io.h"
#include "tm.h"

namespace {

using cfw_sms::MtContext;

constexpr UINT32 kTrace = SXS_TRC_MODULE(26) | SXS_TRC_LEVEL(2);
// The framework's own level, on from the start, as the power-on shell's milestones are.
constexpr UINT32 kStoredTrace = SXS_TRC_MODULE(25) | SXS_TRC_LEVEL(1);
constexpr UINT8 kBodyHead = 13;
constexpr UINT16 kModuleStore = 1, kSimStore = 2, kNotStored = 4;

enum : UINT8 { kNotReady = 0, kWaitingMsg = 1, kReady = 2 };
std::array<UINT8, CFW_SIM_COUNT> g_newSmsInd{};

UINT32 SendReport(UINT32 id, std::initializer_list<UINT8> body, CFW_SIM_ID sim)
{
    auto* msg = static_cast<UINT8*>(CFW_MemAllocMessageStructure(static_cast<UINT16>(body.size())));
    if (msg == nullptr) { return SMS_CODER_NO_MEMORY; }
    std::copy(body.begin(), body.end(), msg);
    return CFW_SendSclMessage(id, msg, sim);
}

UINT32 End(HAO hAo)
{
    (void)CFW_UnRegisterAO(CFW_SMS_MT_SRV_ID, hAo);
    return ERR_SUCCESS;
}

// Storage and option bits of the SIM's new-message setting.
void ReadOption(MtContext& mt, CFW_SIM_ID sim)
{
    UINT8 option = 0, storage = 0;
    (void)CFW_CfgGetNewSmsOption(&option, &storage, sim);
    if (option == 0) { option = 4; }
    const UINT8 low = storage & 0x0F;
    mt.nSmsStorageID = storage == 0 ? kModuleStore : low == 0 || low == 8 ? kSimStore : low;
    mt.isBackupToSIM = (option & 0x10) != 0;
    mt.isListLongFirst = (option & 0x08) != 0;
    mt.isRoutDetail = (option & 0x40) != 0;
}

bool Full(UINT16 storage, CFW_SIM_ID sim)
{
    CFW_SMS_STORAGE_INFO info{};
    if (storage == kModuleStore) { return SMS_HaveFreeSlotEX(sim) != 0; }
    (void)CFW_CfgGetSmsStorageInfo(&info, storage, sim);
    return info.usedSlot >= info.totalSlot;
}

// A message that cannot be stored: counted with the parts still to come, reported, refused.
void Refuse(const MtContext& mt, CFW_SIM_ID sim, UINT8 parts)
{
    UINT8 refused = 0;
    const UINT32 r = CFW_CfgGetSmsFullForNew(&refused, sim);
    refused = static_cast<UINT8>(std::min(255, refused + parts));
    if (r != 0 || CFW_CfgSetSmsFullForNew(refused, sim) != 0) {
        (void)CFW_PostNotifyEvent(EV_CFW_SMS_INFO_IND, r != 0 ? r : ERR_CFW_WRITE_NV_FAILED, mt.nSmsStorageID,
                                  CFW_TRANS_ID(0, sim), 0xF0);
    } else {
        (void)CFW_PostNotifyEvent(EV_CFW_SMS_INFO_IND, 2, mt.nSmsStorageID | static_cast<UINT32>(refused) << 8,
                                  CFW_TRANS_ID(0, sim), 0);
    }
    (void)sms_mt_SmsPPErrorReq(SMS_RP_CAUSE_FULL, sim);
}

void CountStored(const MtContext& mt, CFW_SIM_ID sim)
{
    CFW_SMS_STORAGE_INFO info{};
    (void)CFW_CfgGetSmsStorageInfo(&info, mt.nSmsStorageID, sim);
    info.usedSlot = std::min<UINT16>(info.usedSlot + 1, info.totalSlot);
    info.unReadRecords = std::min<UINT16>(info.unReadRecords + 1, info.totalSlot);
    (void)CFW_CfgSetSmsStorageInfo(&info, mt.nSmsStorageID, sim);
}

// The message just stored, for whoever follows the module on its trace: where it went, its
// part of a long message, and its text with what is not printable shown as dots.
void TraceStored(const MtContext& mt, const cfw_sms::ReceivedTpdu& t, CFW_SIM_ID sim)
{
    UINT8 text[160] = {};
    const UINT16 length = cfw_sms::TextOfPart(mt, text);
    char shown[sizeof text + 1] = {};
    for (UINT16 i = 0; i < length; ++i) { shown[i] = text[i] >= 0x20 && text[i] < 0x7F ? static_cast<char>(text[i]) : '.'; }
    // Seven values are more than a trace record carries (six), so the line is put together here.
    char line[96 + sizeof shown];
    std::snprintf(line, sizeof line, "SMS: new message %u of SIM %u stored in storage %u, part %u of %u, reference %u: %s",
                  static_cast<unsigned>(mt.nIndex), static_cast<unsigned>(sim), static_cast<unsigned>(mt.nSmsStorageID),
                  static_cast<unsigned>(t.header.concat ? t.header.current : 1u),
                  static_cast<unsigned>(t.header.concat ? t.header.count : 1u), static_cast<unsigned>(t.header.reference), shown);
    sxs_fprintf(kStoredTrace, "%s", line);
}

// Stores a received SMS-DELIVER in the module store and reports it.
UINT32 StoreDeliver(MtContext& mt, CFW_SIM_ID sim, const cfw_sms::ReceivedTpdu& t)
{
    const UINT8 parts = t.header.concat && t.header.count >= t.header.current ? t.header.count - t.header.current + 1 : 1;
    // The SIM's records are reached through its SMS service; until it reports its capacity the
    // module store takes the messages meant for the SIM.
    if (mt.nSmsStorageID == kSimStore) {
        if (!Full(kSimStore, sim)) { sxs_fprintf(kTrace, "SMS: SIM storage asked, module store used"); }
        mt.nSmsStorageID = kModuleStore;
    }
    if (mt.nSmsStorageID != kModuleStore) {
        (void)sms_mt_SmsPPErrorReq(SMS_RP_CAUSE_FULL, sim);
        return 0;
    }
    if (Full(kModuleStore, sim)) {
        Refuse(mt, sim, parts);
        return 0;
    }
    UINT8 record[SMS_RECORD_SIZE] = {};
    const UINT8 scLength = std::min<UINT8>(mt.pInMsg[0], 11);
    const UINT8 tpduLength = mt.pInMsg[12];
    if (2u + scLength + tpduLength > sizeof record) {
        (void)sms_mt_SmsPPErrorReq(SMS_RP_CAUSE_BAD_TPDU, sim);
        return 0;
    }
    record[0] = CFW_SMS_STORED_STATUS_UNREAD;
    record[1] = scLength;
    std::memcpy(record + 2, mt.pInMsg + 1, scLength);
    std::memcpy(record + 2 + scLength, mt.pInMsg + kBodyHead, tpduLength);
    CFW_EV ev{};
    (void)CFW_MeWriteMessage(sim, 0, record, sizeof record, TM_GetTime(), 0, &ev);
    if (ev.nType != 0) {
        Refuse(mt, sim, 1);
        return 0;
    }
    mt.nIndex = static_cast<UINT16>(ev.nParam1);
    CountStored(mt, sim);
    TraceStored(mt, t, sim);
    UINT8 overflow = 0;
    if (CFW_CfgGetSmsOverflowInd(&overflow, sim) == 0 && overflow == 1 && ev.nParam2 == 1) {
        (void)CFW_PostNotifyEvent(EV_CFW_SMS_INFO_IND, 1, mt.nSmsStorageID, CFW_TRANS_ID(0, sim), 0);
    }
    if (mt.isRoutDetail != 0) { return cfw_sms::PassOnDeliver(mt, sim); }
    // Stored, not passed on: the network still learns that the message arrived.
    (void)CFW_PostNotifyEvent(EV_CFW_NEW_SMS_IND, mt.nSmsStorageID, mt.nIndex, CFW_TRANS_ID(0, sim), 1);
    return sms_mt_SmsPPAckReq(sim);
}

// SMS-PP data download: the message goes to the card in an envelope, and the network hears
// once, when the card has answered.
constexpr UINT16 kDownloadUti = 0x1050;
enum : UINT8 { kAwaitingCard = 3 };

UINT32 DownloadToCard(MtContext& mt, CFW_SIM_ID sim)
{
    const UINT32 r = mt.inLength <= 255
                         ? CFW_SatResponse(CFW_SAT_SMSPP_DOWNLOAD, 0, 0, mt.pInMsg, static_cast<UINT8>(mt.inLength),
                                           kDownloadUti, sim)
                         : ERR_CFW_INVALID_PARAMETER;
    if (r != 0) {
        sxs_fprintf(kTrace, "SMS: data download refused by the toolkit (0x%x)", r);
        return sms_mt_SmsPPErrorReq(SMS_RP_CAUSE_DOWNLOAD_FAIL, sim);
    }
    mt.state = kAwaitingCard;
    return 0;
}

// The card's answer to the download: its response data go back in the RP-ACK; any status but
// 90 00 or 91 xx is RP-ERROR 213.
void CardAnswered(const MtContext& mt, const CFW_EV& ev, CFW_SIM_ID sim)
{
    const auto* cnf = reinterpret_cast<const CFW_SAT_TERMINAL_ENVELOPE_CNF*>(static_cast<uintptr_t>(ev.nParam2));
    if (ev.nType != 0 || cnf == nullptr || (cnf->Sw1 != 0x90 && cnf->Sw1 != 0x91)) {
        sxs_fprintf(kTrace, "SMS: the card failed the data download");
        (void)sms_mt_SmsPPErrorReq(SMS_RP_CAUSE_DOWNLOAD_FAIL, sim);
        return;
    }
    cfw_sms::ReceivedTpdu t;
    (void)cfw_sms::ReadReceived({mt.pInMsg + kBodyHead, mt.pInMsg[12]}, t);
    (void)sms_mt_SmsPPAckDataReq(t.dcs, cnf->ResponseData, cnf->NbByte, sim);
}

UINT32 Receive(MtContext& mt, CFW_SIM_ID sim)
{
    if (g_newSmsInd[sim] != kReady) {
        g_newSmsInd[sim] = kWaitingMsg;
        return sms_mt_SmsPPErrorReq(SMS_RP_CAUSE_FULL, sim);
    }
    cfw_sms::ReceivedTpdu t;
    if (!cfw_sms::ReadReceived({mt.pInMsg + kBodyHead, mt.pInMsg[12]}, t)) {
        sxs_fprintf(kTrace, "SMS: received TPDU of %u octets runs past its end", mt.pInMsg[12]);
        return sms_mt_SmsPPErrorReq(SMS_RP_CAUSE_BAD_TPDU, sim);
    }
    ReadOption(mt, sim);
    if (t.mti == 2) {
        mt.nSmsType = 0;
        return mt.isRoutDetail != 0 ? cfw_sms::PassOnStatusReport(mt, sim) : sms_mt_SmsPPAckReq(sim);
    }
    if (t.mti != 0) { return sms_mt_SmsPPErrorReq(SMS_RP_CAUSE_FULL, sim); }
    mt.nSmsType = 1;
    mt.isLongerMsg = t.header.concat && t.header.count > 1;
    mt.nLongerMsgID = t.header.reference;
    mt.nLongerMsgCount = t.header.count;
    mt.nLongerMsgCurrent = t.header.current;
    UINT8 cls = 0, alphabet = 0, compressed = 0;
    sms_mt_SmsParseDCS(t.dcs, &cls, &alphabet, &compressed);
    if (t.pid == 0x7F && cls == 2) { return DownloadToCard(mt, sim); }
    if (t.pid == 0x40) { return sms_mt_SmsPPAckReq(sim); }   // short message type 0: acknowledged, dropped
    if (cls == 0 && !CFW_CfgGetClass0SMSSetting(sim)) { mt.nSmsStorageID = kNotStored; }
    if (mt.nSmsStorageID == kNotStored) {
        return mt.isRoutDetail != 0 ? cfw_sms::PassOnDeliver(mt, sim) : sms_mt_SmsPPAckReq(sim);
    }
    return StoreDeliver(mt, sim, t);
}

UINT32 sms_MTAoProc(HAO hAo, CFW_EV* pEvent)
{
    auto* mt = static_cast<MtContext*>(CFW_GetAoUserData(hAo));
    CFW_SIM_ID sim = CFW_SIM_0;
    (void)CFW_GetSimID(hAo, &sim);
    if (pEvent != CFW_AO_START && pEvent->nEventId == API_SMSPP_RECEIVE_IND && mt != nullptr && mt->inLength == 0) {
        const auto* body = reinterpret_cast<const UINT8*>(static_cast<uintptr_t>(pEvent->nParam1));
        const UINT16 length = static_cast<UINT16>(kBodyHead + body[12]);
        mt->inLength = length;
        std::memcpy(mt->pInMsg, body, length);
        (void)CFW_SetAoProcCode(hAo, CFW_AO_PROC_CODE_CONSUMED);
        if (Receive(*mt, sim) != 0) { sxs_fprintf(kTrace, "SMS: a received message could not be handled"); }
        return mt->state == kAwaitingCard ? ERR_SUCCESS : End(hAo);
    }
    if (pEvent != CFW_AO_START && mt != nullptr && mt->state == kAwaitingCard &&
        pEvent->nEventId == EV_CFW_SAT_RESPONSE_RSP && pEvent->nTransId == kDownloadUti) {
        (void)CFW_SetAoProcCode(hAo, CFW_AO_PROC_CODE_CONSUMED);
        CardAnswered(*mt, *pEvent, sim);
        if (pEvent->nType == 0 && pEvent->nParam2 != 0) {
            CSW_Free(reinterpret_cast<void*>(static_cast<uintptr_t>(pEvent->nParam2)));
        }
        return End(hAo);
    }
    if (pEvent != CFW_AO_START) { (void)CFW_SetAoProcCode(hAo, CFW_AO_PROC_CODE_NOT_CONSUMED); }
    return ERR_SUCCESS;
}

// The memory-available report of a service that refused a message before it was ready: sent
// again on an error indication, done on an acknowledgement.
UINT32 sms_InitCompleteProc(HAO hAo, CFW_EV* pEvent)
{
    CFW_SIM_ID sim = CFW_SIM_0;
    (void)CFW_GetSimID(hAo, &sim);
    if (pEvent == CFW_AO_START) {
        const UINT8 before = g_newSmsInd[sim];
        g_newSmsInd[sim] = kReady;
        if (before != kWaitingMsg || sms_mo_SmsPPSendMMAReq(sim) != 0) { return End(hAo); }
        return ERR_SUCCESS;
    }
    (void)CFW_SetAoProcCode(hAo, CFW_AO_PROC_CODE_CONSUMED);
    if (pEvent->nEventId == API_SMSPP_ERROR_IND && sms_mo_SmsPPSendMMAReq(sim) == 0) { return ERR_SUCCESS; }
    return End(hAo);
}

}  // namespace

extern "C" UINT32 sms_mt_SmsPPAckReq(CFW_SIM_ID nSimID)
{
    // Path 0, an SMS-DELIVER-REPORT without parameters.
    return SendReport(API_SMSPP_ACK_REQ, {0x00, 0x02, 0x00, 0x00}, nSimID);
}

extern "C" UINT32 sms_mt_SmsPPAckDataReq(UINT8 nDcs, const UINT8* pData, UINT8 nDataLen, CFW_SIM_ID nSimID)
{
    // An SMS-DELIVER-REPORT carrying TP-PID 7F, the message's TP-DCS and the card's data.
    constexpr UINT8 kMaxUserData = 128;
    if (nDataLen == 0 || nDataLen > kMaxUserData) {
        if (nDataLen != 0) { sxs_fprintf(kTrace, "SMS: %u octets of the card's data do not fit the report", nDataLen); }
        return sms_mt_SmsPPAckReq(nSimID);
    }
    const UINT8 head[] = {0x00, static_cast<UINT8>(7 + nDataLen), 0x00, 0x07, 0x7F, nDcs, nDataLen};
    auto* msg = static_cast<UINT8*>(CFW_MemAllocMessageStructure(static_cast<UINT16>(sizeof head + nDataLen)));
    if (msg == nullptr) { return SMS_CODER_NO_MEMORY; }
    std::memcpy(msg, head, sizeof head);
    std::memcpy(msg + sizeof head, pData, nDataLen);
    return CFW_SendSclMessage(API_SMSPP_ACK_REQ, msg, nSimID);
}

extern "C" UINT32 sms_mt_SmsPPErrorReq(UINT8 nCause, CFW_SIM_ID nSimID)
{
    const UINT8 cause = nCause == SMS_RP_CAUSE_FULL ? 22 : nCause;
    return SendReport(API_SMSPP_ERROR_REQ, {0x00, 0x01, cause, 0x00, 0x00}, nSimID) == 0 ? 0 : SMS_CODER_NO_MEMORY;
}

extern "C" UINT32 sms_mo_SmsPPSendMMAReq(CFW_SIM_ID nSimID)
{
    CFW_SMS_PARAMETER param{};
    (void)CFW_CfgGetDefaultSmsParam(&param, nSimID);
    return SendReport(API_SMSPP_SENDMMA_REQ, {static_cast<UINT8>(param.bearer & 3)}, nSimID) == 0 ? 0 : SMS_CODER_NO_MEMORY;
}

extern "C" BOOL CFW_CfgGetClass0SMSSetting(CFW_SIM_ID nSimID) { return FALSE; }

HAO sms_mt_Reg(CFW_EV* pEvent)
{
    const auto* body = reinterpret_cast<const UINT8*>(static_cast<uintptr_t>(pEvent->nParam1));
    const UINT32 length = kBodyHead + (body != nullptr ? body[12] : 0);
    auto* mt = static_cast<MtContext*>(CSW_Malloc(sizeof(MtContext) + length));
    if (mt == nullptr) { return 0; }
    std::memset(mt, 0, sizeof(MtContext));
    const HAO hAo = CFW_RegisterAo(CFW_SMS_MT_SRV_ID, mt, sms_MTAoProc, pEvent->nFlag);
    if (hAo == 0) { CSW_Free(mt); }
    return hAo;
}

extern "C" UINT32 CFW_SmsMtInit(void)
{
    cfw_sms::ForgetJoining();
    return CFW_RegisterCreateAoProc(API_SMSPP_RECEIVE_IND, sms_mt_Reg);
}

extern "C" UINT32 CFW_SmsInitComplete(UINT16 nUTI, CFW_SIM_ID nSimID)
{
    if (nSimID >= CFW_SIM_COUNT) { return ERR_CFW_INVALID_PARAMETER; }
    // The procedure keeps no state of its own, but the manager knows procedures by their data.
    auto* unused = static_cast<UINT8*>(CSW_Malloc(1));
    if (unused == nullptr) { return SMS_CODER_NO_MEMORY; }
    const HAO hAo = CFW_RegisterAo(CFW_APP_SRV_ID, unused, sms_InitCompleteProc, nSimID);
    if (hAo == 0) {
        CSW_Free(unused);
        return SMS_CODER_NO_MEMORY;
    }
    (void)CFW_SetUTI(hAo, nUTI, 0);
    (void)CFW_SetAoProcCode(hAo, CFW_AO_PROC_CODE_CONTINUE);
    return ERR_SUCCESS;
}
