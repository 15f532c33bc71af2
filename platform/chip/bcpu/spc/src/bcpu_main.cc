// The BCPU program's start: the ROM check, the handshake with the main processor, the context's
// start values, the signal processing's parameters, the interrupt set-up, then the scheduler.
#include "bcpu_main.h"

#include "bcpu_ctrl.h"
#include "patch.h"
#include "spal_cipher.h"
#include "spal_irq.h"
#include "spc_ctx.h"
#include "spc_internal.h"
#include "spc_mailbox.h"
#include "spc_sched.h"
#include "spp_cipher.h"
#include "spp_equalize.h"

namespace {

// The DC-estimation switch the main processor passes in bit 1 of `rf.dcoCalEnable`.
constexpr UINT8 kDcoCalDcEstimation = 1u << 1;

[[noreturn]] void StopWith(UINT32 word)
{
    g_mailbox.spc2pal.debug[0] = word;
    spal_Halt();
}

// Bit-error thresholds of the AMR bad-frame decisions, by codec mode.
constexpr UINT8 kAfsBer1[SPC_AFS_MODE_QTY] = {75, 75, 75, 75, 75, 75, 75, 55};
constexpr UINT8 kAhsBer1[SPC_AHS_MODE_QTY] = {35, 35, 35, 34, 33, 32};
constexpr UINT8 kAfsBer2[SPC_AFS_MODE_QTY] = {100, 95, 95, 95, 95, 85, 70, 50};
constexpr UINT8 kAhsBer2[SPC_AHS_MODE_QTY] = {30, 30, 25, 20, 15, 15};

template <typename T, UINT32 N>
void Fill(T (&dst)[N], const T (&src)[N])
{
    for (UINT32 i = 0; i < N; ++i) { dst[i] = src[i]; }
}


// The signal processing's start values, with the DC-estimation switch the main processor
// passes in bit 1 of the mailbox's `rf.dcoCalEnable` (consumed here).
SPP_GLOBAL_PARAMS_T StartParams()
{
    UINT8& dcoCal = g_mailbox.pal2spc.rf.dcoCalEnable;
    SPP_GLOBAL_PARAMS_T p = g_sppStartParams;
    p.DcEstimationOff = (dcoCal & kDcoCalDcEstimation) ? 0 : 1;
    dcoCal = static_cast<UINT8>(dcoCal & ~kDcoCalDcEstimation);
    p.FcchHalfSize = static_cast<UINT8>(g_spcCtxStruct.FcchWinSize);
    return p;
}

}  // namespace

extern "C" void spc_SetStartValues(void)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    c = SPC_CONTEXT_T{};
    c.FacchThreshold = -8;
    c.FR_BfiThreshold = 80;
    c.EFR_BfiThreshold = 100;
    c.HR_BfiThreshold = 70;
    c.UfiThreshold = 30;
    c.FsBfiBerThresh = 80;
    c.FsBfiBer2Thresh = 0;
    c.FsBfiSnrThresh = -12;
    c.HsBfiBerThresh = 60;
    c.HsBfiBer2Thresh = 0;
    c.HsBfiSnrThresh = 0;
    Fill(c.AFS_ber1_threshold, kAfsBer1);
    Fill(c.AHS_ber1_threshold, kAhsBer1);
    Fill(c.AFS_ber2_threshold, kAfsBer2);
    Fill(c.AHS_ber2_threshold, kAhsBer2);
    c.equ_hburst_mode = 0;
    c.ifc2_burst_mode_fcch = 0;
    c.ifc2_burst_mode_sbnb = 1;
    c.MonWinSize = SPC_MON_WIN_SYMBOLS;
    c.FcchWinSize = SPC_FCCH_HALF_SYMBOLS;
    c.FcchPreOpening = 14;
    c.FcchSet = 0;
    c.dumpMask = 8;
    c.FchSearchMode = SPC_FCCH_SEARCH_DELAY2;
    c.xcvPdnEnable = 1;
    c.amrFrmFltEnable = 1;
    c.IsSaicEnable = 1;
    c.DummySnrThreshold = 10;
}

extern "C" void bcpu_main(void)
{
    g_spalProfileControl = {SPAL_PROFILE_START_MASK, g_spalProfileBuffer, SPAL_PROFILE_ENTRIES, 0};
    // The program's code and data are the host's own: of the start's copies only the BCPU data
    // area (the patch-unit count) needs clearing.
    g_patchData = PATCH_DATA_T{};
    if (hwp_bcpuPatch->romVersion != SPC_ROM_VERSION) { StopWith(SPC_BAD_ROM_WORD); }
    // The control layer of this build calls its replacements of ROM functions itself: no patch
    // unit is taken at the start.
    if (g_mailbox.spc2pal.debug[0] != SPC_START_WORD) { StopWith(SPC_BAD_START_WORD); }
    g_mailbox.spc2pal.debug[0] = SPC_STARTED_WORD;
    spc_SetStartValues();
    const SPP_GLOBAL_PARAMS_T params = StartParams();
    spp_Open(&params);
    spp_CipherA53Open(spal_CipherA53CountInit, spal_CipherCipherA53Nb, spal_CipherDecipherA53Nb);
    HX_FIXED_WORD(HX_BCPU_SP_CONTEXT_ADDR) = 0;
    const SPAL_OPEN_CFG_T cfg {TRUE, &patch_spc_IrqHandler};
    spal_Open(&cfg);
    spc_SchedulerMain();
}
