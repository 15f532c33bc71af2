// The two general-purpose SPI masters and the devices on their chip selects. Frames leave the
// TX FIFO (or the system IFC's channel) one at a time at the programmed clock; the selected
// device answers each with a frame, which enters the RX FIFO (or the IFC's receive channel)
// when the input is enabled. The chip select is held from the first frame of a burst until the
// last has gone.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "sim/bus.h"
#include "sim/event_queue.h"

namespace sim {

class Chip;

// How the master drove a frame.
struct SpiSetup {
    bool cpol = false;            // the clock's idle level high (data on the falling edge)
    bool cpha = false;            // data shifted half a clock late
    std::uint32_t frameBits = 0;
    std::uint32_t clockHz = 0;
};

class SpiDevice {
public:
    virtual ~SpiDevice() = default;
    virtual void Select() {}
    // The frame the master sent in, the one the device sends back.
    virtual std::uint32_t Exchange(std::uint32_t frame, const SpiSetup& setup) = 0;
    virtual void Deselect() {}
};

// Its data out wired to its data in: every frame comes back as it was sent.
class SpiLoopback : public SpiDevice {
public:
    std::uint32_t Exchange(std::uint32_t frame, const SpiSetup&) override { return frame; }
};

// A register device: the first frame of a selection is a command (bit 7 read, bits 0-6 the
// register); the next frames write registers from there on, or read them. It keeps every frame
// with the set-up it was driven with.
class SpiRegisterDevice : public SpiDevice {
public:
    struct Frame { std::uint32_t value; SpiSetup setup; };
    void Select() override { command_ = true; }
    std::uint32_t Exchange(std::uint32_t frame, const SpiSetup& setup) override;
    std::uint8_t Register(std::uint8_t reg) const { return regs_.at(reg & 0x7Fu); }
    void SetRegister(std::uint8_t reg, std::uint8_t value) { regs_.at(reg & 0x7Fu) = value; }
    const std::vector<Frame>& Frames() const { return frames_; }
    unsigned Selections() const { return selections_; }
    void Deselect() override { ++selections_; }

private:
    std::array<std::uint8_t, 128> regs_ {};
    std::vector<Frame> frames_;
    std::uint8_t pointer_ = 0;
    bool command_ = false;
    bool read_ = false;
    unsigned selections_ = 0;
};

class SpiBusModel : public RegisterBlock {
public:
    static constexpr unsigned kChipSelects = 3;
    SpiBusModel(Chip& chip, unsigned bus);
    std::uint32_t Read(std::uint32_t offset) override;
    void Write(std::uint32_t offset, std::uint32_t value) override;
    void Connect(unsigned cs, SpiDevice* device) { devices_.at(cs) = device; }

private:
    std::uint32_t Status() const;
    SpiSetup Setup() const;
    std::uint32_t BytesPerFrame() const;
    bool NextTxFrame(std::uint32_t& frame);
    void Receive(std::uint32_t frame);
    void Kick();
    void Shift();
    void Raise(std::uint32_t causes);

    Chip& chip_;
    unsigned line_;
    std::uint32_t ifcTx_;
    std::uint32_t ifcRx_;
    std::array<SpiDevice*, kChipSelects> devices_ {};
    SpiDevice* selected_ = nullptr;
    std::deque<std::uint32_t> tx_;
    std::deque<std::uint32_t> rx_;
    EventQueue::Handle shifting_ = EventQueue::kNone;
    std::uint32_t ctrl_ = 0;
    std::uint32_t cfg_ = 0;
    std::uint32_t irqMask_ = 0;
    std::uint32_t triggers_ = 0;
    std::uint32_t causes_ = 0;
    bool txDmaDone_ = false;
    bool rxDmaDone_ = false;
};

// SPI 1 carries a register device on chip select 0, a loop-back on 1 and a second register
// device on 2; SPI 2 a loop-back on chip select 0.
class SpiModel {
public:
    explicit SpiModel(Chip& chip);
    ~SpiModel();
    SpiBusModel& Bus(unsigned bus) { return *buses_.at(bus); }
    SpiRegisterDevice& RegisterDevice(unsigned cs) { return cs == 0 ? first_ : second_; }

private:
    Chip& chip_;
    SpiRegisterDevice first_;
    SpiRegisterDevice second_;
    SpiLoopback loop1_;
    SpiLoopback loop2_;
    std::array<std::unique_ptr<SpiBusModel>, 2> buses_;
};

}  // namespace sim
