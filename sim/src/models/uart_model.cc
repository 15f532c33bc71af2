/*
 * Moves bytes between the firmware's FIFOs or DMA transfers and a link to the far end, at most one
 * byte each way per character time. Kick decides whether a character event, a slow poll or nothing
 * is due, and OnCharTime does the moving, then calls Kick again. Received bytes pass through the
 * FIFO to DMA and restart a quiet timer, which reports bytes left waiting or a transfer left part
 * filled. Whatever changes a cause must be followed by UpdateLine, and whatever may allow a byte
 * to move by Kick.
 */
#include "sim/models/uart_model.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>

#include "sim/chip.h"
#include "sim/memory.h"
#include "sim/models/intc_model.h"
#include "sim/models/memory_bus_models.h"
#include "sim/models/sysctrl_model.h"
#include "sys_ctrl.h"
#include "sys_irq.h"
#include "uart.h"

namespace sim {

// A port the board gives no link uses its own queue, so link_ is never null.
UartPort::UartPort(Chip& chip, unsigned id)
    : RegisterBlock(id == 1 ? "UART 1" : "UART 2", id == 1 ? REG_UART1_BASE : REG_UART2_BASE, 0x1000),
      chip_(chip), id_(id),
      txRequest_(id == 1 ? IFC_REQ_UART1_TX : IFC_REQ_UART2_TX),
      rxRequest_(id == 1 ? IFC_REQ_UART1_RX : IFC_REQ_UART2_RX),
      link_(chip.GetBoard().uarts[id - 1].link != nullptr ? chip.GetBoard().uarts[id - 1].link : &ownQueue_),
      peerRtsCts_(chip.GetBoard().uarts[id - 1].rtsCts)
{
    link_->SetNotify([this] { Kick(); });
    IfcModel& ifc = chip.Model<IfcModel>();
    ifc.ConnectPeripheral(txRequest_, [this] { Kick(); });
    ifc.ConnectPeripheral(rxRequest_, [this] {
        dmaGotBytes_ = false;   // a new transfer
        DrainToDma();
        if (dmaGotBytes_) { StartQuietWatch(); }   // what waited in the FIFO counts as just received
        UpdateLine();
        Kick();
    });
}

UartPort::~UartPort()
{
    // The link's callback holds this port's address, so it has to go before the port does.
    link_->SetNotify(nullptr);
}

// A divider that gives no bit rate leaves the port off even with the enable bit set, so charTime_
// is not used without a valid rate.
bool UartPort::Enabled() const { return (ctrl_ & UART_CTRL_ENABLE) != 0 && baud_ != 0; }

bool UartPort::Rts() const
{
    if ((command_ & UART_CMD_RTS) == 0) { return false; }
    if ((ctrl_ & UART_CTRL_AFC) == 0) { return true; }
    const std::uint32_t level = (triggers_ & UART_TRIG_AFC_MASK) >> UART_TRIG_AFC_SHIFT;
    return rxFifo_.size() <= level;   // drops once the FIFO holds level + 1 bytes
}

bool UartPort::PeerMaySend() const
{
    // Loop-back cuts the far end off. A peer without RTS/CTS sends whatever RTS says, and can
    // overrun the FIFO.
    return Enabled() && (ctrl_ & UART_CTRL_LOOP_BACK) == 0 && (!peerRtsCts_ || Rts());
}

bool UartPort::TxPending() const
{
    return !txFifo_.empty() || chip_.Model<IfcModel>().Pending(txRequest_);
}

std::uint32_t UartPort::RawCauses() const
{
    // Latched causes last until cleared; the ones added below are levels worked out afresh, so
    // clearing them has no effect while their condition holds. A receive trigger of 0 fires at the
    // first byte, one of 7 at the eighth.
    std::uint32_t raw = latched_;
    if (rxFifo_.size() > (triggers_ & UART_TRIG_RX_MASK)) { raw |= UART_IRQ_RX_DATA_AVAILABLE; }
    if (Enabled() && txFifo_.size() <= (triggers_ & UART_TRIG_TX_MASK) >> UART_TRIG_TX_SHIFT) { raw |= UART_IRQ_TX_DATA_NEEDED; }
    if (errors_ != 0) { raw |= UART_IRQ_RX_LINE_ERR; }
    return raw;
}

std::uint32_t UartPort::Status() const
{
    // Busy covers the byte on the wire and DMA bytes still to be fetched, not just the FIFO. The
    // bits of errors_ are kept in their status register positions, so they are merged unshifted.
    const bool busy = onWire_ || TxPending();
    return static_cast<std::uint32_t>(rxFifo_.size()) |
           static_cast<std::uint32_t>(UART_TX_FIFO_DEPTH - txFifo_.size()) << UART_STATUS_TX_SPACE_SHIFT |
           (busy ? UART_STATUS_TX_BUSY : 0u) | errors_;
}

std::uint32_t UartPort::Read(std::uint32_t offset)
{
    switch (offset) {
    case offsetof(HWP_UART_T, ctrl):     return ctrl_;
    case offsetof(HWP_UART_T, status):   return Status();
    case offsetof(HWP_UART_T, rxtx): {
        if (rxFifo_.empty()) { return 0; }
        const std::uint8_t byte = rxFifo_.front();
        rxFifo_.pop_front();
        if (rxFifo_.empty()) { latched_ &= ~UART_IRQ_RX_TIMEOUT; }
        UpdateLine();
        Kick();   // room again: automatic flow control may raise RTS
        return byte;
    }
    case offsetof(HWP_UART_T, irqMask):  return mask_;
    case offsetof(HWP_UART_T, irqCause): {
        const std::uint32_t raw = RawCauses();
        // Masked causes below, raw causes above, so firmware can poll a cause it has not enabled.
        return (raw & mask_) | raw << UART_IRQ_RAW_SHIFT;
    }
    case offsetof(HWP_UART_T, triggers): return triggers_;
    default:                             return Unmapped(offset);
    }
}

void UartPort::Write(std::uint32_t offset, std::uint32_t value)
{
    switch (offset) {
    case offsetof(HWP_UART_T, ctrl): {
        ctrl_ = value;
        // Each control write works the rate out again; a divider changed in the system controller
        // has no effect here until then.
        baud_ = 0;
        if (ctrl_ & UART_CTRL_ENABLE) {
            const std::uint32_t divider = chip_.Model<SysCtrlModel>().Word(offsetof(HWP_SYS_CTRL_T, cfgClkUart) + 4 * (id_ - 1));
            baud_ = UART_BaudOfDivider(divider);
            if (baud_ == 0) {
                char text[96];
                std::snprintf(text, sizeof text, "UART %u enabled with divider 0x%X, which gives no bit rate", id_,
                              static_cast<unsigned>(divider));
                chip_.Fault(text);
                return;
            }
            // Ten bit times a character, as for a start bit, eight data bits and a stop bit: about
            // 87 microseconds at 115200 baud.
            charTime_ = kUnitsPerSecond * 10 / baud_;
        } else {
            // Disabling drops the byte on the wire and both timers, but the FIFOs and latched
            // causes stay.
            chip_.Events().Cancel(next_);
            chip_.Events().Cancel(quiet_);
            nextAt_ = kNever;
            quietAt_ = kNever;
            onWire_ = false;
        }
        break;
    }
    case offsetof(HWP_UART_T, status):
        if (value & 1u) { errors_ = 0; }
        break;
    case offsetof(HWP_UART_T, rxtx):
        if (txFifo_.size() < UART_TX_FIFO_DEPTH) { txFifo_.push_back(static_cast<std::uint8_t>(value)); }
        else { errors_ |= UART_STATUS_TX_OVERFLOW; }
        break;
    case offsetof(HWP_UART_T, irqMask):  mask_ = value & UART_IRQ_ALL; break;
    // Writing 1 in either half, masked or raw, clears the latched cause.
    case offsetof(HWP_UART_T, irqCause): latched_ &= ~((value | value >> UART_IRQ_RAW_SHIFT) & UART_IRQ_ALL); break;
    case offsetof(HWP_UART_T, triggers): triggers_ = value; break;
    case offsetof(HWP_UART_T, cmdSet):
        command_ |= value & UART_CMD_RTS;
        if (value & UART_CMD_RX_FIFO_RESET) { rxFifo_.clear(); latched_ &= ~UART_IRQ_RX_TIMEOUT; }
        if (value & UART_CMD_TX_FIFO_RESET) { txFifo_.clear(); }
        break;
    case offsetof(HWP_UART_T, cmdClr):   command_ &= ~value; break;
    default:                             Unmapped(offset, "write"); return;
    }
    UpdateLine();
    Kick();
}

// A register that a polling loop reads changes only at the next character time or when the line
// goes quiet.
std::uint64_t UartPort::NextChange(std::uint32_t offset) const
{
    return std::min(polling_ ? kNever : nextAt_, quietAt_);
}

// One event per character time while something moves; a far end in another process is polled
// while the module may receive, and waited for when nothing else in the simulation is due.
void UartPort::Kick()
{
    if (!Enabled()) { return; }
    // A byte on the wire counts as work so that its character time is seen out and busy then
    // falls. One byte written to an idle port at time 0 reaches an accepting link at 1 character
    // time, and busy ends at 2.
    const bool work = onWire_ || (TxPending() && link_->Accepting()) || (PeerMaySend() && link_->ToTargetPending());
    // A pending character event is kept: restarting it at each register access would keep putting
    // the byte off. Only a poll gives way to real work.
    if (next_ != EventQueue::kNone && !(work && polling_)) { return; }
    chip_.Events().Cancel(next_);
    nextAt_ = kNever;
    polling_ = !work;
    if (work) {
        nextAt_ = chip_.Now() + charTime_;
        next_ = chip_.Events().At(nextAt_, [this] { OnCharTime(); });
    } else if (PeerMaySend() && link_->NeedsPolling()) {
        next_ = chip_.Events().After(std::max(kPollTime, charTime_), [this] { OnPoll(); });
    }
}

void UartPort::OnPoll()
{
    // Cleared first, or Kick would take this finished event for a pending one and schedule
    // nothing.
    next_ = EventQueue::kNone;
    // Blocking is allowed only with an empty queue, as it would hold up every other event.
    if (PeerMaySend() && !link_->ToTargetPending() && chip_.Events().Empty()) { (void)link_->WaitForInput(); }
    Kick();
}

bool UartPort::TakeTxByte(std::uint8_t& byte)
{
    // Bytes written by the CPU go before DMA bytes. False means there was nothing to send, or a
    // DMA address without memory, which also faults the chip.
    if (!txFifo_.empty()) {
        byte = txFifo_.front();
        txFifo_.pop_front();
        return true;
    }
    IfcModel& ifc = chip_.Model<IfcModel>();
    std::uint32_t address = 0;
    if (!ifc.NextByte(txRequest_, address)) { return false; }
    const std::uint8_t* source = DmaDataAt(address, BusAccess::Read);
    if (source == nullptr) {
        char text[64];
        std::snprintf(text, sizeof text, "UART %u: DMA from 0x%08X, where no memory is", id_, static_cast<unsigned>(address));
        chip_.Fault(text);
        return false;
    }
    byte = *source;
    // Latched when the last byte is fetched, so the wire is still busy with it at that moment.
    if (!ifc.Pending(txRequest_)) { latched_ |= UART_IRQ_TX_DMA_DONE; }
    return true;
}

void UartPort::OnCharTime()
{
    next_ = EventQueue::kNone;
    nextAt_ = kNever;
    onWire_ = false;
    std::uint8_t byte = 0;
    // The link is asked first, because a byte once taken from the FIFO or DMA cannot be put back.
    if (link_->Accepting() && TakeTxByte(byte)) {
        onWire_ = true;
        ++sent_;
        if (ctrl_ & UART_CTRL_LOOP_BACK) { Receive(byte); }
        else { link_->FromTarget({&byte, 1}); }
    }
    // In loop-back PeerMaySend is false, so no second byte arrives in the same character time.
    if (PeerMaySend() && link_->ToTarget({&byte, 1}) == 1) { Receive(byte); }
    UpdateLine();
    Kick();
}

void UartPort::Receive(std::uint8_t byte)
{
    ++received_;
    if (rxFifo_.size() >= UART_RX_FIFO_DEPTH) {
        errors_ |= UART_STATUS_RX_OVERFLOW;   // the byte is lost: the status and the cause say so
        ++overruns_;
    } else {
        rxFifo_.push_back(byte);
    }
    // A lost byte also restarts the quiet watch, since the line was not silent.
    DrainToDma();
    StartQuietWatch();
}

void UartPort::StartQuietWatch()
{
    chip_.Events().Cancel(quiet_);
    quietAt_ = chip_.Now() + UART_RX_TIMEOUT_CHARS * charTime_;
    quiet_ = chip_.Events().At(quietAt_, [this] { OnQuiet(); });
}

void UartPort::DrainToDma()
{
    IfcModel& ifc = chip_.Model<IfcModel>();
    std::uint32_t address = 0;
    // The FIFO is tested first so that NextByte does not use up an address with no byte to store
    // there.
    while (!rxFifo_.empty() && ifc.NextByte(rxRequest_, address)) {
        std::uint8_t* target = DmaDataAt(address, BusAccess::Write);
        if (target == nullptr) {
            char text[64];
            std::snprintf(text, sizeof text, "UART %u: DMA into 0x%08X, where no memory is", id_, static_cast<unsigned>(address));
            chip_.Fault(text);
            return;
        }
        *target = rxFifo_.front();
        rxFifo_.pop_front();
        dmaGotBytes_ = true;
        if (!ifc.Pending(rxRequest_)) {
            latched_ |= UART_IRQ_RX_DMA_DONE;
            // A completed transfer must not report a DMA timeout later, when the line goes quiet.
            dmaGotBytes_ = false;
        }
    }
    if (rxFifo_.empty()) { latched_ &= ~UART_IRQ_RX_TIMEOUT; }
}

void UartPort::OnQuiet()
{
    quiet_ = EventQueue::kNone;
    quietAt_ = kNever;
    // Tells firmware of bytes too few to reach the receive trigger.
    if (!rxFifo_.empty()) { latched_ |= UART_IRQ_RX_TIMEOUT; }
    // Needs a transfer that has begun but not finished: 5 bytes of 16 followed by silence raise
    // it, while a transfer still waiting for its first byte does not.
    if (dmaGotBytes_ && chip_.Model<IfcModel>().Pending(rxRequest_)) { latched_ |= UART_IRQ_RX_DMA_TIMEOUT; }
    UpdateLine();
}

void UartPort::UpdateLine()
{
    chip_.Model<IntcModel>().SetLevel(id_ == 1 ? SYS_IRQ_LINE_UART1 : SYS_IRQ_LINE_UART2, (RawCauses() & mask_) != 0);
}

UartModels::UartModels(Chip& chip) : chip_(chip)
{
    for (unsigned id = 1; id <= ports_.size(); ++id) {
        ports_[id - 1] = std::make_unique<UartPort>(chip, id);
        chip_.GetBus().Attach(ports_[id - 1].get());
    }
}

UartModels::~UartModels()
{
    // The bus holds plain pointers, so each port is detached before ports_ destroys it.
    for (auto& p : ports_) { chip_.GetBus().Detach(p.get()); }
}

}  // namespace sim
