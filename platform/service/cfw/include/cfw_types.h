// The modem framework's shared records: SIM slots, the framework's events in the form its
// procedures see and in the form the application side sees, procedure handles and the
// functions a service hands the framework.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef UINT8 CFW_SIM_ID;
#define CFW_SIM_0      0u
#define CFW_SIM_1      1u
#define CFW_SIM_COUNT  2u
#define CFW_SIM_END    255u

// Transaction word of a request: UTI in bits 8-23, SIM index in bits 24-31, bits 0-7 a sub-
// identifier of the service.
#define CFW_TRANS_ID(uti, sim)  ((((UINT32)(uti) & 0xFFFFu) << 8) | (((UINT32)(sim) & 0xFFu) << 24))
#define CFW_TRANS_UTI(trans)    ((UINT16)(((trans) >> 8) & 0xFFFFu))
#define CFW_TRANS_SIM(trans)    ((UINT8)((trans) >> 24))

// UTIs: below 0x100 the application's (32 to 255 handed out by CFW_GetFreeUTI), 0x100 the
// power-on shell, 0x1000 to 0x109F the services' sub-requests, 0x2000 to 0xEFFF internal requests
// of the general service, 0xF000 to 0xFFFF results nobody wants.
#define CFW_APP_UTI_MIN        0x20u
#define CFW_APP_UTI_MAX        0xFFu
#define CFW_SHELL_UTI          0x100u
#define CFW_DISCARD_UTI_MIN    0xF000u

// An event inside the framework: queued by posting and given to procedures. For a stack message
// routed by the scheduler only nEventId (the message id), nParam1 (the body's address, valid
// during the call), nParam2 (the body's length) and nFlag (the SIM) mean something.
typedef struct {
    UINT32 nEventId;
    UINT32 nTransId;   // the transaction word; procedures receive the plain UTI here
    UINT32 nParam1;
    UINT32 nParam2;
    UINT8 nType;       // 0 success, 0xF0 failure with the code in nParam1, else a sub-type
    UINT8 nFlag;       // SIM index
} CFW_EV;

// The same event as hooks and the application side see it.
typedef struct {
    UINT32 nEventId;
    UINT32 nParam1;
    UINT32 nParam2;
    UINT16 nUTI;
    UINT8 nType;
    UINT8 nFlag;       // SIM index
} CFW_EVENT;

// A procedure object's handle: its address as a 32-bit word.
typedef UINT32 HAO;

// The procedure's function, called with each routed event and with CFW_AO_START in place of an
// event when it is to start or continue on its own.
typedef UINT32 (*PFN_AO_PORC)(HAO hAo, CFW_EV* pEvent);
// An event-class hook, and a creator of procedures the network starts.
typedef UINT32 (*PFN_CFW_EV_PORC)(CFW_EVENT* pEvent, void* pUserData);
typedef HAO (*PFN_EV_IND_TRIGGER_PORC)(CFW_EV* pEvent);
// The default procedure, which gets the events of the power-on shell's UTI.
typedef UINT32 (*PFN_CFW_DEFAULT_PROC)(CFW_EV* pEvent);

// A number to dial or to send to: an application passes BCD octets (low nibble first) and their
// count; the SMS service turns them into ASCII characters ("0"-"9", "*", "#", "p", "w", an optional
// leading "+") before its composer reads them. nType is the type-of-number octet (129, 145,
// 161); nClir for calls: 0 the subscription's default, 1 invoke, 2 suppress.
typedef struct {
    UINT8* pDialNumber;
    UINT8 nDialNumberSize;
    UINT8 nType;
    UINT8 nClir;
} CFW_DIALNUMBER;

#define CFW_AO_START ((CFW_EV*)(uintptr_t)0xFFFFFFFFu)

#ifdef __cplusplus
}
static_assert(sizeof(CFW_EV) == 20, "50 queued events fill the 1000-byte buffer");
static_assert(sizeof(CFW_EVENT) == 16);
static_assert(CFW_TRANS_ID(0x20, 1) == 0x01002000u);
#endif
