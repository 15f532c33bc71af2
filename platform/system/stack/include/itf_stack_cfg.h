// The protocol stack's configuration of one SIM, as the stack interface task keeps it per SIM
// and the layers read it, and the capability values built at each stack start.
#pragma once

#include "cs_types.h"

// Power classes.
#define API_CLASS_1 1
#define API_CLASS_2 2
#define API_CLASS_3 3
#define API_CLASS_4 4
#define API_CLASS_5 5

#define API_MSCLASS_12 12
#define API_SS_PHASE1 0
#define API_SS_PHASE2 1

typedef struct {
    u8 PlmnSelMode;
    BOOL Ucs2Support;
    BOOL PfcSupport;
    u8 A5Support;      // bit n: A5/(n + 2) supported; A5/1 always is
    u8 GeaSupport;
    u8 MSClass;        // GPRS multislot class
    u8 G400PwrClass;
    u8 G850PwrClass;
    u8 G900PwrClass;
    u8 D1800PwrClass;
    u8 P1900PwrClass;
    u8 NonDrxTimer;
    u8 SplitPgCycle;
    u8 ChanModeSupport;
    u8 SsScreenInd;
    u8 Tmpty;
    u8 Tect;
    u8 SsSupported;
    u16 TstLlcPduSize;
    BOOL AutoGprsAttach;
} api_StackCfg_t;

typedef struct {
    u8 GprsAccessMeth;
    u8 TS10;
} api_StackDynCfg_t;

#define API_MS_RA_CAP_SIZE 52
#define API_MS_NWK_CAP_SIZE 9

#ifdef __cplusplus
extern "C" {
#endif

// The MS radio access capability of each SIM: octet 0 the count of value octets, then the value
// most significant bit first; and its length in bits (0: not built).
extern u8 api_MsRACap[2][API_MS_RA_CAP_SIZE];
extern u16 api_LenMsRACap[2];
// The MS network capability of each SIM: octet 0 the count of value octets (2), then the value.
extern u8 api_MsNwkCap[2][API_MS_NWK_CAP_SIZE];

// The stack's default configuration, and each SIM's copy of it that the layers read, set at the
// stack interface task's start.
extern const api_StackCfg_t sap_StackCfgDefal;
extern api_StackCfg_t sap_StackCfg[2];
extern api_StackDynCfg_t sap_StackDynCfg[2];

#ifdef __cplusplus
}
#endif
