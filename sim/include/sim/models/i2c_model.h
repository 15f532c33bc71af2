// The three I2C masters and the devices on their far side. A command moves one byte (or only a
// start or stop condition) in the time the bus clock takes for it; the addressed device
// acknowledges or not. A device may hold the clock low, so that no command completes.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>

#include "sim/bus.h"
#include "sim/event_queue.h"

namespace sim {

class Chip;

// A slave on a bus: the master addresses it after a start, then writes or reads bytes.
class I2cDevice {
public:
    virtual ~I2cDevice() = default;
    // Addressed after a (repeated) start; false when it does not acknowledge its address.
    virtual bool Start(bool read) = 0;
    virtual bool Write(std::uint8_t byte) = 0;     // true: acknowledged
    virtual std::uint8_t Read() = 0;               // the next byte the device sends
    virtual void Stop() = 0;
};

// A 256-byte EEPROM of the 24C02 kind: the first byte written after its address sets the word
// address; written bytes fill an 8-byte page (wrapping inside it) that is programmed at the
// stop, during which the device acknowledges nothing; reads run on from the word address and
// wrap at the end of the memory.
class Eeprom24c02 : public I2cDevice {
public:
    static constexpr std::uint32_t kSize = 256;
    static constexpr std::uint32_t kPage = 8;
    explicit Eeprom24c02(Chip& chip) : chip_(chip) { memory_.fill(0xFF); }
    bool Start(bool read) override;
    bool Write(std::uint8_t byte) override;
    std::uint8_t Read() override;
    void Stop() override;
    std::uint8_t At(std::uint32_t address) const { return memory_.at(address); }
    // With the write-protect pin high the data bytes of a write are not acknowledged.
    void SetWriteProtect(bool on) { writeProtected_ = on; }

private:
    Chip& chip_;
    std::array<std::uint8_t, kSize> memory_ {};
    std::uint8_t address_ = 0;
    bool addressNext_ = false;
    bool writing_ = false;
    bool writeProtected_ = false;
    std::map<std::uint8_t, std::uint8_t> page_;     // bytes latched for the page write
    std::uint64_t busyUntil_ = 0;
};

// A sensor's register file: the first byte written sets the register pointer, the next bytes
// write registers from it on; reads run on from the pointer.
class RegisterSensor : public I2cDevice {
public:
    bool Start(bool read) override;
    bool Write(std::uint8_t byte) override;
    std::uint8_t Read() override { return regs_[pointer_++]; }
    void Stop() override {}
    std::uint8_t Register(std::uint8_t reg) const { return regs_[reg]; }
    void SetRegister(std::uint8_t reg, std::uint8_t value) { regs_[reg] = value; }

private:
    std::array<std::uint8_t, 256> regs_ {};
    std::uint8_t pointer_ = 0;
    bool pointerNext_ = false;
};

class I2cBusModel : public RegisterBlock {
public:
    I2cBusModel(Chip& chip, unsigned bus);
    std::uint32_t Read(std::uint32_t offset) override;
    void Write(std::uint32_t offset, std::uint32_t value) override;

    void Connect(std::uint8_t address, I2cDevice* device) { devices_[address] = device; }
    // A device holding the clock low: commands given meanwhile never complete; letting go
    // releases the bus.
    void HoldClockLow(bool hold)
    {
        clockHeld_ = hold;
        if (!hold) { stuck_ = false; }
    }
    std::uint32_t ClockHz() const;          // the bus clock the divider gives now
    std::uint32_t Commands() const { return commands_; }

private:
    void Complete();

    Chip& chip_;
    std::map<std::uint8_t, I2cDevice*> devices_;
    I2cDevice* current_ = nullptr;
    EventQueue::Handle pending_ = EventQueue::kNone;
    std::uint32_t ctrl_ = 0;
    std::uint32_t txByte_ = 0;
    std::uint32_t rxByte_ = 0;
    std::uint32_t cmd_ = 0;
    bool done_ = false;
    bool busy_ = false;
    bool nack_ = false;
    bool reading_ = false;
    bool clockHeld_ = false;
    bool stuck_ = false;
    std::uint32_t commands_ = 0;
};

// The three buses; bus 0 carries the EEPROM at address 0x50 and the sensor at 0x48.
class I2cModel {
public:
    static constexpr std::uint8_t kEepromAddress = 0x50;
    static constexpr std::uint8_t kSensorAddress = 0x48;
    explicit I2cModel(Chip& chip);
    ~I2cModel();
    I2cBusModel& Bus(unsigned bus) { return *buses_.at(bus); }
    Eeprom24c02& Eeprom() { return eeprom_; }
    RegisterSensor& Sensor() { return sensor_; }

private:
    Chip& chip_;
    Eeprom24c02 eeprom_;
    RegisterSensor sensor_;
    std::array<std::unique_ptr<I2cBusModel>, 3> buses_;
};

}  // namespace sim
