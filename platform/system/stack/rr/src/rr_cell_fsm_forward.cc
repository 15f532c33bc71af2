// RR_FORWARD_PAG_EXP, taken by the dispatcher itself: a short while after the first camping of
// a selection, pagings reach MM.
#include "rr_cell_fsm.h"
#include "rr_ctx.h"

extern "C" void rri_ForwardPagExp(void) { pRRCtx->Rri.ForwardPag = TRUE; }
