// GMM's common procedures as transitions of the GPRS machine (results: the next state, 0 to
// stay): the network's decoded command is pMMCtx->IRadioMsg.
#pragma once

#include "cs_types.h"

extern "C" {
// AUTHENTICATION AND CIPHERING REQUEST: answered through the SIM or USIM, the key and the
// algorithm given to LLC (LLC_CIPHPARAM_IND); ignored while RR suspends GPRS or during a
// power-off detach.
u8 mmp_AuthCiphReq(void);
// AUTHENTICATION AND CIPHERING REJECT: the SIM invalid for both domains; NULL.
u8 mmp_AuthCiphRej(void);
// IDENTITY REQUEST (GMM): IDENTITY RESPONSE, the P-TMSI for type 4.
u8 mmp_IdReq(void);
// P-TMSI REALLOCATION COMMAND in REG: the new P-TMSI, RAI and signature stored, a local TLLI,
// P-TMSI REALLOCATION COMPLETE.
u8 mmp_TmsiReallocCmd(void);
// GMM INFORMATION: the network's names and time to the stack interface task (not during a detach).
u8 mmp_GmmInfo(void);
// GPRS TEST MODE CMD: with its test-mode flag, RLU enters the test mode and the stack
// interface task is told.
u8 mmp_TestModeCmd(void);
}
