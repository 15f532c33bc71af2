// The VoC driver. The state moves in critical sections: the interrupt handler completes an open
// that loads by interrupt.
#include "hal_voc.h"

#include <cstring>

#include "hal_assert.h"
#include "hal_clk.h"
#include "hal_critical_section.h"
#include "hal_sys.h"
#include "sys_ctrl.h"
#include "sys_irq.h"
#include "voc.h"

namespace {
// Opens, starts and closes the VoC around one shared record, g_voc. An open claims the driver,
// releases the reset and, when a program is given, starts its DMA load; it then polls for the end
// of the load or leaves that to the interrupt handler. A wake-up is accepted only once the open is
// done, and a close stops the core and the DMA before it puts the block back in reset. clkInitVOC
// has to run first, because the clock helpers use the handle it looks up.
constexpr UINT32 kStackWords = 0x67FEu << 16 | 0x27FFu;   // FFF2 and FFF3
constexpr UINT32 kAllEvents = 63;
constexpr UINT32 kIrqMaskAllowed = VOC_CAUSE_PROGRAM | VOC_CAUSE_DMA;

struct VocDriver {
    // A new open is accepted only from HAL_VOC_CLOSE_DONE, so a failed open has to be closed too
    // before the next try.
    HAL_VOC_STATE_T state = HAL_VOC_CLOSE_DONE;
    const INT32* loadedCode = nullptr;
    // Kept from the configuration because the core is started by a later call, hal_VocWakeup.
    UINT16 pc = 0;
    UINT16 criticalSecMin = 0;
    UINT16 criticalSecMax = 0;
    HAL_VOC_IRQ_HANDLER_T handler = nullptr;
    BOOL flashAccess = FALSE;
};
VocDriver g_voc;
struct clk* g_vocClk = nullptr;

// A VoC control word pair; the odd word of each pair is unused by this driver.
void SetControlWord(UINT32 w, UINT32 value) { VOC_CtrlWordPair(w) = value & 0xFFFFu; }
UINT32 ControlWord(UINT32 w) { return static_cast<UINT32>(VOC_CtrlWordPair(w)) & 0xFFFFu; }

// Holds the VoC in reset or releases it.
void SetReset(bool hold)
{
    // The unlock, the reset write and the relock form one step, so no interrupt handler can use
    // the same lock between them.
    CriticalSection cs;
    hwp_sysCtrl->regLock = SYS_CTRL_UNLOCK;
    if (hold) {
        hwp_sysCtrl->resetSet = SYS_CTRL_RESET_VOC;
    } else {
        hwp_sysCtrl->resetClr = SYS_CTRL_RESET_VOC;
    }
    hwp_sysCtrl->regLock = SYS_CTRL_LOCK;
}

void ClockOn()
{
    // The test makes repeated calls harmless: an enable is issued only when the clock is off, and
    // ClockOff mirrors this.
    if (!hal_ClkIsEnabled(g_vocClk)) { (void)hal_ClkEnable(g_vocClk); }
}
void ClockOff()
{
    if (hal_ClkIsEnabled(g_vocClk)) { hal_ClkDisable(g_vocClk); }
}

void ClearCauses()
{
    hwp_vocCtrl->causeClear = VOC_CAUSE_ALL;
    hwp_vocCtrl->cause = VOC_LOAD_STATUS_CLEAR;
}

bool CoreHalted() { return hwp_vocCtrl->halt != 0; }
bool InFlash(UINT32 address) { return (address & VOC_FLASH_BIT) != 0; }

// Turns the clock off but keeps the 78 MHz request; hal_VocClose accepts the failed state and
// releases it.
HAL_ERR_T FailOpen()
{
    g_voc.state = HAL_VOC_OPEN_FAILED;
    ClockOff();
    return HAL_ERR_RESOURCE_BUSY;
}

// Copies the bit-field structure with memcpy, since reading it through a cast pointer would break
// the aliasing rules. T must be at least four bytes long.
template <class T>
UINT32 Bits(const T& bits)
{
    UINT32 word;
    std::memcpy(&word, &bits, sizeof(word));
    return word;
}
}  // namespace

extern "C" void clkInitVOC(void)
{
    g_vocClk = hal_ClkGet(HAL_FourCC("VOC "));
    if (g_vocClk == nullptr) { hal_DbgAssert("Clk VOC not found!"); }
}

extern "C" void hal_VocInit(void)
{
    SetReset(true);
    // The rate is set with the clock briefly on; a clock that already runs keeps its rate.
    if (!hal_ClkIsEnabled(g_vocClk)) {
        (void)hal_ClkEnable(g_vocClk);
        (void)hal_ClkSetRate(g_vocClk, HAL_SYS_FREQ_78M);
        hal_ClkDisable(g_vocClk);
    }
}

extern "C" HAL_ERR_T hal_VocOpen(const HAL_VOC_CFG_T* cfg)
{
    if (cfg == nullptr) { hal_DbgAssert("hal_VocOpen: no configuration"); }
    hal_DcacheFlushAll(FALSE);   // the VoC reads main memory by DMA
    {
        // The test and the claim share one critical section, so two callers cannot both find the
        // driver closed.
        CriticalSection cs;
        if (g_voc.state != HAL_VOC_CLOSE_DONE) { return HAL_ERR_RESOURCE_BUSY; }
        (void)hal_SwRequestClk(HAL_FourCC("HVOC"), HAL_SYS_FREQ_78M);
        g_voc.state = HAL_VOC_OPEN_STARTED;
    }
    SetReset(false);
    ClockOn();
    ClearCauses();
    hwp_vocCtrl->mask = Bits(cfg->irqMask) & kIrqMaskAllowed;
    g_voc.handler = cfg->vocIrqHandler;
    hwp_sysIrq->maskSet = 1u << SYS_IRQ_LINE_VOC;
    SetControlWord(VOC_WORD_EVENT_CLEAR, kAllEvents);
    SetControlWord(VOC_WORD_EVENT_MASK, Bits(cfg->eventMask));
    g_voc.flashAccess = cfg->enableFlashAccess;

    // An open without a program loads nothing, but it still needs a halted core.
    if (cfg->vocCode == nullptr && !CoreHalted()) { return FailOpen(); }
    if (cfg->vocCode == nullptr || cfg->vocCode == g_voc.loadedCode) {
        g_voc.state = HAL_VOC_OPEN_DONE;
        return HAL_ERR_NO;
    }
    g_voc.loadedCode = cfg->vocCode;
    g_voc.pc = cfg->pcVal;
    g_voc.criticalSecMin = cfg->pcValCriticalSecMin;
    g_voc.criticalSecMax = cfg->pcValCriticalSecMax;
    if (!CoreHalted()) { return FailOpen(); }
    hwp_vocCtrl->loadCfg = VOC_LOAD_CFG;
    const auto code = static_cast<UINT32>(reinterpret_cast<uintptr_t>(cfg->vocCode));
    if (InFlash(code) && !g_voc.flashAccess) { hal_DbgAssert("Voc can not access flash!(VocOpen)"); }
    hwp_vocCtrl->loadSource = code & VOC_DMA_ADDRESS_MASK;
    // The run bit travels with the size, so this write comes last, after the load configuration
    // and the source.
    hwp_vocCtrl->loadSize = cfg->vocCodeSize | VOC_LOAD_RUN;
    if (cfg->needOpenDoneIrq) {
        // Mask and state change together. If the load-done interrupt came while the state was
        // still HAL_VOC_OPEN_STARTED, the handler would acknowledge it without completing the
        // open.
        CriticalSection cs;
        hwp_vocCtrl->mask = VOC_CAUSE_LOAD_DONE;
        g_voc.state = HAL_VOC_OPEN_IN_PROGRESS;
    } else {
        while ((hwp_vocCtrl->cause & VOC_LOAD_FINISHED) == 0) {}
        hwp_vocCtrl->cause = VOC_LOAD_FINISHED;
        g_voc.state = HAL_VOC_OPEN_DONE;
    }
    // Tells the caller that a program load was started, even if it is still under way; an open
    // that loads nothing returns HAL_ERR_NO.
    return HAL_ERR_RESOURCE_RESET;
}

extern "C" HAL_ERR_T hal_VocWakeup(HAL_VOC_WAKEUP_ID_T id)
{
    hal_DcacheFlushAll(FALSE);
    if (g_voc.state != HAL_VOC_OPEN_DONE) { return HAL_ERR_RESOURCE_NOT_ENABLED; }
    switch (id) {
    case HAL_VOC_START:
        if (ControlWord(VOC_WORD_CONTROL) & VOC_CONTROL_RUNNING) { return HAL_ERR_RESOURCE_BUSY; }
        SetControlWord(VOC_WORD_START_PC, g_voc.pc);
        // Written directly because SetControlWord keeps only 16 bits and would lose the upper
        // half, 0x67FE.
        VOC_CtrlWordPair(VOC_WORD_STACKS) = kStackWords;
        SetControlWord(VOC_WORD_CONTROL, VOC_CONTROL_START);
        break;
    case HAL_VOC_WAKEUP_EVENT_1: SetControlWord(VOC_WORD_CONTROL, VOC_CONTROL_EVENT1); break;
    case HAL_VOC_WAKEUP_EVENT_0: SetControlWord(VOC_WORD_CONTROL, VOC_CONTROL_EVENT0); break;
    default: hal_DbgAssert("hal_VocWakeup: bad wake-up id %d", id); break;
    }
    return HAL_ERR_NO;
}

extern "C" void hal_VocClose(void)
{
    {
        CriticalSection cs;
        switch (g_voc.state) {
        case HAL_VOC_OPEN_IN_PROGRESS:
        case HAL_VOC_OPEN_FAILED:
        case HAL_VOC_OPEN_DONE:
            g_voc.state = HAL_VOC_CLOSE_STARTED;
            break;
        case HAL_VOC_CLOSE_DONE:
            ClockOff();
            (void)hal_SwReleaseClk(HAL_FourCC("HVOC"));
            return;
        // HAL_VOC_OPEN_STARTED and HAL_VOC_CLOSE_STARTED end up here: another call is in the
        // middle of its work.
        default:
            hal_DbgAssert("hal_VocClose : aborting, busy: %d", g_voc.state);
            return;
        }
    }
    g_voc.handler = nullptr;
    SetControlWord(VOC_WORD_EVENT_MASK, 0);
    // The core is waited out before the load's run bit is dropped, and the DMA before the causes
    // are cleared, so that neither can raise a new cause after the clear.
    SetControlWord(VOC_WORD_CONTROL, VOC_CONTROL_STOP);
    while (ControlWord(VOC_WORD_CONTROL) & VOC_CONTROL_RUNNING) {}
    hwp_vocCtrl->loadSize = hwp_vocCtrl->loadSize & ~VOC_LOAD_RUN;
    while (hwp_vocCtrl->loadBusy & VOC_LOAD_BUSY) {}
    ClearCauses();
    SetControlWord(VOC_WORD_EVENT_CLEAR, kAllEvents);
    g_voc.loadedCode = nullptr;   // the next open with a program always loads it
    hwp_vocCtrl->halt = 1;
    SetControlWord(VOC_WORD_CLOSE, 1);
    SetReset(true);
    g_voc.state = HAL_VOC_CLOSE_DONE;
    g_voc.flashAccess = FALSE;
    (void)hal_SwReleaseClk(HAL_FourCC("HVOC"));
    ClockOff();
}

// The result is a DMA word in pointer form, the masked address with the flags or-ed in, and not an
// address for the CPU to dereference. Burst and read leave their flags clear.
extern "C" INT32* hal_VocGetDmaiPointer(INT32* vocExternAddr, HAL_VOC_DMA_DIR_T wr1Rd0, HAL_VOC_DMA_TRANSFER_T sngl1brst0,
                                        HAL_VOC_DMA_B2S_T)
{
    if (vocExternAddr == nullptr) { return nullptr; }
    const auto address = static_cast<UINT32>(reinterpret_cast<uintptr_t>(vocExternAddr));
    if (InFlash(address) && !g_voc.flashAccess) { hal_DbgAssert("Voc can not access flash!(GetDmaiPointer)"); }
    UINT32 word = address & VOC_DMA_ADDRESS_MASK;
    if (sngl1brst0 == HAL_VOC_DMA_SINGLE) { word |= VOC_DMA_SINGLE; }
    if (wr1Rd0 == HAL_VOC_DMA_WRITE) { word |= VOC_DMA_WRITE; }
    return reinterpret_cast<INT32*>(static_cast<uintptr_t>(word));
}

extern "C" void* hal_VocGetPointer(INT32 vocLocalAddr)
{
    // Local addresses count 16-bit words: local address 0x10 lies at HX_VOC_RAM_BASE + 0x20.
    return reinterpret_cast<void*>(static_cast<uintptr_t>(HX_VOC_RAM_BASE + 2u * static_cast<UINT32>(vocLocalAddr)));
}

extern "C" BOOL hal_VocStateActive(void) { return g_voc.state != HAL_VOC_CLOSE_DONE ? TRUE : FALSE; }

extern "C" BOOL hal_GetVocDma(void) { return FALSE; }

extern "C" void hal_VocIrqHandler(UINT8)
{
    const UINT32 causes = hwp_vocCtrl->cause;
    // The unmasked value stays in causes, because the load-finished flag is tested there further
    // down.
    const UINT32 bits = causes & VOC_CAUSE_ALL;
    hwp_vocCtrl->cause = bits;
    HAL_VOC_IRQ_STATUS_T status;
    std::memcpy(&status, &bits, sizeof(status));
    HAL_VOC_STATE_T stateAtIrq;
    {
        CriticalSection cs;
        stateAtIrq = g_voc.state;
        if (stateAtIrq == HAL_VOC_OPEN_IN_PROGRESS && (causes & VOC_LOAD_FINISHED)) {
            g_voc.state = HAL_VOC_OPEN_DONE;
            hwp_vocCtrl->causeClear = VOC_CAUSE_LOAD_DONE;
        }
    }
    // Judged by the state at entry: the interrupt that completes a load has already moved
    // g_voc.state, yet it must not reach the client's handler.
    if (stateAtIrq == HAL_VOC_OPEN_IN_PROGRESS) { return; }
    if (status.voc && g_voc.handler != nullptr) { g_voc.handler(&status); }
}
