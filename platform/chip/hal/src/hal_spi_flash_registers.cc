// Status and security registers of the serial flash.
#include "hal_critical_section.h"
#include "hal_spi_flash_internal.h"

namespace {

UINT8 StatusWriteOpcode(UINT8 n)
{
    switch (n) {
    case 1: return SPI_FLASH_OP_WRITE_STATUS;
    case 2: return SPI_FLASH_OP_WRITE_STATUS2;
    case 3: return SPI_FLASH_OP_WRITE_STATUS3;
    default: return 0;   // hal_SpiSendCmdNoRx sends nothing for opcode 0
    }
}

// One status register written after `enable` (a write enable, or the volatile write enable).
void WriteOneStatus(UINT8 n, UINT8 val, void (*enable)(void))
{
    // The lock is taken before interrupts go off and released after they are restored, so the
    // callbacks run outside the critical section entered here.
    hal_SpiFlashLock();
    UINT32 sc = hal_SysEnterCriticalSection();
    enable();
    hal_SpiSendCmdNoRx(StatusWriteOpcode(n), &val, 1);
    // The wait hands back the interrupt state that the exit below needs, so its result must
    // replace the earlier one.
    sc = hal_SpiFlashWaitWipDoneLocked(sc);
    hal_SysExitCriticalSection(sc);
    hal_SpiFlashUnlock();
}

// Gives the volatile enable the plain function shape that WriteOneStatus takes. A status written
// after it lasts only until the part is reset or loses power.
void SendVolatileWriteEnable(void) { hal_SpiSendCmdNoRx(SPI_FLASH_OP_VOLATILE_WRITE_ENABLE, nullptr, 0); }

void SecurityReadHeader(UINT8 (&bytes)[4], UINT32 address)
{
    // The address goes out high byte first: 0x001002 becomes 0x00, 0x10, 0x02.
    bytes[0] = static_cast<UINT8>(address >> 16);
    bytes[1] = static_cast<UINT8>(address >> 8);
    bytes[2] = static_cast<UINT8>(address);
    bytes[3] = 0;    // the dummy byte before the data
}

}  // namespace

extern "C" uint16_t hal_SpiFlashReadStatusRegister(void)
{
    CriticalSection cs;
    return hal_SpiFlashReadStatus16();
}

extern "C" uint8_t hal_SpiFlashReadStatusRegisterEx(uint8_t n)
{
    static constexpr UINT8 kRead[] = {SPI_FLASH_OP_READ_STATUS1, SPI_FLASH_OP_READ_STATUS2, SPI_FLASH_OP_READ_STATUS3};
    // A register number outside 1 to 3 yields 0, which a caller cannot tell from a register that
    // reads as 0.
    if (n < 1 || n > 3) { return 0; }
    CriticalSection cs;
    return static_cast<uint8_t>(hal_SpiCmdWithRx(kRead[n - 1], nullptr, 0, 1));
}

extern "C" void hal_SpiFlashWriteStatusRegister(uint16_t val, uint16_t mask)
{
    if (mask == 0) { return; }
    hal_SpiFlashLock();
    UINT32 sc = hal_SysEnterCriticalSection();
    // The read stays in the same critical section as the write, so no interrupt can change the
    // status in between and have its change overwritten.
    const UINT16 status = hal_SpiFlashReadStatus16();
    // Bits of val outside the mask are ignored: status 0x0002 with val 0x0014 and mask 0x001C
    // gives 0x0016.
    const UINT16 updated = static_cast<UINT16>((status & ~mask) | (val & mask));
    const UINT8 bytes[2] = {static_cast<UINT8>(updated), static_cast<UINT8>(updated >> 8)};
    hal_SpiCmdWriteEnable();
    hal_SpiSendCmdNoRx(SPI_FLASH_OP_WRITE_STATUS, bytes, sizeof bytes);
    sc = hal_SpiFlashWaitWipDoneLocked(sc);
    hal_SysExitCriticalSection(sc);
    hal_SpiFlashUnlock();
}

extern "C" void hal_SpiFlashWriteStatusRegisterEx(uint8_t n, uint8_t val)
{
    WriteOneStatus(n, val, hal_SpiCmdWriteEnable);
}

extern "C" void hal_SpiFlashWriteVolatileStatusRegisterEx(uint8_t n, uint8_t val)
{
    WriteOneStatus(n, val, SendVolatileWriteEnable);
}

extern "C" void hal_SpiFlashSecurityErase(uint32_t address)
{
    hal_SpiFlashLock();
    UINT32 sc = hal_SysEnterCriticalSection();
    // The part accepts an erase only after a write enable and drops the enable when the erase
    // ends, so each erase sends its own.
    hal_SpiCmdWriteEnable();
    hal_SpiSendCmdNormalNoRx(SPI_FLASH_OP_SECURITY_ERASE, address, nullptr, 0);
    sc = hal_SpiFlashWaitWipDoneLocked(sc);
    hal_SysExitCriticalSection(sc);
    hal_SpiFlashUnlock();
}

// At most one page: the part wraps inside the register.
extern "C" void hal_SpiFlashSecurityWrite(uint32_t address, const void* data, unsigned int size)
{
    if (data == nullptr) { return; }
    hal_SpiFlashLock();
    UINT32 sc = hal_SysEnterCriticalSection();
    hal_SpiCmdWriteEnable();
    hal_SpiSendCmdNormalNoRx(SPI_FLASH_OP_SECURITY_PROGRAM, address, static_cast<const UINT8*>(data), size & 0xFF);
    sc = hal_SpiFlashWaitWipDoneLocked(sc);
    hal_SysExitCriticalSection(sc);
    hal_SpiFlashUnlock();
}

extern "C" void hal_SpiFlashSecurityRead(uint32_t address, void* data, unsigned int size)
{
    if (data == nullptr) { return; }
    UINT8* out = static_cast<UINT8*>(data);
    while (size > 0) {
        // The received bytes come back in one 32-bit word, so a read is split into pieces of at
        // most four: 10 bytes take reads of 4, 4 and 2.
        const UINT32 n = size < 4 ? size : 4;
        UINT8 tx[4];
        SecurityReadHeader(tx, address);
        UINT32 word;
        {
            // Held for one piece at a time, so interrupts can be served between pieces of a long
            // read.
            CriticalSection cs;
            word = hal_SpiCmdWithRx(SPI_FLASH_OP_SECURITY_READ, tx, sizeof tx, n);
        }
        // The first byte received is in the low bits: 0x44332211 is stored as 0x11, 0x22, 0x33,
        // 0x44.
        for (UINT32 k = 0; k < n; ++k) { out[k] = static_cast<UINT8>(word >> (8 * k)); }
        out += n;
        address += n;
        size -= n;
    }
}
