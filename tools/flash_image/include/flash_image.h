// The boot part of a module's flash: the boot tag, the boot area's jump to the firmware entry,
// the firmware entry and the memory-image map the boot loader reads.
#pragma once

#include <cstdint>
#include <span>

namespace flash_image {

struct Options {
    bool tag = true;                 // without it the ROM stays in its download monitor
    std::uint32_t bootParam = 0;     // what the boot area hands the boot sector
};

// Erases and writes the boot area and the firmware's first sector of a whole flash; the rest
// (files, calibration, factory data) is kept. False when the buffer is not the flash's size.
[[nodiscard]] bool WriteBoot(std::span<std::uint8_t> flash, const Options& options = {});

}  // namespace flash_image
