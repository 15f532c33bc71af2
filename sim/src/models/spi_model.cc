/*
 * Simulates two SPI buses at register level, with a timed event for each whole frame rather than
 * each bit. Kick starts a frame when the bus is enabled, idle and has something to send, and Shift
 * runs when that frame's time is up. Shift takes the frame from the TX FIFO or by DMA, swaps it
 * with the selected device, hands the answer to Receive and calls Kick again. The shifting_ handle
 * marks a frame in flight, and the interrupt line follows causes_ and irqMask_ through Raise.
 */
#include "sim/models/spi_model.h"

#include <cstddef>

#include "sim/chip.h"
#include "sim/memory.h"
#include "sim/models/intc_model.h"
#include "sim/models/memory_bus_models.h"
#include "sim/models/sysctrl_model.h"
#include "spi.h"
#include "sys_ctrl.h"

namespace sim {

// The command frame holds the direction in bit 7 and the register number in the low seven bits.
// 0x85 starts a read at register 5, so the following frames return registers 5, 6 and so on,
// wrapping from 0x7F to 0.
std::uint32_t SpiRegisterDevice::Exchange(std::uint32_t frame, const SpiSetup& setup)
{
    frames_.push_back({frame, setup});
    if (command_) {
        command_ = false;
        read_ = (frame & 0x80u) != 0;
        pointer_ = static_cast<std::uint8_t>(frame & 0x7Fu);
        return 0;
    }
    std::uint8_t& reg = regs_[pointer_];
    pointer_ = static_cast<std::uint8_t>((pointer_ + 1) & 0x7Fu);
    if (read_) { return reg; }
    reg = static_cast<std::uint8_t>(frame);
    return 0;
}

SpiBusModel::SpiBusModel(Chip& chip, unsigned bus)
    : RegisterBlock(bus == 0 ? "SPI 1" : "SPI 2", bus == 0 ? REG_SPI1_BASE : REG_SPI2_BASE, 0x1000), chip_(chip),
      line_(bus == 0 ? SPI1_IRQ_LINE : SPI2_IRQ_LINE), ifcTx_(bus == 0 ? SPI1_IFC_REQ_TX : SPI2_IFC_REQ_TX),
      ifcRx_(bus == 0 ? SPI1_IFC_REQ_RX : SPI2_IFC_REQ_RX)
{
    // A DMA transfer can become ready without a write to this block, so the IFC needs its own way
    // to start the bus. The callback captures this, so the object must not move.
    chip_.Model<IfcModel>().ConnectPeripheral(ifcTx_, [this] { Kick(); });
}

SpiSetup SpiBusModel::Setup() const
{
    const std::uint32_t index = chip_.Model<SysCtrlModel>().Word(offsetof(HWP_SYS_CTRL_T, cfgClkSys));
    // An index outside the rate table falls back to entry 0.
    const std::uint32_t sysFreq = SYS_CTRL_CLK_RATES[index < SYS_CTRL_CLK_INDEX_QTY ? index : 0];
    const std::uint32_t divider = (cfg_ >> SPI_CFG_DIVIDER_SHIFT) & SPI_CFG_DIVIDER_MASK;
    // The size field holds the bit count minus one, so 7 means 8-bit frames. A divider of 3 gives
    // sysFreq / 8.
    return {(ctrl_ & SPI_CTRL_CLK_FALL_EDGE) != 0, ((ctrl_ >> SPI_CTRL_DO_DELAY_SHIFT) & SPI_CTRL_DELAY_MASK) != 0,
            ((ctrl_ >> SPI_CTRL_FRAME_SIZE_SHIFT) & SPI_CTRL_FRAME_SIZE_MASK) + 1, sysFreq / (2 * (divider + 1))};
}

// Rounds up, so a 9-bit frame takes two bytes of DMA data.
std::uint32_t SpiBusModel::BytesPerFrame() const { return (Setup().frameBits + 7) / 8; }

std::uint32_t SpiBusModel::Status() const
{
    const std::uint32_t space = SPI_FIFO_DEPTH - static_cast<std::uint32_t>(tx_.size());
    // Only unmasked causes show here, while the DMA done flags show whatever the mask is.
    return (shifting_ != EventQueue::kNone ? SPI_STATUS_ACTIVE : 0u) | (causes_ & irqMask_) << SPI_STATUS_CAUSE_SHIFT |
           (txDmaDone_ ? SPI_STATUS_TX_DMA_DONE : 0u) | (rxDmaDone_ ? SPI_STATUS_RX_DMA_DONE : 0u) |
           space << SPI_STATUS_TX_SPACE_SHIFT | static_cast<std::uint32_t>(rx_.size()) << SPI_STATUS_RX_LEVEL_SHIFT;
}

std::uint32_t SpiBusModel::Read(std::uint32_t offset)
{
    switch (offset) {
    case offsetof(HWP_SPI_T, ctrl):     return ctrl_;
    case offsetof(HWP_SPI_T, status):   return Status();
    case offsetof(HWP_SPI_T, irqMask):  return irqMask_;
    case offsetof(HWP_SPI_T, cfg):      return cfg_;
    case offsetof(HWP_SPI_T, triggers): return triggers_;
    case offsetof(HWP_SPI_T, rxtx): {
        if (rx_.empty()) { return 0; }
        const std::uint32_t frame = rx_.front();
        rx_.pop_front();
        return frame;
    }
    default: return Unmapped(offset);
    }
}

void SpiBusModel::Write(std::uint32_t offset, std::uint32_t value)
{
    switch (offset) {
    case offsetof(HWP_SPI_T, ctrl): ctrl_ = value; break;
    case offsetof(HWP_SPI_T, cfg): cfg_ = value; break;
    case offsetof(HWP_SPI_T, triggers): triggers_ = value; break;
    // Raise(0) adds no cause but recomputes the line, so a cause latched while masked interrupts
    // as soon as it is unmasked.
    case offsetof(HWP_SPI_T, irqMask): irqMask_ = value & SPI_IRQ_MASK; Raise(0); break;
    case offsetof(HWP_SPI_T, rxtx):
        if (tx_.size() < SPI_FIFO_DEPTH) { tx_.push_back(value); }   // a full FIFO loses the frame
        break;
    case offsetof(HWP_SPI_T, status):
        if (value & SPI_STATUS_TX_DMA_DONE) { txDmaDone_ = false; causes_ &= ~SPI_IRQ_TX_DMA_DONE; }
        if (value & SPI_STATUS_RX_DMA_DONE) { rxDmaDone_ = false; causes_ &= ~SPI_IRQ_RX_DMA_DONE; }
        if (value & SPI_STATUS_FIFO_FLUSH) { tx_.clear(); rx_.clear(); }
        causes_ &= ~((value >> SPI_STATUS_CAUSE_SHIFT) & SPI_STATUS_CAUSE_MASK);
        Raise(0);
        break;
    default: Unmapped(offset, "write"); return;
    }
    // Any mapped write may have supplied what the bus was waiting for, such as the enable bit or a
    // frame. Kick does nothing while a frame is in flight.
    Kick();
}

void SpiBusModel::Raise(std::uint32_t causes)
{
    causes_ |= causes;
    chip_.Model<IntcModel>().SetLevel(line_, (causes_ & irqMask_) != 0);
}

void SpiBusModel::Kick()
{
    if (shifting_ != EventQueue::kNone || (ctrl_ & SPI_CTRL_ENABLE) == 0) { return; }
    if (tx_.empty() && !chip_.Model<IfcModel>().Pending(ifcTx_)) { return; }
    const SpiSetup s = Setup();
    // Integer division can bring a slow clock down to 0 Hz, which must not become a divisor.
    const Time bit = kUnitsPerSecond / (s.clockHz != 0 ? s.clockHz : 1);
    shifting_ = chip_.Events().After(s.frameBits * bit, [this] { Shift(); });
}

// The next frame to send: the FIFO's, else the bytes of one frame from the IFC (lowest first).
bool SpiBusModel::NextTxFrame(std::uint32_t& frame)
{
    if (!tx_.empty()) {
        frame = tx_.front();
        tx_.pop_front();
        return true;
    }
    IfcModel& ifc = chip_.Model<IfcModel>();
    if (!ifc.Pending(ifcTx_)) { return false; }
    frame = 0;
    for (std::uint32_t i = 0; i < BytesPerFrame(); ++i) {
        std::uint32_t address = 0;
        // If the transfer ends inside a frame, the missing upper bytes stay zero.
        if (!ifc.NextByte(ifcTx_, address)) { break; }
        const std::uint8_t* m = DmaDataAt(address, BusAccess::Read);
        if (m == nullptr) {
            chip_.Fault("SPI: DMA from where no memory is");
            return false;
        }
        frame |= static_cast<std::uint32_t>(*m) << (8 * i);
    }
    // Checked as soon as the bytes are fetched, so TX done is raised before the last frame reaches
    // the device.
    if (!ifc.Pending(ifcTx_)) {
        txDmaDone_ = true;
        Raise(SPI_IRQ_TX_DMA_DONE);
    }
    return true;
}

void SpiBusModel::Receive(std::uint32_t frame)
{
    IfcModel& ifc = chip_.Model<IfcModel>();
    // A pending DMA transfer takes the answer ahead of the FIFO, and RX_TH is not raised for it.
    if (ifc.Pending(ifcRx_)) {
        for (std::uint32_t i = 0; i < BytesPerFrame(); ++i) {
            std::uint32_t address = 0;
            if (!ifc.NextByte(ifcRx_, address)) { break; }
            std::uint8_t* m = DmaDataAt(address, BusAccess::Write);
            if (m == nullptr) {
                chip_.Fault("SPI: DMA to where no memory is");
                return;
            }
            *m = static_cast<std::uint8_t>(frame >> (8 * i));
        }
        if (!ifc.Pending(ifcRx_)) {
            rxDmaDone_ = true;
            Raise(SPI_IRQ_RX_DMA_DONE);
        }
        return;
    }
    // On overflow the new frame is lost and the queued ones stay.
    if (rx_.size() == SPI_FIFO_DEPTH) {
        Raise(SPI_IRQ_RX_OVF);
        return;
    }
    rx_.push_back(frame);
    Raise(SPI_IRQ_RX_TH);
}

void SpiBusModel::Shift()
{
    // Must be cleared first, or the Kick below would take the bus as busy and never schedule the
    // next frame.
    shifting_ = EventQueue::kNone;
    std::uint32_t frame = 0;
    // The enable bit is tested before NextTxFrame, so a bus disabled in mid-frame leaves its data
    // queued.
    if ((ctrl_ & SPI_CTRL_ENABLE) == 0 || !NextTxFrame(frame)) { return; }
    const SpiSetup setup = Setup();
    // Shifting a 32-bit value by 32 is undefined, hence the separate case. 8 bits give 0xFF.
    const std::uint32_t mask = setup.frameBits >= 32 ? ~0u : (1u << setup.frameBits) - 1;
    const unsigned cs = (ctrl_ >> SPI_CTRL_CS_SHIFT) & SPI_CTRL_CS_MASK;
    SpiDevice* device = cs < kChipSelects ? devices_[cs] : nullptr;
    // Select and Deselect run only on a change, so back-to-back frames to one device share one
    // selection.
    if (selected_ != device) {
        if (selected_ != nullptr) { selected_->Deselect(); }
        selected_ = device;
        if (device != nullptr) { device->Select(); }
    }
    // Nobody drives the data-in line: it reads all ones.
    const std::uint32_t answer = device != nullptr ? device->Exchange(frame & mask, setup) & mask : mask;
    if (ctrl_ & SPI_CTRL_INPUT_EN) { Receive(answer); }
    Kick();
    // Still idle after Kick means nothing more is queued, so the burst ends here. TX_TH therefore
    // comes once per burst, not per frame.
    if (shifting_ == EventQueue::kNone) {
        if (selected_ != nullptr) { selected_->Deselect(); }
        selected_ = nullptr;
        Raise(SPI_IRQ_TX_TH);
    }
}

SpiModel::SpiModel(Chip& chip) : chip_(chip)
{
    for (unsigned b = 0; b < buses_.size(); ++b) {
        buses_[b] = std::make_unique<SpiBusModel>(chip, b);
        chip_.GetBus().Attach(buses_[b].get());
    }
    buses_[0]->Connect(0, &first_);
    buses_[0]->Connect(1, &loop1_);
    buses_[0]->Connect(2, &second_);
    buses_[1]->Connect(0, &loop2_);
}

SpiModel::~SpiModel()
{
    // The bus holds raw pointers, so detach before the unique_ptr members destroy the models.
    for (auto& b : buses_) { chip_.GetBus().Detach(b.get()); }
}

}  // namespace sim
