// The framework socket API: non-blocking sockets over the socket layer, each bound in a small map
// to the task (and optionally the callback) that receives its events. Would-block and
// in-progress outcomes return 0; the outcomes arrive as framework events in the owner task.
#pragma once

#include "cos.h"
#include "cs_types.h"
#include "lwip/sockets.h"

typedef struct sockaddr_in CFW_TCPIP_SOCKET_ADDR;
static_assert(sizeof(CFW_TCPIP_SOCKET_ADDR) == 16, "the socket layer's IPv4 address");

typedef enum {
    CFW_SOCKET_NONE = 0,
    CFW_SOCKET_CONNECTING = 1,
    CFW_SOCKET_CONNECTED = 2,
    CFW_SOCKET_BEARER_LOSING = 3,
    CFW_SOCKET_CLOSING = 4,
    CFW_SOCKET_COLSED = 5,
} socket_status_t;

typedef struct {
    INT32 socket_used;              // the socket number while taken, 0 when free
    socket_status_t status;
    UINT32 userParam;               // nParam3 of every event of the socket
    HANDLE taskHandle;              // owner task
    COS_CALLBACK_FUNC_T func;       // owner callback, NULL: events as OS events
} CFW_SOCKET_MAP_T;

#define CFW_TCPIP_MAX_SOCKET 8

typedef enum { RESOLV_QUERY_INVALID = 0, RESOLV_QUERY_QUEUED = 1, RESOLV_COMPLETE = 2 } e_resolv_result;

extern "C" {

extern CFW_SOCKET_MAP_T cfw_socket_map[CFW_TCPIP_MAX_SOCKET + 1];

INT32 CFW_TcpipSocketEX(UINT8 nDomain, UINT8 nType, UINT8 nProtocol, COS_CALLBACK_FUNC_T func, UINT32 nUserParam);
INT32 CFW_TcpipSocket(UINT8 nDomain, UINT8 nType, UINT8 nProtocol);
INT32 CFW_TcpipSocketConnect(INT32 nSocket, CFW_TCPIP_SOCKET_ADDR* pName, UINT8 nNameLen);
INT32 CFW_TcpipSocketBind(INT32 nSocket, CFW_TCPIP_SOCKET_ADDR* pName, UINT8 nNameLen);
INT32 CFW_TcpipSocketSend(INT32 nSocket, UINT8* pData, UINT16 nDataSize, UINT32 nFlags);
INT32 CFW_TcpipSocketSendto(INT32 nSocket, void* pData, UINT16 nDataSize, UINT32 nFlags, CFW_TCPIP_SOCKET_ADDR* to,
                            INT32 tolen);
INT32 CFW_TcpipSocketRecvfrom(INT32 nSocket, void* pMem, INT32 nLen, UINT32 nFlags, CFW_TCPIP_SOCKET_ADDR* from,
                              INT32* fromlen);
INT32 CFW_TcpipSocketRecv(INT32 nSocket, UINT8* pData, UINT16 nDataSize, UINT32 nFlags);
INT32 CFW_TcpipSocketClose(INT32 nSocket);
UINT32 CFW_TcpipInetAddr(const INT8* cp);
HANDLE getRequestTaskHandle(void);
// The socket layer's last error (the firmware's errno).
int CFW_TcpipGetLastError(void);
// Bytes handed to a socket for sending and bytes its peer acknowledged (0 for a bad number).
UINT32 CFW_TcpipSentSize(INT32 nSocket);
UINT32 CFW_TcpipAckedSize(INT32 nSocket);

// Name lookups: the DNS context key is (nSimID << 8) | nCid. A lookup that asks a server ends
// with one EV_CFW_DNS_RESOLV_SUC_IND or _ERR_IND to the owner task (or its callback);
// CFW_GethostbynameEX without a callback waits for the answer instead. The event's name (nParam2)
// and address (nParam1) point into one block of the OS-layer heap that belongs to the event,
// name first: freed after a callback has run, and by the receiving task (COS_Free of nParam2,
// when not 0) after it has handled the event.
e_resolv_result CFW_Gethostbyname(char* hostname, ip_addr_t* addr, UINT8 nCid, UINT8 nSimID);
e_resolv_result CFW_GethostbynameEX(char* hostname, ip_addr_t* addr, UINT8 nCid, UINT8 nSimID,
                                    COS_CALLBACK_FUNC_T func, void* param);
err_t netconn_gethostbyname_ext(const char* name, ip_addr_t* addr, UINT16 simcid, UINT32 taskHandle, UINT32 func,
                                UINT32 param);
void sys_post_DNSevent_to_APP(UINT32 nEventId, UINT32 nParam1, UINT32 nParam2, UINT8 nType, UINT8 nFlag, UINT16 reserved,
                              UINT32 hTask, UINT32 func, UINT32 pParam);

// The core's side, in "CFW".
struct netconn;
struct tcp_pcb;
struct pbuf;
err_t lwip_tcp_event(void* arg, struct tcp_pcb* pcb, int lwip_event, struct pbuf* p, u16_t size, err_t err);
void CFW_PostConnectRSP(struct netconn* conn);
void CFW_PostCloseRSP(struct netconn* conn);
void CFW_PostBearerLosingInd(struct netconn* conn);
void sys_post_ICMPevent_to_APP(UINT32 nsocketId, UINT32 nParam1, UINT32 nParam2);
void sys_post_event_to_APP(UINT32 nEventId, UINT32 nParam1, UINT32 nParam2, UINT32 nParam3);

}
