// Block reads and writes: the IFC moves the data while the card runs its read or write command.
#include "hal_assert.h"
#include "hal_sys.h"
#include "mcd_internal.h"
#include "sxr_sbx.h"

using namespace mcd;

namespace {
// With 512-byte blocks this allows 65536 bytes in one call.
constexpr UINT32 kMaxBlocks = 128;

void CheckBuffer(const UINT8* buffer, UINT32 blocks)
{
    if (buffer == nullptr || (reinterpret_cast<UINT32>(buffer) & 3u) != 0 || blocks == 0 || blocks > kMaxBlocks) {
        hal_DbgAssert("mcd: bad buffer or block count: view GDB");
    }
}

// An SDHC card is addressed by block number, the others by byte offset: with 512-byte blocks,
// block 10 becomes 10 or 5120.
UINT32 CardAddress(UINT32 block) { return g_mcd.sdhc ? block : block * g_mcd.blockLen; }

// Everything a read or write needs before it starts: the semaphore, a whole number of blocks, a card.
// A card that is not open (none found, or pulled) is an error for the caller, not a misuse.
MCD_ERR_T Begin(const UINT8* buffer, UINT32 size)
{
    if (g_mcd.semaphore == kNoSemaphore) { return MCD_ERR; }
    sxr_TakeSemaphore(g_mcd.semaphore);
    // The status is refreshed under the semaphore and before it is tested, so a card pulled since
    // the last call is noticed here.
    mcd_CardDetectUpdateStatus();
    if (g_mcd.status != MCD_STATUS_OPEN) {
        sxr_ReleaseSemaphore(g_mcd.semaphore);
        return g_mcd.status == MCD_STATUS_OPEN_NOTPRESENT || g_mcd.status == MCD_STATUS_NOTPRESENT ? MCD_ERR_NO_CARD : MCD_ERR;
    }
    // The zero test comes first because it guards the division in the remainder.
    if (g_mcd.blockLen == 0 || size % g_mcd.blockLen != 0) {
        sxr_ReleaseSemaphore(g_mcd.semaphore);
        hal_DbgAssert("mcd: size not whole blocks: view GDB");
    }
    if (buffer == nullptr || (reinterpret_cast<UINT32>(buffer) & 3u) != 0 || size / g_mcd.blockLen > kMaxBlocks) {
        sxr_ReleaseSemaphore(g_mcd.semaphore);
    }
    CheckBuffer(buffer, size / g_mcd.blockLen);
    // Woken last, so the error returns above have only the semaphore to give back.
    hal_SdmmcWakeUp();
    return MCD_ERR_NO;
}

MCD_ERR_T End(MCD_ERR_T e)
{
    // Sleep comes while the semaphore is still held: after a release, another task could start a
    // transfer and have the controller put to sleep under it.
    hal_SdmmcSleep();
    sxr_ReleaseSemaphore(g_mcd.semaphore);
    return e;
}

MCD_ERR_T StartTransfer(UINT8* buffer, UINT32 blocks, HAL_SDMMC_DIRECTION_T direction)
{
    // The descriptor is kept in g_mcd because the error paths hand this same object to
    // hal_SdmmcStopTransfer.
    g_mcd.transfer = HAL_SDMMC_TRANSFER_T{buffer, nullptr, blocks, g_mcd.blockLen, direction};
    return hal_SdmmcTransfer(&g_mcd.transfer) == HAL_ERR_NO ? MCD_ERR_NO : MCD_ERR_DMA_BUSY;
}

bool TransferDone(UINT32 ticks) { return WaitFor(ticks, [] { return hal_SdmmcTransferDone() != FALSE; }); }

MCD_ERR_T mcd_SdmmcMultBlockWrite(UINT32 block, const UINT8* data, UINT32 blocks)
{
    CheckBuffer(data, blocks);
    if (mcd_SdmmcTranState(0) != MCD_ERR_NO) { return MCD_ERR_CARD_TIMEOUT; }
    UINT32 r = 0;
    // An MMC takes no application command: its multi-block write ends at the host's count.
    if (blocks > 1 && !g_mcd.mmc && mcd_SdmmcSendCmd(HAL_SDMMC_CMD_SET_WR_BLK_COUNT, blocks, &r, FALSE) != MCD_ERR_NO) { return MCD_ERR; }
    // Armed before the write command goes out, so the data path is ready when the card asks for
    // it. From here on, a failed command, a bad state or a timeout has to stop the transfer.
    if (StartTransfer(const_cast<UINT8*>(data), blocks, HAL_SDMMC_DIRECTION_WRITE) != MCD_ERR_NO) { return MCD_ERR_DMA_BUSY; }
    const HAL_SDMMC_CMD_T cmd = blocks > 1 ? HAL_SDMMC_CMD_WRITE_MULT_BLOCK : HAL_SDMMC_CMD_WRITE_SINGLE_BLOCK;
    if (mcd_SdmmcSendCmd(cmd, CardAddress(block), &r, FALSE) != MCD_ERR_NO) {
        hal_SdmmcStopTransfer(&g_mcd.transfer);
        return MCD_ERR_CMD;
    }
    // Bits 8 to 12 of the response decide: 0x920 gives 0x900 and goes on, while 0x800 ends in
    // MCD_ERR.
    const UINT32 state = r & 0x1F00u;
    if (state != 0x900 && state != 0xC00 && state != 0xD00 && state != 0xE00) {
        hal_SdmmcStopTransfer(&g_mcd.transfer);
        return MCD_ERR;
    }
    // The limit grows with the count: four blocks get four times BlockTimeout().
    if (!TransferDone(blocks * BlockTimeout())) {
        hal_SdmmcStopTransfer(&g_mcd.transfer);
        return MCD_ERR_CARD_TIMEOUT;
    }
    if (hal_SdmmcGetOpStatus().fields.crcStatus != 2) { return MCD_ERR; }
    return mcd_SdmmcTranState(0) == MCD_ERR_NO ? MCD_ERR_NO : MCD_ERR;
}
}  // namespace

extern "C" MCD_ERR_T mcd_Read(UINT32 startAddr, UINT8* blockRd, UINT32 size)
{
    // Begin's errors return directly because it holds nothing by then; each later return goes
    // through End.
    if (MCD_ERR_T e = Begin(blockRd, size); e != MCD_ERR_NO) { return e; }
    const UINT32 blocks = size / g_mcd.blockLen;
    if (StartTransfer(blockRd, blocks, HAL_SDMMC_DIRECTION_READ) != MCD_ERR_NO) { return End(MCD_ERR_DMA_BUSY); }
    UINT32 r = 0;
    const HAL_SDMMC_CMD_T cmd = blocks > 1 ? HAL_SDMMC_CMD_READ_MULT_BLOCK : HAL_SDMMC_CMD_READ_SINGLE_BLOCK;
    // A command that was answered still fails if either of the response's top two bits is set.
    if (mcd_SdmmcSendCmd(cmd, CardAddress(startAddr), &r, FALSE) != MCD_ERR_NO || (r & 0xC0000000u) != 0) {
        hal_SdmmcStopTransfer(&g_mcd.transfer);
        return End(MCD_ERR_CMD);
    }
    if (!TransferDone(BlockTimeout())) {
        hal_SdmmcStopTransfer(&g_mcd.transfer);
        return End(MCD_ERR_CARD_TIMEOUT);
    }
    if (hal_SdmmcGetOpStatus().fields.dataError != 0) { return End(MCD_ERR); }
    if (mcd_SdmmcTranState(0) != MCD_ERR_NO) { return End(MCD_ERR); }
    // The IFC filled the memory without the CPU, so stale cached copies of the buffer must not be
    // what the caller reads.
    hal_DcacheFlushAddrRange(reinterpret_cast<UINT32>(blockRd), reinterpret_cast<UINT32>(blockRd) + size, TRUE);
    return End(MCD_ERR_NO);
}

extern "C" MCD_ERR_T mcd_Write(UINT32 startAddr, const UINT8* blockWr, UINT32 size)
{
    if (MCD_ERR_T e = Begin(blockWr, size); e != MCD_ERR_NO) { return e; }
    const UINT32 blocks = size / g_mcd.blockLen;
    if (g_mcd.ver == MCD_CARD_V2) { return End(mcd_SdmmcMultBlockWrite(startAddr, blockWr, blocks)); }
    for (UINT32 i = 0; i < blocks; ++i) {
        // Four blocks at 10 go out as blocks 10, 11, 12 and 13, from buffer offsets 0, 512, 1024
        // and 1536. The first error ends the loop, and the blocks before it stay written.
        if (MCD_ERR_T e = mcd_SdmmcMultBlockWrite(startAddr + i, blockWr + i * g_mcd.blockLen, 1); e != MCD_ERR_NO) { return End(e); }
    }
    return End(MCD_ERR_NO);
}
