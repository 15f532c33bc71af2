/*
 * Stands in for the flash disk, the memory card and the battery reading behind the storage
 * service, with both disks held in memory. Flash is reached through two hooks that ResetStorage
 * registers, the card through the mcd_ functions defined here. All of them work on the one
 * g_storage, which a test changes to pull the card, inject an error or plug the charger, and reads
 * to see what was accessed. ResetStorage has to run before the flash is used, as it registers the
 * hooks.
 */
#include "usb_storage_doubles.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "pm.h"
#include "umss_m.h"

namespace usb_test {
namespace {

StorageDoubles g_storage;

INT32 FlashBlock(UINT32 devNo, UINT32 block, UINT8* buffer, bool write)
{
    Disk& d = g_storage.flash;
    // Counted and noted before the check below, so a test also sees the accesses that are refused.
    ++g_storage.flashHookCalls;
    g_storage.lastFlashBlock = block;
    // 7 is the device number that ResetStorage registers; the two have to agree.
    if (devNo != 7 || block >= d.Blocks()) { return -1; }
    std::uint8_t* at = d.bytes.data() + static_cast<std::size_t>(block) * d.blockSize;
    if (write) { std::memcpy(at, buffer, d.blockSize); } else { std::memcpy(buffer, at, d.blockSize); }
    return 0;
}

INT32 FlashWrite(UINT32 devNo, UINT32 block, UINT8* buffer) { return FlashBlock(devNo, block, buffer, true); }
INT32 FlashRead(UINT32 devNo, UINT32 block, UINT8* buffer) { return FlashBlock(devNo, block, buffer, false); }

MCD_ERR_T CardMove(UINT32 block, UINT8* data, UINT32 size, bool write)
{
    Disk& d = g_storage.card;
    if (g_storage.cardStatus != MCD_STATUS_OPEN) { return MCD_ERR_NO_CARD; }
    if (g_storage.cardError != MCD_ERR_NO) { return g_storage.cardError; }
    // The room left is found by subtraction, as block plus count could wrap round. On 100 blocks
    // of 512, block 98 takes 1024 bytes (2 blocks, 2 left) but not 1536. The test of `block` comes
    // first, so that the subtraction cannot go below zero.
    if (size % d.blockSize != 0 || block > d.Blocks() || size / d.blockSize > d.Blocks() - block) { return MCD_ERR; }
    std::uint8_t* at = d.bytes.data() + static_cast<std::size_t>(block) * d.blockSize;
    if (write) { std::memcpy(at, data, size); } else { std::memcpy(data, at, size); }
    return MCD_ERR_NO;
}

}  // namespace

bool Disk::Load(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    // A file that could not be opened leaves the stream failed without end of file, so the result
    // is false and `bytes` is empty. An empty file that opens counts as loaded.
    return f.good() || f.eof();
}

bool Disk::Save(const std::string& path) const
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return f.good();
}

StorageDoubles& Storage() { return g_storage; }

StorageDoubles& ResetStorage(std::uint32_t flashBlocks, std::uint32_t cardBlocks)
{
    // Assigned in place, so references from Storage() stay valid, but pointers into the old disks'
    // bytes do not.
    g_storage = StorageDoubles {};
    g_storage.flash.bytes.assign(static_cast<std::size_t>(flashBlocks) * 512, 0);
    g_storage.card.bytes.assign(static_cast<std::size_t>(cardBlocks) * 512, 0);
    // With no flash blocks the hooks are null, which registers no flash access at all.
    init_uFlash_Func(flashBlocks ? FlashWrite : nullptr, flashBlocks ? FlashRead : nullptr);
    init_uFlash_Param(7, flashBlocks, 512);
    return g_storage;
}

}  // namespace usb_test

using usb_test::g_storage;

extern "C" BOOL PM_GetBatteryInfo(UINT8* pBcs, UINT8* pBcl, UINT16* pMpc)
{
    *pBcs = g_storage.chargerPlugged ? 1 : 0;
    *pBcl = 100;
    *pMpc = 100;
    return TRUE;
}

extern "C" MCD_ERR_T mcd_Open(MCD_CARD_ID, MCD_CSD_T*, MCD_CARD_VER)
{
    // An injected cardError does not stop the open; it shows up in the reads and writes that
    // follow.
    if (g_storage.cardStatus == MCD_STATUS_NOTPRESENT) { return MCD_ERR_NO_CARD; }
    g_storage.cardStatus = MCD_STATUS_OPEN;
    return MCD_ERR_NO;
}

extern "C" MCD_ERR_T mcd_Close(MCD_CARD_ID)
{
    // Only an open card changes state, so one that was pulled stays absent after the close.
    if (g_storage.cardStatus == MCD_STATUS_OPEN) { g_storage.cardStatus = MCD_STATUS_NOTOPEN_PRESENT; }
    return MCD_ERR_NO;
}

extern "C" MCD_STATUS_T mcd_CardStatus(MCD_CARD_ID) { return g_storage.cardStatus; }

extern "C" MCD_ERR_T mcd_GetCardSize(MCD_CARD_SIZE_T* size)
{
    *size = MCD_CARD_SIZE_T {g_storage.card.Blocks(), g_storage.card.blockSize};
    return MCD_ERR_NO;
}

extern "C" MCD_ERR_T mcd_Read(UINT32 startAddr, UINT8* blockRd, UINT32 size)
{
    return usb_test::CardMove(startAddr, blockRd, size, false);
}

extern "C" MCD_ERR_T mcd_Write(UINT32 startAddr, const UINT8* blockWr, UINT32 size)
{
    // Dropping const is harmless: with `write` true, CardMove only reads from the buffer.
    return usb_test::CardMove(startAddr, const_cast<UINT8*>(blockWr), size, true);
}
