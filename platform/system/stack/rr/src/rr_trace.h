// RR's trace identifiers.
#pragma once

#include "sxs_io.h"

// Builds RR's trace classes by combining module 3 with levels 0 to 3.
#define RR_TRC SXS_TRC_MODULE(3)
#define RR_TRC_ERR (RR_TRC | SXS_TRC_LEVEL(0))
#define RR_TRC_IDLE (RR_TRC | SXS_TRC_LEVEL(1))
#define RR_TRC_CONN (RR_TRC | SXS_TRC_LEVEL(2))
#define RR_TRC_DUMP (RR_TRC | SXS_TRC_LEVEL(3))
