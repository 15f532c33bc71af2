// The scheduler pass: a trigger files and starts a procedure, a stack message or a framework
// timer goes to the procedure of its service and SIM, and every pass ends by starting the
// procedures asked for and delivering the queued events.
#include "cfw_aom_dispatch.h"
#include "cfw_notify.h"
#include "cfw_stack_msgs.h"
#include "cfw_task.h"
#include "cos.h"
#include "msg_head.h"
#include "sxr_mem.h"

using namespace aom;

namespace {

struct Route {
    UINT32 first;
    UINT32 last;
    UINT32 service;
};
// The network ranges are tested first.
constexpr Route kRoutes[] = {
    {API_NWKINFO_IND, API_NWKINFO_IND, CFW_NW_SRV_ID},
    {API_IMEI_IND, API_STOP_CNF, CFW_NW_SRV_ID},
    {API_NW_LISTABORT_IND, API_NW_LISTABORT_IND, CFW_NW_SRV_ID},
    {API_NW_CSREGSTATUS_IND, API_POWER_SCAN_RSP, CFW_NW_SRV_ID},
    {API_NW_SEL_ABORT_IND, API_NW_SEL_ABORT_IND, CFW_NW_SRV_ID},
    {API_PS_ULCONGEST_IND, API_PS_ULCONGEST_IND, CFW_NW_SRV_ID},
    {API_SYS_CTR_IND, API_SYS_CTR_IND, CFW_NW_SRV_ID},
    {API_DBGINFO_IND, API_SYNC_INFO_IND, CFW_EMOD_SRV_ID},
    {API_CC_TI_IND, API_CC_CHANMODE_IND, CFW_CC_SRV_ID},
    {API_SS_ACTION_CNF, API_SS_ACTION_IND, CFW_SS_SRV_ID},
    {API_PDP_CTXACTIVATE_CNF, API_PDP_CTXDEACTIVATE_CNF, CFW_GPRS_SRV_ID},
    {API_PSDATA_IND, API_PS_QUEUECREATE_IND, CFW_GPRS_SRV_ID},
    {API_SIM_RESET_CNF, API_SIM_MANAGE_CHANNEL_CNF, CFW_SIM_SRV_ID},
    {API_SMSPP_ACK_IND, API_SMSPP_ERROR_IND, CFW_SMS_MO_SRV_ID},
    {API_SMSPP_RECEIVE_IND, API_SMSPP_RECEIVE_IND, CFW_SMS_MT_SRV_ID},
    {API_SMSCB_RECEIVE_IND, API_SMSCB_PAGE_IND, CFW_SMS_CB_ID},
    {API_PBK_0980, API_PBK_0980, CFW_PBK_SRV_ID},
};

constexpr UINT32 kNoService = 0xFFu;

UINT32 ServiceFor(UINT32 id)
{
    for (const Route& r : kRoutes) {
        if (id >= r.first && id <= r.last) { return r.service; }
    }
    return kNoService;
}

UINT32 Word(const void* p) { return static_cast<UINT32>(reinterpret_cast<uintptr_t>(p)); }

UINT32 Trigger(HAO h)
{
    AO_CONTENT* ao = Live(h);
    if (ao == nullptr) { return ERR_CFW_INVALID_HANDLE; }
    FileIfNew(ao);
    if (ao->AO_State != CFW_AO_STATE_READY && ao->nProcCode == CFW_AO_PROC_CODE_CONTINUE) { (void)QueueStart(ao); }
    return ERR_SUCCESS;
}

UINT32 RouteStackMessage(void* block)
{
    const auto* head = static_cast<const MsgHead_t*>(block);
    if (head->SimId >= CFW_SIM_COUNT) {
        sxs_fprintf(kErrorTrace, "CFW: message 0x%x for SIM %u dropped", head->Id, head->SimId);
        return ERR_CFW_INVALID_PARAMETER;
    }
    const auto sim = static_cast<CFW_SIM_ID>(head->SimId);
    if (head->Id == API_STOP_CNF) { CFW_ReceiveStopStackCNF(sim); }
    const UINT32 service = ServiceFor(head->Id);
    if (service == kNoService) {
        sxs_fprintf(kTrace, "CFW: message 0x%x has no service, dropped", head->Id);
        return ERR_SUCCESS;
    }
    const auto* body = reinterpret_cast<const UINT8*>(head + 1);
    const u16 size = sxr_GetMemSize(block);
    const UINT32 bodyLen = size > sizeof(MsgHead_t) ? size - sizeof(MsgHead_t) : 0;
    CFW_EV ev{.nEventId = head->Id, .nTransId = 0, .nParam1 = Word(body), .nParam2 = bodyLen, .nType = 0, .nFlag = sim};
    return DispatchStackMessage(service, &ev, body, bodyLen);
}

// Starts and deliveries until nothing is left: a procedure started may post events, and an
// answer with bit 1 asks the application side for its special event.
void FinishPass()
{
    UINT32 answer = 0;
    bool more = false;
    do {
        more = RunStarts();
        answer = CFW_DeliverQueuedEvents();
        if ((answer & 2u) != 0) {
            CFW_EVENT special{.nEventId = CFW_SPECIAL_EVENT, .nParam1 = 0, .nParam2 = 0, .nUTI = 0, .nType = 0, .nFlag = 0};
            answer = BAL_Run(&special);
        }
    } while ((answer & 2u) != 0 || more);
}

}  // namespace

extern "C" UINT32 CFW_AoScheduler(PVOID pMsg)
{
    auto* words = static_cast<UINT32*>(pMsg);
    const UINT32 id = words[0];
    UINT32 result = ERR_SUCCESS;
    if (id == CFW_AO_TRIGGER_MSG) {
        result = Trigger(words[2]);
    } else if (id == EV_TIMER) {
        // words[1] holds the 12-bit number of an OS-layer timer of the framework task.
        CFW_EV ev{.nEventId = EV_TIMER, .nTransId = 0, .nParam1 = Word(&words[1]), .nParam2 = 0, .nType = 0, .nFlag = 0};
        result = DispatchTimer(&ev);
    } else if (id >= API_MSG_FIRST && id <= API_MSG_LAST) {
        result = RouteStackMessage(pMsg);
    }
    if (result != ERR_SUCCESS) { sxs_fprintf(kTrace, "CFW_AoScheduler: 0x%x gave 0x%x", id, result); }
    FinishPass();
    return result;
}
