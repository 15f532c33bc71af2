/*
 * Models the USB device controller as registers on the firmware's side and as bus transactions on
 * the host's side. Firmware arms endpoints with a size, a DMA address and control bits; the host
 * model then calls Setup, In and Out, which move bytes to or from memory and latch causes in the
 * same endpoint state. Update derives the interrupt line from that state and has to follow each
 * change of a cause or mask. NoteReady tells the host that a refused transaction may now succeed.
 */
#include "sim/models/usbc_model.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sim/chip.h"
#include "sim/memory.h"
#include "sim/models/intc_model.h"
#include "sim/models/serial_models.h"
#include "usbc.h"

namespace sim {
namespace {
constexpr std::uint32_t kAbb = 1;          // the analog die on the internal SPI
constexpr std::uint32_t kAbbUsbPhy = 4;    // bit 0 set: the PHY is off
// These causes are latched in irq_ and cleared by writing ones. The other status bits are worked
// out in Status and go away only with their source.
constexpr std::uint32_t kEventCauses = USBC_IRQ_EARLY_SUSPEND | USBC_IRQ_SUSPEND | USBC_IRQ_BUS_RESET | USBC_IRQ_ENUM_DONE;
constexpr std::uint32_t kEpBase = offsetof(HWP_USBC_T, inEp);
constexpr std::uint32_t kEpEnd = offsetof(HWP_USBC_T, outEp) + 16 * sizeof(HWP_USBC_EP_T);

std::uint32_t Packets(std::uint32_t size) { return (size & USBC_SIZE_PKT_MASK) >> USBC_SIZE_PKT_SHIFT; }
std::uint32_t Bytes(std::uint32_t size) { return size & USBC_SIZE_BYTES_MASK; }
// The new counts are not masked, so they must fit their fields. Bits outside the two fields, such
// as the setup count, are kept.
std::uint32_t WithCounts(std::uint32_t size, std::uint32_t packets, std::uint32_t bytes)
{
    return (size & ~(USBC_SIZE_PKT_MASK | USBC_SIZE_BYTES_MASK)) | (packets << USBC_SIZE_PKT_SHIFT) | bytes;
}
}  // namespace

UsbcModel::UsbcModel(Chip& chip) : RegisterBlock("USB controller", REG_USBC_BASE, 0x1000), chip_(chip)
{
    CoreReset();
}

void UsbcModel::CoreReset()
{
    ahbCfg_ = usbCfg_ = irq_ = irqMask_ = 0;
    rxFifo_ = txFifo0_ = 0;
    txFifo_.fill(0);
    devCfg_ = 0;
    // After a reset the device is off the bus until firmware clears this bit, so the host's next
    // look at the pull-up finds it gone.
    devCtl_ = USBC_DCTL_SOFT_DISCONNECT;
    inEpMask_ = outEpMask_ = epIrqMask_ = 0;
    in_.fill({});
    out_.fill({});
    setupPending_ = false;
    Update();
}

// Needs both the PHY powered through the analog die and the soft disconnect cleared; either one
// alone leaves the port looking empty.
bool UsbcModel::PulledUp() const
{
    const bool phyOn = (chip_.Model<IspiModel>().Register(kAbb, kAbbUsbPhy) & 1u) == 0;
    return phyOn && (devCtl_ & USBC_DCTL_SOFT_DISCONNECT) == 0;
}

std::uint32_t UsbcModel::Address() const { return (devCfg_ & USBC_DCFG_ADDR_MASK) >> USBC_DCFG_ADDR_SHIFT; }

// Unlike In and Out, which wrap the number at 16, this throws for an endpoint above 15.
bool UsbcModel::Stalled(bool in, unsigned ep) const { return ((in ? in_ : out_).at(ep).ctl & USBC_EP_CTL_STALL) != 0; }

// The endpoints with a cause their mask passes on: bits 0-15 IN, 16-31 OUT.
std::uint32_t UsbcModel::EpCauses() const
{
    std::uint32_t causes = 0;
    for (unsigned n = 0; n < 16; ++n) {
        // A cause on IN 1 sets bit 1, the same on OUT 1 sets bit 17.
        if (in_[n].irq & inEpMask_) { causes |= 1u << n; }
        if (out_[n].irq & outEpMask_) { causes |= 1u << (n + 16); }
    }
    return causes;
}

std::uint32_t UsbcModel::Status() const
{
    std::uint32_t status = irq_;
    // The device-wide mask applies here and not in EpCauses, so the endpoint interrupt register
    // also shows endpoints that this mask holds back.
    const std::uint32_t eps = EpCauses() & epIrqMask_;
    if (eps & 0xFFFFu) { status |= USBC_IRQ_IN_EP; }
    if (eps >> 16) { status |= USBC_IRQ_OUT_EP; }
    if (devCtl_ & USBC_DCTL_IN_NAK_STATUS) { status |= USBC_IRQ_IN_NAK_EFF; }
    if (devCtl_ & USBC_DCTL_OUT_NAK_STATUS) { status |= USBC_IRQ_OUT_NAK_EFF; }
    return status;
}

void UsbcModel::Update()
{
    // The line is a level: it stays up until firmware has cleared or masked the last cause, or
    // turned the global enable off.
    const bool line = (ahbCfg_ & USBC_AHB_GLOBAL_IRQ) != 0 && (Status() & irqMask_) != 0;
    chip_.Model<IntcModel>().SetLevel(SYS_IRQ_LINE_USBC, line);
}

void UsbcModel::NoteReady()
{
    // Goes through an event with no delay, so the host reacts after the current register write has
    // finished and not in the middle of it.
    if (onReady_) { chip_.Events().After(0, onReady_); }
}

std::uint32_t UsbcModel::Read(std::uint32_t offset)
{
    switch (offset) {
    case offsetof(HWP_USBC_T, ahbCfg):      return ahbCfg_;
    case offsetof(HWP_USBC_T, usbCfg):      return usbCfg_;
    case offsetof(HWP_USBC_T, resetCtl):    return USBC_RESET_AHB_IDLE;   // resets and flushes end at once
    case offsetof(HWP_USBC_T, irqStatus):   return Status();
    case offsetof(HWP_USBC_T, irqMask):     return irqMask_;
    case offsetof(HWP_USBC_T, rxFifoSize):  return rxFifo_;
    case offsetof(HWP_USBC_T, txFifoSize0): return txFifo0_;
    case offsetof(HWP_USBC_T, hwCfg1):      return 0;                      // every endpoint both ways
    case offsetof(HWP_USBC_T, hwCfg2):      return (USBC_EP_QTY - 1) << USBC_HWCFG2_EP_SHIFT;
    case offsetof(HWP_USBC_T, devCfg):      return devCfg_;
    case offsetof(HWP_USBC_T, devCtl):      return devCtl_;
    case offsetof(HWP_USBC_T, inEpMask):    return inEpMask_;
    case offsetof(HWP_USBC_T, outEpMask):   return outEpMask_;
    case offsetof(HWP_USBC_T, epIrq):       return EpCauses();
    case offsetof(HWP_USBC_T, epIrqMask):   return epIrqMask_;
    default: break;
    }
    if (offset >= offsetof(HWP_USBC_T, txFifoSize) && offset < offsetof(HWP_USBC_T, txFifoSize) + 15 * 4) {
        return txFifo_[(offset - offsetof(HWP_USBC_T, txFifoSize)) / 4];
    }
    if (offset >= kEpBase && offset < kEpEnd) { return ReadEp(offset); }
    return Unmapped(offset);
}

void UsbcModel::Write(std::uint32_t offset, std::uint32_t value)
{
    switch (offset) {
    case offsetof(HWP_USBC_T, ahbCfg):      ahbCfg_ = value; break;
    case offsetof(HWP_USBC_T, usbCfg):      usbCfg_ = value; break;
    case offsetof(HWP_USBC_T, resetCtl):
        if (value & USBC_RESET_CORE) { CoreReset(); }
        // Flushing the receive FIFO also loses a setup packet still held there for endpoint 0.
        if (value & USBC_RESET_RX_FLUSH) { setupPending_ = false; }
        break;
    // Writing a one clears a latched cause. Ones written to the derived bits are masked off and
    // change nothing.
    case offsetof(HWP_USBC_T, irqStatus):   irq_ &= ~(value & kEventCauses); break;
    case offsetof(HWP_USBC_T, irqMask):     irqMask_ = value; break;
    case offsetof(HWP_USBC_T, rxFifoSize):  rxFifo_ = value; break;
    case offsetof(HWP_USBC_T, txFifoSize0): txFifo0_ = value; break;
    case offsetof(HWP_USBC_T, devCfg):      devCfg_ = value; break;
    case offsetof(HWP_USBC_T, devCtl): {
        // Taken before the register changes, to tell below whether this write moved the pull-up.
        const bool wasUp = PulledUp();
        // The NAK status starts from the present state and not from the written value; the set and
        // clear commands alone change it. Clear is applied after set, so it wins when both are
        // written.
        std::uint32_t status = devCtl_ & (USBC_DCTL_IN_NAK_STATUS | USBC_DCTL_OUT_NAK_STATUS);
        if (value & USBC_DCTL_SET_IN_NAK) { status |= USBC_DCTL_IN_NAK_STATUS; }
        if (value & USBC_DCTL_CLR_IN_NAK) { status &= ~USBC_DCTL_IN_NAK_STATUS; }
        if (value & USBC_DCTL_SET_OUT_NAK) { status |= USBC_DCTL_OUT_NAK_STATUS; }
        if (value & USBC_DCTL_CLR_OUT_NAK) { status &= ~USBC_DCTL_OUT_NAK_STATUS; }
        devCtl_ = (value & USBC_DCTL_SOFT_DISCONNECT) | status;
        if (PulledUp() != wasUp) { NoteReady(); }
        break;
    }
    case offsetof(HWP_USBC_T, inEpMask):    inEpMask_ = value; break;
    case offsetof(HWP_USBC_T, outEpMask):   outEpMask_ = value; break;
    case offsetof(HWP_USBC_T, epIrqMask):   epIrqMask_ = value; break;
    default:
        if (offset >= offsetof(HWP_USBC_T, txFifoSize) && offset < offsetof(HWP_USBC_T, txFifoSize) + 15 * 4) {
            txFifo_[(offset - offsetof(HWP_USBC_T, txFifoSize)) / 4] = value;
        } else if (offset >= kEpBase && offset < kEpEnd) {
            WriteEp(offset, value);
        } else {
            Unmapped(offset, "write");
        }
        break;
    }
    Update();
}

std::uint32_t UsbcModel::ReadEp(std::uint32_t offset)
{
    // The IN endpoints come first and the OUT endpoints follow directly, 16 of each. Register set
    // 17 of this run is therefore OUT 1.
    const std::uint32_t rel = offset - kEpBase;
    const bool in = rel < 16 * sizeof(HWP_USBC_EP_T);
    Ep& ep = (in ? in_ : out_)[(rel / sizeof(HWP_USBC_EP_T)) % 16];
    switch (rel % sizeof(HWP_USBC_EP_T)) {
    case offsetof(HWP_USBC_EP_T, ctl):     return ep.ctl;
    case offsetof(HWP_USBC_EP_T, irq):     return ep.irq;
    case offsetof(HWP_USBC_EP_T, size):    return ep.size;
    case offsetof(HWP_USBC_EP_T, dmaAddr): return ep.dma;
    default:                               return Unmapped(offset);
    }
}

void UsbcModel::WriteEp(std::uint32_t offset, std::uint32_t value)
{
    const std::uint32_t rel = offset - kEpBase;
    const bool in = rel < 16 * sizeof(HWP_USBC_EP_T);
    const unsigned n = (rel / sizeof(HWP_USBC_EP_T)) % 16;
    Ep& ep = (in ? in_ : out_)[n];
    switch (rel % sizeof(HWP_USBC_EP_T)) {
    case offsetof(HWP_USBC_EP_T, ctl):     WriteEpCtl(ep, in, n, value); break;
    // Writing ones clears causes; the Update at the end of Write then lowers the line if none is
    // left.
    case offsetof(HWP_USBC_EP_T, irq):     ep.irq &= ~value; break;
    case offsetof(HWP_USBC_EP_T, size):    ep.size = value; break;
    // The address is kept in its physical form, so firmware reads back the masked value, later
    // moved on by the bytes transferred.
    case offsetof(HWP_USBC_EP_T, dmaAddr): ep.dma = value & HX_PHYSICAL_MASK; break;
    default:                               Unmapped(offset, "write"); break;
    }
}

// The command bits act and read back as 0; the stall bit is kept as written, the NAK status
// stays until cleared.
void UsbcModel::WriteEpCtl(Ep& ep, bool in, unsigned n, std::uint32_t value)
{
    constexpr std::uint32_t kKept = USBC_EP_CTL_MPS_MASK | USBC_EP_CTL_ACTIVE | (3u << USBC_EP_CTL_TYPE_SHIFT) |
                                    (0xFu << USBC_EP_CTL_FIFO_SHIFT);
    const bool wasStalled = (ep.ctl & USBC_EP_CTL_STALL) != 0;
    // The enable bit is carried over, so a write meant for another field does not disarm an
    // endpoint with a transfer under way.
    std::uint32_t ctl = (value & kKept) | (ep.ctl & (USBC_EP_CTL_NAK_STATUS | USBC_EP_CTL_ENABLE));
    if (value & USBC_EP_CTL_STALL) { ctl |= USBC_EP_CTL_STALL; }
    if (value & USBC_EP_CTL_SET_NAK) {
        ctl |= USBC_EP_CTL_NAK_STATUS;
        if (in) { ep.irq |= USBC_EP_IRQ_NAK_EFF; }
    }
    // Comes after the set command, so a write with both leaves the endpoint without NAK.
    if (value & USBC_EP_CTL_CLEAR_NAK) { ctl &= ~USBC_EP_CTL_NAK_STATUS; }
    // Disable takes precedence over enable in the same write. The disabled cause is raised only if
    // the endpoint was armed, so firmware must not wait for it on an idle one.
    if (value & USBC_EP_CTL_DISABLE) {
        if (ctl & USBC_EP_CTL_ENABLE) { ep.irq |= USBC_EP_IRQ_DISABLED; }
        ctl &= ~USBC_EP_CTL_ENABLE;
    } else if (value & USBC_EP_CTL_ENABLE) {
        ctl |= USBC_EP_CTL_ENABLE;
    }
    ep.ctl = ctl;
    // Arming OUT 0 may release a setup packet that came earlier. This needs ep.ctl stored already,
    // since DeliverSetup reads the enable bit there and clears it again.
    if (!in && n == 0 && (ctl & USBC_EP_CTL_ENABLE)) { DeliverSetup(); }
    // Tests the local copy, so the host is told even when the delivery above has just used up the
    // arming. Ending a stall counts as ready too.
    if ((ctl & USBC_EP_CTL_ENABLE) || (wasStalled && (ctl & USBC_EP_CTL_STALL) == 0)) { NoteReady(); }
}

void UsbcModel::BusReset()
{
    // The device goes back to address 0 with all endpoints disarmed and unstalled. Sizes, DMA
    // addresses and NAK status stay, but firmware must enable endpoints again before they answer.
    devCfg_ &= ~USBC_DCFG_ADDR_MASK;
    for (Ep& ep : in_) { ep.ctl &= ~(USBC_EP_CTL_STALL | USBC_EP_CTL_ENABLE); }
    for (Ep& ep : out_) { ep.ctl &= ~(USBC_EP_CTL_STALL | USBC_EP_CTL_ENABLE); }
    setupPending_ = false;
    irq_ |= USBC_IRQ_BUS_RESET;
    Update();
}

// Kept apart from BusReset so that the caller decides how long the reset lasts; firmware sees the
// reset cause first and this one when it ends.
void UsbcModel::ResetEnd()
{
    irq_ |= USBC_IRQ_ENUM_DONE;
    Update();
}

void UsbcModel::Suspend()
{
    irq_ |= USBC_IRQ_EARLY_SUSPEND;
    Update();
    // The suspend cause follows the early warning by 3 ms of simulated time.
    chip_.Events().After(Milliseconds(3), [this] {
        irq_ |= USBC_IRQ_SUSPEND;
        Update();
    });
}

void UsbcModel::Setup(const std::array<std::uint8_t, 8>& packet)
{
    // A setup packet ends any stall of the control endpoint.
    in_[0].ctl &= ~USBC_EP_CTL_STALL;
    out_[0].ctl &= ~USBC_EP_CTL_STALL;
    setup_ = packet;
    // A setup packet is not refused: if endpoint 0 is not armed it waits here, and a newer packet
    // replaces one not yet delivered.
    setupPending_ = true;
    DeliverSetup();
    Update();
}

// The controller's receive FIFO keeps the setup packet until endpoint 0 is armed for it.
void UsbcModel::DeliverSetup()
{
    Ep& ep = out_[0];
    // Called both when a packet arrives and when OUT 0 is armed, in either order; the call that
    // finds both conditions met does the delivery.
    if (!setupPending_ || (ep.ctl & USBC_EP_CTL_ENABLE) == 0) { return; }
    std::uint8_t* first = BusMemoryAt(ep.dma, BusAccess::Write);
    // Both ends of the eight bytes are looked up before the copy, as a buffer can start in memory
    // and run past its end. On a fault the packet stays pending.
    std::uint8_t* last = BusMemoryAt(ep.dma + 7, BusAccess::Write);
    if (first == nullptr || last == nullptr) {
        chip_.Fault("USB controller: setup DMA where no memory is");
        return;
    }
    std::memcpy(first, setup_.data(), setup_.size());
    setupPending_ = false;
    const std::uint32_t count = (ep.size & USBC_SIZE_SETUP_MASK) >> USBC_SIZE_SETUP_SHIFT;
    // The count of setup packets goes down by one and stops at zero: 3 becomes 2, 0 stays 0.
    ep.size = (ep.size & ~USBC_SIZE_SETUP_MASK) | ((count == 0 ? 0 : count - 1) << USBC_SIZE_SETUP_SHIFT);
    // Delivery disarms the endpoint, so firmware has to arm OUT 0 again for a data or status stage
    // or for the next setup packet.
    ep.ctl &= ~USBC_EP_CTL_ENABLE;
    ep.irq |= USBC_EP_IRQ_SETUP;
    Update();
}

UsbHandshake UsbcModel::In(unsigned ep, std::span<std::uint8_t, 64> packet, std::size_t& size)
{
    size = 0;
    Ep& e = in_.at(ep % 16);
    // A stall is tested before the reasons for a NAK, so a stalled endpoint answers with a stall
    // even when it is not armed.
    if (e.ctl & USBC_EP_CTL_STALL) { return UsbHandshake::Stall; }
    if ((e.ctl & USBC_EP_CTL_ENABLE) == 0 || (e.ctl & USBC_EP_CTL_NAK_STATUS) || Packets(e.size) == 0 ||
        (devCtl_ & USBC_DCTL_IN_NAK_STATUS)) {
        return UsbHandshake::Nak;
    }
    // With a USBC_MPS of 64, an endpoint armed for 100 bytes in 2 packets sends 64, then 36. Armed
    // for 1 packet and 0 bytes, it sends an empty packet, which is still acknowledged.
    const std::uint32_t n = std::min<std::uint32_t>(Bytes(e.size), USBC_MPS);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint8_t* p = BusMemoryAt(e.dma + i, BusAccess::Read);
        if (p == nullptr) {
            char text[80];
            std::snprintf(text, sizeof text, "USB controller: IN %u DMA from 0x%08X, where no memory is", ep % 16,
                          static_cast<unsigned>(e.dma + i));
            chip_.Fault(text);
            // The size is still zero and the endpoint's registers are unchanged, so the same
            // packet would be tried again from its first byte.
            return UsbHandshake::Nak;
        }
        packet[i] = *p;
    }
    size = n;
    e.dma += n;
    e.size = WithCounts(e.size, Packets(e.size) - 1, Bytes(e.size) - n);
    // The packet count decides when an IN transfer is done, not the byte count; until then the
    // endpoint stays armed for the next packet.
    if (Packets(e.size) == 0) {
        e.ctl &= ~USBC_EP_CTL_ENABLE;
        e.irq |= USBC_EP_IRQ_DONE;
    }
    Update();
    return UsbHandshake::Ack;
}

UsbHandshake UsbcModel::Out(unsigned ep, std::span<const std::uint8_t> packet)
{
    Ep& e = out_.at(ep % 16);
    if (e.ctl & USBC_EP_CTL_STALL) { return UsbHandshake::Stall; }
    if ((e.ctl & USBC_EP_CTL_ENABLE) == 0 || (e.ctl & USBC_EP_CTL_NAK_STATUS) || Packets(e.size) == 0 ||
        (devCtl_ & USBC_DCTL_OUT_NAK_STATUS)) {
        return UsbHandshake::Nak;
    }
    // Bytes beyond what the endpoint was armed for are lost (a babble the model does not flag).
    const std::uint32_t n = std::min<std::uint32_t>({static_cast<std::uint32_t>(packet.size()), Bytes(e.size), USBC_MPS});
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint8_t* p = BusMemoryAt(e.dma + i, BusAccess::Write);
        if (p == nullptr) {
            chip_.Fault("USB controller: OUT DMA where no memory is");
            // Bytes before the bad address are already in memory, but the address and counts have
            // not moved.
            return UsbHandshake::Nak;
        }
        *p = packet[i];
    }
    e.dma += n;
    e.size = WithCounts(e.size, Packets(e.size) - 1, Bytes(e.size) - n);
    // A short packet ends the transfer early. Armed for 4 packets and 256 bytes, with a USBC_MPS
    // of 64, packets of 64 and 10 leave 2 packets and 182 bytes in the size register; firmware
    // finds the 74 received by subtracting.
    if (Packets(e.size) == 0 || packet.size() < USBC_MPS) {
        e.ctl &= ~USBC_EP_CTL_ENABLE;
        e.irq |= USBC_EP_IRQ_DONE;
    }
    Update();
    return UsbHandshake::Ack;
}

}  // namespace sim
