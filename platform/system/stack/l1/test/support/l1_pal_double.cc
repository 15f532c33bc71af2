// The physical layer's double: calls recorded, the frame interrupt from the chip's TCU.
#include "l1_doubles.h"

#include "hal_tcu.h"
#include "l1.h"
#include "pal_frame.h"
#include "pal_context.h"
#include "pal_init.h"
#include "pal_mailbox.h"
#include "sxr_mem.h"
#include "sys_irq.h"
#include "tcu.h"

namespace l1_test {

u32 g_frameStarts;
u32 g_frameEnds;
u32 g_suspends;

std::vector<std::string>& PalCalls()
{
    static std::vector<std::string> calls;
    return calls;
}

void ResetPalDouble()
{
    PalCalls().clear();
    g_frameStarts = g_frameEnds = 0;
    g_suspends = 0;
}

namespace {
constexpr u32 kFintLine = 2;
PAL_USR_HANDLER_T g_fint;
void Relay() { if (g_fint != nullptr) { g_fint(1); } }
void Note(const std::string& s) { PalCalls().push_back(s); }
}  // namespace

}  // namespace l1_test

using namespace l1_test;

extern "C" {

// The global initialisation starts the frame clock: the TCU wraps every frame.
void pal_Initialisation(PAL_INIT_T type, UINT8 BandMap)
{
    Note("init " + std::to_string(type) + " " + std::to_string(BandMap));
    if (type != PAL_INIT_GLOBAL) { return; }
    hal_FintIrqSetHandler(Relay);
    hwp_sysIrq->maskSet = 1u << kFintLine;
    hal_FintIrqSetMask(TRUE);
    hal_TcuSetWrap(TCU_GSM_FRAME_WRAP);
    hal_TcuStart(0);
}
void pal_RfWakeUp(void) {}
void pal_SetUsrVector(UINT8 id, PAL_USR_HANDLER_T handler)
{
    if (id == PAL_FINT_IRQ) { g_fint = handler; }
}
void pal_SetUsrVectorMsk(UINT8 id, UINT32 mask) { Note("mask " + std::to_string(id) + " " + std::to_string(mask)); }
void pal_FintResume(void) { Note("resume, AdjReport " + std::to_string(l1_Ctx.AdjReport[0])); }
void pal_FintSuspend(UINT16) { ++g_suspends; }
UINT16 pal_GetElapsedTime(void) { return 1; }   // no low-power synchroniser: nothing skipped
void pal_SetPcsFlag(BOOL pcs) { Note("pcs " + std::to_string(pcs)); }
// As the physical layer's frame start does, the kernel opens the frame's job events.
void pal_FrameStart(void)
{
    ++g_frameStarts;
    sxr_InitJobEventStatus();
}
void pal_FrameEnd(void) { ++g_frameEnds; }
void pal_UpdateAfcDacValue(INT16) {}
PAL_DUMMY_PCH_RESULT_T pal_GetDummyPchDetection(void) { return PAL_DUMMY_PCH_NO_RESULT; }

// The idle-mode jobs' windows and results: nothing is received (no window gets a result).
UINT8 pal_snr_factor_var = 30;
void pal_SetNBurstRxWin(pal_NBurstRxWin_t*) {}
void pal_SetDummyPchDetection(UINT8, UINT8, INT32) {}
void pal_RxBufferCfg(pal_RxBufferCfg_t*) {}
void pal_GetNBurstResult(UINT8, UINT16, pal_NBurstResult_t* result) { *result = {}; }
void pal_GetNBurstResultMultslot(UINT8, UINT16, pal_NBurstResult_t* result) { *result = {}; }
void pal_GetNBlockResult(UINT8, UINT8, pal_NBlockResult_t* result) { *result = {}; }
void pal_TimeTuning(INT8) {}
void pal_FrequencyTuning(INT32, UINT16) {}
void pal_SynchronizationChange(UINT16) {}
void pal_UpdateCdacValue(INT16) {}
INT16 pal_GetAfcDacOffset(void) { return 0; }
INT16 pal_GetCdacOffset(void) { return 0; }
// The dedicated jobs' uplink: nothing goes out.
void pal_ABurstEncoding(pal_ABurstDesc_t*) {}
void pal_SetTxWin(pal_TxWin_t*) {}
void pal_NblockEncoding(pal_NBlockDesc_t*) {}
// The packet channels: no USF is decoded.
void pal_GetUsf(UINT8 usf[4]) { usf[0] = usf[1] = usf[2] = usf[3] = 0xFF; }
void pal_SetUSF(UINT8, UINT8, UINT8, UINT8) {}
void pal_SetGsmCounters(pal_GsmCounters_t*) {}
void pal_StartCiphering(UINT8, UINT8*) {}
void pal_StopCiphering(void) {}
void pal_SetDtx(BOOL) {}
// The traffic channel: nothing is coded.
UINT16 pal_pll_lock_time = 308;
void pal_StartTch(UINT8, UINT8, pal_AMRCfg_t*) {}
void pal_ChangeTchMode(UINT8, pal_AMRCfg_t*) {}
void pal_RetrieveCurrentAMRCfg(pal_AMRCfg_t* cfg) { *cfg = {}; }
void pal_StopTch(void) {}
void pal_SetTchLoop(UINT16) {}

}
