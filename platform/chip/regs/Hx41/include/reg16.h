// One 16-bit register, write-only: the few a block reaches by halves of words (the LCD
// controller's command slots). Like Reg32, used only in place inside a block structure.
#pragma once

#include <stdint.h>

extern "C" void sim_BusWrite16(uint32_t address, uint16_t value);

class Reg16 {
public:
    Reg16() = delete;
    Reg16(const Reg16&) = delete;
    Reg16& operator=(uint16_t value) { sim_BusWrite16(Address(), value); return *this; }

private:
    uint32_t Address() const { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)); }
    uint16_t half_;   // gives the register its size; never read
};
static_assert(sizeof(Reg16) == 2);
