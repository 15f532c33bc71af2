// The general UARTs' driver.
#include "hal_uart.h"

#include <bit>

#include "hal_assert.h"
#include "hal_clk.h"
#include "hal_critical_section.h"
#include "hal_ifc.h"
#include "hal_wait.h"
#include "iomux.h"
#include "sys_irq.h"
#include "sys_ctrl.h"
#include "uart.h"

extern "C" {
// State of each port, indexed by id - 1 and shared between the calls and the interrupt handler. A
// channel field other than kNoChannel means a transfer is tracked in that direction.
HAL_UART_PROP_T g_halUartPropArray[2];
}

namespace {

constexpr UINT8 kNoChannel = 0xFF;
// Longest DMA transfer accepted, 8388607 bytes; a longer request asserts instead of being split.
constexpr UINT32 kLargestTransfer = 0x7FFFFF;
constexpr UINT32 kCmdAll = 63;                   // RTS and the other command bits
constexpr UINT32 kPadUart = 1;
constexpr UINT32 kPadPullDown = 0x10100;
// The cause register carries its causes twice, the raw copy UART_IRQ_RAW_SHIFT bits higher. The
// raw one is tested here because hal_UartOpen drains with the mask at 0.
constexpr UINT32 kRxTimeoutRaw = UART_IRQ_RX_TIMEOUT << UART_IRQ_RAW_SHIFT;
constexpr UINT32 kDrainTicks = 2;

struct Pads { UINT32 rx, tx, cts, rts; };
constexpr Pads kPads[2] = {{0x90, 0x94, 0x98, 0x9C}, {0xA0, 0xA4, 0xA8, 0xAC}};

struct clk* g_clk[2];
// Whether this driver holds the port's clock enabled; it keeps the enable and disable calls
// paired.
bool g_clkOn[2];

UINT32 LineBit(unsigned index) { return 1u << (index == 0 ? SYS_IRQ_LINE_UART1 : SYS_IRQ_LINE_UART2); }

UINT32 Bits(HAL_UART_IRQ_STATUS_T s) { return std::bit_cast<UINT32>(s); }

// The id's index (0 or 1); any other id is fatal.
unsigned Index(UINT32 id)
{
    if (id != HAL_UART_1 && id != HAL_UART_2) { hal_DbgAssert("Erroneous UART id:%d", static_cast<int>(id)); }
    return id - 1;
}

HWP_UART_T* Hw(UINT32 id) { return Index(id) == 0 ? hwp_uart1 : hwp_uart2; }
HAL_UART_PROP_T& Prop(UINT32 id) { return g_halUartPropArray[Index(id)]; }
Reg32& Pad(UINT32 offset) { return hwp_iomux->pad[IomuxIndex(offset)]; }

bool IsDma(HAL_UART_TRANSFERT_MODE_T m)
{
    return m == HAL_UART_TRANSFERT_MODE_DMA_POLLING || m == HAL_UART_TRANSFERT_MODE_DMA_IRQ;
}

void RequireEnabled(UINT32 id)
{
    if ((Hw(id)->ctrl & UART_CTRL_ENABLE) == 0) { hal_DbgAssert("Uart not enabled"); }
}

// Does nothing when the clock is already in the wanted state, so a second open or close does not
// enable or disable it twice. ClockInit must have fetched the clock first.
void SetClock(unsigned index, bool on)
{
    if (on == g_clkOn[index]) { return; }
    if (g_clk[index] == nullptr) { hal_DbgAssert(index == 0 ? "Clk UART1 not found!" : "Clk UART2 not found!"); }
    if (on) { (void)hal_ClkEnable(g_clk[index]); }
    else { hal_ClkDisable(g_clk[index]); }
    g_clkOn[index] = on;
}

// At each start: the port's clock, and the port closed with no transfer.
void ClockInit(unsigned index)
{
    g_clk[index] = hal_ClkGet(index == 0 ? HAL_FourCC("URT1") : HAL_FourCC("URT2"));
    if (g_clk[index] == nullptr) { hal_DbgAssert(index == 0 ? "Clk UART1 not found!" : "Clk UART2 not found!"); }
    g_clkOn[index] = false;
    HAL_UART_PROP_T& p = g_halUartPropArray[index];
    // This also clears the handler, the stored interrupt mask and the wake-up flag, none of which
    // hal_UartClose touches.
    p = HAL_UART_PROP_T{};
    p.rxMode = HAL_UART_TRANSFERT_MODE_OFF;
    p.txMode = HAL_UART_TRANSFERT_MODE_OFF;
    p.rxRequestId = index == 0 ? HAL_IFC_UART1_RX : HAL_IFC_UART2_RX;
    p.txRequestId = index == 0 ? HAL_IFC_UART1_TX : HAL_IFC_UART2_TX;
    // The cleared structure holds channel 0, which would pass for a running transfer, so both
    // channels need the explicit marker.
    p.rxIfcCh = kNoChannel;
    p.txIfcCh = kNoChannel;
}

// Exact match only: a rate missing from the table is fatal, and no nearby rate is substituted.
UINT32 Divider(UINT32 rate)
{
    for (const UART_DIVIDER_T& d : UART_DIVIDERS) {
        if (d.baud == rate) { return d.divider; }
    }
    hal_DbgAssert("Unsupported UART baud rate: %d", static_cast<int>(rate));
}

UINT32 ControlWord(const HAL_UART_CFG_T& cfg)
{
    UINT32 word = cfg.afc == HAL_UART_AFC_LOOP_BACK ? UART_CTRL_BASE | UART_CTRL_LOOP_BACK : UART_CTRL_BASE;
    if (cfg.data == HAL_UART_8_DATA_BITS) { word |= UART_CTRL_DATA_8; }
    if (cfg.stop == HAL_UART_2_STOP_BITS) { word |= UART_CTRL_STOP_2; }
    static constexpr UINT32 kParity[] = {0, 0x08, 0x18, 0x28, 0x38};
    // The cast turns a negative parity into a large number, so one comparison guards both ends of
    // the table; a value out of range adds no parity bits.
    if (static_cast<UINT32>(cfg.parity) < HAL_UART_PARITY_QTY) { word |= kParity[cfg.parity]; }
    if (cfg.afc != HAL_UART_AFC_MODE_DISABLE) { word |= UART_CTRL_AFC; }
    if (cfg.irda == HAL_UART_IRDA_MODE_ENABLE) { word |= UART_CTRL_IRDA; }
    return word;
}

// Ends the tracking of a receive transfer and rewrites the mask register from the stored mask
// without the DMA time-out, which hal_UartGetData adds again for the next transfer. Callers are in
// a critical section or in the interrupt handler, so channel and mask change together.
void ForgetRx(UINT32 id)
{
    HAL_UART_PROP_T& p = Prop(id);
    p.rxIfcCh = kNoChannel;
    Hw(id)->irqMask = Bits(p.irqMask) & ~UART_IRQ_RX_DMA_TIMEOUT;
}

}  // namespace

extern "C" void clkInitUART1(void) { ClockInit(0); }
extern "C" void clkInitUART2(void) { ClockInit(1); }

extern "C" void hal_UartEnable(UINT8 id, BOOL cts, BOOL rts)
{
    const Pads& pads = kPads[Index(id)];
    Pad(pads.rx) = kPadUart;
    Pad(pads.tx) = kPadUart;
    // CTS and RTS pads are left as they are unless asked for, so a port without flow control can
    // leave them to another use.
    if (cts) { Pad(pads.cts) = kPadPullDown | kPadUart; }
    if (rts) { Pad(pads.rts) = kPadUart; }
}

extern "C" void hal_UartDisable(UINT8 id)
{
    const Pads& pads = kPads[Index(id)];
    Pad(pads.rx) = 0;
    Pad(pads.tx) = 0;
    // The low four bits select the pad's function. A pad set by hal_UartEnable reads 0x10101,
    // whose low bits give 1, and is released; one that has since been given another function is
    // kept.
    if ((Pad(pads.cts) & 0xFu) == kPadUart) { Pad(pads.cts) = 0; }
    if ((Pad(pads.rts) & 0xFu) == kPadUart) { Pad(pads.rts) = 0; }
}

// Configures a closed port and turns it on. The stored interrupt mask is not written to the
// hardware here, so hal_UartIrqSetMask has to follow the open for it to take effect at once.
extern "C" void hal_UartOpen(HAL_UART_ID_T id, const HAL_UART_CFG_T* uartCfg)
{
    const unsigned index = Index(id);
    HWP_UART_T* hw = Hw(id);
    HAL_UART_PROP_T& p = Prop(id);
    hw->cmdClr = kCmdAll;
    if (!p.breakIntWakeup) { hw->cmdSet = UART_CMD_RX_FIFO_RESET | UART_CMD_TX_FIFO_RESET; }

    p.rxMode = uartCfg->rx_mode;
    p.txMode = uartCfg->tx_mode;
    p.rxRequestId = index == 0 ? HAL_IFC_UART1_RX : HAL_IFC_UART2_RX;
    p.txRequestId = index == 0 ? HAL_IFC_UART1_TX : HAL_IFC_UART2_TX;
    p.rxIfcCh = kNoChannel;
    p.txIfcCh = kNoChannel;
    // An enabled port is accepted in two cases: hal_UartClose leaves the control word standing
    // when breakIntWakeup is set, and forcingPins excuses one open, as it is cleared just below.
    if ((hw->ctrl & UART_CTRL_ENABLE) && !p.breakIntWakeup && !p.forcingPins) { hal_DbgAssert("Uart already open"); }
    p.forcingPins = FALSE;
    p.opened = TRUE;
    if (p.rxMode == HAL_UART_TRANSFERT_MODE_OFF && p.txMode == HAL_UART_TRANSFERT_MODE_OFF) {
        hal_DbgAssert("Open without any direction enabled");
    }
    SetClock(index, true);

    const UINT32 control = ControlWord(*uartCfg);
    UINT32 triggers = (uartCfg->rx_trigger & UART_TRIG_RX_MASK) |
                      ((static_cast<UINT32>(uartCfg->tx_trigger) << UART_TRIG_TX_SHIFT) & UART_TRIG_TX_MASK);
    // The flow-control level shares the trigger register; five bits are kept, so it ranges from 0
    // to 31.
    if (uartCfg->afc != HAL_UART_AFC_MODE_DISABLE) { triggers |= (uartCfg->afc & 0x1Fu) << UART_TRIG_AFC_SHIFT; }
    hw->triggers = triggers;

    // Looked up before the critical section, so an unsupported rate asserts while the system
    // control registers are still locked.
    const UINT32 divider = Divider(uartCfg->rate);
    {
        // Unlock, write and lock must not be split: an interrupt handler in between would find the
        // registers unlocked, or could lock them again before the divider is written.
        CriticalSection cs;
        hwp_sysCtrl->regLock = SYS_CTRL_UNLOCK;
        hwp_sysCtrl->cfgClkUart[index] = divider;
        hwp_sysCtrl->regLock = SYS_CTRL_LOCK;
    }

    hw->irqMask = 0;
    // Bytes left from before are read out until the receive time-out drops: a FIFO's worth of
    // reads, far within a tick; a cause that stays is a broken block.
    hal_WaitOrDie("UART irq cause: receive time-out clear", kDrainTicks, [hw] {
        if ((hw->irqCause & kRxTimeoutRaw) == 0) { return true; }
        (void)static_cast<UINT32>(hw->rxtx);
        return false;
    });
    // The control word comes after the divider, the triggers and the drain, so the port starts
    // with its settings in place and no old receive time-out pending.
    hw->ctrl = control;
    hwp_sysIrq->maskSet = LineBit(index);
}

// Closes the port and gives up both DMA channels, finished or not. With breakIntWakeup set, the
// UART's registers and its interrupt line stay as they are, so the port can still interrupt.
extern "C" void hal_UartClose(HAL_UART_ID_T id)
{
    HWP_UART_T* hw = Hw(id);
    HAL_UART_PROP_T& p = Prop(id);
    if (!p.breakIntWakeup) {
        hw->ctrl = 0;
        hw->irqMask = 0;
        hw->irqCause = 0xFFFFFFFFu;
        hw->cmdSet = UART_CMD_RX_FIFO_RESET | UART_CMD_TX_FIFO_RESET;
    }
    // The releases need the channel numbers, so they come before these are overwritten.
    hal_IfcChannelRelease(static_cast<HAL_IFC_REQUEST_ID_T>(p.rxRequestId), p.rxIfcCh);
    hal_IfcChannelRelease(static_cast<HAL_IFC_REQUEST_ID_T>(p.txRequestId), p.txIfcCh);
    p.rxIfcCh = kNoChannel;
    p.txIfcCh = kNoChannel;
    p.rxMode = HAL_UART_TRANSFERT_MODE_OFF;
    p.txMode = HAL_UART_TRANSFERT_MODE_OFF;
    p.opened = FALSE;
    if (!p.breakIntWakeup) { hwp_sysIrq->maskClr = LineBit(Index(id)); }
    SetClock(Index(id), false);
}

// The handler survives close and open, until ClockInit clears it. With a null handler the
// interrupt is still acknowledged and finished transfers are still forgotten.
extern "C" void hal_UartIrqSetHandler(HAL_UART_ID_T id, HAL_UART_IRQ_HANDLER_T handler, UINT32 param)
{
    HAL_UART_PROP_T& p = Prop(id);
    p.irqHandler = handler;
    p.irqParam = param;
}

extern "C" void hal_UartIrqSetMask(HAL_UART_ID_T id, HAL_UART_IRQ_STATUS_T mask)
{
    HAL_UART_PROP_T& p = Prop(id);
    p.irqMask = mask;
    // On a port that is not enabled the mask is only stored; ForgetRx and hal_UartGetData build
    // later register values from the stored copy.
    if (Hw(id)->ctrl & UART_CTRL_ENABLE) { Hw(id)->irqMask = Bits(mask); }
}

// In a DMA mode this starts a transfer and returns the full length at once, so the buffer must
// stay valid until the transfer is done or stopped; 0 means no channel was free. In the other
// modes it copies what the FIFO holds without waiting, possibly less than asked.
extern "C" UINT32 hal_UartGetData(HAL_UART_ID_T id, UINT8* destAddress, UINT32 length)
{
    const unsigned index = Index(id);
    HAL_UART_PROP_T& p = Prop(id);
    if (!g_clkOn[index]) { hal_DbgAssert("UART Get Data when resource not active"); }
    if (!p.opened) { hal_DbgAssert("Uart has not been opened"); }
    if (destAddress == nullptr) { hal_DbgAssert("Uninitialized dest addr"); }
    HWP_UART_T* hw = Hw(id);
    if (IsDma(p.rxMode)) {
        if (length > kLargestTransfer) { hal_DbgAssert("Transfer size too big"); }
        CriticalSection cs;
        // A receive still tracked is fatal even when its count has reached 0: the owner must first
        // see it end through hal_UartRxDmaDone, the interrupt or hal_UartRxDmaStop. The two
        // messages tell a running transfer from an uncollected one.
        if (p.rxIfcCh != kNoChannel) {
            const auto request = static_cast<HAL_IFC_REQUEST_ID_T>(p.rxRequestId);
            if (hal_IfcGetTc(request, p.rxIfcCh) != 0) { hal_DbgAssert("uart rx dma is busy!!! id=%d", static_cast<int>(id)); }
            hal_DbgAssert("uart rx is busy!!! id =%d", static_cast<int>(id));
        }
        const UINT8 ch = hal_IfcTransferStart(static_cast<HAL_IFC_REQUEST_ID_T>(p.rxRequestId), destAddress, length,
                                              HAL_IFC_SIZE_8_MODE_AUTO);
        if (ch == HAL_UNKNOWN_CHANNEL) { return 0; }
        // Stored before interrupts are let in again: a short transfer's done interrupt would
        // otherwise forget the channel first, and this line would then mark a finished transfer as
        // running.
        p.rxIfcCh = ch;
        if (p.irqMask.rxDmaTimeout) {
            // An old time-out is cleared in both halves before it is unmasked, or it would
            // interrupt at once on behalf of the new transfer.
            hw->irqCause = UART_IRQ_RX_DMA_TIMEOUT | UART_IRQ_RX_DMA_TIMEOUT << UART_IRQ_RAW_SHIFT;
            hw->irqMask = Bits(p.irqMask) | UART_IRQ_RX_DMA_TIMEOUT;
        }
        return length;
    }
    UINT32 n = hw->status & UART_STATUS_RX_LEVEL_MASK;
    // With 10 bytes waiting and a length of 4, 4 are copied and 6 stay for the next call.
    if (n > length) { n = length; }
    for (UINT32 i = 0; i < n; ++i) { destAddress[i] = static_cast<UINT8>(hw->rxtx); }
    return n;
}

// The sending counterpart of hal_UartGetData, except that a busy DMA gives 0 rather than an
// assert, so the caller can retry. The DMA reads the caller's buffer directly, so it must stay
// unchanged until the transfer is done.
extern "C" UINT32 hal_UartSendData(HAL_UART_ID_T id, const UINT8* data, UINT32 length)
{
    const unsigned index = Index(id);
    HAL_UART_PROP_T& p = Prop(id);
    if (!g_clkOn[index]) { hal_DbgAssert("UART Send Data when resource not active"); }
    if (data == nullptr) { hal_DbgAssert("Unitialized addr"); }
    if (!p.opened) { hal_DbgAssert("Uart not Open"); }
    if (IsDma(p.txMode)) {
        if (length > kLargestTransfer) { hal_DbgAssert("Transfer size too big"); }
        CriticalSection cs;
        // This also collects a finished transfer, so a caller may send again without asking for
        // completion itself.
        if (!hal_UartTxDmaDone(id)) { return 0; }
        const UINT8 ch = hal_IfcTransferStart(static_cast<HAL_IFC_REQUEST_ID_T>(p.txRequestId), const_cast<UINT8*>(data),
                                              length, HAL_IFC_SIZE_8_MODE_AUTO);
        if (ch == HAL_UNKNOWN_CHANNEL) { return 0; }
        p.txIfcCh = ch;
        return length;
    }
    UINT32 n = hal_UartTxFifoAvailable(id);
    if (n > length) { n = length; }
    for (UINT32 i = 0; i < n; ++i) { Hw(id)->rxtx = data[i]; }
    return n;
}

namespace {
// True when no transfer runs in that direction, or the cause register reports the running one
// done (which forgets its channel and clears the cause).
BOOL DmaDone(HAL_UART_ID_T id, bool rx)
{
    HAL_UART_PROP_T& p = Prop(id);
    if (!IsDma(rx ? p.rxMode : p.txMode)) { hal_DbgAssert("Uart not in dma mode"); }
    CriticalSection cs;
    UINT8& channel = rx ? p.rxIfcCh : p.txIfcCh;
    if (channel == kNoChannel) { return TRUE; }
    const UINT32 done = rx ? UART_IRQ_RX_DMA_DONE : UART_IRQ_TX_DMA_DONE;
    // The shift binds tighter than the mask: the done bit is moved to the raw half first, then
    // tested. Polling therefore works with the interrupt masked.
    if ((Hw(id)->irqCause & done << UART_IRQ_RAW_SHIFT) == 0) { return FALSE; }
    // Clears this direction's cause alone; the others stay for the interrupt handler.
    Hw(id)->irqCause = done | done << UART_IRQ_RAW_SHIFT;
    if (rx) { ForgetRx(id); }
    else { channel = kNoChannel; }
    return TRUE;
}
}  // namespace

extern "C" BOOL hal_UartRxDmaDone(HAL_UART_ID_T id) { return DmaDone(id, true); }
extern "C" BOOL hal_UartTxDmaDone(HAL_UART_ID_T id) { return DmaDone(id, false); }

// Abandons a receive before its full length has come. FALSE means the channel's FIFO still holds
// bytes and nothing was changed; hal_UartRxDmaPurgeFifo flushes them towards memory.
extern "C" BOOL hal_UartRxDmaStop(HAL_UART_ID_T id)
{
    HAL_UART_PROP_T& p = Prop(id);
    CriticalSection cs;
    const auto request = static_cast<HAL_IFC_REQUEST_ID_T>(p.rxRequestId);
    if (!hal_IfcChannelIsFifoEmpty(request, p.rxIfcCh)) { return FALSE; }
    hal_IfcChannelRelease(request, p.rxIfcCh);
    ForgetRx(id);
    return TRUE;
}

// Counts what is still to come, not what has arrived: 30 left of a 100-byte request means 70 were
// transferred. Read it before hal_UartRxDmaStop, which forgets the channel.
extern "C" UINT32 hal_UartRxDmaLevel(HAL_UART_ID_T id)
{
    HAL_UART_PROP_T& p = Prop(id);
    return hal_IfcGetTc(static_cast<HAL_IFC_REQUEST_ID_T>(p.rxRequestId), p.rxIfcCh);
}

extern "C" BOOL hal_UartRxDmaFifoEmpty(HAL_UART_ID_T id)
{
    HAL_UART_PROP_T& p = Prop(id);
    return hal_IfcChannelIsFifoEmpty(static_cast<HAL_IFC_REQUEST_ID_T>(p.rxRequestId), p.rxIfcCh);
}

extern "C" void hal_UartRxDmaPurgeFifo(HAL_UART_ID_T id)
{
    HAL_UART_PROP_T& p = Prop(id);
    hal_IfcChannelFlush(static_cast<HAL_IFC_REQUEST_ID_T>(p.rxRequestId), p.rxIfcCh);
}

extern "C" UINT8 hal_UartRxFifoLevel(HAL_UART_ID_T id)
{
    return static_cast<UINT8>(Hw(id)->status & UART_STATUS_RX_LEVEL_MASK);
}

extern "C" UINT8 hal_UartTxFifoAvailable(HAL_UART_ID_T id)
{
    return static_cast<UINT8>((Hw(id)->status & UART_STATUS_TX_SPACE_MASK) >> UART_STATUS_TX_SPACE_SHIFT);
}

extern "C" BOOL hal_UartTxFinished(HAL_UART_ID_T id)
{
    const UINT32 status = Hw(id)->status;
    const UINT32 space = (status & UART_STATUS_TX_SPACE_MASK) >> UART_STATUS_TX_SPACE_SHIFT;
    // An empty FIFO is not enough, since the last byte may still be on its way out of the
    // transmitter.
    return space == UART_TX_FIFO_DEPTH && (status & UART_STATUS_TX_BUSY) == 0 ? TRUE : FALSE;
}

extern "C" void hal_UartSetRts(HAL_UART_ID_T id, BOOL ready)
{
    RequireEnabled(id);
    // Separate set and clear registers change RTS alone, with no read-modify-write to protect.
    if (ready) { Hw(id)->cmdSet = UART_CMD_RTS; }
    else { Hw(id)->cmdClr = UART_CMD_RTS; }
}

extern "C" void hal_UartClearErrorStatus(HAL_UART_ID_T id)
{
    Hw(id)->status = 1;
}

extern "C" void hal_UartFifoFlush(HAL_UART_ID_T id)
{
    HWP_UART_T* hw = Hw(id);
    CriticalSection cs;
    // Both directions are emptied, so bytes not yet sent are lost along with those not yet read.
    hw->cmdSet = UART_CMD_RX_FIFO_RESET | UART_CMD_TX_FIFO_RESET;
    (void)static_cast<UINT32>(hw->rxtx);
}

// The done causes are taken from the raw half of the cause register: writing the cause back
// clears them, so a transfer whose cause is masked must be forgotten here too, or its owner
// would wait for a done that no register shows any more.
extern "C" void hal_UartIrqHandler(UINT8 interruptId)
{
    // Any line other than the first UART's is taken as the second's.
    const HAL_UART_ID_T id = interruptId == SYS_IRQ_LINE_UART1 ? HAL_UART_1 : HAL_UART_2;
    HWP_UART_T* hw = Hw(id);
    HAL_UART_PROP_T& p = Prop(id);
    UINT32 cause = hw->irqCause;
    // Writing back exactly what was read leaves a cause that arises in between pending for the
    // next interrupt.
    hw->irqCause = cause;
    // The errors must be read before the write below clears them.
    const UINT32 errors = hw->status & UART_STATUS_ERRORS;
    hw->status = 1;
    const UINT32 raw = cause >> UART_IRQ_RAW_SHIFT;
    if (raw & UART_IRQ_RX_DMA_DONE) {
        ForgetRx(id);
        // A receive that has completed is not also reported as timed out.
        cause &= ~UART_IRQ_RX_DMA_TIMEOUT;
    }
    if (raw & UART_IRQ_TX_DMA_DONE) { p.txIfcCh = kNoChannel; }
    // Called after the channels are forgotten, so the handler may start the next transfer itself;
    // hal_UartGetData would assert otherwise.
    if (p.irqHandler != nullptr) {
        p.irqHandler(std::bit_cast<HAL_UART_IRQ_STATUS_T>(cause & UART_IRQ_ALL),
                     std::bit_cast<HAL_UART_ERROR_STATUS_T>(errors), p.irqParam);
    }
}
