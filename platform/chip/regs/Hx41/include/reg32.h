// One 32-bit register of a chip block. On the chip it is a volatile word; here a read or a
// write reaches the block's model at once (the register bus), so `hwp_timer->osTimerCtrl = x`
// starts the timer at the moment it is written, as on the chip. Registers are only ever used
// in place, inside a block structure at the block's address.
#pragma once

#include <stdint.h>

extern "C" uint32_t sim_BusRead32(uint32_t address);
extern "C" void sim_BusWrite32(uint32_t address, uint32_t value);

class Reg32 {
public:
    Reg32() = delete;
    Reg32(const Reg32&) = delete;

    operator uint32_t() const { return sim_BusRead32(Address()); }
    Reg32& operator=(uint32_t value) { sim_BusWrite32(Address(), value); return *this; }
    // Copying one register into another is a read followed by a write.
    Reg32& operator=(const Reg32& other) { return *this = static_cast<uint32_t>(other); }
    Reg32& operator|=(uint32_t bits) { return *this = static_cast<uint32_t>(*this) | bits; }
    Reg32& operator&=(uint32_t bits) { return *this = static_cast<uint32_t>(*this) & bits; }

private:
    uint32_t Address() const { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)); }
    uint32_t word_;   // gives the register its size; never read
};

static_assert(sizeof(Reg32) == 4);

// Block pointers: hwp_xxx names the block at its fixed address.
#define HX_BLOCK(type, address) (reinterpret_cast<type*>(static_cast<uintptr_t>(address)))
