// The memory card's wrapper in the device table. The windows are fixed buffers of the largest
// size; the size set by the FS_ API says how much of them is used (one block until it is set).
#include "drv_tflash.h"

#include <algorithm>
#include <cstring>

#include "mcd_m.h"
#include "mcd_start.h"
#include "sxr_sbx.h"

namespace {

// Serves single 512-byte blocks of the memory card through a read window and a write window, both
// kept in the one record g_tflashDev. DRV_OpenTFlash only claims that record; the card itself is
// opened by the first call that needs it. A read looks in the write window, then in the read
// window, and only then goes to the card. A write stays in memory until the window moves, is
// flushed or is resized. Calls that use the card hold Locked while they run, and the helpers rely
// on that.
constexpr UINT32 kNoBlock = 0xFFFFFFFF;
constexpr UINT32 kMaxCache = 4096;
constexpr int kTries = 3;

// A run of consecutive blocks starting at uFstBlkNo, which is kNoBlock while the window is empty.
struct DRV_CACHE_INFO {
    UINT32 uSign;          // write window: 1 = holds data not yet on the card
    UINT32 uFstBlkNo;
    UINT32 uSize;          // bytes, 0 until set
    alignas(4) UINT8 pBuff[kMaxCache];
};

struct DRV_TFLASH {
    UINT16 is_open;
    UINT8 dev_name[16];
    MCD_CSD_T mcd_csd;
    DRV_CACHE_INFO r_cache;
    DRV_CACHE_INFO w_cache;
};

constexpr UINT8 kNoSemaphore = 0xFF;
// The name NONE marks a record that nobody has claimed yet; DRV_OpenTFlash tests for it.
constexpr DRV_TFLASH kNoRecord {0, "NONE", {}, {}, {}};

DRV_TFLASH g_tflashDev = kNoRecord;
UINT8 g_hMmcSem = kNoSemaphore;

UINT32 HandleOf() { return static_cast<UINT32>(reinterpret_cast<uintptr_t>(&g_tflashDev)); }
bool IsHandle(UINT32 h) { return h == HandleOf(); }
bool Busy(MCD_ERR_T e) { return e == MCD_ERR_CARD_TIMEOUT || e == MCD_ERR_DMA_BUSY || e == MCD_ERR_SPI_BUSY; }

// The helpers below never take this lock themselves, so they can call each other while an entry
// point holds it; the destructor releases it on every return path.
class Locked {
public:
    Locked()
    {
        if (g_hMmcSem == kNoSemaphore) { g_hMmcSem = sxr_NewSemaphore(1); }
        sxr_TakeSemaphore(g_hMmcSem);
    }
    ~Locked() { sxr_ReleaseSemaphore(g_hMmcSem); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

INT32 CloseCard()
{
    if (!g_tflashDev.is_open) { return 0; }
    for (int attempt = 0; attempt < kTries; ++attempt) {
        const MCD_ERR_T e = mcd_Close(MCD_CARD_ID_0);
        if (e == MCD_ERR_NO) {
            g_tflashDev.is_open = 0;
            return 0;
        }
        if (!Busy(e)) { return ERR_TFLASH_OPEN; }
    }
    return ERR_TFLASH_BUSY;
}

// The first try opens the card as version 2, the second and third as version 1. A card still
// marked open is closed first, and a failed close does not stop the attempt.
INT32 OpenCard()
{
    if (g_tflashDev.is_open) { (void)CloseCard(); }
    MCD_ERR_T e = MCD_ERR;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        e = mcd_Open(MCD_CARD_ID_0, &g_tflashDev.mcd_csd, attempt == 0 ? MCD_CARD_V2 : MCD_CARD_V1);
        if (e == MCD_ERR_NO) {
            g_tflashDev.is_open = 1;
            return 0;
        }
        if (e == MCD_ERR_NO_CARD) { break; }     // nothing answers: another version will not help
    }
    return Busy(e) ? ERR_TFLASH_BUSY : ERR_TFLASH_OPEN;
}

INT32 EnsureOpen() { return g_tflashDev.is_open ? 0 : OpenCard(); }

UINT32 CardBlocks()
{
    MCD_CARD_SIZE_T size {};
    if (mcd_GetCardSize(&size) != MCD_ERR_NO) { return 0; }
    // Converts the card's own blocks to 512-byte ones: 1000 blocks of 1024 bytes count as 2000.
    return size.nbBlock * (size.blockLen / 512);
}

UINT32 WindowBlocks(const DRV_CACHE_INFO& c) { return c.uSize == 0 ? 1 : c.uSize / 512; }

bool InWindow(const DRV_CACHE_INFO& c, UINT32 n)
{
    // The second test keeps the subtraction from wrapping. With uFstBlkNo 100 and uSize 4096 the
    // window has 8 blocks, so 107 is inside and 108 is not.
    return c.uFstBlkNo != kNoBlock && n >= c.uFstBlkNo && n - c.uFstBlkNo < WindowBlocks(c);
}

// The window of `c` starting at n, cut at the card's end: its length in blocks (0: past the end).
UINT32 WindowAt(const DRV_CACHE_INFO& c, UINT32 n)
{
    const UINT32 blocks = CardBlocks();
    if (n >= blocks) { return 0; }
    return std::min(WindowBlocks(c), blocks - n);
}

// One card transfer tried up to three times, the card closed and opened again between tries:
// 0, a failed re-open's error, or the driver's last error.
template <class F>
INT32 Tried(F transfer)
{
    MCD_ERR_T e = MCD_ERR;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        if (attempt > 0) {
            (void)CloseCard();
            if (INT32 r = OpenCard(); r != 0) { return r; }
        }
        e = transfer();
        if (e == MCD_ERR_NO) { return 0; }
    }
    return INT32(e);
}

INT32 FlushWindow()
{
    DRV_CACHE_INFO& w = g_tflashDev.w_cache;
    INT32 r = 0;
    if (w.uSign == 1 && w.uFstBlkNo != kNoBlock) {
        const UINT32 n = WindowAt(w, w.uFstBlkNo);
        if (n != 0) {
            r = Tried([&] { return mcd_Write(w.uFstBlkNo, w.pBuff, n * 512); });
            // A positive result is the driver's own error and is replaced; a negative one comes
            // from reopening the card and is passed on.
            if (r > 0) { r = ERR_TFLASH_FLUSH; }
        }
    }
    w.uSign = 0;
    w.uFstBlkNo = kNoBlock;
    g_tflashDev.r_cache.uFstBlkNo = kNoBlock;
    return r;
}

// Rounds the size up to whole blocks and caps it: 1000 becomes 1024, while 5000 becomes 5120 and
// then 4096. A size of 0 is refused with -1.
INT32 SetCacheSize(DRV_CACHE_INFO& c, UINT32 size, bool write)
{
    size = (size + 511) / 512 * 512;
    if (size > kMaxCache) { size = kMaxCache; }
    if (size == 0) { return -1; }
    // Waiting data must go out under the old size, because FlushWindow takes its length from uSize
    // and the window is emptied below. If that fails, the old size stays.
    if (write && g_tflashDev.w_cache.uSign == 1) {
        if (INT32 r = EnsureOpen(); r != 0) { return r; }
        if (INT32 r = FlushWindow(); r != 0) { return r; }
    }
    c.uSize = size;
    c.uSign = 0;
    c.uFstBlkNo = kNoBlock;
    return 0;
}

bool SameName(const char* given, const UINT8* held)
{
    const std::size_t n = std::strlen(given);
    for (std::size_t i = 0; i < n && i < 16; ++i) {
        const UINT8 a = UINT8(given[i]), b = held[i];
        // Setting bit 0x20 folds the case, and the range check limits this to letters: '@' and '`'
        // both give 0x60 yet still count as different.
        if (a != b && !((a | 0x20) == (b | 0x20) && (a | 0x20) >= 'a' && (a | 0x20) <= 'z')) { return false; }
    }
    return true;
}

}  // namespace

extern "C" void DRV_TFlashStartAfresh(void)
{
    // The new kernel has none of the last start's objects: the old id is forgotten, not deleted.
    g_tflashDev = kNoRecord;
    g_hMmcSem = kNoSemaphore;
    mcd_StartAfresh();
}

extern "C" INT32 DRV_OpenTFlash(const char* name, UINT32* handle)
{
    if (name == nullptr || handle == nullptr) { return ERR_TFLASH_OPEN; }
    Locked lock;
    if (std::strcmp(reinterpret_cast<const char*>(g_tflashDev.dev_name), "NONE") == 0) {
        g_tflashDev = DRV_TFLASH{};
        std::strncpy(reinterpret_cast<char*>(g_tflashDev.dev_name), name, sizeof g_tflashDev.dev_name - 1);
        // Zero is a real block number, so without this a fresh window would claim to hold block 0.
        g_tflashDev.r_cache.uFstBlkNo = g_tflashDev.w_cache.uFstBlkNo = kNoBlock;
    } else if (!SameName(name, g_tflashDev.dev_name)) {
        return ERR_TFLASH_OPEN;
    }
    *handle = HandleOf();
    return 0;
}

extern "C" INT32 DRV_CloseTFlash(UINT32 h)
{
    if (!IsHandle(h)) { return ERR_TFLASH_HANDLE; }
    Locked lock;
    return CloseCard();
}

extern "C" INT32 DRV_ActiveTFlash(UINT32 h)
{
    if (!IsHandle(h)) { return ERR_TFLASH_HANDLE; }
    Locked lock;
    return OpenCard();
}

extern "C" INT32 DRV_DeactiveTFlash(UINT32 h)
{
    if (!IsHandle(h)) { return ERR_TFLASH_HANDLE; }
    Locked lock;
    return g_tflashDev.is_open ? FlushWindow() : 0;
}

extern "C" INT32 DRV_FlushTFlash(UINT32 h)
{
    if (!IsHandle(h)) { return ERR_TFLASH_HANDLE; }
    Locked lock;
    if (INT32 r = EnsureOpen(); r != 0) { return r; }
    return FlushWindow();
}

extern "C" INT32 DRV_ReadTFlash(UINT32 h, UINT32 n, UINT8* buffer)
{
    if (!IsHandle(h) || buffer == nullptr) { return ERR_TFLASH_HANDLE; }
    Locked lock;
    if (INT32 r = EnsureOpen(); r != 0) { return r; }
    DRV_CACHE_INFO& w = g_tflashDev.w_cache;
    DRV_CACHE_INFO& rc = g_tflashDev.r_cache;
    // Checked first because this window may hold data that the card does not have yet.
    if (InWindow(w, n)) {
        std::memcpy(buffer, w.pBuff + (n - w.uFstBlkNo) * 512, 512);
        return 0;
    }
    if (!InWindow(rc, n)) {
        const UINT32 blocks = WindowAt(rc, n);
        if (blocks == 0) { return ERR_TFLASH_PAST_END; }
        // Emptied before the transfer, since a failed read may leave the buffer partly overwritten
        // and it must not pass for the old blocks.
        rc.uFstBlkNo = kNoBlock;
        if (INT32 r = Tried([&] { return mcd_Read(n, rc.pBuff, blocks * 512); }); r != 0) { return r; }
        rc.uFstBlkNo = n;
    }
    std::memcpy(buffer, rc.pBuff + (n - rc.uFstBlkNo) * 512, 512);
    return 0;
}

extern "C" INT32 DRV_WriteTFlash(UINT32 h, UINT32 n, UINT8* data)
{
    if (!IsHandle(h) || data == nullptr) { return ERR_TFLASH_HANDLE; }
    Locked lock;
    if (INT32 r = EnsureOpen(); r != 0) { return r; }
    DRV_CACHE_INFO& w = g_tflashDev.w_cache;
    DRV_CACHE_INFO& rc = g_tflashDev.r_cache;
    // Keeps the read window's copy in step, as reads of this block can come from there once the
    // write window has moved on.
    if (InWindow(rc, n)) { std::memcpy(rc.pBuff + (n - rc.uFstBlkNo) * 512, data, 512); }
    if (InWindow(w, n)) {
        std::memcpy(w.pBuff + (n - w.uFstBlkNo) * 512, data, 512);
        w.uSign = 1;
        return 0;
    }
    // The old blocks must reach the card before their buffer is reused. On failure uSign stays 1
    // and the window is kept, so a later call can try again.
    if (w.uSign == 1) {
        const UINT32 blocks = WindowAt(w, w.uFstBlkNo);
        if (blocks != 0) {
            if (INT32 r = Tried([&] { return mcd_Write(w.uFstBlkNo, w.pBuff, blocks * 512); }); r != 0) { return r; }
        }
        w.uSign = 0;
    }
    const UINT32 blocks = WindowAt(w, n);
    if (blocks == 0) { return ERR_TFLASH_PAST_END; }
    w.uFstBlkNo = kNoBlock;
    // The whole window is written back later, so the blocks after n must first hold the card's
    // contents. A one-block window is filled by the new data alone and needs no read.
    if (blocks > 1) {
        if (INT32 r = Tried([&] { return mcd_Read(n, w.pBuff, blocks * 512); }); r != 0) { return r; }
    }
    w.uFstBlkNo = n;
    std::memcpy(w.pBuff, data, 512);
    w.uSign = 1;
    return 0;
}

extern "C" INT32 DRV_GetDevInfoTFlash(UINT32 h, UINT32* pBlockNr, UINT32* pBlockSize)
{
    if (!IsHandle(h) || pBlockNr == nullptr || pBlockSize == nullptr) { return ERR_TFLASH_HANDLE; }
    Locked lock;
    if (EnsureOpen() != 0) { return ERR_TFLASH_OPEN; }
    *pBlockNr = CardBlocks();
    *pBlockSize = 512;
    (void)CloseCard();      // the windows stay: the next transfer opens the card again
    return 0;
}

extern "C" INT32 DRV_SetRCacheSizeTFlash(UINT32 h, UINT32 size)
{
    if (!IsHandle(h)) { return ERR_TFLASH_HANDLE; }
    Locked lock;
    return SetCacheSize(g_tflashDev.r_cache, size, false);
}

extern "C" INT32 DRV_SetWCacheSizeTFlash(UINT32 h, UINT32 size)
{
    if (!IsHandle(h)) { return ERR_TFLASH_HANDLE; }
    Locked lock;
    return SetCacheSize(g_tflashDev.w_cache, size, true);
}

extern "C" INT32 DRV_GetRCacheSizeTFlash(UINT32 h) { return IsHandle(h) ? INT32(g_tflashDev.r_cache.uSize) : ERR_TFLASH_HANDLE; }
extern "C" INT32 DRV_GetWCacheSizeTFlash(UINT32 h) { return IsHandle(h) ? INT32(g_tflashDev.w_cache.uSize) : ERR_TFLASH_HANDLE; }

// Entries are matched by position, and the read and write size functions have the same types, so
// the compiler would not notice a swap. The nullptr is brevert.
extern "C" const DSM_DEV_OPS g_tflashDevOps {
    DRV_OpenTFlash, DRV_CloseTFlash, DRV_ReadTFlash, DRV_WriteTFlash, nullptr, DRV_GetDevInfoTFlash,
    DRV_SetRCacheSizeTFlash, DRV_GetRCacheSizeTFlash, DRV_SetWCacheSizeTFlash, DRV_GetWCacheSizeTFlash,
    DRV_ActiveTFlash, DRV_DeactiveTFlash, DRV_FlushTFlash,
};
