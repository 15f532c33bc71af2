// The framework task "CFW" (mailbox 11): its task table, its start and stop, and the senders
// through which every framework service talks to the stack interface task "API" (mailbox 10).
// The senders may be called from any task.
#pragma once

#include "cfw_types.h"
#include "sxs_task.h"

#define CFW_MBX               11u
#define CFW_API_MBX           10u

// Messages the framework task handles itself.
#define CFW_POWER_ON_MSG      0xF000F002u   // CFW_ShellControl(0): the framework powers on
#define CFW_TCPIP_MSG         0xF0000006u   // one TCP/IP core message, pointer in body word 0
#define CFW_TCPIP_TIMEOUT_MSG 1031u         // one TCP/IP timeout, pointer in body word 0

// The stack's view of a SIM: whether the stack was told that it is open.
typedef UINT8 CFW_SIM_OC_STATUS;
#define CFW_SIM_OC_IDLE   0u
#define CFW_SIM_OC_OPEN   1u
#define CFW_SIM_OC_CLOSE  2u
#define CFW_SIM_OC_ERROR  3u

// CFW_SendSclMessage: a SIM in CFW_SIM_OC_ERROR.
#define CFW_SCL_SIM_ERROR 4u

#ifdef __cplusplus
extern "C" {
#endif

extern const sxs_TaskParse_t cfw_TaskParse;

void cfw_Init(void);
void cfw_ParseMsg(void* Msg);
void cfw_ParseSignal(u32* Evt);

UINT32 CFW_Init(void);
UINT32 CFW_Exit(void);
UINT32 CFW_BaseInit(void);
UINT32 CFW_ServicesInit(void);

// 0 for SIM 0 or 1, else ERR_CFW_INVALID_PARAMETER.
UINT32 CFW_CheckSimId(CFW_SIM_ID nSimId);
// A stack message body of nSize bytes (the header lies in the 8 bytes before it); NULL for 0
// bytes or when no block can be had.
PVOID CFW_MemAllocMessageStructure(UINT16 nSize);
// Frees a body from CFW_MemAllocMessageStructure that is not sent after all (NULL: nothing).
void CFW_MemFreeMessageStructure(PVOID pBody);
// Sends an API_ request (body from CFW_MemAllocMessageStructure, or NULL) with the SIM
// open/close guard and the stack-start bookkeeping; takes the body in every case.
UINT32 CFW_SendSclMessage(UINT32 nMsgId, void* pMessageBuf, CFW_SIM_ID nSimID);
UINT32 _SendSclMessage(UINT32 nMsgId, void* pMessageBuf, CFW_SIM_ID nSimID);
UINT32 CFW_SendStartStackREQ(UINT32 nMsgId, void* pMessageBuf, CFW_SIM_ID nSimID);
void CFW_ReceiveStopStackCNF(CFW_SIM_ID nSimID);
void CFW_SetActiveSimCount(void);
// A message of nSize bytes copied from pData to mailbox nMailBoxId. 0, or 16 without memory.
UINT32 CFW_BalSendMessage(UINT32 nMailBoxId, UINT32 nEventId, void* pData, UINT32 nSize, CFW_SIM_ID nSimID);
// One uplink IP packet onto the SIM's SNDCP input queue. 0, or 16 when it cannot be queued.
UINT32 CFW_SendSclData(UINT8 nNsapi, UINT8 nQueueId, BOOL bMode, UINT16 nDataSize, UINT8* pData, CFW_SIM_ID nSimID);

// The per-SIM state the senders keep.
CFW_SIM_OC_STATUS CFW_GetSimOCStatus(CFW_SIM_ID nSimID);
void CFW_SetSimOCStatus(CFW_SIM_ID nSimID, CFW_SIM_OC_STATUS status);
UINT8 CFW_GetSndcpQueueId(CFW_SIM_ID nSimID);

// Call-audio replacements of the application side.
typedef struct {
    BOOL (*m_pfnAudStartSpkMic)(void);
    BOOL (*m_pfnAudStopSpkMic)(void);
} CFW_PFN_AUD_CBS;
BOOL CFW_ServicesExit(void);
BOOL CFW_BalSetupHwCbs(CFW_PFN_AUD_CBS* pHwFun);
// The audio path of a call: the application's replacement when one is set (TRUE), FALSE when
// the replacement is 0xFFFFFFFF; without one the device manager's start-audio or stop-audio
// request (TRUE once posted to the device-monitor task).
BOOL CFW_BalAudCallStart(void);
BOOL CFW_BalAudCallStop(void);

#ifdef __cplusplus
}
#endif
