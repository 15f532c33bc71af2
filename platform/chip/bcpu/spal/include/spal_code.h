// How the BCPU's signal processing describes a convolutional code and a CRC to the channel
// coder and the Viterbi unit (bit formats in bb_accel.h).
#pragma once

#include "cs_types.h"

// One convolutional code: constraint length, outputs, polynomial selectors into a set of
// eight polynomials (loaded into the unit's polynomial registers with the code), and the
// puncturing table (nullptr: none).
struct SPAL_CONV_CODE_T {
    UINT32 codeCfg;          // BB_CODE_* fields
    UINT32 polySel;          // selector of output j at bits 3j to 3j + 2
    const UINT32* punct;     // one bit per coded bit before puncturing, 1 = not sent
    const UINT32* polySet;   // 8 polynomials
};

// One CRC or parity code: length (<= 40) and generator without its leading term.
struct SPAL_CRC_T {
    UINT8 len;
    UINT64 poly;
};
