/*
 * Simulates the I2C masters and the devices wired to them. A command written to a bus model
 * becomes one timed event, and its completion calls Start, Write, Read and Stop on the addressed
 * device. The EEPROM gathers written bytes in page_, commits them at Stop and then refuses its
 * address for a write cycle; the sensor stores each byte at once. I2cModel builds the buses,
 * attaches them to the chip's bus and connects both devices to bus 0.
 */
#include "sim/models/i2c_model.h"

#include <cstddef>

#include "i2c.h"
#include "sim/chip.h"
#include "sim/models/sysctrl_model.h"
#include "sys_ctrl.h"

namespace sim {
namespace {
constexpr Time kEepromWriteCycle = Milliseconds(5);
constexpr std::uint32_t kBitsPerByte = 9;     // eight data bits and the acknowledge
}  // namespace

bool Eeprom24c02::Start(bool read)
{
    if (chip_.Now() < busyUntil_) { return false; }   // programming a page: deaf to its address
    // After a write start the next byte is the memory address. A read start leaves address_ alone,
    // so a guest sets it with a write and then reads after a repeated start.
    addressNext_ = !read;
    return true;
}

bool Eeprom24c02::Write(std::uint8_t byte)
{
    if (addressNext_) {
        address_ = byte;
        addressNext_ = false;
        page_.clear();
        writing_ = false;
        return true;
    }
    if (writeProtected_) { return false; }
    writing_ = true;
    page_[address_] = byte;
    // The address wraps inside its page instead of moving to the next one. Were kPage 8, a byte at
    // 0x17 would be followed by one at 0x10. The masks need kPage to be a power of two.
    const std::uint8_t pageStart = static_cast<std::uint8_t>(address_ & ~(kPage - 1));
    address_ = static_cast<std::uint8_t>(pageStart | ((address_ + 1) & (kPage - 1)));
    return true;
}

std::uint8_t Eeprom24c02::Read()
{
    writing_ = false;
    return memory_[address_++];
}

void Eeprom24c02::Stop()
{
    // A transfer that sent only the address, or that went on to read, stores nothing and starts no
    // write cycle.
    if (writing_ && !page_.empty()) {
        for (const auto& [address, byte] : page_) { memory_[address] = byte; }
        busyUntil_ = chip_.Now() + kEepromWriteCycle;
    }
    page_.clear();
    writing_ = false;
    addressNext_ = false;
}

bool RegisterSensor::Start(bool read)
{
    pointerNext_ = !read;
    return true;
}

bool RegisterSensor::Write(std::uint8_t byte)
{
    if (pointerNext_) {
        pointer_ = byte;
        pointerNext_ = false;
    } else {
        regs_[pointer_++] = byte;
    }
    return true;
}

I2cBusModel::I2cBusModel(Chip& chip, unsigned bus)
    : RegisterBlock("I2C master", REG_I2C_MASTER(bus), REG_I2C_MASTER_STRIDE), chip_(chip)
{
}

std::uint32_t I2cBusModel::ClockHz() const
{
    const std::uint32_t index = chip_.Model<SysCtrlModel>().Word(offsetof(HWP_SYS_CTRL_T, cfgClkSys));
    // An index beyond the rate table falls back to entry 0, so the lookup stays in bounds.
    const std::uint32_t sysFreq = SYS_CTRL_CLK_RATES[index < SYS_CTRL_CLK_INDEX_QTY ? index : 0];
    const std::uint32_t divider = (ctrl_ >> I2C_MASTER_CTRL_DIVIDER_SHIFT) & I2C_MASTER_CTRL_DIVIDER_MASK;
    return sysFreq / (I2C_MASTER_CLOCKS_PER_DIVIDER * (divider + 2));
}

std::uint32_t I2cBusModel::Read(std::uint32_t offset)
{
    switch (offset) {
    case offsetof(HWP_I2C_MASTER_T, ctrl): return ctrl_;
    case offsetof(HWP_I2C_MASTER_T, status):
        return (done_ ? I2C_MASTER_STATUS_DONE : 0u) | (pending_ != EventQueue::kNone || stuck_ ? I2C_MASTER_STATUS_TIP : 0u) |
               (busy_ ? I2C_MASTER_STATUS_BUSY : 0u) | (nack_ ? I2C_MASTER_STATUS_NACK : 0u);
    case offsetof(HWP_I2C_MASTER_T, txrxBuffer): return rxByte_;
    default: return Unmapped(offset);
    }
}

// A command starts at once and completes after its bits have gone round at the bus clock; a
// command given while one is on the bus is lost, as on the controller.
void I2cBusModel::Write(std::uint32_t offset, std::uint32_t value)
{
    switch (offset) {
    case offsetof(HWP_I2C_MASTER_T, ctrl): ctrl_ = value; return;
    case offsetof(HWP_I2C_MASTER_T, txrxBuffer): txByte_ = value & 0xFFu; return;
    case offsetof(HWP_I2C_MASTER_T, irqClr):
        if (value & I2C_MASTER_IRQ_CLR_DONE) { done_ = false; }
        return;
    case offsetof(HWP_I2C_MASTER_T, cmd): break;
    default: Unmapped(offset, "write"); return;
    }
    // A command dropped here is not counted in commands_ and leaves cmd_ as it was for the one in
    // flight.
    if ((ctrl_ & I2C_MASTER_CTRL_ENABLE) == 0 || pending_ != EventQueue::kNone || stuck_) { return; }
    ++commands_;
    cmd_ = value;
    if (clockHeld_) {
        stuck_ = true;     // never completes while the clock is held
        return;
    }
    // START with WRITE takes 9 + 1 = 10 bit times, and 11 with STOP as well; a lone STOP takes 1.
    std::uint32_t bits = (value & (I2C_MASTER_CMD_WRITE | I2C_MASTER_CMD_READ)) ? kBitsPerByte : 0;
    if (value & I2C_MASTER_CMD_START) { ++bits; }
    if (value & I2C_MASTER_CMD_STOP) { ++bits; }
    const Time bit = kUnitsPerSecond / (ClockHz() != 0 ? ClockHz() : 1);
    pending_ = chip_.Events().After(bits * bit, [this] { Complete(); });
}

void I2cBusModel::Complete()
{
    // Cleared first, so the bus accepts a new command from here on.
    pending_ = EventQueue::kNone;
    // START wins over WRITE and READ: the byte sent is the address, with the direction in bit 0.
    // For 0xA1 that is device 0x50, reading. txByte_ is sampled now, not when the command was
    // given, so the guest must leave the buffer alone until the command is done.
    if (cmd_ & I2C_MASTER_CMD_START) {
        busy_ = true;
        const auto found = devices_.find(static_cast<std::uint8_t>(txByte_ >> 1));
        reading_ = (txByte_ & 1u) != 0;
        // A device that refuses its address, such as an EEPROM in its write cycle, looks just like
        // an absent one: current_ is null and the guest sees a NACK.
        current_ = found != devices_.end() && found->second->Start(reading_) ? found->second : nullptr;
        nack_ = current_ == nullptr;
    } else if (cmd_ & I2C_MASTER_CMD_WRITE) {
        nack_ = current_ == nullptr || reading_ || !current_->Write(static_cast<std::uint8_t>(txByte_));
    } else if (cmd_ & I2C_MASTER_CMD_READ) {
        // Nobody drives the data line: it reads all ones.
        rxByte_ = current_ != nullptr && reading_ ? current_->Read() : 0xFFu;
    }
    // Handled after the byte, so one command can carry a last byte and its STOP.
    if (cmd_ & I2C_MASTER_CMD_STOP) {
        if (current_ != nullptr) { current_->Stop(); }
        current_ = nullptr;
        busy_ = false;
    }
    done_ = true;
}

I2cModel::I2cModel(Chip& chip) : chip_(chip), eeprom_(chip)
{
    for (unsigned b = 0; b < buses_.size(); ++b) {
        buses_[b] = std::make_unique<I2cBusModel>(chip, b);
        chip_.GetBus().Attach(buses_[b].get());
    }
    buses_[0]->Connect(kEepromAddress, &eeprom_);
    buses_[0]->Connect(kSensorAddress, &sensor_);
}

I2cModel::~I2cModel()
{
    // The chip's bus was given raw pointers, so they must be taken back before the members owning
    // the blocks are destroyed.
    for (auto& b : buses_) { chip_.GetBus().Detach(b.get()); }
}

}  // namespace sim
