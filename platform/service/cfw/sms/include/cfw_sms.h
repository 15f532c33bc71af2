// The SMS service's requests and the calls the power-on shell and the framework start make.
// Results reach the application as EV_CFW_SMS_ and EV_CFW_NEW_SMS_IND events.
#pragma once

#include "cfw_sms_pdu.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SMS_ERR_NO_MEMORY   0x10100143u   // no memory, or a PDU send without data
#define SMS_ERR_SEND_RETRY  0x10100030u   // refused twice for now by the network

// Sends a text (text format: pNumber's BCD digits and the characters, one per octet) or the
// caller's whole PDU (PDU format). 0 when the send procedure is registered; one
// EV_CFW_SMS_SEND_MESSAGE_RSP per part follows.
UINT32 CFW_SmsSendMessage(CFW_DIALNUMBER* pNumber, UINT8* pData, UINT16 nDataSize, UINT16 nUTI, CFW_SIM_ID nSimId);

// Plans the caller's PDU of the send procedure's context and hands its first (or only) body to
// the stack. Called by the send procedure only: pSmsMOInfo is the head of its context.
UINT32 sms_mo_ComposeLongPDU(CFW_SMS_MO_INFO* pSmsMOInfo, CFW_SIM_ID nSimId);

// The SMS bearer mode (1, circuit-switched).
UINT8 CFW_GprsGetSmsSeviceMode(void);

#ifdef __cplusplus
}
#endif
