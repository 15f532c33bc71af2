// The test layer's receive side: power and DC offset monitoring, the frequency offset of FCCH
// bursts, synchronisation on a cell and the reception of its BCCH. Each function runs once per
// frame from the stub's frame interrupt, asks the physical layer for next frame's windows and
// reads the results of the windows it asked for two frames before.
#include <array>

#include "calib_myl1.h"
#include "calib_myl1_internal.h"
#include "calib_stub.h"
#include "hal_sys.h"
#include "pal_context.h"
#include "pal_frame.h"
#include "pal_init.h"
#include "pal_mailbox.h"
#include "sxr_mem.h"
#include "sxs_io.h"

namespace {

constexpr UINT32 kTrace = SXS_TRC_MODULE(0) | SXS_TRC_LEVEL(0);
constexpr UINT8 kMonWin = 0;
constexpr UINT8 kBurstWin = 1;
constexpr UINT8 kFchWin = kMyl1FchWin;
constexpr UINT8 kRxBuffer = 0;
constexpr UINT8 kDefaultGain = 255;
constexpr INT16 kMonWinOffset = 496;              // quarter bits after the PLL has locked
constexpr INT16 kFchWinStart = 4375;
constexpr UINT32 kFchPolls = kMyl1FchPolls;
constexpr UINT32 kFofQty = 8;
constexpr UINT32 kEquQty = 8;                     // bursts averaged before a tuning
constexpr UINT32 kBlockBytes = 23;

// The BCCH map of the 51-frame multiframe's first 10 frames: bit 2 opens a burst window for
// burst (entry & 3); bit 5 reads the decoded block.
constexpr std::array<UINT8, 10> kBcchMap {0, 4, 5, 6, 7, 0, 0x20, 0, 0, 0};

struct FofSearch {
    bool searching = false;
    UINT32 framesInWindow = 0;
    UINT32 misses = 0;
    UINT32 found = 0;
    std::array<INT32, kFofQty> offsets {};
};

struct IdleState {
    bool started = false;
    bool decodeAllowed = false;
    UINT32 burstPending = 0;                      // bit n: a burst window n frames ago
    UINT8 pendingBurst[3] {};
};

struct EquTables {
    UINT32 count = 0;
    std::array<INT32, kEquQty> tOf {};
    std::array<INT32, kEquQty> fOf {};
    std::array<UINT8, kEquQty> power {};
    std::array<UINT8, kEquQty> snr {};
};

FofSearch g_fof;
IdleState g_idle;
EquTables g_equ;

CALIB_STUB_CTX_T& Ctx() { return g_calibStubGlobalCtx; }

INT16 PllLock() { return static_cast<INT16>(pal_pll_lock_time); }

// The SDK owns the link name itoa (a number as text), so the digit helper stays here.
char HexDigit(UINT8 digit)
{
    digit &= 0x0F;
    return static_cast<char>(digit < 10 ? '0' + digit : 'A' + digit - 10);
}

}  // namespace

INT16 myl1_OpenFchWindow(UINT16 arfcn, UINT8 gain)
{
    pal_RxWin_t win {arfcn, static_cast<INT16>(kFchWinStart - PllLock()), gain, kFchWin, 0};
    pal_SetFchRxWin(&win);
    return win.Start;
}

extern "C" {

void myl1_Reset(void)
{
    g_fof = FofSearch {};
    myl1_SynchReset();
    g_idle = IdleState {};
    g_equ = EquTables {};
}

void myl1_BandInit(UINT8 band)
{
    pal_Initialisation(PAL_INIT_ASYNCHRO, static_cast<UINT8>(1u << (band & 3u)));
    pal_SetPcsFlag(band == 3 ? TRUE : FALSE);
}

UINT16 myl1_FrameDelay(INT32 qb)
{
    constexpr INT32 kFrameQb = 5000;
    const INT32 within = qb % kFrameQb;
    return static_cast<UINT16>(within < 0 ? within + kFrameQb : within);
}

UINT32 myl1_Fn(UINT32 t1, UINT32 t2, UINT32 t3)
{
    // TS 45.002: FN = 51 x ((T3 - T2) mod 26) + T3 + 51 x 26 x T1.
    const INT32 diff = (static_cast<INT32>(t3) - static_cast<INT32>(t2)) % 26;
    const UINT32 wrapped = static_cast<UINT32>(diff < 0 ? diff + 26 : diff);
    return t3 + 1326u * t1 + 51u * wrapped;
}

void my_msg2str(const UINT8* msg, char* str, UINT32 size)
{
    if (str == NULL || size == 0) { return; }
    UINT32 out = 0;
    for (UINT32 i = 0; msg != NULL && out + 2 < size; ++i) {
        str[out++] = HexDigit(static_cast<UINT8>(msg[i] >> 4));
        str[out++] = HexDigit(msg[i]);
    }
    str[out] = '\0';
}

BOOL myl1_Monit(UINT16 arfcn, UINT8 Band, UINT8 ExpPower, UINT8 t2, UINT8* MonPower, UINT8* NBPower)
{
    (void)Band;
    CALIB_STUB_CTX_T& ctx = Ctx();
    pal_RxWin_t mon {arfcn, static_cast<INT16>(4 * (PllLock() + kMonWinOffset)), ExpPower, kMonWin, 0};
    pal_SetMonRxWin(&mon);
    pal_NBurstRxWin_t burst {};
    burst.Arfcn = arfcn;
    burst.Gain = ExpPower;
    burst.WinIdx = kBurstWin;
    burst.BufIdx = kRxBuffer;
    burst.BstIdx = static_cast<UINT8>(t2 & 3u);
    burst.Tsc = static_cast<UINT8>(ctx.bsic & 7u);
    burst.RxBitMap = 1;
    pal_SetNBurstRxWin(&burst);
    ctx.monBitmap |= 1u;

    BOOL read = FALSE;
    if ((ctx.monBitmap & 4u) != 0) {
        *MonPower = pal_GetMonResult(&mon);
        pal_NBurstResult_t result {};
        pal_GetNBurstResult(burst.BstIdx, arfcn, &result);
        *NBPower = result.Pwr;
        INT16 i = 0;
        INT16 q = 0;
        pal_CalibGetDcOffset(&i, &q);
        const UINT32 slot = ctx.dcoAccCount % CALIB_STUB_DCO_QTY;
        ctx.dcoI[slot] = i;
        ctx.dcoQ[slot] = q;
        // From 32 on every slot holds a sample; the count stays between 32 and 63.
        ctx.dcoAccCount = ctx.dcoAccCount + 1 >= 2 * CALIB_STUB_DCO_QTY ? CALIB_STUB_DCO_QTY : ctx.dcoAccCount + 1;
        read = TRUE;
    }
    ctx.monBitmap = (ctx.monBitmap << 1) & 0xFFFFu;
    return read;
}

myFOf_t myl1_GetFOf(BOOL init, UINT16 arfcn, UINT8 Band, UINT8 ExpPower, INT32* MeanfOf)
{
    if (init) {
        myl1_BandInit(Band);
        g_fof = FofSearch {};
        return FOF_SEARCH;
    }
    if (!g_fof.searching) {
        (void)myl1_OpenFchWindow(arfcn, ExpPower);
        g_fof.searching = true;
        g_fof.framesInWindow = 0;
        g_fof.misses = 0;
        return FOF_NOT_FOUND;
    }
    if (g_fof.framesInWindow++ == 0) { return FOF_NOT_FOUND; }   // the window opens next frame
    pal_FchResult_t fch {};
    if (!pal_GetFchResult(kFchWin, &fch)) {
        if (++g_fof.misses >= kFchPolls) {
            pal_CloseFchRxWin(0);
            g_fof.searching = false;
        }
        return FOF_NOT_FOUND;
    }
    pal_CloseFchRxWin(0);
    g_fof.searching = false;
    g_fof.offsets[g_fof.found++] = fch.FOf;
    if (g_fof.found < kFofQty) { return FOF_SEARCH; }
    INT32 sum = 0;
    for (INT32 f : g_fof.offsets) { sum += f; }
    *MeanfOf = sum / static_cast<INT32>(kFofQty);
    g_fof.found = 0;
    return FOF_FOUND;
}

void myl1_GetNBEqualisationResult(UINT8 bstIdx)
{
    CALIB_STUB_CTX_T& ctx = Ctx();
    pal_NBurstResult_t r {};
    pal_GetNBurstResult(bstIdx, g_calibStubLocalCtx.monArfcn, &r);
    ctx.snR = r.Snr;
    ctx.nbPower = r.Pwr;
    g_equ.tOf[g_equ.count] = r.TOf;
    g_equ.fOf[g_equ.count] = r.FOf;
    g_equ.power[g_equ.count] = r.Pwr;
    g_equ.snr[g_equ.count] = r.Snr;
    if (++g_equ.count < kEquQty) { return; }
    INT32 tOf = 0;
    INT32 fOf = 0;
    for (UINT32 i = 0; i < kEquQty; ++i) {
        tOf += g_equ.tOf[i];
        fOf += g_equ.fOf[i];
    }
    tOf /= static_cast<INT32>(kEquQty);
    fOf /= static_cast<INT32>(kEquQty);
    ctx.tOf = static_cast<INT16>(tOf);
    ctx.fOf = fOf;
    pal_TimeTuning(static_cast<INT8>(tOf));
    pal_FrequencyTuning(fOf, g_calibStubLocalCtx.monArfcn);
    g_equ.count = 0;
}

void myl1_Idle(void)
{
    CALIB_STUB_CTX_T& ctx = Ctx();
    const CALIB_STUB_CTX_T& local = g_calibStubLocalCtx;
    pal_NBurstRxWin_t win {};
    win.Arfcn = local.monArfcn;
    win.Gain = local.monExpPow;
    win.WinIdx = kBurstWin;
    win.BufIdx = kRxBuffer;
    win.Tsc = static_cast<UINT8>(ctx.bsic & 7u);
    win.RxBitMap = 1;
    if (!g_idle.started) {
        if (ctx.qbOf != 0) {
            pal_SynchronizationChange(myl1_FrameDelay(ctx.qbOf));
            ctx.qbOf = 0;
        }
        g_idle.started = true;
        g_idle.burstPending = 0;
        return;
    }

    // A burst window asked two frames ago has been equalised by now.
    if ((g_idle.burstPending & 4u) != 0 && g_calibStubEquRdy) { myl1_GetNBEqualisationResult(g_idle.pendingBurst[2]); }
    g_idle.burstPending = (g_idle.burstPending << 1) & 7u;
    g_idle.pendingBurst[2] = g_idle.pendingBurst[1];
    g_idle.pendingBurst[1] = g_idle.pendingBurst[0];

    const UINT8 t3 = ctx.t3;
    if (t3 > 10) { return; }
    const UINT8 entry = kBcchMap[t3 % 10];
    if ((entry & 4u) != 0) {
        win.Start = ctx.qbOf;
        win.BstIdx = entry & 3u;
        pal_SetNBurstRxWin(&win);
        g_idle.burstPending |= 1u;
        g_idle.pendingBurst[0] = win.BstIdx;
        g_idle.decodeAllowed = win.BstIdx == 3;
    }
    if ((entry & 0x20u) != 0 && g_idle.decodeAllowed && t3 != 50) {
        pal_NBlockResult_t block {};
        pal_GetNBlockResult(kRxBuffer, 0, &block);
        ctx.bitError = static_cast<UINT8>(block.BitError);
        if (block.Bfi == 0 && block.Data[0] != NULL) {
            char text[2 * kBlockBytes + 1];
            my_msg2str(block.Data[0], text, sizeof text);
            sxs_fprintf(kTrace, "BCCH %s", text);
        }
        for (UINT8*& data : block.Data) {
            if (data != NULL) { _sxr_HFree(reinterpret_cast<void**>(&data)); }
        }
        g_idle.decodeAllowed = false;
    }
}

}  // extern "C"
