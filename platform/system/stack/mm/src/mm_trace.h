// MM's trace identifiers.
#pragma once

#include "sxs_io.h"

#define MM_TRC SXS_TRC_MODULE(5)
#define MM_TRC_ERR (MM_TRC | SXS_TRC_LEVEL(0))
#define MM_TRC_MMC (MM_TRC | SXS_TRC_LEVEL(1))
#define MM_TRC_MMP (MM_TRC | SXS_TRC_LEVEL(2))
#define MM_TRC_DUMP (MM_TRC | SXS_TRC_LEVEL(3))
#define MM_TRC_DUL (MM_TRC | SXS_TRC_LEVEL(4))
// The machines' own traces (Fsm_t.TrcId): module 5, level 8.
#define MM_FSM_TRC_ID (5u | (8u << 5))
