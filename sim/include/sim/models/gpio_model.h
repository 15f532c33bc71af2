// The GPIO block: pins driven by the firmware or, as inputs, by the world (a test or a scenario
// sets their level), with rising, falling, level and debounced interrupts on line 7.
#pragma once

#include <array>
#include <cstdint>

#include "sim/bus.h"
#include "sim/event_queue.h"

namespace sim {

class Chip;

class GpioModel : public RegisterBlock {
public:
    explicit GpioModel(Chip& chip);
    std::uint32_t Read(std::uint32_t offset) override;
    void Write(std::uint32_t offset, std::uint32_t value) override;

    // The world drives an input pin (0-63); an output ignores it until it becomes an input.
    void SetInput(unsigned pin, bool high);
    bool Level(unsigned pin) const;           // what the pin reads
    bool IsOutput(unsigned pin) const;

private:
    struct Bank {
        std::uint32_t oe = 0, out = 0, world = 0;
        std::uint32_t rise = 0, fall = 0, dbn = 0, level = 0;
        std::uint32_t cause = 0;                        // latched edge causes
        std::uint32_t seen = 0;                         // levels the edge detector has taken
        std::array<EventQueue::Handle, 32> settle {};   // debounce timers of changing pins
        std::uint32_t Pins() const { return (oe & out) | (~oe & world); }
    };
    void PinsChanged(unsigned b);
    void Take(unsigned b, std::uint32_t bits);
    static std::uint32_t Cause(const Bank& b, unsigned bank);
    void UpdateLine();

    Chip& chip_;
    std::array<Bank, 2> banks_ {};
    std::array<std::uint32_t, 2> sleepSave_ {};
};

}  // namespace sim
