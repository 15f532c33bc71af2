// Cholesky/conjugate-gradient unit driver: the solver of the interference canceller's normal
// equations. Synchronous.
#pragma once

#include "cs_types.h"

struct SPAL_CHOLK_CFG_T {
    const INT16* matrix;   // symmetric, order x order, row-major
    const INT32* rhs;      // order values
    INT32* solution;       // order values scaled by 2^fractionBits (REFINE: also the start)
    UINT8 order;           // at most 32
    UINT8 iterations;      // conjugate-gradient iterations; 0: exact Cholesky solution
    UINT8 fractionBits;
};

// Solves from a zero start. FALSE (solution 0) when the matrix is not positive definite.
extern "C" BOOL spal_CholkCgStep1(const SPAL_CHOLK_CFG_T* cfg);
// Continues the conjugate-gradient iterations from the solution buffer's content.
extern "C" BOOL spal_CholkCg(const SPAL_CHOLK_CFG_T* cfg);
extern "C" BOOL spal_CholkBusy(void);
