// Layer 1's trace identifiers: module 2, the layer's mailbox number.
#pragma once

#include "sxs_io.h"

#define L1_TRC        SXS_TRC_MODULE(2)
#define L1A_TRC       (L1_TRC | SXS_TRC_LEVEL(0))   // the task: requests, states, jobs
#define L1S_TRC       (L1_TRC | SXS_TRC_LEVEL(1))   // the frame interrupt and the frame jobs
#define L1_ERR_TRC    (L1_TRC | SXS_TRC_FORCE)      // errors: always output
