// The package check: header, body CRC, and the CRC of the flash region the package was made
// from, which must still hold exactly those bytes.
#include <cstring>

#include "fota.h"
#include "fota_helper.h"
#include "hal_spi_flash.h"
#include "vds.h"

namespace {

constexpr UINT32 kChunk = 64;
constexpr UINT32 kFlashOffsetMask = 0xFFFFFF;

bool ReadHeader(const char* name, FOTA_PACK_HEADER_T* header)
{
    const int fd = fotaFileOpen(name, FALSE);
    if (fd < 0) { return false; }
    const int got = fotaFileRead(fd, 0, header, sizeof *header);
    (void)fotaFileClose(fd);
    return got == static_cast<int>(sizeof *header);
}

// The header comes from a file: its region is read from the flash only when it lies wholly
// inside the flash.
bool RegionInFlash(const FOTA_PACK_HEADER_T& h)
{
    const UINT32 offset = h.flashAddress & kFlashOffsetMask;
    const UINT32 size = hal_SpiFlashGetSize();
    return offset <= size && h.flashLength <= size - offset;
}

}  // namespace

extern "C" UINT32 fotaCalcCrc(const void* data, UINT32 length) { return vds_CRC32(data, length); }

extern "C" BOOL fotaCalcFileCrc(const char* name, UINT32 offset, UINT32 length, UINT32* crc)
{
    const int fd = fotaFileOpen(name, FALSE);
    if (fd < 0) { return FALSE; }
    UINT32 sum = 0;
    bool whole = true;
    UINT8 chunk[kChunk];
    for (UINT32 done = 0; whole && done < length;) {
        const UINT32 n = length - done < kChunk ? length - done : kChunk;
        whole = fotaFileRead(fd, offset + done, chunk, n) == static_cast<int>(n);
        if (whole) { sum = vds_CRC32Update(sum, chunk, n); }
        done += n;
    }
    (void)fotaFileClose(fd);
    if (!whole) { return FALSE; }
    *crc = sum;
    return TRUE;
}

extern "C" BOOL fotaFileIsValid(FOTA_CONTEXT_T* ctx)
{
    if (ctx == nullptr) { return FALSE; }
    FOTA_PACK_HEADER_T h;
    if (!ReadHeader(ctx->packFname, &h) || std::memcmp(h.magic, FOTA_PACK_MAGIC, sizeof h.magic) != 0 || !RegionInFlash(h)) {
        return FALSE;
    }
    UINT32 bodyCrc = 0;
    if (!fotaCalcFileCrc(ctx->packFname, FOTA_HEADER_SIZE, h.bodyLength, &bodyCrc) || bodyCrc != h.bodyCrc) { return FALSE; }
    const auto* region = reinterpret_cast<const void*>(static_cast<uintptr_t>(fotaFlashUncacheMap(h.flashAddress)));
    return fotaCalcCrc(region, h.flashLength) == h.flashCrc ? TRUE : FALSE;
}

extern "C" BOOL fotaDownloadFinished(FOTA_CONTEXT_T* ctx)
{
    if (!fotaFileIsValid(ctx)) { return FALSE; }
    const FOTA_STATUS_T before = ctx->status;
    ctx->status.state = FOTA_STATE_DOWNLOADED;
    // A status that did not reach the flash is reported: the caller must not restart for it.
    if (!fotaFileSInfoFlush(ctx)) {
        ctx->status = before;
        return FALSE;
    }
    return TRUE;
}
