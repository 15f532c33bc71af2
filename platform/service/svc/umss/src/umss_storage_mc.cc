// The memory card as a LUN, offered only while a charger (a PC's port) is plugged; a card error
// other than busy closes the card so that the next ready check opens it again.
#include "mcd_m.h"
#include "pm.h"
#include "sxr_mem.h"
#include "umss_m.h"

namespace {

// The geometry found by the last successful umss_StorageMcPresent, zero until then. The SCSI layer
// takes a zero block size as no medium.
struct McHandler {
    UMSS_STORAGE_SIZE_T size;
};
static_assert(sizeof(McHandler) == 8);

// The SCSI layer tells these two apart: -2 becomes "not ready" sense, any other negative value a
// medium read or write error.
constexpr INT32 kNotReady = -2;
constexpr INT32 kFailed = -1;

bool ChargerPlugged()
{
    UINT8 bcs = 0, bcl = 0;
    UINT16 mpc = 0;
    return PM_GetBatteryInfo(&bcs, &bcl, &mpc) && bcs != 0;
}

// Tries the card as V2 twice and then as V1, closing it after each failed V2 attempt so that the
// next one starts afresh.
bool OpenCard()
{
    MCD_CSD_T csd;
    if (mcd_Open(MCD_CARD_ID_0, &csd, MCD_CARD_V2) == MCD_ERR_NO) { return true; }
    (void)mcd_Close(MCD_CARD_ID_0);
    if (mcd_Open(MCD_CARD_ID_0, &csd, MCD_CARD_V2) == MCD_ERR_NO) { return true; }
    (void)mcd_Close(MCD_CARD_ID_0);
    return mcd_Open(MCD_CARD_ID_0, &csd, MCD_CARD_V1) == MCD_ERR_NO;
}

template <typename Transfer>
INT32 Move(void* handler, UINT32 lba, UINT32 count, Transfer transfer)
{
    if (handler == nullptr) { return kNotReady; }
    // The product is formed in 64 bits: 8388608 blocks of 512 bytes are 4294967296 bytes, which
    // would wrap to 0 in 32 bits and is refused instead.
    const UINT64 bytes = static_cast<UINT64>(count) * static_cast<McHandler*>(handler)->size.sizeBlock;
    if (bytes > 0xFFFFFFFFu) { return kFailed; }
    switch (transfer(lba, static_cast<UINT32>(bytes))) {
    case MCD_ERR_NO:       return static_cast<INT32>(count);
    case MCD_ERR_DMA_BUSY:
    // A busy bus leaves the card open, so the command can be tried again without reopening.
    case MCD_ERR_SPI_BUSY: return kNotReady;
    default:
        (void)mcd_Close(MCD_CARD_ID_0);
        return kFailed;
    }
}

}  // namespace

extern "C" void* umss_StorageMcOpen(const UMSS_STORAGE_PARAMETERS_T*)
{
    auto* h = static_cast<McHandler*>(_sxr_HMalloc(sizeof(McHandler), SXR_POOL_IDX));
    *h = McHandler {};
    return h;
}

extern "C" void umss_StorageMcClose(void* handler)
{
    (void)mcd_Close(MCD_CARD_ID_0);
    if (handler != nullptr) { _sxr_HFree(&handler); }
}

// More than a query: it may open or close the card, and it refreshes the geometry. It must succeed
// before umss_StorageMcGetsize or a transfer has a usable block size.
extern "C" BOOL umss_StorageMcPresent(void* handler)
{
    if (handler == nullptr || !ChargerPlugged()) { return FALSE; }
    bool present = false;
    switch (mcd_CardStatus(MCD_CARD_ID_0)) {
    case MCD_STATUS_NOTOPEN_PRESENT: present = OpenCard(); break;
    case MCD_STATUS_OPEN:            present = true; break;
    case MCD_STATUS_OPEN_NOTPRESENT: (void)mcd_Close(MCD_CARD_ID_0); break;
    case MCD_STATUS_NOTPRESENT:      break;
    }
    if (!present) { return FALSE; }
    MCD_CARD_SIZE_T size {};
    if (mcd_GetCardSize(&size) != MCD_ERR_NO) { return FALSE; }
    static_cast<McHandler*>(handler)->size = UMSS_STORAGE_SIZE_T {size.nbBlock, size.blockLen};
    return TRUE;
}

extern "C" UMSS_STORAGE_SIZE_T* umss_StorageMcGetsize(void* handler)
{
    // Points into the handler, so it is valid only until umss_StorageMcClose, and a later presence
    // check may change its contents.
    return handler == nullptr ? nullptr : &static_cast<McHandler*>(handler)->size;
}

extern "C" INT32 umss_StorageMcRead(void* handler, UINT8* data, UINT32 lba, UINT32 nbBlock)
{
    // The address stays in blocks while the length is passed in bytes.
    return Move(handler, lba, nbBlock, [data](UINT32 at, UINT32 bytes) { return mcd_Read(at, data, bytes); });
}

extern "C" INT32 umss_StorageMcWrite(void* handler, UINT8* data, UINT32 lba, UINT32 nbBlock)
{
    return Move(handler, lba, nbBlock, [data](UINT32 at, UINT32 bytes) { return mcd_Write(at, data, bytes); });
}

const UMSS_STORAGE_CALLBACK_T g_umssStorageMcCallback = {umss_StorageMcOpen,    umss_StorageMcClose,
                                                         umss_StorageMcRead,    umss_StorageMcWrite,
                                                         umss_StorageMcGetsize, umss_StorageMcPresent};
