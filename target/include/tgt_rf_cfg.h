// The board's radio front end: transceiver, power amplifier and antenna switch pins.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TGT_PIN_NONE 255

typedef struct { UINT8 RST; UINT8 PDN; } XCV_CONFIG_T;           // TCO numbers
typedef struct { UINT8 ENA; UINT8 TXEN; UINT8 BS; } PA_CONFIG_T;
typedef struct { UINT8 SW1; UINT8 SW2; UINT8 SW3; } SW_CONFIG_T;

const XCV_CONFIG_T* tgt_GetXcvConfig(void);
const PA_CONFIG_T* tgt_GetPaConfig(void);
const SW_CONFIG_T* tgt_GetSwConfig(void);

#ifdef __cplusplus
}
#endif
