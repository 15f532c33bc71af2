// The stack's default configuration and each SIM's copy of it.
#include "api_internal.h"

namespace {
constexpr u8 kNonDrxTimer2s = 2;
}

const api_StackCfg_t sap_StackCfgDefal = {
    .PlmnSelMode = 0,
    .Ucs2Support = FALSE,
    .PfcSupport = FALSE,
    .A5Support = 0x00,
    .GeaSupport = 0xC0,
    .MSClass = API_MSCLASS_12,
    .G400PwrClass = API_CLASS_4,
    .G850PwrClass = API_CLASS_4,
    .G900PwrClass = API_CLASS_4,
    .D1800PwrClass = API_CLASS_1,
    .P1900PwrClass = API_CLASS_1,
    .NonDrxTimer = kNonDrxTimer2s,
    .SplitPgCycle = 8,
    .ChanModeSupport = 0xF,
    .SsScreenInd = API_SS_PHASE2,
    .Tmpty = 10,
    .Tect = 10,
    .SsSupported = 0x07,
    .TstLlcPduSize = 1560,
    .AutoGprsAttach = TRUE,
};

const u32 api_SpyFieldBitMap[8] = {0, 0, 0x00000F00, 0, 0x00008003, 0, 0, 0x00000002};

api_StackCfg_t sap_StackCfg[2];
// The capability the GPRS procedures copy; RR rewrites it when the bands change, so it lives with
// the configuration rather than with the task's builders.
u8 api_MsRACap[2][API_MS_RA_CAP_SIZE];
u16 api_LenMsRACap[2];
api_StackDynCfg_t sap_StackDynCfg[2];
