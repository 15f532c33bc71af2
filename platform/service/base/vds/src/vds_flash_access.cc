// The store's flash accesses: sector headers, block descriptors and blocks.
#include "vds_store.h"

namespace vds {

// The state shared by the block layer, the collector and the accesses below: sector roles and
// positions, the partitions' maps and the spare sector.
Store g;

INT32 readAt(UINT32 sn, UINT32 off, void* buf, UINT32 size)
{
    return DRV_ReadFlash(g.base + sn * g.S + off, static_cast<UINT8*>(buf), size, nullptr) == 0 ? 0 : ERR_DRV_FLASH_READ;
}

INT32 writeAt(UINT32 sn, UINT32 off, const void* data, UINT32 size)
{
    return DRV_WriteFlash(g.base + sn * g.S + off, static_cast<const UINT8*>(data), size, nullptr) == 0 ? 0 : ERR_DRV_FLASH_WRITE;
}

// Fields are little-endian: status at byte 0, vbn at 2, version at 4, pbdCrc at 8, pbCrc at 12.
// The CRCs are handed over unchecked; comparing pbCrc with the data is left to the caller.
INT32 readPbd(UINT32 sn, UINT32 i, Pbd* d)
{
    UINT8 b[kPbdSize];
    if (i >= g.n) { return -101; }
    if (INT32 r = readAt(sn, kHeaderSize + kPbdSize * i, b, sizeof b); r != 0) { return r; }
    d->status = UINT16(b[0] | (b[1] << 8));
    d->vbn = UINT16(b[2] | (b[3] << 8));
    d->version = le32(b + 4);
    d->pbdCrc = le32(b + 8);
    d->pbCrc = le32(b + 12);
    return 0;
}

INT32 writePbd(UINT32 sn, UINT32 i, const Pbd& d)
{
    UINT8 b[kPbdSize];
    b[0] = UINT8(d.status); b[1] = UINT8(d.status >> 8);
    b[2] = UINT8(d.vbn); b[3] = UINT8(d.vbn >> 8);
    put32(b + 4, d.version);
    put32(b + 8, d.pbdCrc);
    put32(b + 12, d.pbCrc);
    return writeAt(sn, kHeaderSize + kPbdSize * i, b, sizeof b);
}

// Programs just the first two bytes, so an invalidated block keeps its number and version.
// Programming can only clear bits, and the read-back catches a status that did not take.
INT32 setPbStatus(UINT32 sn, UINT32 i, UINT16 status)
{
    const UINT8 b[2] = {UINT8(status), UINT8(status >> 8)};
    if (INT32 r = writeAt(sn, kHeaderSize + kPbdSize * i, b, 2); r != 0) { return r; }
    UINT8 back[2];
    if (INT32 r = readAt(sn, kHeaderSize + kPbdSize * i, back, 2); r != 0) { return r; }
    return std::memcmp(b, back, 2) == 0 ? 0 : -110;
}

INT32 readBlock(UINT32 sn, UINT32 i, UINT8* buf) { return readAt(sn, g.dataOff + VDS_BLOCK_SIZE * i, buf, VDS_BLOCK_SIZE); }
INT32 writeBlock(UINT32 sn, UINT32 i, const UINT8* data) { return writeAt(sn, g.dataOff + VDS_BLOCK_SIZE * i, data, VDS_BLOCK_SIZE); }

// The status word at byte 4 lies outside the range of the header's CRC, so changing it leaves that
// CRC valid.
INT32 setSectStatus(UINT32 sn, UINT32 status)
{
    UINT8 b[4];
    put32(b, status);
    if (writeAt(sn, 4, b, 4) != 0) { return ERR_VDS_STATUS; }
    UINT8 back[4];
    if (readAt(sn, 4, back, 4) != 0 || std::memcmp(b, back, 4) != 0) { return ERR_VDS_STATUS; }
    return 0;
}

INT32 eraseSec(UINT32 sn)
{
    UINT8 h[4];
    // The erase count is read first because the erase wipes it; if it cannot be read, counting
    // restarts from 0.
    const UINT32 count = readAt(sn, 8, h, 4) == 0 ? le32(h) : 0;
    if (DRV_EraseFlashSector(g.base + sn * g.S) != 0) { return ERR_VDS_FORMAT; }
    g.erased += g.S;
    // 0xFFFFFFFF is what erased flash reads as, so it is never stored as a count: 0xFFFFFFFE goes
    // to 0, and so does a blank sector.
    put32(h, count + 1 == 0xFFFFFFFF ? 0 : count + 1);
    return writeAt(sn, 8, h, 4) == 0 ? 0 : ERR_VDS_WRITE;
}

// Expects an erased sector whose erase count is already at byte 8; the count is carried into the
// new header.
INT32 formatSec(UINT32 sn, UINT32 p, UINT32 status)
{
    UINT8 h[kHeaderSize];
    std::memset(h, 0xFF, sizeof h);
    if (readAt(sn, 8, h + 8, 4) != 0) { return ERR_VDS_FORMAT; }
    const Partition& part = g.part[p];
    put32(h, VDS_MAGIC);
    put32(h + 4, status);
    put32(h + 12, VDS_LAYOUT_VERSION);
    put32(h + 16, part.secCount);
    put32(h + 20, g.S);
    put32(h + 24, VDS_BLOCK_SIZE);
    put32(h + 28, part.rsv);
    std::memset(h + 32, 0, 16);
    // The name field has 16 bytes, so the name must not be longer.
    std::memcpy(h + 32, part.name, std::strlen(part.name));
    // Covers bytes 8 to 47, from the erase count to the name.
    put32(h + 48, vds_CRC32(h + 8, 40));
    if (writeAt(sn, 0, h, sizeof h) != 0) { return ERR_VDS_FORMAT; }
    UINT8 back[8];
    if (readAt(sn, 0, back, 8) != 0 || std::memcmp(back, h, 8) != 0) { return ERR_VDS_FORMAT; }
    return 0;
}

}  // namespace vds

extern "C" UINT32 vds_CRC32(const void* data, UINT32 length) { return vds_CRC32Update(0, data, length); }

// Starts from the given value and does no final inversion, so zeros alone give 0 and results
// differ from the common CRC-32. Data may be passed in pieces by feeding each result into the next
// call.
extern "C" UINT32 vds_CRC32Update(UINT32 crc, const void* data, UINT32 length)
{
    static const auto table = [] {
        std::array<UINT32, 256> t {};
        for (UINT32 i = 0; i < 256; ++i) {
            UINT32 c = i;
            for (int k = 0; k < 8; ++k) { c = (c & 1) ? 0xEDB88320 ^ (c >> 1) : c >> 1; }
            t[i] = c;
        }
        return t;
    }();
    const UINT8* p = static_cast<const UINT8*>(data);
    for (UINT32 i = 0; i < length; ++i) { crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8); }
    return crc;
}

// Grows by one sector size per completed erase, whether made by eraseSec or by the collector.
extern "C" UINT64 vds_ErasedBytes(void) { return vds::g.erased; }
