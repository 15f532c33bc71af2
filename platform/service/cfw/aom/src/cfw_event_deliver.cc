// Delivery of the queued events at the end of a scheduler pass, by the UTI they carry: to the
// procedures of a service (the framework's own sub-requests), to the default procedure (the
// power-on shell), or to the application side; and the packet-data path, which bypasses the
// queue.
#include "cfw_aom_internal.h"
#include "cfw_notify.h"
#include "dbg_assert.h"
#include "gprs_netif.h"

using namespace aom;

namespace {

constexpr UINT32 kToDefaultProc = 0xFEu;
constexpr UINT32 kToApplication = 0xFFu;

// The service whose procedures wait for an event of this UTI, or one of the two other receivers.
UINT32 ReceiverOf(UINT16 uti)
{
    if (uti == CFW_SHELL_UTI) { return kToDefaultProc; }
    if (uti >= 0x1000u && uti <= 0x106Fu) { return (uti - 0x1000u) / 0x10u; }
    if (uti >= 0x1070u && uti <= 0x108Fu) { return CFW_GPRS_SRV_ID; }
    if (uti >= 0x1090u && uti <= 0x109Fu) { return CFW_PBK_SRV_ID; }
    if (uti >= 0x2000u && uti <= 0xEFFFu) { return CFW_APP_SRV_ID; }
    return kToApplication;
}

void FreeParam(const CFW_EV& ev) { CFW_AOM_EVENT_FREE(ev); }

// The procedures never keep the parameter block: it is freed once they have seen the event, and
// also when no procedure wanted it (it would otherwise be lost with the event).
void ToService(UINT32 service, CFW_EV& ev)
{
    if (ev.nFlag >= CFW_SIM_COUNT || service == CFW_SIM_SRV_ID || service == CFW_PBK_SRV_ID) {
        sxs_fprintf(kTrace, "CFW: event %u of UTI 0x%x for service %u SIM %u not delivered", ev.nEventId,
                    CFW_TRANS_UTI(ev.nTransId), service, ev.nFlag);
        FreeParam(ev);
        return;
    }
    AO_CB& cb = g_cb[service * 2 + ev.nFlag];
    ev.nTransId = CFW_TRANS_UTI(ev.nTransId);
    if (service == CFW_SMS_MO_SRV_ID || service == CFW_SMS_MT_SRV_ID || service == CFW_SMS_CB_ID) {
        if (cb.AcitveAO != nullptr) { (void)Call(cb.AcitveAO, &ev); }
    } else {
        for (AO_CONTENT* ao = cb.AcitveAO; ao != nullptr;) {
            AO_CONTENT* next = ao->NextAO;
            if (Call(ao, &ev) && (ao->nProcCode & CFW_AO_PROC_CODE_CONSUMED) != 0) {
                ao->nProcCode &= ~CFW_AO_PROC_CODE_CONSUMED;
                break;
            }
            ao = next != nullptr ? Live(HandleOf(next)) : nullptr;
        }
    }
    FreeParam(ev);
}

// The shell keeps the block when it answers with bit 2 or 3; bit 2 counts as 8 for the pass end.
UINT32 ToDefaultProc(CFW_EV& ev)
{
    if (CFW_Sys_Default_Proc == nullptr) {
        sxs_fprintf(kTrace, "CFW: event %u for the power-on shell, which is not registered", ev.nEventId);
        FreeParam(ev);
        return 0;
    }
    ev.nTransId = CFW_SHELL_UTI;
    const UINT32 answer = CFW_Sys_Default_Proc(&ev);
    if ((answer & (CFW_AO_PROC_CODE_CONSUMED | CFW_AO_PROC_CODE_NOT_CONSUMED)) == 0) { FreeParam(ev); }
    return (answer & CFW_AO_PROC_CODE_CONSUMED) != 0 ? CFW_AO_PROC_CODE_NOT_CONSUMED : answer;
}

UINT32 ToApplication(const CFW_EV& ev)
{
    CFW_EVENT event{.nEventId = ev.nEventId, .nParam1 = ev.nParam1, .nParam2 = ev.nParam2,
                    .nUTI = CFW_TRANS_UTI(ev.nTransId), .nType = ev.nType, .nFlag = ev.nFlag};
    return BAL_Run(&event);
}

COS_EVENT ForDefaultTask(UINT32 id, UINT32 p1, UINT32 p2, UINT16 uti, UINT8 type, UINT8 sim)
{
    return COS_EVENT{.nEventId = id, .nParam1 = p1, .nParam2 = p2,
                     .nParam3 = static_cast<UINT32>(uti) << 16 | static_cast<UINT32>(type) << 8 | sim};
}

}  // namespace

extern "C" UINT32 CFW_DeliverQueuedEvents(void)
{
    UINT32 answer = 0;
    CFW_EV ev;
    while (CFW_GetEventQueue(&ev)) {
        const UINT32 receiver = ReceiverOf(CFW_TRANS_UTI(ev.nTransId));
        if (receiver == kToDefaultProc) {
            answer = ToDefaultProc(ev);
        } else if (receiver == kToApplication) {
            answer = ToApplication(ev);
        } else {
            ToService(receiver, ev);
        }
    }
    return answer;
}

extern "C" UINT32 BAL_Run(CFW_EVENT* pEvent)
{
    // Only an application node (which nothing installs) could take the special event.
    if (pEvent->nEventId == CFW_SPECIAL_EVENT) { dbg_AssertUtil("SPECIAL MESSAGE!"); }
    COS_EVENT ev = ForDefaultTask(pEvent->nEventId, pEvent->nParam1, pEvent->nParam2, pEvent->nUTI, pEvent->nType,
                                  pEvent->nFlag);
    (void)COS_SendEvent(COS_GetDefaultMmiTaskHandle(pEvent->nUTI), &ev, COS_WAIT_FOREVER, 0);
    return CFW_AO_PROC_CODE_NOT_CONSUMED;
}

extern "C" UINT32 CFW_PostGPRSNotifyEvent(UINT32 nEventId, UINT32 nParam1, UINT32 nParam2, UINT32 nTransId, UINT8 nType,
                                          COS_CALLBACK_FUNC_T func)
{
    const UINT16 uti = CFW_TRANS_UTI(nTransId);
    COS_EVENT ev = ForDefaultTask(nEventId, nParam1, nParam2, uti, nType, CFW_TRANS_SIM(nTransId));
    // The TCP/IP glue sees the packet-data results first: it makes and removes the contexts'
    // interfaces, and a downlink packet it consumes goes no further.
    if (BAL_ApsTaskTcpipProc(&ev) == 0) { return ERR_SUCCESS; }
    const HANDLE task = COS_GetDefaultMmiTaskHandle(uti);
    if (func == nullptr) {
        (void)COS_SendEvent(task, &ev, COS_WAIT_FOREVER, 0);
        return ERR_SUCCESS;
    }
    auto* copy = static_cast<COS_EVENT*>(COS_Malloc(sizeof(COS_EVENT), 0));
    if (copy == nullptr) {
        sxs_fprintf(kErrorTrace, "CFW: no memory for packet-data event %u", nEventId);
        return ERR_CFW_NOT_ENOUGH_MEMORY;
    }
    *copy = ev;
    (void)COS_TaskCallback(task, func, copy);
    return ERR_SUCCESS;
}
