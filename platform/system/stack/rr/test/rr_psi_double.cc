/*
 * Counts calls to two RR functions in one shared global, ignoring pointer arguments.
 */
#include "rr_psi_double.h"

#include "rr_ctx.h"
#include "rr_neighbours.h"

namespace rr_test {

PsiCalls g_psiCalls;

}  // namespace rr_test

using rr_test::g_psiCalls;

extern "C" void rri_StoreSiPsi13(rr_Cell_t*, u16*, const u8*, u16 Len, u8 MT)
{
    // The count adds up across calls, while length and type keep only the latest.
    ++g_psiCalls.storeSiPsi13;
    g_psiCalls.psi13Bits = Len;
    g_psiCalls.psi13Type = MT;
}
extern "C" void rri_CheckSi13GMaCmplte(void) { ++g_psiCalls.checkSi13GMa; }
