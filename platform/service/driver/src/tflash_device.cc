// The card block device over the memory-card driver. There is one card slot, so one device
// record; aligned buffers go to the card in transfers of up to 128 blocks, unaligned ones block
// by block through an aligned buffer.
#include "tflash_device.h"

#include <algorithm>
#include <cstring>

#include "mcd_m.h"

namespace {

constexpr int kTries = 3;
constexpr UINT32 kMaxBlocksPerTransfer = 128;

// Kept from creation so that a retry reopens the card with the version that opened it then.
struct TflashPriv {
    MCD_CARD_ID id;
    MCD_CARD_VER ver;
};

block_device_t g_device {};
TflashPriv g_priv {};
bool g_inUse = false;
MCD_CSD_T g_csd {};

// One card transfer, tried up to three times with the card opened afresh between tries.
template <class F>
bool Tried(const TflashPriv& p, F transfer)
{
    // The first try uses the card as it stands, so a transfer that works at once costs no
    // reopening.
    for (int attempt = 0; attempt < kTries; ++attempt) {
        if (attempt > 0) {
            (void)mcd_Close(p.id);
            // A failed reopening uses up its try without running the transfer.
            if (mcd_Open(p.id, &g_csd, p.ver) != MCD_ERR_NO) { continue; }
        }
        if (transfer() == MCD_ERR_NO) { return true; }
    }
    return false;
}

bool Aligned(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 3u) == 0; }

bool InRange(const block_device_t* dev, uint64_t block, int count)
{
    // The subtraction cannot wrap because block < block_count is tested first, whereas block +
    // count could. With 1000 blocks, block 990 passes with count 10 and fails with 11.
    return dev != nullptr && count > 0 && block < dev->block_count && uint64_t(count) <= dev->block_count - block;
}

}  // namespace

// Returns count or 0, never a partial count: after a failure the buffer may already hold the
// blocks of earlier transfers.
extern "C" int tflash_read(block_device_t* dev, uint64_t block, int count, void* buffer)
{
    if (!InRange(dev, block, count) || buffer == nullptr) { return 0; }
    const TflashPriv& p = *static_cast<TflashPriv*>(dev->priv);
    UINT8* out = static_cast<UINT8*>(buffer);
    if (Aligned(buffer)) {
        for (int done = 0; done < count;) {
            // A count of 300 goes out as 128, 128 and 44 blocks.
            const UINT32 n = std::min<UINT32>(kMaxBlocksPerTransfer, UINT32(count - done));
            const UINT32 at = UINT32(block) + UINT32(done);
            if (!Tried(p, [&] { return mcd_Read(at, out + done * 512, n * 512); })) { return 0; }
            done += int(n);
        }
        return count;
    }
    alignas(4) UINT8 bounce[512];
    for (int i = 0; i < count; ++i) {
        if (!Tried(p, [&] { return mcd_Read(UINT32(block) + UINT32(i), bounce, 512); })) { return 0; }
        std::memcpy(out + i * 512, bounce, 512);
    }
    return count;
}

// A return of 0 does not mean the card is unchanged: transfers before the failed one have already
// been written.
extern "C" int tflash_write(block_device_t* dev, uint64_t block, int count, const void* data)
{
    if (!InRange(dev, block, count) || data == nullptr) { return 0; }
    const TflashPriv& p = *static_cast<TflashPriv*>(dev->priv);
    const UINT8* in = static_cast<const UINT8*>(data);
    if (Aligned(data)) {
        for (int done = 0; done < count;) {
            const UINT32 n = std::min<UINT32>(kMaxBlocksPerTransfer, UINT32(count - done));
            const UINT32 at = UINT32(block) + UINT32(done);
            if (!Tried(p, [&] { return mcd_Write(at, in + done * 512, n * 512); })) { return 0; }
            done += int(n);
        }
        return count;
    }
    alignas(4) UINT8 bounce[512];
    for (int i = 0; i < count; ++i) {
        // Filled before the tries start, so each retry sends the same block.
        std::memcpy(bounce, in + i * 512, 512);
        if (!Tried(p, [&] { return mcd_Write(UINT32(block) + UINT32(i), bounce, 512); })) { return 0; }
    }
    return count;
}

extern "C" void tflash_destroy(block_device_t* dev)
{
    // Null, a foreign pointer or a second destroy is ignored, so the card is closed once per
    // creation.
    if (dev != &g_device || !g_inUse) { return; }
    (void)mcd_Close(g_priv.id);
    g_inUse = false;
}

// Resets only the RAM state and makes no card driver call; creation is possible again afterwards.
extern "C" void tflash_device_start_afresh(void)
{
    g_device = block_device_t{};
    g_priv = TflashPriv{};
    g_inUse = false;
    g_csd = MCD_CSD_T{};
}

extern "C" block_device_t* tflash_device_create(void*)
{
    if (g_inUse || mcd_CardStatus(MCD_CARD_ID_0) == MCD_STATUS_NOTPRESENT) { return nullptr; }
    g_priv = TflashPriv{MCD_CARD_ID_0, MCD_CARD_V2};
    // Version 2 is tried first, then version 1, with a close after each failed open.
    if (mcd_Open(MCD_CARD_ID_0, &g_csd, MCD_CARD_V2) != MCD_ERR_NO) {
        (void)mcd_Close(MCD_CARD_ID_0);
        g_priv.ver = MCD_CARD_V1;
        if (mcd_Open(MCD_CARD_ID_0, &g_csd, MCD_CARD_V1) != MCD_ERR_NO) {
            (void)mcd_Close(MCD_CARD_ID_0);
            return nullptr;
        }
    }
    MCD_CARD_SIZE_T size {};
    // The length must be a non-zero multiple of 512 for the division below to be exact.
    if (mcd_GetCardSize(&size) != MCD_ERR_NO || size.blockLen == 0 || size.blockLen % 512 != 0) {
        (void)mcd_Close(MCD_CARD_ID_0);
        return nullptr;
    }
    // Clearing the record leaves ops.erase null, so bdev_erase answers -88 for this device.
    g_device = block_device_t{};
    g_device.ops.read = tflash_read;
    g_device.ops.write = tflash_write;
    g_device.ops.destroy = tflash_destroy;
    g_device.block_size = 512;
    // Card blocks are counted in 512-byte units: 1000 blocks of 1024 bytes give 2000. Widening
    // first keeps the product from wrapping at 32 bits.
    g_device.block_count = uint64_t(size.nbBlock) * (size.blockLen / 512);
    g_device.priv = &g_priv;
    // Set last, so a creation that fails earlier leaves the slot free for another attempt.
    g_inUse = true;
    return &g_device;
}
