// The chip's memories at their own addresses in the 32-bit process. Every memory shows at its
// cached address (0x8xxxxxxx) and at the uncached alias (address | 0x20000000); both views are
// one memory. The flash is a file, mapped read-only for the firmware: only the flash
// controller's model writes it, with NOR rules (programming clears bits, erasing sets 0xFF).
#pragma once

#include <cstdint>
#include <string>

namespace sim {

struct MemoryRegion {
    const char* name;
    std::uint32_t cached;     // cached address; the uncached alias is cached | 0x20000000
    std::uint32_t size;
};

constexpr MemoryRegion kInternalSram {"internal SRAM", 0x81C00000u, 64u * 1024};
constexpr MemoryRegion kBootRom      {"boot ROM",      0x81E00000u, 64u * 1024};
constexpr MemoryRegion kPsram        {"PSRAM",         0x82000000u, 4u * 1024 * 1024};
constexpr MemoryRegion kFlash        {"SPI NOR flash", 0x88000000u, 4u * 1024 * 1024};
constexpr MemoryRegion kBasebandSram {"baseband SRAM", 0x81980000u, 64u * 1024};
constexpr MemoryRegion kBcpuDualPort {"BCPU dual-port RAM", 0x81B00000u, 64u * 1024};
constexpr std::uint32_t kUncachedBit = 0x20000000u;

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
