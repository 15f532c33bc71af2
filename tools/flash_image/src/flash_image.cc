/*
 * Builds and reads parts of a whole flash image held in a caller's buffer. WriteBoot fills the
 * boot area with two chained records and a map of memory regions, while WriteUserImage puts a
 * shared object behind a small record with its magic and size. Each sets its own range to 0xFF
 * before it copies anything in. UserSharedObject finds the object again through that record. A
 * buffer that is not exactly HX_FLASH_SIZE long is refused untouched.
 */
#include "flash_image.h"

#include <algorithm>
#include <cstring>

#include "boot_flash_layout.h"
#include "boot_sector.h"
#include "hx41_ram_layout.h"

namespace flash_image {
namespace {
constexpr std::uint32_t kFirmwareSectorSize = 0x1000;   // the entry and the image map

std::uint32_t Offset(std::uint32_t address) { return address - HX_FLASH_BASE; }

// Copies the value's raw bytes, so T must be trivially copyable and the address needs no
// alignment. There is no bounds check here: callers test the buffer's size first.
template <typename T>
void Put(std::span<std::uint8_t> flash, std::uint32_t address, const T& value)
{
    std::memcpy(flash.data() + Offset(address), &value, sizeof value);
}

constexpr BOOT_IMAGE_T Clear(std::uint32_t ram, std::uint32_t size) { return {0, ram, size}; }

// Code and initialised data are host code in the host build: their images are empty. The
// zero-initialised areas are the regions the firmware keeps in the simulated memories.
BOOT_IMAGE_MAP_T HostImageMap()
{
    // Entries of size 0 can all share this address, as no bytes are taken from it.
    const std::uint32_t none = BOOT_FLASH_IMAGE_MAP_ADDR + sizeof(BOOT_IMAGE_MAP_T);   // where content would follow
    BOOT_IMAGE_MAP_T m {};
    m.magic = BOOT_IMAGE_MAP_MAGIC;
    m.count = BOOT_IMAGE_QTY;
    m.bootSramCode = {none, HX_BOOT_SRAM_ZI_BASE, 0};
    m.bootSramZero = Clear(HX_BOOT_SRAM_ZI_BASE, HX_BOOT_SRAM_ZI_SIZE);
    m.bootPsramCode = {none, HX_BOOT_PSRAM_ZI_BASE, 0};
    m.bootPsramZero = Clear(HX_BOOT_PSRAM_ZI_BASE, HX_BOOT_PSRAM_ZI_SIZE);
    m.dualportCode = {none, HX_BCPU_DUALPORT_BASE, 0};
    m.dualportZero = Clear(HX_BCPU_DUALPORT_BASE, 0);
    m.intSramCode = {none, HX_SRAM_DATA_BASE, 0};
    m.sramCode = {none, HX_SRAM_DATA_BASE, 0};
    m.sramUncached = {none, HX_Uncached(HX_SRAM_DATA_BASE), 0};
    m.sramUncachedZero = Clear(HX_Uncached(HX_SRAM_DATA_BASE), HX_SRAM_UNCACHED_DATA_SIZE);
    // The uncached part takes the start of the area and the cached part the rest, so they never
    // overlap: of 0x8000 bytes with 0x1000 uncached, this entry starts at 0x1000 and covers
    // 0x7000.
    m.sramZero = Clear(HX_SRAM_DATA_BASE + HX_SRAM_UNCACHED_DATA_SIZE, HX_SRAM_DATA_END - HX_SRAM_DATA_BASE - HX_SRAM_UNCACHED_DATA_SIZE);
    m.psramCode = {none, HX_PSRAM_DATA_BASE, 0};
    m.psramUncached = {none, HX_Uncached(HX_PSRAM_DATA_BASE), 0};
    m.psramUncachedZero = Clear(HX_Uncached(HX_PSRAM_DATA_BASE), HX_PSRAM_UNCACHED_DATA_SIZE);
    m.psramZero = Clear(HX_PSRAM_DATA_BASE + HX_PSRAM_UNCACHED_DATA_SIZE,
                        HX_PSRAM_DATA_END - HX_PSRAM_DATA_BASE - HX_PSRAM_UNCACHED_DATA_SIZE);
    return m;
}
}  // namespace

bool WriteBoot(std::span<std::uint8_t> flash, const Options& options)
{
    if (flash.size() != HX_FLASH_SIZE) { return false; }
    std::fill_n(flash.begin(), BOOT_FLASH_BOOT_AREA_SIZE + kFirmwareSectorSize, std::uint8_t{0xFF});
    if (options.tag) { Put(flash, BOOT_FLASH_TAG_ADDR, std::uint32_t{BOOT_FLASH_TAG}); }
    // The first record jumps to the second one, at the sector entry, and carries the boot
    // parameter.
    Put(flash, BOOT_FLASH_AREA_ENTRY, BOOT_CODE_RECORD_T{BOOT_CODE_RECORD_MAGIC, BOOT_CODE_JUMP, BOOT_FLASH_SECTOR_ENTRY, options.bootParam});
    Put(flash, BOOT_FLASH_SECTOR_ENTRY, BOOT_CODE_RECORD_T{BOOT_CODE_RECORD_MAGIC, BOOT_CODE_HOST, BOOT_HOST_CODE_SECTOR, 0});
    Put(flash, BOOT_FLASH_IMAGE_MAP_ADDR, HostImageMap());
    return true;
}

bool WriteUserImage(std::span<std::uint8_t> flash, std::span<const std::uint8_t> sharedObject)
{
    if (flash.size() != HX_FLASH_SIZE) { return false; }
    // The record shares the room with the object: with 4096 bytes and an 8-byte record, 4088 bytes
    // fit and 4089 are refused, before anything is erased.
    if (sharedObject.size() > kUserImageEnd - kUserSharedObjectOffset - sizeof(SharedObjectRecord)) { return false; }
    // Clearing the whole area leaves no tail of a longer object placed earlier.
    std::fill(flash.begin() + kUserImageOffset, flash.begin() + kUserImageEnd, std::uint8_t{0xFF});
    const SharedObjectRecord record{kSharedObjectMagic, static_cast<std::uint32_t>(sharedObject.size())};
    std::memcpy(flash.data() + kUserSharedObjectOffset, &record, sizeof record);
    std::copy(sharedObject.begin(), sharedObject.end(), flash.begin() + kUserSharedObjectOffset + sizeof record);
    return true;
}

// The result is a view into the caller's buffer and lives no longer than it. An absent, empty or
// oversized object gives an empty span.
std::span<const std::uint8_t> UserSharedObject(std::span<const std::uint8_t> flash)
{
    if (flash.size() != HX_FLASH_SIZE) { return {}; }
    SharedObjectRecord record{};
    std::memcpy(&record, flash.data() + kUserSharedObjectOffset, sizeof record);
    const std::uint32_t room = kUserImageEnd - kUserSharedObjectOffset - sizeof record;
    if (record.magic != kSharedObjectMagic || record.size == 0 || record.size > room) { return {}; }
    return flash.subspan(kUserSharedObjectOffset + sizeof record, record.size);
}

}  // namespace flash_image
