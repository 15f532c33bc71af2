// Block protection of GigaDevice parts. Their non-volatile protection covers the whole part from
// open to close; before each write-enabled command the volatile copy opens only the region of
// the address being changed, and the write disable closes it again.
#include "hal_assert.h"
#include "hal_spi_flash_internal.h"

namespace {

// Block-protect bits 2-6 and the complement bit 14 of the 16-bit status.
constexpr UINT16 kManagedBits = 0x407C;
constexpr UINT16 kProtectNone = 0x0000;
constexpr UINT16 kProtectAll = 0x001C;

// The protection that leaves `address` writable and as much of the rest as the part allows
// protected: with the complement bit (0x4000) the named top part is the writable one.
constexpr UINT16 ProtectionFor(UINT32 address, UINT32 size)
{
    if (address >= size - size / 64) { return 0x4004; }
    if (address >= size - size / 32) { return 0x4008; }
    if (address >= size - size / 16) { return 0x400C; }
    if (address >= size - size / 8) { return 0x4010; }
    if (address >= size / 2) { return 0x0038; }
    if (address >= size / 4) { return 0x0034; }
    if (address >= size / 8) { return 0x0030; }
    if (address >= size / 16) { return 0x002C; }
    if (address >= size / 32) { return 0x0028; }
    if (address >= size / 64) { return 0x0024; }
    if (address >= 0x8000) { return 0x0050; }
    if (address >= 0x4000) { return 0x004C; }
    if (address >= 0x1000) { return 0x0044; }
    return kProtectNone;
}
static_assert(ProtectionFor(0x390000, 0x400000) == 0x4010, "the file system's region opens the top eighth");
static_assert(ProtectionFor(0x3FE000, 0x400000) == 0x4004, "the factory area opens the top 64 KB");

}  // namespace

void hal_SpiFlashVolatileWpEx(UINT32 address, UINT32 mode)
{
    if (gSpiFlashCtx.manufacturerID != MEMD_FLASH_GIGADEVICE) { return; }
    UINT16 wanted = kProtectNone;
    switch (mode) {
    case 0: wanted = ProtectionFor(address, hal_SpiFlashGetSize()); break;
    case 1: wanted = kProtectNone; break;
    case 2: wanted = kProtectAll; break;
    default: hal_DbgAssert("SPI flash: protection mode %u", static_cast<unsigned>(mode));
    }
    const UINT16 status = hal_SpiFlashReadStatus16();
    const UINT16 updated = static_cast<UINT16>((status & ~kManagedBits) | wanted);
    if (updated == status) { return; }
    const UINT8 bytes[2] = {static_cast<UINT8>(updated), static_cast<UINT8>(updated >> 8)};
    hal_SpiSendCmdNoRx(SPI_FLASH_OP_VOLATILE_WRITE_ENABLE, nullptr, 0);
    hal_SpiSendCmdNoRx(SPI_FLASH_OP_WRITE_STATUS, bytes, sizeof bytes);
}
