// The USB device driver's core: opening and closing, the controller's configuration, the
// interrupt handler, transfers in 64-byte packets and the endpoints.
#include <cstring>

#include "hal_assert.h"
#include "hal_clk.h"
#include "hal_critical_section.h"
#include "hal_drivers.h"
#include "hal_sys.h"
#include "hal_usb.h"
#include "hal_usb_internal.h"
#include "hx41_ram_layout.h"
#include "reg_wait.h"
#include "sys_irq.h"
#include "usbc.h"

// Moves data between RAM buffers and the USB controller and tracks the state of the bus.
// hal_UsbStartTransfert fills the endpoint's record in g_HalUsbVar and starts a first chunk; the
// interrupt handler, or a caller polling hal_UsbEpTransfertDone, passes each finished chunk to
// ContinueTransfert until the record is idle again. Endpoint 0 events go on to
// hal_UsbDecodeEp0Packet, the other endpoints end in their callbacks. hal_UsbOpen has to come
// first, since it brings up clock and supply; a bus reset and the end of enumeration then make
// endpoint 0 ready for the host's first request.
HAL_USB_GLOBAL_VAR_T g_HalUsbVar;
UINT8* const g_HalUsbBufferEp0Out = reinterpret_cast<UINT8*>(static_cast<uintptr_t>(HX_HAL_USB_EP0_BUFFER));
UINT8* const g_HalUsbBufferEp0In = reinterpret_cast<UINT8*>(static_cast<uintptr_t>(HX_HAL_USB_EP0_BUFFER + HAL_USB_EP0_OUT_SIZE));
UINT32 g_usbpdpn;
BOOL g_usbdetect;
BOOL g_usb_control;
BOOL g_usbCharging;

namespace {
BOOL g_usbSuspended = FALSE;   // the host stopped the bus; any traffic or reset ends it
constexpr UINT32 kPowerUsb = 6;               // the power driver's USB supply
constexpr UINT32 kSysClockRate = 104000000;
constexpr UINT32 kWaitTicks = 1638;
constexpr UINT32 kDisableWaitTicks = 1637;
constexpr UINT32 kChunkMax = 0xFFC0;          // the largest multiple of 64 the size field holds
constexpr UINT32 kSetupSize = (3u << USBC_SIZE_SETUP_SHIFT) | (1u << USBC_SIZE_PKT_SHIFT) | 8u;   // 0x60080008
constexpr UINT32 kChargerSeen = USBC_IRQ_BUS_RESET | USBC_IRQ_EARLY_SUSPEND | USBC_IRQ_SUSPEND;

struct clk* g_usbClk;

void UsbPower(BOOL on)
{
    if (const HAL_PMD_HOOKS_T* pmd = hal_PmdHooks("USB supply"); pmd != nullptr && pmd->enablePower != nullptr) {
        pmd->enablePower(kPowerUsb, on);
    }
}

bool IsIn(UINT8 ep) { return (ep & 0x80u) != 0; }
// One bit per endpoint and direction, the layout shared by the controller's endpoint mask and
// EpInterruptMask: IN endpoint 2 is bit 2, OUT endpoint 2 is bit 18.
UINT32 EpBit(UINT8 ep) { return IsIn(ep) ? 1u << HAL_USB_EP_NUM(ep) : 1u << (HAL_USB_EP_NUM(ep) + 16); }
HWP_USBC_EP_T& EpRegs(UINT8 ep) { return IsIn(ep) ? hwp_usbc->inEp[HAL_USB_EP_NUM(ep)] : hwp_usbc->outEp[HAL_USB_EP_NUM(ep)]; }

// The transfer record of an endpoint the driver serves, or null.
HAL_USB_TRANSFERT_T* Transfer(UINT8 ep)
{
    const UINT8 n = HAL_USB_EP_NUM(ep);
    if (IsIn(ep)) { return n < HAL_USB_EP_IN_QTY ? &g_HalUsbVar.InTransfert[n] : nullptr; }
    return n < HAL_USB_EP_OUT_QTY ? &g_HalUsbVar.OutTransfert[n] : nullptr;
}

void CheckEp(UINT8 ep, const CHAR* text)
{
    if (HAL_USB_EP_NUM(ep) != (ep & 0x7Fu)) { hal_DbgAssert("%s", text); }
}

// One chunk of the transfer on its way: at most 64 bytes on endpoint 0, else whole packets.
void StartChunk(UINT8 ep)
{
    HAL_USB_TRANSFERT_T& t = *Transfer(ep);
    UINT32 size = static_cast<UINT32>(t.sizeRemaining);
    const UINT32 max = HAL_USB_EP_NUM(ep) == 0 ? USBC_MPS : kChunkMax;
    if (size > max) { size = max; }
    // More than one packet is cut to whole packets and the tail waits for a later chunk: 200 bytes
    // on endpoint 1 go as 192 in 3 packets, then 8 in 1. An empty transfer still counts as one
    // packet.
    if (size > USBC_MPS) { size &= ~(USBC_MPS - 1); }
    const UINT32 packets = size == 0 ? 1 : (size + USBC_MPS - 1) / USBC_MPS;
    HWP_USBC_EP_T& regs = EpRegs(ep);
    regs.size = (packets << USBC_SIZE_PKT_SHIFT) | size;
    // This write starts the endpoint, so size and DMA address must be in place before it. The
    // disable and set-NAK bits are masked out so that the value read back cannot ask for the
    // opposite.
    regs.ctl = (regs.ctl & ~(USBC_EP_CTL_DISABLE | USBC_EP_CTL_SET_NAK)) | USBC_EP_CTL_ENABLE | USBC_EP_CTL_CLEAR_NAK;
}

// Works out again, from sizeRemaining, the length StartChunk programmed. The rounding must stay
// the same in both, and the call must come before sizeRemaining changes.
UINT32 ChunkOf(UINT8 ep)
{
    const UINT32 size = static_cast<UINT32>(Transfer(ep)->sizeRemaining);
    const UINT32 max = HAL_USB_EP_NUM(ep) == 0 ? USBC_MPS : kChunkMax;
    if (size <= USBC_MPS) { return size; }
    return (size > max ? max : size) & ~(USBC_MPS - 1);
}

// A chunk ended: TRUE when the whole transfer has.
BOOL ContinueTransfert(UINT8 ep)
{
    HAL_USB_TRANSFERT_T& t = *Transfer(ep);
    if (t.sizeRemaining < 0) { return TRUE; }
    const UINT32 chunk = ChunkOf(ep);
    // The size register holds the bytes not yet moved: a 64-byte OUT chunk that received 8 bytes
    // leaves 56, so moved is 8. The clamp below keeps the unsigned subtraction from wrapping.
    const UINT32 left = EpRegs(ep).size & USBC_SIZE_BYTES_MASK;
    const UINT32 moved = chunk - (left < chunk ? left : chunk);
    t.sizeTransfered += static_cast<INT32>(moved);
    t.sizeRemaining -= static_cast<INT32>(moved);
    const UINT32 bit = 1u << HAL_USB_EP_NUM(ep);
    // Data that fills its last packet gives the host no short packet to mark the end. With the
    // flag set, 128 bytes are followed by an empty packet; on the next pass chunk is 0, so the
    // transfer ends there.
    if (IsIn(ep) && t.sizeRemaining == 0 && chunk == USBC_MPS * (chunk / USBC_MPS) && chunk != 0 &&
        (g_HalUsbVar.EpFlag & bit)) {
        g_HalUsbVar.EpFlag &= ~bit;   // the zero-length packet that ends it
        StartChunk(ep);
        return FALSE;
    }
    // A short chunk ends the transfer even with bytes remaining, because a short packet from the
    // host closes its data. sizeTransfered keeps the count for hal_UsbEpRxTransferedSize.
    if (moved < chunk || t.sizeRemaining <= 0) {
        t.sizeRemaining = -1;
        return TRUE;
    }
    StartChunk(ep);
    return FALSE;
}

// The wait is bounded and its result dropped, like the other register waits here: if the bit does
// not clear in time, the driver carries on instead of hanging.
void FlushTxFifo(UINT32 fifo)
{
    hwp_usbc->resetCtl = USBC_RESET_TX_FLUSH | (fifo << 6);
    (void)hx_WaitTicks(kWaitTicks, [] { return (hwp_usbc->resetCtl & USBC_RESET_TX_FLUSH) == 0; });
}

// Both directions answer NAK while the FIFOs are flushed, so no packet gets in halfway. Each
// devCtl write carries over just the soft-disconnect bit, which leaves the pull-up as it was. The
// strings, the descriptor and the configuration are dropped too, so the next enumeration has to
// supply them again.
void UsbInit()
{
    hwp_usbc->devCtl = (hwp_usbc->devCtl & USBC_DCTL_SOFT_DISCONNECT) | USBC_DCTL_SET_IN_NAK;
    (void)hx_WaitTicks(kWaitTicks, [] { return (hwp_usbc->irqStatus & USBC_IRQ_IN_NAK_EFF) != 0; });
    FlushTxFifo(0x10);
    hwp_usbc->devCtl = (hwp_usbc->devCtl & USBC_DCTL_SOFT_DISCONNECT) | USBC_DCTL_SET_OUT_NAK;
    (void)hx_WaitTicks(kWaitTicks, [] { return (hwp_usbc->irqStatus & USBC_IRQ_OUT_NAK_EFF) != 0; });
    hwp_usbc->resetCtl = USBC_RESET_RX_FLUSH;
    (void)hx_WaitTicks(kWaitTicks, [] { return (hwp_usbc->resetCtl & USBC_RESET_RX_FLUSH) == 0; });
    hwp_usbc->devCtl = (hwp_usbc->devCtl & USBC_DCTL_SOFT_DISCONNECT) | USBC_DCTL_CLR_IN_NAK | USBC_DCTL_CLR_OUT_NAK;
    g_HalUsbVar.Ep0State = HAL_USB_EP0_STATE_IDLE;
    for (UINT8*& s : g_HalUsbVar.String) { s = nullptr; }
    g_HalUsbVar.NbString = 0;
    g_HalUsbVar.Config = 0xFF;
    g_HalUsbVar.NbInterface = 0;
    g_HalUsbVar.Desc = nullptr;
    hal_UsbResetTransfert();
}

void UsbConfig()
{
    g_HalUsbVar.NbEp = static_cast<UINT8>(((hwp_usbc->hwCfg2 & USBC_HWCFG2_EP_MASK) >> USBC_HWCFG2_EP_SHIFT) + 1);
    hwp_usbc->resetCtl = USBC_RESET_CORE;
    (void)hx_WaitTicks(kWaitTicks, [] { return (hwp_usbc->resetCtl & USBC_RESET_CORE) == 0; });
    hwp_usbc->rxFifoSize = 64;
    // The FIFOs lie end to end: receive takes 0 to 63, endpoint 0 sends from 64 with a depth of
    // 48, endpoint 1 starts at 112, endpoint 2 at 160. Changing one depth means moving the starts
    // behind it.
    hwp_usbc->txFifoSize0 = (48u << 16) | 64u;
    for (UINT32 n = 1; n < g_HalUsbVar.NbEp; ++n) { hwp_usbc->txFifoSize[n - 1] = (48u << 16) | (112u + 48u * (n - 1)); }
    hwp_usbc->ahbCfg = 0x26;
    hwp_usbc->ahbCfg = 0x26 | USBC_AHB_GLOBAL_IRQ;
    hwp_usbc->devCfg = USBC_DCFG_SPEED_FULL;
    hwp_usbc->irqMask = USBC_IRQ_EARLY_SUSPEND | USBC_IRQ_SUSPEND | USBC_IRQ_BUS_RESET | USBC_IRQ_ENUM_DONE;
    UsbInit();
    hwp_usbc->devCtl = hwp_usbc->devCtl & ~USBC_DCTL_SOFT_DISCONNECT;   // the pull-up goes on
}

void EnableEp0()
{
    hwp_usbc->inEpMask = USBC_EP_IRQ_DONE | USBC_EP_IRQ_TIMEOUT;
    hwp_usbc->outEpMask = USBC_EP_IRQ_DONE | USBC_EP_IRQ_SETUP;
    hwp_usbc->epIrqMask = hwp_usbc->epIrqMask | 0x00010001u;
    hwp_usbc->irqMask = hwp_usbc->irqMask | USBC_IRQ_IN_EP | USBC_IRQ_OUT_EP;
    g_HalUsbVar.EpInterruptMask |= 0x00010001u;
}

// Takes a bus reset, an early suspend and a suspend, all seen since opening, as the sign of a
// charger. g_usbCharging latches the result, so the supply is not switched off again on every
// later interrupt.
void NoteChargerPattern()
{
    if ((g_usbpdpn & kChargerSeen) == kChargerSeen && !g_usbCharging) {
        g_usbCharging = TRUE;
        if (g_usbdetect) { UsbPower(FALSE); }
    }
}

void EpDone(UINT8 ep)
{
    const UINT8 n = HAL_USB_EP_NUM(ep);
    if (n == 0) {
        if (IsIn(ep)) {
            if (!ContinueTransfert(ep)) { return; }   // a data-IN stage still sends
        } else if (!ContinueTransfert(ep)) {
            return;
        }
        hal_UsbDecodeEp0Packet(FALSE);
        return;
    }
    if ((g_HalUsbVar.EpInterruptMask & EpBit(ep)) == 0) {
        // Polling mode: hal_UsbEpTransfertDone takes the event.
        hwp_usbc->epIrqMask = hwp_usbc->epIrqMask & ~EpBit(ep);
        return;
    }
    if (!ContinueTransfert(ep)) { return; }
    // The callback arrays leave out endpoint 0, hence n - 1. The record is already idle at this
    // point, so the callback can start the next transfer on the same endpoint.
    HAL_USB_CALLBACK_T cb = IsIn(ep) ? (n <= HAL_USB_EP_IN_QTY - 1 ? g_HalUsbVar.EpInCallback[n - 1] : nullptr)
                                     : (n <= HAL_USB_EP_OUT_QTY - 1 ? g_HalUsbVar.EpOutCallback[n - 1] : nullptr);
    if (cb != nullptr) { (void)cb(IsIn(ep) ? HAL_USB_CALLBACK_TYPE_TRANSMIT_END : HAL_USB_CALLBACK_TYPE_RECEIVE_END, nullptr); }
}
}  // namespace

void hal_UsbResetTransfert(void)
{
    for (HAL_USB_TRANSFERT_T& t : g_HalUsbVar.InTransfert) { t = {-1, 0}; }
    for (HAL_USB_TRANSFERT_T& t : g_HalUsbVar.OutTransfert) { t = {-1, 0}; }
    g_HalUsbVar.EpFlag = 0;
}

void hal_UsbCancelTransfert(UINT8 ep)
{
    if (HAL_USB_TRANSFERT_T* t = Transfer(ep)) { t->sizeRemaining = -1; }
}

// Returns 1 if the endpoint has no record or is still busy, and 0 once the first chunk is started.
// The controller accesses the buffer directly, so it must stay valid until the transfer ends.
UINT8 hal_UsbStartTransfert(UINT8 ep, UINT8* data, UINT16 size, UINT32 flag)
{
    if (!IsIn(ep) && size % USBC_MPS != 0) {
        hal_DbgAssert("Out transfert (size = %i) is not a multiple of Max Packet Size %i", size, static_cast<int>(USBC_MPS));
    }
    HAL_USB_TRANSFERT_T* t = Transfer(ep);
    if (t == nullptr || t->sizeRemaining != -1) { return 1; }
    const UINT32 bit = 1u << HAL_USB_EP_NUM(ep);
    if (IsIn(ep)) { g_HalUsbVar.EpFlag = flag ? (g_HalUsbVar.EpFlag | bit) : (g_HalUsbVar.EpFlag & ~bit); }
    t->sizeRemaining = size;
    t->sizeTransfered = 0;
    // Written once per transfer: StartChunk does not set it again, so later chunks rely on the
    // controller having advanced the address itself.
    EpRegs(ep).dmaAddr = static_cast<UINT32>(reinterpret_cast<uintptr_t>(data)) & HX_PHYSICAL_MASK;
    StartChunk(ep);
    return 0;
}

// Readies endpoint 0 for the next SETUP packet without claiming its record. The record stays at
// -1, so hal_UsbStartTransfert can still take the endpoint for a data or status stage.
void hal_UsbEp0Arm(void)
{
    g_HalUsbVar.OutTransfert[0] = {-1, 0};
    hwp_usbc->outEp[0].size = kSetupSize;
    hwp_usbc->outEp[0].dmaAddr = HX_HAL_USB_EP0_BUFFER & HX_PHYSICAL_MASK;
    hwp_usbc->outEp[0].ctl = hwp_usbc->outEp[0].ctl | USBC_EP_CTL_ENABLE | USBC_EP_CTL_CLEAR_NAK;
}

static INT32 SendOrRecv(UINT8 ep, UINT8* buffer, UINT16 size, UINT32 flag)
{
    // The interrupt handler changes the same records, so it must not run between the busy test and
    // the start of the transfer.
    CriticalSection cs;
    const UINT8 n = HAL_USB_EP_NUM(ep);
    if (n != 0 && (EpRegs(ep).ctl & USBC_EP_CTL_ACTIVE) == 0) { return -1; }
    return hal_UsbStartTransfert(ep, buffer, size, flag) == 0 ? size : -1;
}

extern "C" INT32 hal_UsbSend(UINT8 ep, UINT8* buffer, UINT16 size, UINT32 flag)
{
    if (buffer == nullptr) { hal_DbgAssert("hal_UsbSend: buffer null"); }
    return SendOrRecv(HAL_USB_EP_DIRECTION_IN(ep), buffer, size, flag);
}

extern "C" INT32 hal_UsbRecv(UINT8 ep, UINT8* buffer, UINT16 size, UINT32 flag)
{
    if (buffer == nullptr) { hal_DbgAssert("hal_UsbRecv: buffer null"); }
    return SendOrRecv(static_cast<UINT8>(ep & 0x7Fu), buffer, size, flag);
}

extern "C" UINT16 hal_UsbEpRxTransferedSize(UINT8 ep)
{
    CheckEp(ep, "hal_UsbEpRxTransferedSize: Ep number invalid");
    const HAL_USB_TRANSFERT_T* t = Transfer(static_cast<UINT8>(ep & 0x7Fu));
    return t == nullptr ? 0 : static_cast<UINT16>(t->sizeTransfered);
}

// Chooses between callbacks and polling. The controller's mask bit is set either way; when
// polling, the handler clears it at the first event and hal_UsbEpTransfertDone sets it again. Call
// this after hal_UsbEnableEp, which puts the endpoint back into interrupt mode.
extern "C" void hal_UsbEpEnableInterrupt(UINT8 ep, BOOL enable)
{
    CheckEp(ep, "hal_UsbEpEnableInterrupt: Ep number invalid");
    CriticalSection cs;
    const UINT32 bit = EpBit(ep);
    g_HalUsbVar.EpInterruptMask = enable ? (g_HalUsbVar.EpInterruptMask | bit) : (g_HalUsbVar.EpInterruptMask & ~bit);
    hwp_usbc->epIrqMask = hwp_usbc->epIrqMask | bit;
}

// Picks up the event the handler left pending and takes at most one chunk per call, so the caller
// repeats it until TRUE. An idle endpoint and a timed-out IN transfer also give TRUE.
extern "C" BOOL hal_UsbEpTransfertDone(UINT8 ep)
{
    CheckEp(ep, "hal_UsbEpTransfertDone: Ep number invalid");
    const UINT32 bit = EpBit(ep);
    if (g_HalUsbVar.EpInterruptMask & bit) {
        if (IsIn(ep)) { hal_DbgAssert("hal_UsbEpTransfertDone: IN EP%i is in interrupt mode", HAL_USB_EP_NUM(ep)); }
        hal_DbgAssert("hal_UsbEpTransfertDone: OUT EP%i is in interrupt mode", HAL_USB_EP_NUM(ep));
    }
    HAL_USB_TRANSFERT_T* t = Transfer(ep);
    if (t == nullptr || t->sizeRemaining == -1) { return TRUE; }
    HWP_USBC_EP_T& regs = EpRegs(ep);
    BOOL done = FALSE;
    const UINT32 causes = regs.irq;
    if (IsIn(ep) && (causes & USBC_EP_IRQ_TIMEOUT)) {
        regs.irq = USBC_EP_IRQ_TIMEOUT;
        hal_UsbCancelTransfert(ep);
        done = TRUE;
    } else if (causes & USBC_EP_IRQ_DONE) {
        regs.irq = USBC_EP_IRQ_DONE;
        done = ContinueTransfert(ep);
    }
    hwp_usbc->epIrqMask = hwp_usbc->epIrqMask | bit;
    return done;
}

extern "C" void hal_UsbEnableEp(UINT8 ep, HAL_USB_EP_TYPE_T type)
{
    CheckEp(ep, "hal_UsbEnableEp: Ep number invalid");
    CriticalSection cs;
    const UINT8 n = HAL_USB_EP_NUM(ep);
    UINT32 ctl = (static_cast<UINT32>(type) << USBC_EP_CTL_TYPE_SHIFT) | USBC_MPS | USBC_EP_CTL_ACTIVE | USBC_EP_CTL_DATA0;
    if (IsIn(ep)) { ctl |= static_cast<UINT32>(n) << USBC_EP_CTL_FIFO_SHIFT; }
    EpRegs(ep).ctl = ctl;
    g_HalUsbVar.EpInterruptMask |= EpBit(ep);
    hwp_usbc->epIrqMask = hwp_usbc->epIrqMask | EpBit(ep);
}

extern "C" void hal_UsbDisableEp(UINT8 ep)
{
    CheckEp(ep, "hal_UsbDisableEp: Ep number invalid");
    CriticalSection cs;
    HWP_USBC_EP_T& regs = EpRegs(ep);
    if (regs.ctl & USBC_EP_CTL_ENABLE) {
        // NAK is requested before the disable so that no new packet starts during shutdown. The
        // wait lets the endpoint stop before its FIFO is flushed and its record freed.
        regs.ctl = regs.ctl | USBC_EP_CTL_SET_NAK;
        regs.ctl = regs.ctl | USBC_EP_CTL_DISABLE;
        (void)hx_WaitTicks(kDisableWaitTicks, [&regs] { return (regs.ctl & USBC_EP_CTL_ENABLE) == 0; });
    }
    regs.ctl = regs.ctl & ~USBC_EP_CTL_ACTIVE;
    if (IsIn(ep)) { FlushTxFifo(HAL_USB_EP_NUM(ep)); }
    hal_UsbCancelTransfert(ep);
    hwp_usbc->epIrqMask = hwp_usbc->epIrqMask & ~EpBit(ep);
    g_HalUsbVar.EpInterruptMask &= ~EpBit(ep);
}

extern "C" void hal_UsbEpStall(UINT8 ep, BOOL stall)
{
    CheckEp(ep, "hal_UsbEpStall: Ep number invalid");
    CriticalSection cs;
    HWP_USBC_EP_T& regs = EpRegs(ep);
    // Enable and disable act as commands when written as 1. Writing back the bits just read could
    // start or stop a transfer while only the stall is meant to change.
    UINT32 ctl = regs.ctl & ~(USBC_EP_CTL_ENABLE | USBC_EP_CTL_DISABLE);
    if (stall) {
        ctl |= USBC_EP_CTL_STALL;
        if (IsIn(ep) && (regs.ctl & USBC_EP_CTL_ENABLE)) { ctl |= USBC_EP_CTL_DISABLE; }
    } else {
        // USB restarts the data toggle when a halt is cleared, so both sides go on with DATA0.
        ctl = (ctl & ~USBC_EP_CTL_STALL) | USBC_EP_CTL_DATA0;
    }
    regs.ctl = ctl;
}

extern "C" void hal_UsbResetState(void)
{
    g_HalUsbVar = HAL_USB_GLOBAL_VAR_T {};
    g_usbpdpn = 0;
    g_usbdetect = FALSE;
    g_usb_control = FALSE;
    g_usbCharging = FALSE;
    g_usbSuspended = FALSE;
    g_usbClk = nullptr;
    g_halSysUsbReset = nullptr;
}

extern "C" BOOL hal_UsbHostActive(void)
{
    return g_usb_control && g_HalUsbVar.Config != 0xFF && !g_usbSuspended ? TRUE : FALSE;
}

// Clock and supply come on before UsbConfig touches the registers. The callback is stored before
// the interrupt line is unmasked, because the handler calls it to get the descriptor.
extern "C" void hal_UsbOpen(HAL_USB_GETDESCRIPTOR_CALLBACK_T callback)
{
    if (!hal_SwRequestClk(HAL_FourCC("HUSB"), kSysClockRate)) { hal_DbgAssert("set clk sys err"); }
    g_usbClk = hal_ClkGet(HAL_FourCC("USB "));
    if (g_usbClk == nullptr) { hal_DbgAssert("Clk USB not found!"); }
    (void)hal_ClkEnable(g_usbClk);
    UsbPower(TRUE);
    g_usbpdpn = 0;
    g_usbCharging = FALSE;
    g_usbSuspended = FALSE;
    g_HalUsbVar.DeviceCallback = callback;
    UsbConfig();
    hwp_sysIrq->maskSet = 1u << SYS_IRQ_LINE_USBC;
    g_usb_control = TRUE;
    g_halSysUsbReset = hal_UsbReset;
}

// hal_UsbClrConfig goes first because it still needs the descriptor and working registers; supply
// and clock go off after the last register write. Closing a closed device does nothing.
extern "C" void hal_UsbClose(void)
{
    if (!g_usb_control) { return; }
    hal_UsbClrConfig();
    hwp_sysIrq->maskClr = 1u << SYS_IRQ_LINE_USBC;
    hwp_usbc->irqMask = 0;
    hwp_usbc->ahbCfg = 0;
    hwp_usbc->devCtl = USBC_DCTL_SOFT_DISCONNECT;
    hal_UsbResetTransfert();
    UsbPower(FALSE);
    if (g_usbClk != nullptr) { hal_ClkDisable(g_usbClk); }
    if (!hal_SwReleaseClk(HAL_FourCC("HUSB"))) { hal_DbgAssert("release clk sys err"); }
    g_HalUsbVar.DeviceCallback = nullptr;
    g_HalUsbVar.Desc = nullptr;
    g_usb_control = FALSE;
    g_halSysUsbReset = nullptr;
}

// TRUE sets the controller up afresh and cuts the supply, FALSE restores it. The configuration is
// forgotten on the way, so hal_UsbHostActive stays FALSE until the host configures the device
// again.
extern "C" void hal_UsbReset(BOOL reset)
{
    if (!reset) {
        UsbPower(TRUE);
        return;
    }
    if (!g_usb_control) { return; }
    UsbConfig();
    UsbPower(FALSE);   // the host sees a disconnect
}

extern "C" void hal_UsbIrqHandler(UINT8)
{
    const UINT32 status = hwp_usbc->irqStatus & hwp_usbc->irqMask;
    if (status & (USBC_IRQ_BUS_RESET | USBC_IRQ_ENUM_DONE | USBC_IRQ_IN_EP | USBC_IRQ_OUT_EP)) { g_usbSuspended = FALSE; }
    if (status & USBC_IRQ_BUS_RESET) {
        hwp_usbc->irqStatus = USBC_IRQ_BUS_RESET;
        g_usbpdpn |= USBC_IRQ_BUS_RESET;
        UsbInit();
        hwp_usbc->devCfg = (hwp_usbc->devCfg & ~USBC_DCFG_ADDR_MASK) | USBC_DCFG_SPEED_FULL;
        EnableEp0();
    }
    if (status & USBC_IRQ_ENUM_DONE) {
        hwp_usbc->irqStatus = USBC_IRQ_ENUM_DONE;
        hwp_usbc->inEp[0].ctl = USBC_EP_CTL_ACTIVE;
        if (g_HalUsbVar.DeviceCallback != nullptr) { g_HalUsbVar.Desc = g_HalUsbVar.DeviceCallback(TRUE); }
        hal_UsbEp0Arm();
    }
    // IN events are taken before OUT events. The other way round, a new SETUP would start its
    // reply first, and the old IN completion would then be mistaken for the end of that reply.
    if (status & USBC_IRQ_IN_EP) {
        const UINT32 eps = hwp_usbc->epIrq & hwp_usbc->epIrqMask & 0xFFFFu;
        for (UINT8 n = 0; n < 16; ++n) {
            if ((eps & (1u << n)) == 0) { continue; }
            const UINT32 causes = hwp_usbc->inEp[n].irq;
            if ((g_HalUsbVar.EpInterruptMask & (1u << n)) == 0 && n != 0) {
                // The cause stays in the endpoint's register for hal_UsbEpTransfertDone; masking
                // the endpoint keeps the same event from interrupting again.
                hwp_usbc->epIrqMask = hwp_usbc->epIrqMask & ~(1u << n);   // polling mode takes it
                continue;
            }
            hwp_usbc->inEp[n].irq = causes;
            if (causes & USBC_EP_IRQ_DONE) { EpDone(HAL_USB_EP_DIRECTION_IN(n)); }
        }
    }
    if (status & USBC_IRQ_OUT_EP) {
        const UINT32 eps = (hwp_usbc->epIrq & hwp_usbc->epIrqMask) >> 16;
        for (UINT8 n = 0; n < 16; ++n) {
            if ((eps & (1u << n)) == 0) { continue; }
            const UINT32 causes = hwp_usbc->outEp[n].irq;
            if ((g_HalUsbVar.EpInterruptMask & (1u << (n + 16))) == 0 && n != 0) {
                hwp_usbc->epIrqMask = hwp_usbc->epIrqMask & ~(1u << (n + 16));
                continue;
            }
            hwp_usbc->outEp[n].irq = causes;
            // SETUP wins over a completion reported with it. Treating that completion as a
            // finished stage would move the control state on before the new request's stage has
            // run.
            if (n == 0 && (causes & USBC_EP_IRQ_SETUP)) {
                hal_UsbDecodeEp0Packet(TRUE);
            } else if (causes & USBC_EP_IRQ_DONE) {
                EpDone(n);
            }
        }
    }
    if (status & USBC_IRQ_EARLY_SUSPEND) {
        hwp_usbc->irqStatus = USBC_IRQ_EARLY_SUSPEND;
        g_usbpdpn |= USBC_IRQ_EARLY_SUSPEND;
    }
    if (status & USBC_IRQ_SUSPEND) {
        hwp_usbc->irqStatus = USBC_IRQ_SUSPEND;
        g_usbpdpn |= USBC_IRQ_SUSPEND;
        g_usbSuspended = TRUE;
        if (g_HalUsbVar.DeviceCallback != nullptr) { g_HalUsbVar.Desc = g_HalUsbVar.DeviceCallback(FALSE); }
    }
    NoteChargerPattern();
}
