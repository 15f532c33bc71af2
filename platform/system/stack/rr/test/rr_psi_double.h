// Doubles of what the PSI readers call in RR's parts not built yet: each records its calls.
#pragma once

#include "cs_types.h"

namespace rr_test {

struct PsiCalls {
    int storeSiPsi13 = 0;
    u16 psi13Bits = 0;
    u8 psi13Type = 0;
    int checkSi13GMa = 0;
};
extern PsiCalls g_psiCalls;

}  // namespace rr_test
