// The SIM interface driver.
#include "hal_sim.h"

#include <cstring>

#include "hal_abb.h"
#include "hal_assert.h"
#include "hal_clk.h"
#include "hal_critical_section.h"
#include "hal_ifc.h"
#include "hal_timers.h"
#include "hx41_ram_layout.h"
#include "sim_if.h"
#include "sys_irq.h"

// Talks to the SIM card over its serial interface: it sets the clock and character timing, resets
// the card, sends bytes and collects the answer. hal_SimReset and hal_SimTxByteRxByte first arm a
// reception with hal_SimSetNRxBytes, which records buffer, count and DMA channel in shared
// variables. hal_SimIrqHandler later uses them to count what came, and reports to the registered
// handler the causes its mask lets through. After that report hal_SimGetNumRxBytes gives the
// count. clkInitSIM and hal_SimOpen come before any exchange.
HAL_SIM_REGS_T g_sci_reg;

namespace {

constexpr UINT32 kCardClockDivisor = 6'500'000;
constexpr UINT32 kConfigResetMask = 0xFF98F8C0u;
constexpr UINT32 kConfigColdReset = 0x250101u;
constexpr UINT32 kConfigEnableSci = 0x40301u;
constexpr UINT32 kClkDivKeptBits = 0x7E00u;
constexpr UINT16 kMaxRx = 1023;
constexpr UINT32 kDeactivationTicks = 50;
constexpr UINT32 kAbbSimRegister = 1;
constexpr UINT32 kAbbSimOff = 0x4800;
constexpr UINT32 kEppsDelayTicks = 1638;

UINT32 g_halSciMainDivVal = 0;
// Set from the start of the card's answer to reset until its end; it decides how the handler
// reports a finished or silent reception.
BOOL g_halReceivingAtr = FALSE;
BOOL g_halRxDmaInProgress = FALSE;
UINT8 g_halIfcChan = HAL_UNKNOWN_CHANNEL;
UINT8* g_halRxBuf = nullptr;
UINT16 g_halRxExpected = 0;
UINT16 g_halRxBytes = 0;
HAL_SIM_IRQ_STATUS_T g_halSimUserMask{};
HAL_SIM_IRQ_HANDLER_T g_halSimRegistry = nullptr;
struct clk* g_halSimClk = nullptr;
bool g_halSimClkOn = false;

UINT8* TxBuffer()
{
    return reinterpret_cast<UINT8*>(static_cast<uintptr_t>(HX_HAL_SIM_TX_BUFFER));
}

void ModuleClockOn()
{
    if (g_halSimClk != nullptr && !g_halSimClkOn) {
        (void)hal_ClkEnable(g_halSimClk);
        g_halSimClkOn = true;
    }
}

UINT32 StatusWord(HAL_SIM_IRQ_STATUS_T s)
{
    UINT32 w;
    std::memcpy(&w, &s, sizeof w);
    return w;
}

HAL_SIM_IRQ_STATUS_T StatusOf(UINT32 w)
{
    HAL_SIM_IRQ_STATUS_T s;
    std::memcpy(&s, &w, sizeof s);
    return s;
}

void ReleaseRxDma()
{
    if (g_halRxDmaInProgress) { hal_IfcChannelRelease(HAL_IFC_SCI_RX, g_halIfcChan); }
    g_halRxDmaInProgress = FALSE;
    g_halIfcChan = HAL_UNKNOWN_CHANNEL;
}

// The characters of the last reception that came: those DMA wrote, or those waiting in the
// data register, copied to the reception buffer.
void CollectReceived()
{
    const UINT32 remaining = hwp_simIf->rxCnt & SIM_RXCNT_MASK;
    // Ten expected with three still to come makes seven received; a remainder above the expected
    // count gives 0, not a wrapped number.
    g_halRxBytes = static_cast<UINT16>(g_halRxExpected > remaining ? g_halRxExpected - remaining : 0);
    if (!g_halRxDmaInProgress && g_halRxBuf != nullptr) {
        for (UINT16 i = 0; i < g_halRxBytes; ++i) { g_halRxBuf[i] = static_cast<UINT8>(hwp_simIf->data); }
    }
}

}  // namespace

extern "C" {

void clkInitSIM(void)
{
    g_halSimClk = hal_ClkGet(HAL_FourCC("SIM "));
    if (g_halSimClk == nullptr) { hal_DbgAssert("Clk SIM not found!"); }
    g_halSimClkOn = false;
}

UINT32 hal_SimUpdateDivider(HAL_SYS_FREQ_T sysFreq)
{
    // The main divider steps the system clock down to 6.5 MHz: 52 MHz gives 52 / 6.5 - 1 = 7. It
    // occupies bits 24 to 29, and the rest of the register is kept.
    g_halSciMainDivVal = sysFreq / kCardClockDivisor - 1;
    hwp_simIf->clkDiv = (hwp_simIf->clkDiv & ~(0x3Fu << 24)) | (g_halSciMainDivVal & 0x3Fu) << 24;
    return SIM_CARD_CLOCK_HZ;
}

void hal_SimOpen(void)
{
    g_halReceivingAtr = FALSE;
    g_halRxDmaInProgress = FALSE;
    g_halIfcChan = HAL_UNKNOWN_CHANNEL;
    g_halRxExpected = 0;
    hwp_simIf->chFilt = 61;
    const HAL_SYS_FREQ_T freq = hal_SysGetFreq();
    g_halSciMainDivVal = freq / kCardClockDivisor - 1;
    hal_SimSetEtuBitfield(372, 1, 1);
    const UINT32 status = hal_SysEnterCriticalSection();
    (void)hal_SimUpdateDivider(freq);
    hal_SysExitCriticalSection(status);
}

void hal_SimSetEtuBitfield(UINT16 F, UINT8 D, UINT8 SciInvFlag)
{
    // The fallback for an F or D without an entry of its own, such as F 512 with D 8. F 372 has a
    // separate fallback, the value used for D 1.
    UINT32 table = 0x0003003Fu;
    if (F == 372) { table = D == 16 ? 0x00010016u : D == 12 ? 0x0001001Eu : D == 8 ? 0x0001002Du : 0x00160173u; }
    else if (F == 512) { table = D == 16 ? 0x0001001Fu : D == 12 ? 0x00010029u : 0x0003003Fu; }
    hwp_simIf->clkDiv = (hwp_simIf->clkDiv & kClkDivKeptBits) | table | (g_halSciMainDivVal & 0x3Fu) << 24 |
                        (SciInvFlag == 1 ? 0x80000000u : 0u);
}

void hal_SimSetEtuDuration(UINT16 F, UINT8 D, UINT8 SciInvFlag)
{
    UINT8 wwt;
    // Ten times D for the rates listed: F 372 with D 8 gives 80. Another D gives 10 with F 372 and
    // 80 with any other F.
    if (F == 372) { wwt = D == 8 ? 80 : D == 12 ? 120 : D == 16 ? 160 : 10; }
    else { wwt = D == 12 ? 120 : D == 16 ? 160 : 80; }
    hal_SimSetWorkWaitingTime(wwt);
    hal_SimSetEtuBitfield(F, D, SciInvFlag);
}

void hal_SimSetWorkWaitingTime(UINT8 wi)
{
    hwp_simIf->times = (hwp_simIf->times & ~(0xFFu << SIM_TIMES_WWT_SHIFT)) | static_cast<UINT32>(wi) << SIM_TIMES_WWT_SHIFT;
}

void hal_SimSetDataConvFormat(UINT32 Ts)
{
    UINT32 config = hwp_simIf->config & ~SIM_CONFIG_AUTO_CONV;
    // 0x3B is the first character of a direct-convention card; another value, normally 0x3F,
    // selects inverse. Automatic detection is switched off, as the convention is now known.
    config = Ts == 0x3B ? config & ~SIM_CONFIG_INVERSE : config | SIM_CONFIG_INVERSE;
    hwp_simIf->config = config;
}

UINT8 hal_SimGetDataConvFormat(void)
{
    switch (hwp_simIf->config & SIM_CONFIG_INVERSE) {
    case SIM_CONFIG_INVERSE: return 1;
    case 0: return 2;
    default: return 3;
    }
}

void hal_SimSetClockStopMode(HAL_SIM_CLOCK_STOP_MODE_T mode)
{
    UINT32 config = hwp_simIf->config;
    switch (mode) {
    case HAL_SIM_CLOCK_NO_STOP: config &= ~SIM_CONFIG_CLOCK_STOP; break;
    case HAL_SIM_CLOCK_STOP_L: config = (config & ~SIM_CONFIG_STOP_HIGH) | SIM_CONFIG_CLOCK_STOP; break;
    case HAL_SIM_CLOCK_STOP_H: config |= SIM_CONFIG_STOP_HIGH | SIM_CONFIG_CLOCK_STOP; break;
    }
    hwp_simIf->config = config;
}

BOOL hal_SimGetClkStatus(void)
{
    return (hwp_simIf->status & SIM_STATUS_CLOCK_OFF) == 0 ? TRUE : FALSE;
}

BOOL hal_SimGetClkStopStatus(void)
{
    return (hwp_simIf->status & SIM_STATUS_CLOCK_STOPPED) == SIM_STATUS_CLOCK_STOPPED ? TRUE : FALSE;
}

void hal_SimCheckClockStatus(void)
{
    // The module clock is let go once the card clock is off; the next reset or transmission turns
    // it on again.
    if ((hwp_simIf->status & SIM_STATUS_CLOCK_OFF) != 0 && g_halSimClk != nullptr && g_halSimClkOn) {
        hal_ClkDisable(g_halSimClk);
        g_halSimClkOn = false;
    }
}

UINT8 hal_SimSetNRxBytes(UINT16 nRx, UINT16 nRxIfc, UINT8* pRxBytes, BOOL useIfc, BOOL stopClock)
{
    if (nRx > kMaxRx) { hal_DbgAssert("Rx size too big: %d", nRx); }
    g_halRxBuf = pRxBytes;
    g_halRxExpected = nRx;
    // The previous count is lost here, so hal_SimGetNumRxBytes must be read before a new reception
    // is armed.
    g_halRxBytes = 0;
    g_halIfcChan = HAL_UNKNOWN_CHANNEL;
    g_halRxDmaInProgress = FALSE;
    if (useIfc) {
        g_halIfcChan = hal_IfcTransferStart(HAL_IFC_SCI_RX, pRxBytes, nRxIfc, HAL_IFC_SIZE_8_MODE_AUTO);
        // Without a free channel the reception still runs: CollectReceived then reads the
        // characters from the data register.
        g_halRxDmaInProgress = g_halIfcChan != HAL_UNKNOWN_CHANNEL ? TRUE : FALSE;
    }
    hwp_simIf->rxCnt = (nRx & SIM_RXCNT_MASK) | (stopClock ? 0u : SIM_RXCNT_CLOCK_ON);
    return g_halIfcChan;
}

void hal_SimReset(UINT8* pRxBytes, UINT8 length)
{
    (void)hal_SimSetNRxBytes(length, length, pRxBytes, TRUE, FALSE);
    ModuleClockOn();
    g_halReceivingAtr = FALSE;
    // The reception is armed by now, since the card may answer soon after its reset is released.
    // Reset is held for three ticks before that.
    hwp_simIf->config = (hwp_simIf->config & kConfigResetMask) | kConfigColdReset;
    hal_TimDelay(3);
    hwp_simIf->config = hwp_simIf->config | SIM_CONFIG_RESET_RELEASE;
}

void hal_SimTxByteRxByte(UINT16 nTxByte, const UINT8* pTxByte, UINT16 nRxByte, UINT8* pRxByte, BOOL stopClock)
{
    ModuleClockOn();
    // Six bytes up to the buffer's size go by DMA. A 5-byte header expecting 256 bytes gets DMA
    // for the answer; one expecting 2 bytes does not.
    const bool dmaTx = nTxByte > 5 && nTxByte <= HX_HAL_SIM_TX_SIZE;
    // A long transmission goes by DMA and its answer (a status) by interrupt; a header's answer
    // comes by DMA when it is longer than a status and a procedure byte.
    (void)hal_SimSetNRxBytes(nRxByte, nRxByte, pRxByte, !dmaTx && nTxByte <= 5 && nRxByte > 4 ? TRUE : FALSE, stopClock);
    if (dmaTx) {
        // DMA goes on reading after this call returns, when the caller's buffer may be gone.
        std::memcpy(TxBuffer(), pTxByte, nTxByte);
        if (hal_IfcTransferStart(HAL_IFC_SCI_TX, TxBuffer(), nTxByte, HAL_IFC_SIZE_8_MODE_AUTO) != HAL_UNKNOWN_CHANNEL) { return; }
    }
    for (UINT16 i = 0; i < nTxByte; ++i) { hwp_simIf->data = pTxByte[i]; }
}

UINT16 hal_SimGetNumRxBytes(void)
{
    return g_halRxBytes;
}

void hal_SimDMAReleaseIFC(void)
{
    ReleaseRxDma();
    hwp_simIf->irqClr = SIM_CAUSE_RX_DONE;
}

void hal_SimReleaseIFC(void)
{
    if (g_halIfcChan != HAL_UNKNOWN_CHANNEL) { hal_IfcChannelFlush(HAL_IFC_SCI_RX, g_halIfcChan); }
    ReleaseRxDma();
}

void hal_SimDelayAfterEpps(void)
{
    hal_TimDelay(kEppsDelayTicks);
}

void hal_SimDeactive(UINT8 type)
{
    // Deactivation follows the smart card order: reset first, then the clock, then, for type 1,
    // the SIM register of the ABB, with a pause after each step.
    hwp_simIf->config = hwp_simIf->config & ~(SIM_CONFIG_RESET_CTRL | SIM_CONFIG_RESET_RELEASE);
    hal_TimDelay(kDeactivationTicks);
    hwp_simIf->config = (hwp_simIf->config & ~SIM_CONFIG_CLOCK_RUN) | SIM_CONFIG_POWER_DOWN;
    hal_TimDelay(kDeactivationTicks);
    if (type == 1) {
        (void)hal_AbbRegWrite(kAbbSimRegister, kAbbSimOff);
        hal_TimDelay(kDeactivationTicks);
    }
}

void hal_SimPowerDown(void)
{
    hwp_simIf->config = hwp_simIf->config & 0xFFF8F8C0u;
    hwp_simIf->config = hwp_simIf->config | SIM_CONFIG_POWER_DOWN;
}

void hal_SimEnableSci(void)
{
    if ((hwp_simIf->config & SIM_CONFIG_ENABLE) != 0) { return; }
    // Causes left from before could raise an interrupt at once. When the interface is already on,
    // pending causes are kept.
    hwp_simIf->irqClr = SIM_CAUSE_ALL;
    hwp_simIf->config = hwp_simIf->config | kConfigEnableSci;
}

void hal_SimDisableSci(void)
{
    hwp_simIf->config = hwp_simIf->config & ~SIM_CONFIG_ENABLE;
}

void hal_SimRegReset(void)
{
    hwp_simIf->config = (hwp_simIf->config | SIM_CONFIG_RESET_RELEASE) & ~SIM_CONFIG_RESET_CTRL;
}

void hal_SimIrqSetHandler(HAL_SIM_IRQ_HANDLER_T handler)
{
    g_halSimRegistry = handler;
}

void hal_SimIrqSetMask(HAL_SIM_IRQ_STATUS_T mask)
{
    g_halSimUserMask = mask;
    // The interface's line is open while its user wants any cause.
    if (StatusWord(mask) != 0) {
        hwp_sysIrq->maskSet = 1u << SIM_IF_IRQ_LINE;
    } else {
        hwp_sysIrq->maskClr = 1u << SIM_IF_IRQ_LINE;
    }
}

void hal_SimIrqHandler(UINT8 interruptId)
{
    const UINT32 cause = hwp_simIf->irqCause;
    // Acknowledged before handling, and just the causes read, so one that arrives meanwhile stays
    // pending.
    hwp_simIf->irqClr = cause;
    HAL_SIM_IRQ_STATUS_T s{};
    if ((cause & SIM_CAUSE_RESET) != 0) {
        if ((hwp_simIf->status & SIM_STATUS_ATR_START) != 0) {
            g_halReceivingAtr = TRUE;
            s.atrStart = 1;
        } else {
            ReleaseRxDma();
            s.resetTimeout = 1;
        }
    }
    if ((cause & SIM_CAUSE_RX_DONE) != 0) {
        CollectReceived();
        if (g_halReceivingAtr) {
            hwp_simIf->config = hwp_simIf->config | SIM_CONFIG_AFTER_ATR;
            g_halReceivingAtr = FALSE;
            s.atrSuccess = 1;
        } else {
            s.dmaSuccess = 1;
        }
        g_halRxDmaInProgress = FALSE;
    }
    if ((cause & SIM_CAUSE_WWT) != 0) {
        // Collected before the release: ReleaseRxDma clears the flag that tells CollectReceived
        // the bytes came by DMA, and in the other order it would overwrite them from the data
        // register.
        CollectReceived();
        ReleaseRxDma();
        // The length of an answer to reset is not known beforehand, so silence can be its normal
        // end and counts as success; for other receptions it is a timeout.
        if (g_halReceivingAtr) {
            hwp_simIf->config = hwp_simIf->config | SIM_CONFIG_AFTER_ATR;
            g_halReceivingAtr = FALSE;
            s.atrSuccess = 1;
        } else {
            s.wwtTimeout = 1;
        }
    }
    if ((cause & SIM_CAUSE_PARITY) != 0) {
        hwp_simIf->config = hwp_simIf->config & ~SIM_CONFIG_PARITY;
        ReleaseRxDma();
        s.parityError = 1;
    }
    // After SIM_CAUSE_RX_DONE in the same interrupt the count is already set: with 2 expected and
    // received, the extra character goes to index 2, so the buffer needs room for one more than
    // asked.
    if ((cause & SIM_CAUSE_EXTRA_RX) != 0) {
        // One more character than expected: kept after the others, within the buffer's count.
        if (g_halRxBuf != nullptr && g_halRxBytes < kMaxRx) { g_halRxBuf[g_halRxBytes++] = static_cast<UINT8>(hwp_simIf->data); }
        if (g_halRxDmaInProgress) { ReleaseRxDma(); }
        else { s.extraRx = 1; }
    }
    // One call reports the wanted causes together; masked causes have still had their effect on
    // the state above.
    const UINT32 reported = StatusWord(s) & StatusWord(g_halSimUserMask);
    if (reported != 0 && g_halSimRegistry != nullptr) { g_halSimRegistry(StatusOf(reported)); }
}

UINT32 hal_SimGetRegConfig(void) { return hwp_simIf->config; }
UINT32 hal_SimGetRegStatus(void) { return hwp_simIf->status; }
UINT32 hal_SimGetRegClkDiv(void) { return hwp_simIf->clkDiv; }
UINT32 hal_SimGetRegRxCnt(void) { return hwp_simIf->rxCnt; }
UINT32 hal_SimGetRegTimes(void) { return hwp_simIf->times; }
UINT32 hal_SimGetRegChFilt(void) { return hwp_simIf->chFilt; }
UINT32 hal_SimGetRegIntCause(void) { return hwp_simIf->irqCause; }
UINT32 hal_SimGetRegIntMask(void) { return hwp_simIf->irqMask; }

void hal_simParseReg(void)
{
    // The values must follow the struct's field order. They are read one after another, so they
    // need not belong to one instant.
    g_sci_reg = HAL_SIM_REGS_T{hal_SimGetRegConfig(), hal_SimGetRegStatus(), hal_SimGetRegClkDiv(), hal_SimGetRegRxCnt(),
                               hal_SimGetRegTimes(), hal_SimGetRegChFilt(), hal_SimGetRegIntCause(), hal_SimGetRegIntMask()};
}

}  // extern "C"
