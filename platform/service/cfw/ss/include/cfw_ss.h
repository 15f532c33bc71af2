// The framework's supplementary services: USSD dialogues started by the application or by the
// network. Results come as EV_CFW_SS_SEND_USSD_RSP (612) and EV_CFW_SS_USSD_IND (5012).
#pragma once

#include "cfw_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// The string of 612 and 5012: one framework-heap block, the string right behind the record,
// owned by the receiver. nOption: 0 a notification, 1 the dialogue stays open for an answer,
// 2 the dialogue ended, 6 the network (or an error cause) ended it while an answer was due.
typedef struct {
    UINT8* pUsdString;
    UINT8 nStingSize;
    UINT8 nOption;
    UINT8 nDcs;
} CFW_SS_USSD_IND_INFO;

// nOption: 0/128 return error (kind = size 1-3, code = first byte), 1/129 reject (tag = size
// 128-131, code = first byte), 2/130 release, 3 the string with data coding scheme nDcs (a new
// dialogue without an open one), 131 a phase 1 IA5 string; bit 7 means phase 1. nUTI names the
// dialogue: the application's UTI, or the TI of a dialogue the network opened.
UINT32 CFW_SsSendUSSD(UINT8* pUsdString, UINT8 nUsdStringSize, UINT8 nOption, UINT8 nDcs, UINT16 nUTI,
                      CFW_SIM_ID nSimID);
// Service start (CFW_ServicesInit).
UINT32 CFW_SsInit(void);

#ifdef __cplusplus
}
#endif
