// The senders every framework service uses towards the stack interface task, with the per-SIM
// bookkeeping they keep: whether the stack was told the SIM is open, whether its stack runs,
// and the SIM's SNDCP input queue. They run in whatever task calls them.
#include <cstring>

#include "cfw_aom_internal.h"
#include "cfw_stack_msgs.h"
#include "cfw_task.h"
#include "cos.h"
#include "dbg_assert.h"
#include "hal_sys.h"
#include "msg_head.h"
#include "sxr_mem.h"
#include "sxr_queu.h"
#include "sxr_sbx.h"

using namespace aom;

namespace {

constexpr u8 kAnyPool = 255;            // the smallest cluster pool that fits, then heap 0
constexpr u8 kPostEvent = 1;            // sxr_Send: a 4-word event, not a message

struct SimState {
    CFW_SIM_OC_STATUS openClose;
    BOOL stackStarted;                  // from API_START_REQ until API_STOP_CNF
    UINT8 sndcpQueue;                   // from API_PS_QUEUECREATE_IND; 0 until then
};
SimState g_sim[CFW_SIM_COUNT];

// The uplink packet message, laid out as SNDCP reads it: the packet follows 45 bytes of head
// room, in which LLC and RLC write their headers in place.
struct PsDataReq {
    MsgHead_t head;
    UINT8 nsapi;
    UINT8 mode;
    UINT8 reserved[14];
    UINT16 dataLen;        // end offset of the packet in data
    UINT8 dataOffset;      // start offset of the packet in data
    UINT8 pad;
    UINT8 data[];
};
constexpr UINT8 kHeadRoom = 45;
constexpr UINT32 kPacketExtra = 76;
static_assert(offsetof(PsDataReq, dataLen) == 24 && offsetof(PsDataReq, data) == 28);
static_assert(offsetof(PsDataReq, data) + kHeadRoom == 73);

MsgHead_t* HeadOf(void* body) { return static_cast<MsgHead_t*>(body) - 1; }

void FreeBody(void* body)
{
    if (body != nullptr) { (void)Stack_MsgFree(HeadOf(body)); }
}

}  // namespace

void cfw_ForgetSimState()
{
    std::memset(g_sim, 0, sizeof g_sim);
}

extern "C" CFW_SIM_OC_STATUS CFW_GetSimOCStatus(CFW_SIM_ID nSimID)
{
    return nSimID < CFW_SIM_COUNT ? g_sim[nSimID].openClose : CFW_SIM_OC_IDLE;
}

extern "C" void CFW_SetSimOCStatus(CFW_SIM_ID nSimID, CFW_SIM_OC_STATUS status)
{
    if (nSimID < CFW_SIM_COUNT) { g_sim[nSimID].openClose = status; }
}

extern "C" UINT8 CFW_GetSndcpQueueId(CFW_SIM_ID nSimID)
{
    return nSimID < CFW_SIM_COUNT ? g_sim[nSimID].sndcpQueue : 0;
}

void cfw_SetSndcpQueueId(CFW_SIM_ID nSimID, UINT8 queue)
{
    if (nSimID < CFW_SIM_COUNT) { g_sim[nSimID].sndcpQueue = queue; }
}

extern "C" UINT32 CFW_CheckSimId(CFW_SIM_ID nSimId)
{
    return nSimId < CFW_SIM_COUNT ? ERR_SUCCESS : ERR_CFW_INVALID_PARAMETER;
}

extern "C" PVOID CFW_MemAllocMessageStructure(UINT16 nSize)
{
    if (nSize == 0) { return nullptr; }
    auto* head = static_cast<MsgHead_t*>(Stack_MsgMalloc(nSize + sizeof(MsgHead_t)));
    return head != nullptr ? head + 1 : nullptr;
}

extern "C" void CFW_MemFreeMessageStructure(PVOID pBody) { FreeBody(pBody); }

extern "C" UINT32 _SendSclMessage(UINT32 nMsgId, void* pMessageBuf, CFW_SIM_ID nSimID)
{
    MsgHead_t* head = pMessageBuf != nullptr ? HeadOf(pMessageBuf) : static_cast<MsgHead_t*>(Stack_MsgMalloc(sizeof(MsgHead_t)));
    if (head == nullptr) { return ERR_CME_NO_MEMORY; }
    head->Id = nMsgId;
    head->SimId = nSimID;
    sxr_Send(head, CFW_API_MBX, 0);
    return ERR_SUCCESS;
}

extern "C" UINT32 CFW_SendStartStackREQ(UINT32 nMsgId, void* pMessageBuf, CFW_SIM_ID nSimID)
{
    if (nSimID >= CFW_SIM_COUNT) {
        FreeBody(pMessageBuf);
        return ERR_CFW_INVALID_PARAMETER;
    }
    g_sim[nSimID].stackStarted = TRUE;
    CFW_SetActiveSimCount();
    return _SendSclMessage(nMsgId, pMessageBuf, nSimID);
}

extern "C" void CFW_ReceiveStopStackCNF(CFW_SIM_ID nSimID)
{
    if (nSimID >= CFW_SIM_COUNT) { return; }
    g_sim[nSimID].stackStarted = FALSE;
    CFW_SetActiveSimCount();
}

extern "C" void CFW_SetActiveSimCount(void)
{
    hal_SysSetActiveSimCount(static_cast<UINT8>(g_sim[0].stackStarted + g_sim[1].stackStarted));
}

extern "C" UINT32 CFW_SendSclMessage(UINT32 nMsgId, void* pMessageBuf, CFW_SIM_ID nSimID)
{
    if (nSimID > CFW_SIM_COUNT) { dbg_AssertUtil("CFW_SendSclMessage %d", nSimID); }
    if (nSimID == CFW_SIM_COUNT) {
        // Index 2 names no SIM either; it must not reach the per-SIM state.
        FreeBody(pMessageBuf);
        return ERR_CFW_INVALID_PARAMETER;
    }
    SimState& sim = g_sim[nSimID];
    if (nMsgId == API_SIM_OPEN_IND || nMsgId == API_SIM_CLOSE_IND) {
        const bool open = nMsgId == API_SIM_OPEN_IND;
        // The callers hand the body over in every case; one not sent is freed here.
        if (sim.openClose == CFW_SIM_OC_ERROR) {
            FreeBody(pMessageBuf);
            return CFW_SCL_SIM_ERROR;
        }
        const bool alreadyTold = open ? sim.openClose == CFW_SIM_OC_OPEN : sim.openClose != CFW_SIM_OC_OPEN;
        if (alreadyTold) {
            FreeBody(pMessageBuf);
            return ERR_SUCCESS;
        }
        sim.openClose = open ? CFW_SIM_OC_OPEN : CFW_SIM_OC_CLOSE;
    } else if (nMsgId == API_START_REQ) {
        (void)CFW_SendStartStackREQ(nMsgId, pMessageBuf, nSimID);
        return ERR_SUCCESS;
    }
    return _SendSclMessage(nMsgId, pMessageBuf, nSimID);
}

extern "C" UINT32 CFW_BalSendMessage(UINT32 nMailBoxId, UINT32 nEventId, void* pData, UINT32 nSize, CFW_SIM_ID nSimID)
{
    auto* head = static_cast<MsgHead_t*>(Stack_MsgMalloc(nSize + sizeof(MsgHead_t)));
    if (head == nullptr) {
        sxs_fprintf(kErrorTrace, "CFW_BalSendMessage: no block for message 0x%x of %u bytes", nEventId, nSize);
        return ERR_CFW_NOT_ENOUGH_MEMORY;
    }
    head->Id = nEventId;
    head->SimId = nSimID;
    if (pData != nullptr && nSize != 0) { std::memcpy(head + 1, pData, nSize); }
    sxr_Send(head, static_cast<u8>(nMailBoxId), 0);
    return ERR_SUCCESS;
}

extern "C" UINT32 CFW_SendSclData(UINT8 nNsapi, UINT8 nQueueId, BOOL bMode, UINT16 nDataSize, UINT8* pData,
                                  CFW_SIM_ID nSimID)
{
    auto* msg = static_cast<PsDataReq*>(_sxr_HMalloc(nDataSize + kPacketExtra, kAnyPool));
    if (msg == nullptr) {
        sxs_fprintf(kErrorTrace, "CFW_SendSclData: no block for a packet of %u bytes, dropped", nDataSize);
        return ERR_CFW_NOT_ENOUGH_MEMORY;
    }
    std::memset(msg, 0, offsetof(PsDataReq, data));
    msg->head = MsgHead_t{.Id = API_PS_DATA_REQ, .SimId = nSimID};
    msg->nsapi = nNsapi;
    msg->mode = bMode;
    msg->dataLen = static_cast<UINT16>(nDataSize + kHeadRoom);
    msg->dataOffset = kHeadRoom;
    std::memcpy(msg->data + kHeadRoom, pData, nDataSize);
    // High priority: the queue's rationing of ordinary insertions never refuses an IP packet.
    if (!_sxr_QueueLast(msg, nQueueId, TRUE)) {
        sxs_fprintf(kErrorTrace, "CFW_SendSclData: queue %u full, packet dropped", nQueueId);
        void* block = msg;
        _sxr_HFree(&block);
        return ERR_CFW_NOT_ENOUGH_MEMORY;
    }
    u32 wakeUp[4] = {QueueDataEventFor(API_QUEUEDATA_REQ, nSimID), 0, 0, 0};
    sxr_Send(wakeUp, CFW_API_MBX, kPostEvent);
    return ERR_SUCCESS;
}
