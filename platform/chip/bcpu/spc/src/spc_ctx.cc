// The control layer's state and the buffers it owns in the BCPU's memories.
#include "spc_internal.h"
#include "spc_ctx.h"

extern "C" {
SPC_CONTEXT_T g_spcCtxStruct;
// Monitor, FCCH, SCH and one-sample normal-burst captures all overlay this one buffer.
SPP_COMPLEX_T g_spcStaticBufTab[SPC_STATIC_BUF_SAMPLES];
SPP_COMPLEX_T g_spcStaticBufTabSaic[SPC_STATIC_BUF_SAIC_SAMPLES];
// Window index latched at the TCU interrupt, before programming the next capture can advance
// rx_count.
volatile UINT8 g_spcRxCountTcu;
}

UINT32 g_spcItlvRxCtrl[SPC_ITLV_RX_CTRL_WORDS];
UINT32 g_spcItlvRxCtrlSaic[SPC_ITLV_RX_CTRL_WORDS];
UINT32 g_spcItlvTxCtrl[SPC_ITLV_TX_CTRL_WORDS];
UINT32 g_spcItlvRxDedicated[SPC_ITLV_RX_DEDICATED_WORDS];
UINT32 g_spcItlvRxDedicatedSaic[SPC_ITLV_RX_SAIC_WORDS];
UINT32 g_spcItlvTxDedicated[SPC_ITLV_TX_DEDICATED_WORDS];
// Holds a FACCH's 8 bursts copied out oldest first, so deinterleaving starts at offset 0.
UINT32 g_spcItlvRxFacch[SPC_ITLV_RX_FACCH_WORDS];
UINT32 g_spcItlvTxFacch[SPC_ITLV_TX_FACCH_WORDS];
UINT32 g_spcLoopBuffer[SPC_LOOP_BUFFER_WORDS];
