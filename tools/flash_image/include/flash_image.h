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

// The user application's area: from offset 0x240000 up to the flash block device's region. On
// the chip it holds the application's linked image, which begins with its header (the magic and
// the entry's address). In the host build the application is a shared object: the area holds its
// file after the header, and the downloader (the simulator's loader) loads it and writes the
// header and, at the entry, a code record naming the loaded entry.
constexpr std::uint32_t kUserImageOffset = 0x240000;
constexpr std::uint32_t kUserImageEnd = 0x390000;
constexpr std::uint32_t kUserEntryOffset = kUserImageOffset + 0x10;         // the code record
constexpr std::uint32_t kUserSharedObjectOffset = kUserImageOffset + 0x100;
constexpr std::uint32_t kSharedObjectMagic = 0x4F535848;                    // "HXSO"
struct SharedObjectRecord {
    std::uint32_t magic;
    std::uint32_t size;    // bytes of the file that follow
};

// Erases the area and writes the application's shared object into it. False when the buffer is
// not the flash's size or the file does not fit.
[[nodiscard]] bool WriteUserImage(std::span<std::uint8_t> flash, std::span<const std::uint8_t> sharedObject);
// The shared object the area holds; empty when it holds none.
std::span<const std::uint8_t> UserSharedObject(std::span<const std::uint8_t> flash);

}  // namespace flash_image
