// The chip's memories at their own addresses in the 32-bit process. Every memory shows at its
// cached address (0x8xxxxxxx) and at the uncached alias (address | 0x20000000); both views are
// one memory. The flash is a file, mapped read-only for the firmware: only the flash
// controller's model writes it, with NOR rules (programming clears bits, erasing sets 0xFF).
#pragma once

#include <cstdint>
#include <string>

#include "hx41_map.h"

namespace sim {

struct MemoryRegion {
    const char* name;
    std::uint32_t cached;     // cached address; the uncached alias is cached | 0x20000000
    std::uint32_t size;
};

// The regions come from the chip's memory map; the simulator only names them.
constexpr MemoryRegion kInternalSram {"internal SRAM", HX_INT_SRAM_BASE, HX_INT_SRAM_SIZE};
constexpr MemoryRegion kBootRom      {"boot ROM",      HX_BOOT_ROM_BASE, HX_BOOT_ROM_SIZE};
constexpr MemoryRegion kPsram        {"PSRAM",         HX_PSRAM_BASE, HX_PSRAM_SIZE};
constexpr MemoryRegion kFlash        {"SPI NOR flash", HX_FLASH_BASE, HX_FLASH_SIZE};
constexpr MemoryRegion kBasebandSram {"baseband SRAM", HX_Cached(HX_BB_SRAM_BASE), HX_BB_SRAM_SIZE};
constexpr MemoryRegion kBcpuDualPort {"BCPU dual-port RAM", HX_Cached(HX_BCPU_DUALPORT_BASE), HX_BCPU_DUALPORT_SIZE};
constexpr std::uint32_t kUncachedBit = HX_UNCACHED_BIT;

// The uncached view of the byte at a physical address (what a bus master such as a DMA is
// given), or null where no memory is. Flash and boot ROM count only for a master that reads.
enum class BusAccess { Read, Write };
std::uint8_t* BusMemoryAt(std::uint32_t physical, BusAccess access);
// The same for a CPU address of a memory (its cached or uncached view), or null. Nothing outside
// the CPU's memory segments counts: in this host build the firmware's own data lies at host
// addresses, and one whose low bits match a memory's physical window is not that memory.
std::uint8_t* CpuMemoryAt(std::uint32_t address, BusAccess access);
// The byte a DMA channel's address names, as the drivers give it (their buffer's pointer): in the
// CPU's memory segments the chip's memory there (null where none is, or a write into flash);
// anywhere else the firmware's own data in the host process, where the address is the pointer,
// wherever the host placed it.
std::uint8_t* DmaDataAt(std::uint32_t address, BusAccess access);

class Memory {
public:
    // Maps every region on first use; aborts the process if an address is taken.
    static Memory& Instance();

    // Backs the flash with a file (created erased when missing or of the wrong size), so that
    // its content survives the simulator. Without a call the flash is an erased memory.
    void UseFlashFile(const std::string& path);

    // The flash controller model's writable view of the flash.
    std::uint8_t* FlashForModel() { return flashRw_; }
    void EraseFlash();            // whole flash to 0xFF
    void ClearRam();              // SRAM, PSRAM and the BCPU memories to 0 (power lost)

private:
    Memory();
    void MapFlash(int fd);
    std::uint8_t* flashRw_ = nullptr;
    int flashFd_ = -1;
};

}  // namespace sim
