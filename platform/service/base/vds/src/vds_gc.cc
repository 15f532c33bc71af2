// The collector: the emptiest full sector's live blocks are copied, one version higher, into
// the spare sector, which takes its place; the collected sector is erased and becomes the spare.
#include "vds_store.h"

namespace vds {
namespace {

INT32 validCount(UINT32 sn)
{
    INT32 n = 0;
    for (UINT32 i = 0; i < g.n; ++i) {
        Pbd d;
        if (readPbd(sn, i, &d) != 0) { return -1; }
        if (d.status == kPbFree) { break; }
        if (live(d.status)) { ++n; }
    }
    return n;
}

INT32 chooseSector(UINT32 p, UINT32* out)
{
    for (UINT32 s = 0; s < g.nSectors; ++s) {
        if (g.sect[s].part == p && g.sect[s].role == Role::Collecting) { *out = s; return 0; }
    }
    INT32 best = INT32(g.n);
    UINT32 chosen = kNone;
    for (UINT32 s = 0; s < g.nSectors; ++s) {
        if (g.sect[s].part != p || g.sect[s].role != Role::Dirty) { continue; }
        const INT32 v = validCount(s);
        if (v >= 0 && v < best) { best = v; chosen = s; }
    }
    if (chosen == kNone) { return ERR_VDS_NOTHING_TO_COLLECT; }
    if (setSectStatus(chosen, VDS_SECT_GCING) != 0) { return ERR_VDS_STATUS; }
    g.sect[chosen].role = Role::Collecting;
    *out = chosen;
    return 0;
}

}  // namespace
}  // namespace vds

using namespace vds;

extern "C" INT32 vds_Gc(UINT32 p)
{
    if (p >= g.nParts) { return ERR_VDS_PARAM; }
    UINT32 from;
    if (INT32 r = chooseSector(p, &from); r != 0) { return r; }
    if (g.remain == kNone) { return ERR_VDS_NO_REMAIN; }
    const UINT32 to = g.remain;
    if (formatSec(to, p, VDS_SECT_TEMP) != 0) { return ERR_VDS_FORMAT; }
    g.remain = kNone;
    g.sect[to] = Sector{Role::Temp, UINT8(p), kNone};

    UINT8 data[VDS_BLOCK_SIZE];
    UINT32 copied = 0;
    for (UINT32 i = 0; i < g.n; ++i) {
        Pbd d;
        if (readPbd(from, i, &d) != 0) { return ERR_DRV_FLASH_READ; }
        if (d.status == kPbFree) { break; }
        if (!live(d.status) || d.vbn >= g.part[p].vbCount) { continue; }
        if (readBlock(from, i, data) != 0) { return ERR_DRV_FLASH_READ; }
        if (vds_CRC32(data, VDS_BLOCK_SIZE) != d.pbCrc) { continue; }      // never committed
        const Pbd copy {kPbValid, d.vbn, d.version + 1, 0, d.pbCrc};
        if (setPbStatus(to, copied, kPbValid) != 0 || writeBlock(to, copied, data) != 0 || writePbd(to, copied, copy) != 0) {
            return ERR_DRV_FLASH_WRITE;
        }
        ++copied;
    }
    // The copy takes the collected sector's place: the partition's current sector unless it has one.
    bool hasCurrent = false;
    for (UINT32 s = 0; s < g.nSectors; ++s) { hasCurrent = hasCurrent || (g.sect[s].part == p && g.sect[s].role == Role::Current); }
    if (setSectStatus(to, hasCurrent ? VDS_SECT_DIRTY : VDS_SECT_CURRENT) != 0) { return ERR_VDS_STATUS; }
    g.sect[to].role = hasCurrent ? Role::Dirty : Role::Current;
    g.sect[to].pos = copied == 0 ? kNone : UINT16(copied - 1);
    if (scanSector(p, to) != INT32(copied)) { return ERR_VDS_SCAN; }

    // The collected sector: marked as being erased, erased, and made the spare.
    UINT8 h[kHeaderSize] {};
    if (readAt(from, 8, h + 8, 4) != 0) { return ERR_DRV_FLASH_READ; }
    put32(h, VDS_MAGIC_ERASING);
    (void)writeAt(from, 0, h, kHeaderSize);
    g.sect[from] = Sector{};
    if (eraseSec(from) != 0 || setSectStatus(from, VDS_SECT_REMAIN) != 0) { return ERR_VDS_FORMAT; }
    g.sect[from].role = Role::Remain;
    g.remain = from;
    return 0;
}
