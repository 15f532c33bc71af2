// Sending: the request, and the procedure (SMS send service) that composes a text, or splits a
// caller's PDU, and hands the bodies to the stack one by one, each on the acknowledgement of the
// one before; one resend of a part the network refused with a temporary error.
#include <cstring>

#include "cfw_aom.h"
#include "cfw_cfg.h"
#include "cfw_errors.h"
#include "cfw_events.h"
#include "cfw_notify.h"
#include "cfw_sms.h"
#include "cfw_stack_msgs.h"
#include "cfw_task.h"
#include "cos.h"
#include "sms_internal.h"
#include "sul.h"
#include "sxs_io.h"

namespace {

// Turns a send request into a procedure that keeps one body in flight at a time.
// CFW_SmsSendMessage checks the input, copies number and data into a SendContext and registers
// sms_SendProc with it. On start the procedure composes a text through StartText or plans a PDU's
// parts through sms_mo_ComposeLongPDU, sends the first body and waits. An acknowledgement leads
// through OnAck to the next part or to End, an error through OnError to a resend or to End. The
// context carries the position in the message, the buffers to free and the body last sent from one
// event to the next.
constexpr UINT32 kTrace = SXS_TRC_MODULE(26) | SXS_TRC_LEVEL(2);
constexpr UINT16 kInternalUtiOffset = 0x1040;
constexpr UINT8 kMaxBcdOctets = 21;
// A BCD octet holds two digits, so 21 octets give up to 42 characters; two more places make 44.
constexpr UINT8 kAsciiRoom = 2 * kMaxBcdOctets + 2;
// The SMS bearer mode: circuit-switched, changed by no request.
constexpr UINT8 kSmsServiceMode = 1;

enum : UINT8 { kStart = 0, kWaiting = 3 };

// The procedure's context: the MO record, then the number and the data copied behind it.
struct SendContext {
    // Must stay the first member: sms_mo_ComposeLongPDU gets a pointer to this record and casts it
    // back to the whole SendContext.
    CFW_SMS_MO_INFO mo;
    UINT8 state;
    UINT8 number[kAsciiRoom];
    UINT8 lastBody[15 + SMS_MAX_SEND_TPDU];   // the body in flight, kept for one resend
    UINT8 lastSize;
    UINT32 partEntry;                         // the part table's entry of the part in flight
    // Must stay the last member: the caller's data starts here and runs on into the nDataSize
    // octets allocated beyond the struct.
    UINT8 data[1];
};

UINT32 Trans(HAO hAo, CFW_SIM_ID sim)
{
    UINT32 word = 0;
    (void)CFW_GetUTI(hAo, &word);
    return CFW_TRANS_ID(CFW_TRANS_UTI(word), sim);
}

UINT8 PathOfService() { return kSmsServiceMode == 0 || kSmsServiceMode == 2 ? 1 : 0; }

// Concat and Path are set in a fresh message, so the caller's body, which may be the lastBody kept
// for a resend, stays as it was.
UINT32 SendBody(const UINT8* body, UINT8 concat, CFW_SIM_ID sim)
{
    const auto* head = reinterpret_cast<const cfw_sms::SendBody*>(body);
    // The extra octet is the zero written after the data; the source body need not hold it, hence
    // the copy of size - 1.
    const UINT16 size = static_cast<UINT16>(sizeof(cfw_sms::SendBody) + head->DataLen + 1);
    auto* msg = static_cast<UINT8*>(CFW_MemAllocMessageStructure(size));
    if (msg == nullptr) { return SMS_CODER_NO_MEMORY; }
    std::memcpy(msg, body, size - 1u);
    msg[size - 1] = 0;
    auto* out = reinterpret_cast<cfw_sms::SendBody*>(msg);
    out->Concat = concat;
    // Whatever the parameters' bearer says, a body goes on the circuit-switched or GPRS path.
    out->Path = PathOfService();
    return CFW_SendSclMessage(API_SMSPP_SEND_REQ, msg, sim);
}

// Frees through the start addresses, since pTmpData and pTmpPara move along during a long text.
// Clearing the pointers makes a second call harmless.
void FreeBuffers(SendContext* ctx)
{
    CFW_SMS_MO_INFO& mo = ctx->mo;
    if (mo.pTmpData_Addr != nullptr) { CSW_Free(mo.pTmpData_Addr); }
    if (mo.pTmpPara_Addr != nullptr) { CSW_Free(mo.pTmpPara_Addr); }
    if (mo.pSendSmsReq != nullptr) { CSW_Free(mo.pSendSmsReq); }
    mo.pTmpData_Addr = nullptr;
    mo.pTmpPara_Addr = nullptr;
    mo.pSendSmsReq = nullptr;
}

UINT32 End(HAO hAo, SendContext* ctx, CFW_SIM_ID sim, UINT32 error)
{
    // An error of 0 posts nothing, because OnAck has already posted the response for the last
    // part. Trans needs hAo, so the event goes out before the AO is unregistered.
    if (error != 0) { (void)CFW_PostNotifyEvent(EV_CFW_SMS_SEND_MESSAGE_RSP, error, 0, Trans(hAo, sim), 0xF0); }
    FreeBuffers(ctx);
    (void)CFW_UnRegisterAO(CFW_SMS_MO_SRV_ID, hAo);
    return ERR_SUCCESS;
}

// Sends the next composed body of a text (single or part) and keeps a copy for a resend.
UINT32 SendNextComposed(SendContext* ctx, CFW_SIM_ID sim)
{
    CFW_SMS_MO_INFO& mo = ctx->mo;
    const UINT8* body = mo.pTmpData;
    // A single text has no part table and takes entry 0. Otherwise the entry packs, from the low
    // octet up, body size, reference, part count and part number: 0x0203412A is 42 octets,
    // reference 65, 3 parts, part 2.
    const UINT32 entry = mo.pTmpPara != nullptr ? *mo.pTmpPara : 0;
    const auto* head = reinterpret_cast<const cfw_sms::SendBody*>(body);
    ctx->lastSize = static_cast<UINT8>(sizeof(cfw_sms::SendBody) + head->DataLen);
    std::memcpy(ctx->lastBody, body, ctx->lastSize);
    ctx->partEntry = entry;
    UINT8 concat = CFW_GetSMSConcat(sim) ? 1 : 0;
    if (mo.isLongerMsg != 0) {
        mo.nMR = static_cast<UINT8>(entry >> 8);
        mo.nLongerMsgCount = static_cast<UINT8>(entry >> 16);
        mo.nLongerMsgCurrent = static_cast<UINT8>(entry >> 24);
        // Without the configured flag, Concat is still raised for each part but the last: of 3
        // parts, 1 and 2 send 1 and part 3 sends 0.
        if (concat == 0) { concat = mo.nLongerMsgCurrent != mo.nLongerMsgCount ? 1 : 0; }
        // Both cursors now point at the following part for the next acknowledgement; a resend
        // works from lastBody and does not need them.
        mo.pTmpData += entry & 0xFF;
        ++mo.pTmpPara;
    }
    return SendBody(ctx->lastBody, concat, sim);
}

// PDU parts are not composed ahead as texts are: each is built from the caller's data when its
// turn comes, counted from 1. A failed build sends nothing.
UINT32 SendPduPart(SendContext* ctx, CFW_SIM_ID sim, UINT8 part, UINT8 mr)
{
    if (sms_mo_BuildPduPart(&ctx->mo, part, mr, PathOfService(), ctx->lastBody) != 0) { return SMS_ERR_PDU_INVALID; }
    ctx->lastSize = static_cast<UINT8>(sizeof(cfw_sms::SendBody) + ctx->lastBody[14]);
    // OnAck compares this with the part count and adds 1 to choose the next part.
    ctx->mo.nLongerMsgCurrent = part;
    UINT8 concat = CFW_GetSMSConcat(sim) ? 1 : 0;
    if (ctx->mo.isLongerMsg != 0 && concat == 0) { concat = part != ctx->mo.nLongerMsgCount ? 1 : 0; }
    return SendBody(ctx->lastBody, concat, sim);
}

UINT32 StartText(SendContext* ctx, CFW_SIM_ID sim)
{
    CFW_SMS_MO_INFO& mo = ctx->mo;
    CFW_EV ev{};
    // The composer can report failure by its result or by type 0xF0 in the event; both are checked
    // before the parameters are taken as addresses.
    if (sms_tool_ComposePDU(0, 4, mo.pData, mo.nDataSize, &mo.sNumber, sim, &ev) != 0 || ev.nType == 0xF0) {
        return SMS_ERR_PDU_INVALID;
    }
    // The start address is stored before the first send, so End can free the buffer even if that
    // send fails.
    mo.pTmpData_Addr = reinterpret_cast<UINT8*>(static_cast<uintptr_t>(ev.nParam1));
    mo.pTmpData = mo.pTmpData_Addr;
    if (ev.nType == 1) {
        mo.isLongerMsg = 1;
        mo.pTmpPara_Addr = reinterpret_cast<UINT32*>(static_cast<uintptr_t>(ev.nParam2));
        mo.pTmpPara = mo.pTmpPara_Addr;
    } else {
        // For a single text nParam2 is the message reference, not the address of a part table.
        mo.nMR = static_cast<UINT8>(ev.nParam2);
    }
    return SendNextComposed(ctx, sim) == 0 ? 0 : SMS_ERR_PDU_INVALID;
}

// The parameters' next reference after an acknowledged part; the procedure takes 0 as 1.
UINT8 AdvanceReference(UINT8 used, CFW_SIM_ID sim)
{
    const UINT8 next = static_cast<UINT8>(used + 1);
    CFW_SMS_PARAMETER param{};
    if (CFW_CfgGetDefaultSmsParam(&param, sim) == 0) {
        // Only the reference changes in the set just read, so the other parameters keep their
        // values. A failed read or write does not stop the message, as the returned reference
        // comes from the one used.
        param.mr = next;
        if (CFW_CfgSetDefaultSmsParam(&param, sim) != 0) { sxs_fprintf(kTrace, "SMS: reference %u not stored", next); }
    }
    return next == 0 ? 1 : next;
}

UINT32 OnAck(HAO hAo, SendContext* ctx, CFW_SIM_ID sim)
{
    CFW_SMS_MO_INFO& mo = ctx->mo;
    const UINT8 next = AdvanceReference(mo.nMR, sim);
    // Part 2 of 3 is reported as 0x00030002, a single message as 0.
    const UINT32 progress = mo.isLongerMsg != 0 ? static_cast<UINT32>(mo.nLongerMsgCount) << 16 | mo.nLongerMsgCurrent : 0;
    (void)CFW_PostNotifyEvent(EV_CFW_SMS_SEND_MESSAGE_RSP, static_cast<UINT8>(next - 1), progress, Trans(hAo, sim), 0);
    mo.nMR = next;
    // Checked before another part is sent, so the part table is not read past its last entry.
    if (mo.isLongerMsg == 0 || mo.nLongerMsgCurrent >= mo.nLongerMsgCount) { return End(hAo, ctx, sim, 0); }
    // A text part takes its reference from the part table, which overwrites nMR; a PDU part takes
    // the advanced nMR.
    const UINT32 sent = mo.nFormat == 1 ? SendNextComposed(ctx, sim)
                                        : SendPduPart(ctx, sim, static_cast<UINT8>(mo.nLongerMsgCurrent + 1), mo.nMR);
    if (sent != 0) { return End(hAo, ctx, sim, SMS_ERR_PDU_INVALID); }
    return ERR_SUCCESS;
}

// A temporary refusal (cause 2, 1 or 2 in a two-octet cause) earns one resend of the same body.
UINT32 OnError(HAO hAo, SendContext* ctx, CFW_SIM_ID sim, const UINT8* body)
{
    const bool retryable = body != nullptr && body[1] == 2 && body[2] == 2 && (body[3] == 1 || body[3] == 2);
    if (!retryable) { return End(hAo, ctx, sim, SMS_ERR_PDU_INVALID); }
    // A PDU gets no resend, nor does a text that has used its own. The separate code tells a
    // temporary refusal from the other failures.
    if (ctx->mo.nFormat != 1 || ctx->mo.nResendCnt != 0) { return End(hAo, ctx, sim, SMS_ERR_SEND_RETRY); }
    ctx->mo.nResendCnt = 1;
    const auto* head = reinterpret_cast<const cfw_sms::SendBody*>(ctx->lastBody);
    sxs_fprintf(kTrace, "SMS: part %u refused for now, sent again", ctx->mo.nLongerMsgCurrent);
    if (SendBody(ctx->lastBody, head->Concat, sim) != 0) { return End(hAo, ctx, sim, SMS_ERR_PDU_INVALID); }
    return ERR_SUCCESS;
}

UINT32 sms_SendProc(HAO hAo, CFW_EV* pEvent)
{
    auto* ctx = static_cast<SendContext*>(CFW_GetAoUserData(hAo));
    CFW_SIM_ID sim = CFW_SIM_0;
    (void)CFW_GetSimID(hAo, &sim);
    if (ctx == nullptr) {
        (void)CFW_PostNotifyEvent(EV_CFW_SMS_SEND_MESSAGE_RSP, SMS_ERR_NO_MEMORY, 0, Trans(hAo, sim), 0xF0);
        (void)CFW_UnRegisterAO(CFW_SMS_MO_SRV_ID, hAo);
        return SMS_CODER_NO_MEMORY;
    }
    if (pEvent == CFW_AO_START) {
        // A repeated start must not compose and send the message again.
        if (ctx->state != kStart) { return ERR_SUCCESS; }
        UINT32 r = 0;
        if (ctx->mo.nFormat == 1) {
            r = StartText(ctx, sim);
        } else {
            (void)CFW_GetPduUDHI(&ctx->mo, sim);
            r = sms_mo_ComposeLongPDU(&ctx->mo, sim);
        }
        if (r != 0) { return End(hAo, ctx, sim, SMS_ERR_PDU_INVALID); }
        // Set only after the first body was handed over; in any other state the answers below are
        // ignored.
        ctx->state = kWaiting;
        (void)CFW_SetAoProcCode(hAo, CFW_AO_PROC_CODE_CONSUMED);
        return ERR_SUCCESS;
    }
    if (ctx->state != kWaiting) { return ERR_SUCCESS; }
    const auto* body = reinterpret_cast<const UINT8*>(static_cast<uintptr_t>(pEvent->nParam1));
    if (pEvent->nEventId == API_SMSPP_ACK_IND) {
        (void)CFW_SetAoProcCode(hAo, CFW_AO_PROC_CODE_CONSUMED);
        return OnAck(hAo, ctx, sim);
    }
    if (pEvent->nEventId == API_SMSPP_ERROR_IND) {
        (void)CFW_SetAoProcCode(hAo, CFW_AO_PROC_CODE_CONSUMED);
        return OnError(hAo, ctx, sim, body);
    }
    (void)CFW_SetAoProcCode(hAo, CFW_AO_PROC_CODE_NOT_CONSUMED);
    return ERR_SUCCESS;
}

}  // namespace

extern "C" UINT8 CFW_GprsGetSmsSeviceMode(void) { return kSmsServiceMode; }

extern "C" UINT32 sms_mo_ComposeLongPDU(CFW_SMS_MO_INFO* pSmsMOInfo, CFW_SIM_ID nSimId)
{
    const UINT32 planned = sms_mo_PlanPduParts(pSmsMOInfo, nSimId);
    if (planned != 0) { return planned; }
    // Valid only for a record that sits at the start of a SendContext; a CFW_SMS_MO_INFO on its
    // own has no lastBody to build the part in.
    auto* ctx = reinterpret_cast<SendContext*>(pSmsMOInfo);
    const UINT8 mr = pSmsMOInfo->isLongerMsg != 0 ? pSmsMOInfo->nLongerMsgID : 0;
    return SendPduPart(ctx, nSimId, 1, mr) == 0 ? 0 : SMS_ERR_PDU_INVALID;
}

extern "C" UINT32 CFW_SmsSendMessage(CFW_DIALNUMBER* pNumber, UINT8* pData, UINT16 nDataSize, UINT16 nUTI,
                                     CFW_SIM_ID nSimId)
{
    if (nSimId >= CFW_SIM_COUNT) { return ERR_CFW_INVALID_PARAMETER; }
    UINT8 format = 1;
    (void)CFW_CfgGetSmsFormat(&format, nSimId);
    const bool text = format == 1;
    if (text && (pNumber == nullptr || pNumber->pDialNumber == nullptr || pNumber->nDialNumberSize == 0 ||
                 pNumber->nDialNumberSize > kMaxBcdOctets)) {
        return ERR_CFW_INVALID_PARAMETER;
    }
    // In PDU mode pNumber is not looked at, but the data must be there, as the parts are built
    // from it.
    if (!text && (nDataSize == 0 || pData == nullptr)) { return SMS_ERR_NO_MEMORY; }
    if (const UINT32 busy = CFW_IsFreeUTI(nUTI, CFW_SMS_MO_SRV_ID); busy != ERR_SUCCESS) { return busy; }
    auto* ctx = static_cast<SendContext*>(CSW_Malloc(sizeof(SendContext) + nDataSize));
    if (ctx == nullptr) { return SMS_ERR_NO_MEMORY; }
    // Null buffer pointers let FreeBuffers skip what was never allocated, and state 0 is kStart.
    // The data is copied afterwards because this also clears data[0].
    std::memset(ctx, 0, sizeof(SendContext));
    CFW_SMS_MO_INFO& mo = ctx->mo;
    mo.nFormat = text ? 1 : 0;
    mo.nUTI_UserInput = nUTI;
    mo.nUTI_Internal = static_cast<UINT16>(nUTI + kInternalUtiOffset);
    if (nDataSize != 0) { std::memcpy(ctx->data, pData, nDataSize); }
    mo.pData = ctx->data;
    mo.nDataSize = nDataSize;
    if (text) {
        // The caller's BCD digits become the composer's ASCII characters.
        const UINT16 chars = SUL_GsmBcdToAscii(pNumber->pDialNumber, pNumber->nDialNumberSize, ctx->number);
        mo.sNumber.pDialNumber = ctx->number;
        mo.sNumber.nDialNumberSize = static_cast<UINT8>(chars);
        mo.sNumber.nType = pNumber->nType == 145 || pNumber->nType == 161 ? pNumber->nType : 129;
        mo.sNumber.nClir = pNumber->nClir > 2 ? 0 : pNumber->nClir;
    }
    const HAO hAo = CFW_RegisterAo(CFW_SMS_MO_SRV_ID, ctx, sms_SendProc, nSimId);
    if (hAo == 0) {
        // No procedure exists to end and clean up, so the context is freed here.
        CSW_Free(ctx);
        return SMS_ERR_NO_MEMORY;
    }
    mo.hAo = hAo;
    (void)CFW_SetUTI(hAo, nUTI, 0);
    (void)CFW_SetAoProcCode(hAo, CFW_AO_PROC_CODE_CONTINUE);
    return ERR_SUCCESS;
}
