// Short names' characters between the character-set service's current code page and Unicode:
// ASCII as it stands, other codes through the set's conversion table (one or two bytes a code).
#include "cos.h"
#include "fatfs_vfs.h"
#include "ml.h"

namespace {

constexpr UINT32 kAscii = 0x80;

}  // namespace

extern "C" UINT16 fat_disk_oem2uni(UINT16 oem)
{
    if (oem < kAscii) { return oem; }
    const UINT8 bytes[2] = {UINT8(oem > 0xFF ? oem >> 8 : oem), UINT8(oem)};
    UINT8* out = nullptr;
    UINT32 len = 0;
    if (ML_LocalLanguage2Unicode(bytes, oem > 0xFF ? 2 : 1, &out, &len, nullptr) != ML_SUCCESS) { return 0; }
    const UINT16 uni = len == 2 ? UINT16(out[0] << 8 | out[1]) : 0;
    (void)CSW_Free(out);
    return uni;
}

extern "C" UINT16 fat_disk_uni2oem(UINT32 uni)
{
    if (uni < kAscii) { return UINT16(uni); }
    if (uni > 0xFFFF) { return 0; }
    const UINT8 ucs2[2] = {UINT8(uni), UINT8(uni >> 8)};
    UINT8* out = nullptr;
    UINT32 len = 0;
    if (ML_Unicode2LocalLanguage(ucs2, 2, &out, &len, nullptr) != ML_SUCCESS) { return 0; }
    const UINT16 oem = len == 1 ? out[0] : len == 2 ? UINT16(out[0] << 8 | out[1]) : 0;
    (void)CSW_Free(out);
    return oem;
}

extern "C" UINT16 ff_oem2uni(UINT16 oem) { return fat_disk_oem2uni(oem); }
extern "C" UINT16 ff_uni2oem(UINT32 uni) { return fat_disk_uni2oem(uni); }
