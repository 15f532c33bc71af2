// The random-access tables of the RACH control parameters (TS 44.018 3.3.1.1.2).
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const u8 rr_TxInteger[16];
extern const u8 rr_SComb[16];
extern const u8 rr_SNComb[16];
extern const u8 rr_MaxRetrans[4];

// S for a Tx-integer code on a combined or non-combined CCCH.
u8 rr_SOfTxInteger(u8 TxIntegerCode, BOOL CombinedCcch);

#ifdef __cplusplus
}
#endif
