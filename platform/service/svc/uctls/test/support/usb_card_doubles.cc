// The memory-card driver's double over the card disk of the storage doubles, for the tests
// whose card is not the SD card model behind the real driver.
#include <cstring>

#include "usb_storage_doubles.h"

namespace usb_test {
namespace {

// Shared by mcd_Read and mcd_Write: block is a block number, size a count of bytes. A card that is
// not open is reported ahead of an injected cardError, and both ahead of a bad range.
MCD_ERR_T CardMove(UINT32 block, UINT8* data, UINT32 size, bool write)
{
    Disk& d = Storage().card;
    if (Storage().cardStatus != MCD_STATUS_OPEN) { return MCD_ERR_NO_CARD; }
    if (Storage().cardError != MCD_ERR_NO) { return Storage().cardError; }
    // Testing block first keeps the subtraction from wrapping, and no sum can overflow. On a card
    // of 8 blocks, block 6 leaves 2, so 1536 bytes (3 blocks) are refused and 1024 pass.
    if (size % d.blockSize != 0 || block > d.Blocks() || size / d.blockSize > d.Blocks() - block) { return MCD_ERR; }
    std::uint8_t* at = d.bytes.data() + static_cast<std::size_t>(block) * d.blockSize;
    if (write) { std::memcpy(at, data, size); } else { std::memcpy(data, at, size); }
    return MCD_ERR_NO;
}

}  // namespace
}  // namespace usb_test

// Any card that is present becomes OPEN, the one state in which CardMove transfers data.
extern "C" MCD_ERR_T mcd_Open(MCD_CARD_ID, MCD_CSD_T*, MCD_CARD_VER)
{
    if (usb_test::Storage().cardStatus == MCD_STATUS_NOTPRESENT) { return MCD_ERR_NO_CARD; }
    usb_test::Storage().cardStatus = MCD_STATUS_OPEN;
    return MCD_ERR_NO;
}

extern "C" MCD_ERR_T mcd_Close(MCD_CARD_ID)
{
    // The hook runs first and still sees the card's state from before the close. If it marks the
    // card as not present, the test below leaves that standing.
    if (usb_test::Storage().onCardClose != nullptr) { usb_test::Storage().onCardClose(); }
    if (usb_test::Storage().cardStatus == MCD_STATUS_OPEN) { usb_test::Storage().cardStatus = MCD_STATUS_NOTOPEN_PRESENT; }
    return MCD_ERR_NO;
}

extern "C" MCD_STATUS_T mcd_CardStatus(MCD_CARD_ID) { return usb_test::Storage().cardStatus; }

extern "C" MCD_ERR_T mcd_GetCardSize(MCD_CARD_SIZE_T* size)
{
    *size = MCD_CARD_SIZE_T {usb_test::Storage().card.Blocks(), usb_test::Storage().card.blockSize};
    return MCD_ERR_NO;
}

extern "C" MCD_ERR_T mcd_Read(UINT32 startAddr, UINT8* blockRd, UINT32 size)
{
    return usb_test::CardMove(startAddr, blockRd, size, false);
}

extern "C" MCD_ERR_T mcd_Write(UINT32 startAddr, const UINT8* blockWr, UINT32 size)
{
    // Dropping const is harmless here: with write set, CardMove only reads from the buffer.
    return usb_test::CardMove(startAddr, const_cast<UINT8*>(blockWr), size, true);
}
