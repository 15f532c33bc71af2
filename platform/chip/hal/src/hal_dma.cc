// The general DMA engine's driver.
#include "hal_dma.h"

#include "dma.h"
#include "hal_assert.h"
#include "hal_clk.h"
#include "hal_critical_section.h"
#include "hal_sys.h"

namespace {
// Runs one engine for three kinds of work: ordinary copies and fills, which end in an interrupt,
// and the FCS and GEA passes, which are polled to their end before the caller goes on.
// g_halDmaUserId says who holds the engine and g_halDmaRegistry whom to tell. A pass that finds a
// copy running has hal_DmaStopStd save what remains, uses the engine itself, then hands the saved
// state back to hal_DmaStart. clkInitDMA must come first, since the clock calls do nothing without
// the clock it fetches.
enum : UINT8 { kUserNone = 0, kUserStd = 1, kUserGea = 2, kUserFcs = 3 };

constexpr UINT32 kDmaClockRate = 104000000;
// A copy with this much left or less is let finish rather than suspended.
constexpr UINT32 kStopThreshold = 1024;
constexpr UINT32 kControlStart = DMA_CTRL_ENABLE | DMA_CTRL_INT_MASK | DMA_CTRL_INT_CLEAR;

struct clk* g_halDmaClk = nullptr;
// Lets ClockOn and ClockOff be called repeatedly while taking and giving back the clock once.
bool g_halDmaClkOn = false;
}  // namespace

extern "C" {
UINT8 g_halDmaUserId = kUserNone;
HAL_DMA_IRQ_HANDLER_T g_halDmaRegistry = nullptr;
}

namespace {
void ClockOn()
{
    if (g_halDmaClkOn || g_halDmaClk == nullptr) { return; }
    (void)hal_ClkEnable(g_halDmaClk);
    (void)hal_SwRequestClk(HAL_FourCC("DMA "), kDmaClockRate);
    g_halDmaClkOn = true;
}

// Undoes ClockOn in reverse order, and does nothing when the clock was not taken.
void ClockOff()
{
    if (!g_halDmaClkOn) { return; }
    (void)hal_SwReleaseClk(HAL_FourCC("DMA "));
    hal_ClkDisable(g_halDmaClk);
    g_halDmaClkOn = false;
}

bool Uncached(const void* address)
{
    return (static_cast<UINT32>(reinterpret_cast<uintptr_t>(address)) & HX_UNCACHED_BIT) != 0;
}

// Writes the CPU's cached data out to memory, where the engine reads it; otherwise it could copy
// stale bytes. Uncached addresses need no flush.
void FlushSource(const UINT8* src, UINT32 size)
{
    if (size == 0 || Uncached(src)) { return; }
    const UINT32 start = static_cast<UINT32>(reinterpret_cast<uintptr_t>(src));
    hal_DcacheFlushAddrRange(start, start + size, FALSE);
}

// Modes other than the two pattern ones go straight into the addressing field, so their enum
// values must equal the hardware's codes. ModeOf reverses this for a suspended copy.
UINT32 ModeBits(HAL_DMA_MODE_T mode)
{
    switch (mode) {
    case HAL_DMA_MODE_PATTERN:            return DMA_CTRL_PATTERN;
    case HAL_DMA_MODE_PATTERN_CONST_ADDR: return DMA_CTRL_PATTERN | (DMA_MODE_CONST_ADDR << DMA_CTRL_MODE_SHIFT);
    default:                              return (static_cast<UINT32>(mode) & 3u) << DMA_CTRL_MODE_SHIFT;
    }
}

HAL_DMA_MODE_T ModeOf(UINT32 control)
{
    const UINT32 addressing = (control & DMA_CTRL_MODE_MASK) >> DMA_CTRL_MODE_SHIFT;
    if (control & DMA_CTRL_PATTERN) {
        return addressing == DMA_MODE_CONST_ADDR ? HAL_DMA_MODE_PATTERN_CONST_ADDR : HAL_DMA_MODE_PATTERN;
    }
    return static_cast<HAL_DMA_MODE_T>(addressing);
}

constexpr const char* kNotRunning = "DMA status: not running";
bool NotRunning() { return (hwp_dma->status & DMA_STATUS_RUNNING) == 0; }

// The end of a copy: the engine is released and its owner told.
void CompleteStd()
{
    (void)static_cast<UINT32>(hwp_dma->status);
    hwp_dma->control = DMA_CTRL_INT_CLEAR;
    // Taken to a local, and the engine freed before the call, so that the handler may itself start
    // the next copy.
    const HAL_DMA_IRQ_HANDLER_T handler = g_halDmaRegistry;
    g_halDmaRegistry = nullptr;
    g_halDmaUserId = kUserNone;
    ClockOff();
    if (handler != nullptr) { handler(); }
}

// A pass over a buffer that must end before the caller goes on. A running copy is suspended
// and resumed after it; the pass's handler, if any, is called before returning.
HAL_ERR_T RunPass(UINT8 user, UINT32 control, HAL_DMA_IRQ_HANDLER_T handler, void (*program)(const void*), const void* cfg)
{
    HAL_DMA_CFG_T saved {};
    bool ended = false;
    {
        // One critical section spans suspending, the pass and resuming, so no other start can slip
        // in between.
        CriticalSection cs;
        if (g_halDmaUserId == kUserGea || g_halDmaUserId == kUserFcs) { return HAL_ERR_RESOURCE_BUSY; }
        // A copy that was let finish has had its handler called by hal_DmaStopStd.
        if (g_halDmaUserId == kUserStd) { hal_DmaStopStd(&saved); }
        if ((hwp_dma->getChannel & DMA_CHANNEL_FREE) == 0) {
            if (saved.transferSize != 0) { (void)hal_DmaStart(&saved); }
            return HAL_ERR_RESOURCE_BUSY;
        }
        ClockOn();
        g_halDmaUserId = user;
        program(cfg);
        // Written last, since it carries the enable bit: the addresses and size must already be in
        // place.
        hwp_dma->control = control | (handler != nullptr ? kControlStart : kControlStart & ~DMA_CTRL_INT_MASK);
        ended = hal_WaitFor(kNotRunning, HAL_DMA_ENGINE_TICKS, NotRunning);
        // Cleared here so that the interrupt never sees a pass: its handler is called below.
        // A pass that never ended is stopped with it, and the suspended copy goes on.
        hwp_dma->control = DMA_CTRL_INT_CLEAR;
        // hal_DmaStart refuses while the engine has an owner, so this comes before the resume.
        g_halDmaUserId = kUserNone;
        if (saved.transferSize != 0) {
            (void)hal_DmaStart(&saved);
        } else {
            // A resumed copy still needs the clock, so it is released only when nothing was
            // suspended.
            ClockOff();
        }
    }
    if (!ended) { return HAL_ERR_RESOURCE_TIMEOUT; }
    // Called outside the critical section, and not at all after a timeout.
    if (handler != nullptr) { handler(); }
    return HAL_ERR_NO;
}

void ProgramFcs(const void* p)
{
    const auto* cfg = static_cast<const HAL_DMA_FCS_CFG_T*>(p);
    FlushSource(cfg->srcAddr, cfg->transferSize);
    hwp_dma->srcAddr = static_cast<UINT32>(reinterpret_cast<uintptr_t>(cfg->srcAddr));
    hwp_dma->dstAddr = 0xFFFFFFFFu;
    hwp_dma->xferSize = cfg->transferSize;
}

void ProgramGea(const void* p)
{
    const auto* cfg = static_cast<const HAL_DMA_GEA_CFG_T*>(p);
    FlushSource(cfg->srcAddr, cfg->transferSize);
    hwp_dma->srcAddr = static_cast<UINT32>(reinterpret_cast<uintptr_t>(cfg->srcAddr));
    hwp_dma->dstAddr = static_cast<UINT32>(reinterpret_cast<uintptr_t>(cfg->dstAddr));
    hwp_dma->xferSize = cfg->transferSize;
    hwp_dma->kcLow = cfg->kcLow;
    hwp_dma->kcHigh = cfg->kcHigh;
    hwp_dma->messKey = cfg->messKey;
}
}  // namespace

extern "C" void clkInitDMA(void)
{
    g_halDmaClk = hal_ClkGet(HAL_FourCC("DMA "));
    if (g_halDmaClk == nullptr) { hal_DbgAssert("Clk DMA not found!"); }
    g_halDmaClkOn = false;
    g_halDmaUserId = kUserNone;
    g_halDmaRegistry = nullptr;
}

extern "C" HAL_ERR_T hal_DmaStart(const HAL_DMA_CFG_T* cfg)
{
    // Sizes must fit the 18-bit field, so 262143 is the largest accepted and 262144 is refused.
    if (cfg == nullptr || cfg->mode >= HAL_DMA_MODE_QTY || cfg->transferSize > DMA_SIZE_MASK) {
        return HAL_ERR_BAD_PARAMETER;
    }
    CriticalSection cs;
    if (g_halDmaUserId != kUserNone || (hwp_dma->getChannel & DMA_CHANNEL_FREE) == 0 ||
        (hwp_dma->status & DMA_STATUS_RUNNING) != 0) {
        return HAL_ERR_RESOURCE_BUSY;
    }
    ClockOn();
    g_halDmaUserId = kUserStd;
    g_halDmaRegistry = cfg->userHandler;
    // A fill takes its data from the pattern register, so there is no source to flush.
    const bool fill = cfg->mode == HAL_DMA_MODE_PATTERN || cfg->mode == HAL_DMA_MODE_PATTERN_CONST_ADDR;
    if (!fill) { FlushSource(cfg->srcAddr, cfg->transferSize); }
    hwp_dma->srcAddr = static_cast<UINT32>(reinterpret_cast<uintptr_t>(cfg->srcAddr));
    hwp_dma->dstAddr = static_cast<UINT32>(reinterpret_cast<uintptr_t>(cfg->dstAddr));
    hwp_dma->alterDstAddr = static_cast<UINT32>(reinterpret_cast<uintptr_t>(cfg->alterDstAddr));
    hwp_dma->pattern = cfg->pattern;
    hwp_dma->xferSize = cfg->transferSize;
    hwp_dma->control = ModeBits(cfg->mode) | kControlStart;
    return HAL_ERR_NO;
}

extern "C" BOOL hal_DmaDone(void)
{
    CriticalSection cs;
    // Also true once the interrupt has completed the copy, because CompleteStd leaves no owner;
    // polling then still ends.
    if ((hwp_dma->status & DMA_STATUS_DONE) != 0 || g_halDmaUserId == kUserNone) {
        g_halDmaUserId = kUserNone;
        return TRUE;
    }
    return FALSE;
}

// Leaves transferSize zero when there is nothing to resume: no copy was running, or it was let
// finish. Otherwise the filled record can go straight to hal_DmaStart.
extern "C" void hal_DmaStopStd(HAL_DMA_CFG_T* xferState)
{
    if (xferState == nullptr) { return; }
    *xferState = HAL_DMA_CFG_T{};
    CriticalSection cs;
    if (g_halDmaUserId != kUserStd) { return; }
    // A copy either ends or stops within the engine's bound; one that does neither is a broken
    // engine, and stopping has no error to give.
    if (hwp_dma->xferSize <= kStopThreshold) {
        hal_WaitOrDie(kNotRunning, HAL_DMA_ENGINE_TICKS, NotRunning);
        CompleteStd();
        return;
    }
    // The other control bits are kept, because the mode is read back from them below.
    hwp_dma->control = hwp_dma->control | DMA_CTRL_STOP;
    hal_WaitOrDie(kNotRunning, HAL_DMA_ENGINE_TICKS, NotRunning);
    // What the engine has yet to move: a 5000-byte copy stopped after 1200 leaves 3800.
    const UINT32 remaining = hwp_dma->xferSize & DMA_SIZE_MASK;
    if (remaining == 0) {
        CompleteStd();
        return;
    }
    // All of what remains is kept: sizes run to 18 bits.
    xferState->srcAddr = reinterpret_cast<const UINT8*>(static_cast<uintptr_t>(hwp_dma->srcAddr));
    xferState->dstAddr = reinterpret_cast<UINT8*>(static_cast<uintptr_t>(hwp_dma->dstAddr));
    xferState->alterDstAddr = reinterpret_cast<UINT8*>(static_cast<uintptr_t>(hwp_dma->alterDstAddr));
    xferState->pattern = hwp_dma->pattern;
    xferState->transferSize = remaining;
    xferState->mode = ModeOf(hwp_dma->control);
    xferState->userHandler = g_halDmaRegistry;
    // The handler travels with the saved state and is not called here; it runs when the resumed
    // copy ends.
    g_halDmaRegistry = nullptr;
    hwp_dma->control = DMA_CTRL_INT_CLEAR;
    g_halDmaUserId = kUserNone;
}

extern "C" HAL_ERR_T hal_DmaFcsStart(const HAL_DMA_FCS_CFG_T* cfg)
{
    if (cfg == nullptr) { return HAL_ERR_BAD_PARAMETER; }
    return RunPass(kUserFcs, DMA_CTRL_FCS, cfg->userHandler, &ProgramFcs, cfg);
}

// Low byte first: 0x123456 gives 0x56, 0x34, 0x12. Meant to follow a hal_DmaFcsStart that returned
// HAL_ERR_NO.
extern "C" void hal_DmaReadFcs(UINT8 fcs[3])
{
    const UINT32 value = hwp_dma->fcs;
    fcs[0] = static_cast<UINT8>(value);
    fcs[1] = static_cast<UINT8>(value >> 8);
    fcs[2] = static_cast<UINT8>(value >> 16);
}

extern "C" HAL_ERR_T hal_DmaGeaStart(const HAL_DMA_GEA_CFG_T* cfg)
{
    if (cfg == nullptr || cfg->geaAlgo > 2 || cfg->direction > 1) { return HAL_ERR_BAD_PARAMETER; }
    UINT32 control = DMA_CTRL_GEA | ((cfg->direction & 1u) ? DMA_CTRL_GEA_DIRECTION : 0u);
    // Algorithm 0 sets neither algorithm bit, 1 sets DMA_CTRL_GEA_ALGO alone, and 2 sets
    // DMA_CTRL_GEA3 with it.
    if (cfg->geaAlgo != 0) { control |= DMA_CTRL_GEA_ALGO; }
    if (cfg->geaAlgo == 2) { control |= DMA_CTRL_GEA3; }
    return RunPass(kUserGea, control, cfg->userHandler, &ProgramGea, cfg);
}

extern "C" void hal_DmaIrqHandler(UINT8)
{
    if (g_halDmaUserId != kUserStd) {
        // Nothing of ours is running: just silence the line.
        hwp_dma->control = DMA_CTRL_INT_CLEAR;
        return;
    }
    CompleteStd();
}
