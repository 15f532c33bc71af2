#include "sim/models/debug_uart_model.h"

#include <cstddef>
#include <cstdio>

#include "debug_uart.h"
#include "sim/chip.h"
#include "sim/memory.h"
#include "sim/models/intc_model.h"
#include "sim/models/memory_bus_models.h"
#include "sys_irq.h"

namespace sim {

DebugUartModel::DebugUartModel(Chip& chip)
    : RegisterBlock("debug UART", REG_DEBUG_UART_BASE, 0x1000), chip_(chip),
      host_(chip.GetBoard().hostLink != nullptr ? chip.GetBoard().hostLink : &ownQueue_)
{
    // The control and status read in place: the idle loop polls them on every pass.
    AnswerReadsInPlace(offsetof(HWP_DEBUG_UART_T, ctrl), offsetof(HWP_DEBUG_UART_T, data) - offsetof(HWP_DEBUG_UART_T, ctrl));
    host_->SetNotify([this] { Kick(); });
    chip.Model<IfcModel>().ConnectPeripheral(IFC_REQ_DEBUG_UART_TX, [this] { Kick(); });
}

DebugUartModel::~DebugUartModel()
{
    host_->SetNotify(nullptr);
}

std::uint32_t DebugUartModel::Read(std::uint32_t offset)
{
    switch (offset) {
    case offsetof(HWP_DEBUG_UART_T, ctrl):     return ctrl_;
    case offsetof(HWP_DEBUG_UART_T, status):
        return static_cast<std::uint32_t>(rxFifo_.size()) | (TxPending() ? DEBUG_UART_STATUS_TX_ACTIVE : 0u);
    case offsetof(HWP_DEBUG_UART_T, data): {
        if (rxFifo_.empty()) { return 0; }   // reading an empty FIFO gives nothing new
        const std::uint8_t byte = rxFifo_.front();
        rxFifo_.pop_front();
        UpdateRxLine();
        Kick();   // room for the host's next byte
        return byte;
    }
    case offsetof(HWP_DEBUG_UART_T, triggers): return triggers_;
    case offsetof(HWP_DEBUG_UART_T, divider):  return divider_;
    default:                                   return Unmapped(offset);
    }
}

void DebugUartModel::Write(std::uint32_t offset, std::uint32_t value)
{
    switch (offset) {
    case offsetof(HWP_DEBUG_UART_T, ctrl):
        ctrl_ = value;
        Kick();
        break;
    case offsetof(HWP_DEBUG_UART_T, data):
        // A full FIFO drops the byte, as the hardware overwrites nothing and raises no error.
        if (txFifo_.size() < DEBUG_UART_TX_FIFO_DEPTH) { txFifo_.push_back(static_cast<std::uint8_t>(value)); }
        Kick();
        break;
    case offsetof(HWP_DEBUG_UART_T, triggers): triggers_ = value; break;
    case offsetof(HWP_DEBUG_UART_T, divider):  divider_ = value; break;
    default:                                   Unmapped(offset, "write"); break;
    }
}

bool DebugUartModel::TxPending() const
{
    return !txFifo_.empty() || chip_.Model<IfcModel>().Pending(IFC_REQ_DEBUG_UART_TX);
}

bool DebugUartModel::RxPending() const
{
    return rxFifo_.size() < DEBUG_UART_RX_FIFO_DEPTH && host_->ToTargetPending();
}

// One event per byte time while there is something to move; none while the line is quiet (or
// the host holds it), so an idle system still goes quiet. A host in another process is polled.
void DebugUartModel::Kick()
{
    if (!Enabled()) { return; }
    const bool work = (TxPending() && host_->Accepting()) || RxPending();
    if (next_ != EventQueue::kNone && !(work && polling_)) { return; }
    chip_.Events().Cancel(next_);
    polling_ = !work;
    if (work) {
        next_ = chip_.Events().After(kByteTime, [this] { OnByteTime(); });
    } else if (host_->NeedsPolling()) {
        next_ = chip_.Events().After(kPollTime, [this] { OnByteTime(); });
    }
}

bool DebugUartModel::TakeTxByte(std::uint8_t& byte)
{
    if (!txFifo_.empty()) {
        byte = txFifo_.front();
        txFifo_.pop_front();
        return true;
    }
    std::uint32_t address = 0;
    if (!chip_.Model<IfcModel>().NextByte(IFC_REQ_DEBUG_UART_TX, address)) { return false; }
    const std::uint8_t* source = DmaDataAt(address, BusAccess::Read);
    if (source == nullptr) {
        char text[64];
        std::snprintf(text, sizeof text, "debug UART: DMA from 0x%08X, where no memory is", static_cast<unsigned>(address));
        chip_.Fault(text);
        return false;
    }
    byte = *source;
    return true;
}

void DebugUartModel::UpdateRxLine()
{
    chip_.Model<IntcModel>().SetLevel(SYS_IRQ_LINE_DEBUG_UART, !rxFifo_.empty());
}

void DebugUartModel::OnByteTime()
{
    next_ = EventQueue::kNone;
    std::uint8_t byte = 0;
    if (host_->Accepting() && TakeTxByte(byte)) {
        host_->FromTarget({&byte, 1});
        ++bytesSent_;
    }
    if (rxFifo_.size() < DEBUG_UART_RX_FIFO_DEPTH && host_->ToTarget({&byte, 1}) == 1) {
        rxFifo_.push_back(byte);
        UpdateRxLine();
    }
    Kick();
}

}  // namespace sim
