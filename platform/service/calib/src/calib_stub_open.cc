// Opening the stub: the contexts the tool shares with it, their idle values, and the frame and
// BCPU handlers that from then on do all the test work.
#include "calib_m.h"
#include "calib_myl1.h"
#include "calib_stub.h"
#include "calib_stub_nst.h"
#include "calib_stub_internal.h"
#include "factory.h"
#include "pal_init.h"
#include "rfd_pa.h"
#include "spc_mailbox.h"

extern "C" {

CALIB_STUB_CTX_T g_calibStubGlobalCtx;
CALIB_STUB_CTX_T g_calibStubLocalCtx;
volatile BOOL g_calibStubEquRdy;

}  // extern "C"

namespace {

void SetIdleValues(CALIB_STUB_CTX_T& ctx)
{
    ctx = CALIB_STUB_CTX_T {};
    ctx.state = CALIB_STUB_NO_STATE;
    ctx.firstFint = 0;
    ctx.setXtalFreqOffset = CALIB_STUB_XTAL_IDLE;
    ctx.setAfcBound = CALIB_STUB_AFC_BOUND_IDLE;
    ctx.setChangeDACAfcBound = CALIB_STUB_AFC_BOUND_IDLE;
    ctx.setChangeDACAfcFreqOffset = 0;
    ctx.setChangeDACAfcFreq = 0;
    ctx.setAfcFreqOffset = 0;
    ctx.setILossOffset = CALIB_STUB_ILOSS_IDLE;
    ctx.setPAProfMeas = CALIB_STUB_PA_PROF_IDLE;
    ctx.setCalibUpdate = 0;
    ctx.monBitmap = 0;
    ctx.meanFOf = CALIB_STUB_SEARCH_FOF;
    ctx.dcoAverI = CALIB_STUB_DCO_NONE;
    ctx.dcoAverQ = CALIB_STUB_DCO_NONE;
}

}  // namespace

extern "C" {

void calib_StubOpen(BOOL nst)
{
    calib_DaemonSetContext(&g_calibStubGlobalCtx);
    (void)FACTORY_Init();
    SetIdleValues(g_calibStubGlobalCtx);
    SetIdleValues(g_calibStubLocalCtx);
    g_calibStubEquRdy = FALSE;
    calib_StubFrameReset();
    myl1_Reset();
    if (nst) { rfd_PaCalibInit(); }
    pal_RfWakeUp();
    calib_GetStationPassFlag();
    pal_SetUsrVector(PAL_FINT_IRQ, calib_StubFintIrqHandler);
    pal_SetUsrVectorMsk(PAL_FINT_IRQ, 1);
    pal_SetUsrVector(PAL_DSP_IRQ, calib_StubEquRdyHandler);
    pal_SetUsrVectorMsk(PAL_DSP_IRQ, MBOX_DSP_EQUALIZATION_COMPLETE);
    if (nst) { calib_StubNstOpen(); }
}

void calib_StubEquRdyHandler(UINT32 cause)
{
    if ((cause & MBOX_DSP_EQUALIZATION_COMPLETE) != 0) { g_calibStubEquRdy = TRUE; }
}

void calib_DispState(void) {}

}  // extern "C"
