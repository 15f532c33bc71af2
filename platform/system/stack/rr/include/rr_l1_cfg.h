// Layer-1 channel configuration from the current SIM's cells: paging reception on the CCCH or
// the PCCCH, the random-access parameters and the stopping of channels. A cell whose parameters
// cannot give a configuration (missing blocks, a CCCH configuration without paging blocks, a
// PCCCH without descriptions or allocation) is refused with an error trace: nothing goes to
// layer 1 and the cell is unchanged.
#pragma once

#include "cs_types.h"
#include "itf_l1.h"
#include "rr_cell.h"

// Channels of L1_STOP_CH_REQ.
#define RR_L1_CH_CCCH  0x01
#define RR_L1_CH_BCCH  0x02
#define RR_L1_CH_PCCCH 0x04
#define RR_L1_CH_PBCCH 0x08
#define RR_L1_CH_CBCH  0x30

#ifdef __cplusplus
extern "C" {
#endif

// BS_CC_CHANS and N of the cell; FALSE when its serving parameters are missing or leave no
// paging block.
BOOL rr_ComputeBsCcChansN(const rr_Cell_t* Cell, u8* BsCcChans, u8* N);
// Fills Req for paging in mode Mode (on timeslot 0 when Ts0); FALSE when refused.
BOOL rr_SetPag(l1_CchReq_t* Req, rr_Cell_t* Cell, u8 Mode, BOOL Ts0);
void rr_SndL1CcchReq(rr_Cell_t* Cell, u8 Mode, BOOL Ts0);
// Fills Req; TRUE when paging is read on the CCCH (also when refused: *Refused is then set).
BOOL rr_SetPPag(l1_PCchReq_t* Req, rr_Cell_t* Cell, u8 Mode, BOOL* Refused);
BOOL rr_SndL1PccchReq(rr_Cell_t* Cell, u8 Mode);
u8 rr_GetS(void);
void rr_L1UpdRachParam(void);
void rr_StopL1Chans(u8 Mask);
// The hopping carrier list of the cell's GPRS mobile allocation MaNb with Maio; FALSE when the
// allocation is unknown or has no usable list (Freq unchanged).
BOOL rr_SetHopFreqParam(l1_FreqParam_t* Freq, const rr_ServPar_t* ServP, u8 MaNb, u8 Maio);

// Posts a request of Size body octets to layer 1 for the current SIM; FALSE (traced) when no
// memory is left.
BOOL rr_SendL1Req(u32 Id, const void* Body, u16 Size);

#ifdef __cplusplus
}
#endif
