/*
 * Stands in for the flash, the card's disk and the battery with plain memory that tests can set
 * and inspect. One StorageDoubles object holds it all: the flash hooks and the battery call use it
 * directly, other code through Storage(). ResetStorage has to run before flash is used, since it
 * installs the hooks.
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
    // Counted and noted before the range check, so refused calls show up too.
    ++g_storage.flashHookCalls;
    g_storage.lastFlashBlock = block;
    // 7 is the device number ResetStorage registers below; the two must match.
    if (devNo != 7 || block >= d.Blocks()) { return -1; }
    std::uint8_t* at = d.bytes.data() + static_cast<std::size_t>(block) * d.blockSize;
    if (write) { std::memcpy(at, buffer, d.blockSize); } else { std::memcpy(buffer, at, d.blockSize); }
    return 0;
}

INT32 FlashWrite(UINT32 devNo, UINT32 block, UINT8* buffer) { return FlashBlock(devNo, block, buffer, true); }
INT32 FlashRead(UINT32 devNo, UINT32 block, UINT8* buffer) { return FlashBlock(devNo, block, buffer, false); }

}  // namespace

bool Disk::Load(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    // A file that cannot be opened gives false and leaves the disk empty.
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
    g_storage = StorageDoubles {};
    g_storage.flash.bytes.assign(static_cast<std::size_t>(flashBlocks) * 512, 0);
    g_storage.card.bytes.assign(static_cast<std::size_t>(cardBlocks) * 512, 0);
    // A flash size of 0 installs null hooks; 8 blocks give a zeroed disk of 4096 bytes.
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
