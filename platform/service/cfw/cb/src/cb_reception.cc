// Reception: the request that switches it on and off, and the procedure that sends the stack the
// activation with the SIM's selection or the deactivation, or passes a received message or page
// on to the application. The stack's bodies are checked against their length before a field is
// read: a page that claims more octets than it carries is dropped.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "cb_selection.h"
#include "cfw_aom.h"
#include "cfw_cb.h"
#include "cfw_errors.h"
#include "cfw_events.h"
#include "cfw_notify.h"
#include "cfw_stack_msgs.h"
#include "cfw_task.h"
#include "cos.h"
#include "sxs_io.h"

namespace {

constexpr UINT32 kCbTrace = SXS_TRC_MODULE(27) | SXS_TRC_LEVEL(2);

UINT32 End(HAO hAo, UINT32 result = ERR_SUCCESS)
{
    (void)CFW_UnRegisterAO(CFW_SMS_CB_ID, hAo);
    return result;
}

template <typename T>
T* NewRecord(size_t dataLen)
{
    return static_cast<T*>(CSW_Malloc(static_cast<UINT32>(offsetof(T, Data) + std::max<size_t>(dataLen, 1))));
}

// Hands the record to the application (which frees it) and ends the procedure.
UINT32 PassOn(HAO hAo, UINT32 eventId, const void* record)
{
    (void)CFW_PostNotifyEvent(eventId, static_cast<UINT32>(reinterpret_cast<uintptr_t>(record)), 0,
                              CFW_GetAoEventTrans(hAo), 0);
    return End(hAo);
}

UINT32 PassOnMessage(HAO hAo, const UINT8* body, UINT32 bodyLen)
{
    constexpr UINT32 kHead = offsetof(api_SmsCBReceiveInd_t, Data);
    UINT16 mid = 0, dataLen = 0;
    if (bodyLen >= kHead) {
        std::memcpy(&mid, body + offsetof(api_SmsCBReceiveInd_t, MId), sizeof mid);
        std::memcpy(&dataLen, body + offsetof(api_SmsCBReceiveInd_t, DataLen), sizeof dataLen);
    }
    if (bodyLen < kHead || dataLen > bodyLen - kHead) {
        sxs_fprintf(kCbTrace, "CB: message of %u octets in a body of %u dropped", dataLen, bodyLen);
        return End(hAo);
    }
    auto* rec = NewRecord<CB_MSG_IND_STRUCT>(dataLen);
    if (rec == nullptr) { return End(hAo, CB_ERR_NO_RECORD); }
    rec->MId = mid;
    rec->DCS = body[offsetof(api_SmsCBReceiveInd_t, DCS)];
    rec->DataLen = dataLen;
    std::memcpy(rec->Data, body + kHead, dataLen);
    return PassOn(hAo, EV_CFW_CB_MSG_IND, rec);
}

UINT32 PassOnPage(HAO hAo, const UINT8* body, UINT32 bodyLen)
{
    constexpr UINT32 kHead = offsetof(api_SmsCBPageInd_t, Data);
    const UINT8 dataLen = bodyLen >= kHead ? body[0] : 0;
    if (bodyLen < kHead || dataLen > bodyLen - kHead) {
        sxs_fprintf(kCbTrace, "CB: page of %u octets in a body of %u dropped", dataLen, bodyLen);
        return End(hAo);
    }
    auto* rec = NewRecord<CB_PAGE_IND_STRUCT>(dataLen);
    if (rec == nullptr) { return End(hAo, CB_ERR_NO_RECORD); }
    rec->DataLen = dataLen;
    std::memcpy(rec->Data, body + kHead, dataLen);
    return PassOn(hAo, EV_CFW_CB_PAGE_IND, rec);
}

UINT32 SendToStack(UINT32 id, const void* body, UINT16 size, CFW_SIM_ID sim)
{
    void* msg = CFW_MemAllocMessageStructure(size);
    if (msg == nullptr) { return ERR_CFW_NOT_ENOUGH_MEMORY; }
    std::memcpy(msg, body, size);
    return CFW_SendSclMessage(id, msg, sim);
}

UINT32 SendDeactivation(CFW_SIM_ID sim)
{
    const UINT8 pad = 0;
    return SendToStack(API_SMSCB_DEACTIVATE_REQ, &pad, sizeof pad, sim);
}

// The activation or deactivation the procedure was started for; its result goes to the UTI.
UINT32 SetReception(HAO hAo, const CFW_CB_ACTIVE_REQ& req, CFW_SIM_ID sim)
{
    CB_CTX_T& ctx = cbCtx[sim];
    UINT32 sent = ERR_SUCCESS;
    if (req.MsgId == API_SMSCB_ACTIVATE_REQ) {
        // The "CB" task takes the interface type only at an activation from off and keeps it
        // through later ones: switching between messages and pages goes through off, which also
        // clears the task's history, so it is done only when the type changes.
        if (ctx.CbActiveStatus == 1 && ctx.CbType != req.CbType) {
            sent = SendDeactivation(sim);
            if (sent == ERR_SUCCESS) { ctx.CbActiveStatus = 0; }
        }
        if (sent == ERR_SUCCESS) {
            ctx.CbType = req.CbType;
            sent = cfw_cb::SendActivation(sim);
        }
        if (sent == ERR_SUCCESS) { ctx.CbActiveStatus = 1; }
    } else if (req.MsgId == API_SMSCB_DEACTIVATE_REQ) {
        sent = SendDeactivation(sim);
        ctx.CbActiveStatus = 0;
    } else {
        sxs_fprintf(kCbTrace, "CFW_CbAoProc, ignore \n");
        ctx.CbActiveStatus = 0;
    }
    const UINT32 trans = CFW_GetAoEventTrans(hAo);
    if (sent != ERR_SUCCESS) {
        (void)CFW_PostNotifyEvent(EV_CFW_CB_SET_RECEPTION_RSP, sent, 0, trans, 0xF0);
    } else {
        const UINT32 ids = ctx.CbActiveStatus == 1 ? std::min<UINT32>(ctx.MidNb, CB_MID_MAX) : 0;
        (void)CFW_PostNotifyEvent(EV_CFW_CB_SET_RECEPTION_RSP, ctx.CbActiveStatus, ids, trans, 0);
    }
    return End(hAo);
}

}  // namespace

UINT32 cfw_cb::SendActivation(CFW_SIM_ID sim)
{
    const api_SmsCBActivateReq_t body = ActivationOf(cbCtx[sim]);
    return SendToStack(API_SMSCB_ACTIVATE_REQ, &body, sizeof body, sim);
}

extern "C" UINT32 CFW_CbAoProc(HAO hAo, CFW_EV* pEvent)
{
    if (hAo == 0 || pEvent == nullptr) { return ERR_CFW_INVALID_PARAMETER; }
    const auto* req = static_cast<const CFW_CB_ACTIVE_REQ*>(CFW_GetAoUserData(hAo));
    CFW_SIM_ID sim = CFW_SIM_0;
    if (req == nullptr || CFW_GetSimID(hAo, &sim) != ERR_SUCCESS || sim >= CFW_SIM_COUNT) {
        return ERR_CFW_INVALID_PARAMETER;
    }
    if (pEvent == CFW_AO_START) {
        // A procedure created for an indication has nothing to start.
        return req->MsgId != 0 ? SetReception(hAo, *req, sim) : ERR_SUCCESS;
    }
    const auto* body = reinterpret_cast<const UINT8*>(static_cast<uintptr_t>(pEvent->nParam1));
    if (body != nullptr && pEvent->nEventId == API_SMSCB_RECEIVE_IND) {
        (void)CFW_SetAoProcCode(hAo, CFW_AO_PROC_CODE_CONSUMED);
        return PassOnMessage(hAo, body, pEvent->nParam2);
    }
    if (body != nullptr && pEvent->nEventId == API_SMSCB_PAGE_IND) {
        (void)CFW_SetAoProcCode(hAo, CFW_AO_PROC_CODE_CONSUMED);
        return PassOnPage(hAo, body, pEvent->nParam2);
    }
    (void)CFW_SetAoProcCode(hAo, CFW_AO_PROC_CODE_NOT_CONSUMED);
    return ERR_SUCCESS;
}

extern "C" HAO CB_Rec_Reg(CFW_EV* pEvent)
{
    if (pEvent == nullptr || pEvent->nFlag >= CFW_SIM_COUNT) { return 0; }
    const CFW_SIM_ID sim = pEvent->nFlag;
    if (cbCtx[sim].CbActiveStatus != 1) {
        sxs_fprintf(kCbTrace, "CB: indication 0x%x on SIM %u while reception is off, dropped", pEvent->nEventId, sim);
        return 0;
    }
    auto* req = static_cast<CFW_CB_ACTIVE_REQ*>(CSW_Malloc(sizeof(CFW_CB_ACTIVE_REQ)));
    if (req == nullptr) { return 0; }
    *req = CFW_CB_ACTIVE_REQ{0, 0};
    const HAO hAo = CFW_RegisterAo(CFW_SMS_CB_ID, req, CFW_CbAoProc, sim);
    if (hAo == 0) { CSW_Free(req); }
    return hAo;
}

extern "C" UINT32 CFW_CbSetReception(BOOL bActivate, UINT8 nCbType, UINT16 nUTI, CFW_SIM_ID nSimID)
{
    if (CFW_CheckSimId(nSimID) != ERR_SUCCESS || nCbType > CB_TYPE_PAGES) { return ERR_CFW_INVALID_PARAMETER; }
    if (CFW_IsFreeUTI(nUTI, CFW_SMS_CB_ID) != ERR_SUCCESS) { return ERR_CFW_UTI_BUSY; }
    auto* req = static_cast<CFW_CB_ACTIVE_REQ*>(CSW_Malloc(sizeof(CFW_CB_ACTIVE_REQ)));
    if (req == nullptr) { return ERR_CFW_NOT_ENOUGH_MEMORY; }
    *req = CFW_CB_ACTIVE_REQ{bActivate ? API_SMSCB_ACTIVATE_REQ : API_SMSCB_DEACTIVATE_REQ, nCbType};
    const HAO hAo = CFW_RegisterAo(CFW_SMS_CB_ID, req, CFW_CbAoProc, nSimID);
    if (hAo == 0) {
        CSW_Free(req);
        return ERR_CFW_NOT_ENOUGH_MEMORY;
    }
    (void)CFW_SetUTI(hAo, nUTI, 0);
    (void)CFW_SetAoProcCode(hAo, CFW_AO_PROC_CODE_CONTINUE);
    return ERR_SUCCESS;
}
