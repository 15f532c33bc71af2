// The MS network capability and the MS radio access capability of a SIM, built at each stack
// start from its stack configuration and the band set asked for, and kept in api_MsNwkCap,
// api_MsRACap and api_LenMsRACap (itf_stack_cfg.h) for the GPRS procedures to copy.
#pragma once

#include "cs_types.h"
#include "itf_stack_cfg.h"

// Band set bits.
enum : u8 {
    API_BAND_GSM450 = 0x01,
    API_BAND_GSM480 = 0x02,
    API_BAND_PGSM900 = 0x04,
    API_BAND_EGSM900 = 0x08,
    API_BAND_RGSM900 = 0x10,
    API_BAND_GSM850 = 0x20,
    API_BAND_DCS1800 = 0x40,
    API_BAND_PCS1900 = 0x80,
};
// What a start request with band set 0 asks for.
#define API_DEFAULT_BANDS 0xECu

extern "C" {

// The network capability of SIM `SimId` from its configuration.
void api_BuildMsNwkCap(u32 SimId, const api_StackCfg_t* Cfg);
// The radio access capability of SIM `SimId` for a band set: its length in bits, 0 when no band
// remains after the reduction (nothing usable to announce).
u16 api_BuildMsRACap(u32 SimId, const api_StackCfg_t* Cfg, u8 Band);

// The same for the current context's SIM and configuration; an empty band set is reported to
// the framework with API_START_STACK_ERR.
void api_ComputeMsNwkCap(void);
u16 api_ComputeMsRACap(u8 Band);

}
