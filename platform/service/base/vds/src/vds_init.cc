// Start-up: every sector's header read and matched to its partition, a collection cut short
// finished, the spare sector found or made, missing sectors formatted, the maps filled. A scan
// that fails does not cost the blocks that can still be read.
#include <strings.h>

#include "vds_store.h"

namespace vds {
namespace {

// Rebuilds the store's RAM state g from what the flash holds. VDS_InitWith runs initEntry, where
// setUp works out the geometry and partitions, each sector gets a role from its header, and the
// sectors holding data are scanned. If that pass ends in a scan error or finds no spare, rescue
// copies the readable blocks to g_rescued, the flash is erased, initEntry runs again and the
// copies return through VDS_WriteBlock. Other errors go straight to the caller.
enum class Header { Bad, Clean, Ours };

// The most advanced state a status word has reached: a word cut while being programmed has
// cleared only part of the bits of the next state and counts as the state before it.
Role roleOf(UINT32 status)
{
    // The order matters: the most advanced state comes first, because a word that has reached a
    // later state also passes the test of the earlier ones.
    struct { UINT32 value; Role role; } const steps[] = {
        {VDS_SECT_GCING, Role::Collecting}, {VDS_SECT_DIRTY, Role::Dirty},
        {VDS_SECT_CURRENT, Role::Current}, {VDS_SECT_FREE, Role::Free},
    };
    for (const auto& s : steps) {
        // The first half asks that every bit the state clears is already 0, the second that no bit
        // is cleared beyond those of VDS_SECT_GCING. A word halfway from current to dirty still
        // has a 1 that dirty lacks, so it falls through to current.
        if ((status | s.value) == s.value && (status & VDS_SECT_GCING) == VDS_SECT_GCING) { return s.role; }
    }
    return Role::Unassigned;
}

// Reads sector sn's header: a clean spare, a sector of one of our partitions (*p), or neither.
Header readHeader(UINT32 sn, UINT32* p, UINT32* status, bool* clean)
{
    UINT8 h[kHeaderSize];
    if (readAt(sn, 0, h, sizeof h) != 0) { return Header::Bad; }
    *status = le32(h + 4);
    *clean = false;
    // Bytes 8 to 11 are left out of the blank test, so a spare may carry a value there. Every
    // other byte after the status must read 0xFF, up to the end of the sector.
    if (le32(h) == 0xFFFFFFFF && *status == VDS_SECT_REMAIN) {
        bool allFF = true;
        for (UINT32 i = 12; i < kHeaderSize && allFF; ++i) { allFF = h[i] == 0xFF; }
        UINT8 b[256];
        for (UINT32 off = kHeaderSize; off < g.S && allFF; off += sizeof b) {
            // The last piece is shorter: a 4096-byte sector leaves 4028 bytes after the header,
            // which is 15 pieces of 256 and one of 188.
            const UINT32 n = std::min<UINT32>(sizeof b, g.S - off);
            if (readAt(sn, off, b, n) != 0) { return Header::Bad; }
            for (UINT32 i = 0; i < n && allFF; ++i) { allFF = b[i] == 0xFF; }
        }
        *clean = allFF;
        return allFF ? Header::Clean : Header::Bad;
    }
    // The CRC covers bytes 8 to 47 only. Magic and status lie outside it, so either can change
    // without making the header invalid.
    if ((le32(h) != VDS_MAGIC && le32(h) != VDS_MAGIC_ERASING) || le32(h + 12) != VDS_LAYOUT_VERSION ||
        le32(h + 48) != vds_CRC32(h + 8, 40)) {
        return Header::Bad;
    }
    for (UINT32 i = 0; i < g.nParts; ++i) {
        const Partition& part = g.part[i];
        // The geometry must match as well as the name: a sector written under another sector
        // count, block size or reserve is not taken over.
        if (strncasecmp(reinterpret_cast<const char*>(h + 32), part.name, 16) == 0 && le32(h + 16) == part.secCount &&
            le32(h + 20) == g.S && le32(h + 24) == VDS_BLOCK_SIZE && le32(h + 28) == part.rsv) {
            *p = i;
            return Header::Ours;
        }
    }
    return Header::Bad;
}

INT32 setUp(const DSM_CONFIG_T* cfg)
{
    // The erase total has to outlive the reset of g, also when VDS_InitWith runs this a second
    // time.
    const auto keepErased = g.erased;
    g = Store{};
    g.erased = keepErased;
    cacheForget();
    gcForget();
    VDS_FLASH_INFO info {};
    if (VDS_GetFlashInfo(&info) != 0) { return ERR_VDS_REGION_INFO; }
    g.base = info.iFlashStartAddr;
    g.S = info.iFlashSectorSize;
    g.nSectors = std::min<UINT32>(info.iNrSector, VDS_MAX_SECTORS);
    // With 4096-byte sectors and 512-byte blocks, n is 4028 / 528 = 7, and the data offset is 512
    // * (1 + 164 / 512) = 512, so seven blocks end exactly at 4096.
    g.n = (g.S - kHeaderSize) / (VDS_BLOCK_SIZE + kPbdSize);
    g.dataOff = VDS_BLOCK_SIZE * (1 + (52 + kPbdSize * g.n) / VDS_BLOCK_SIZE);
    // Starts at one for the spare sector, which belongs to no partition.
    UINT32 needed = 1;
    for (UINT32 i = 0; cfg != nullptr && i < cfg->dsmPartitionNumber && i < DSM_MAX_PARTITIONS; ++i) {
        const DSM_PARTITION_CONFIG& c = cfg->dsmPartitionInfo[i];
        if (c.eDevType != DSM_MEM_DEV_FLASH) { continue; }
        if (g.nParts == VDS_MAX_PARTITIONS) { return ERR_VDS_REGION; }
        Partition& part = g.part[g.nParts++];
        // Copying 15 of the 16 zeroed bytes keeps the name terminated.
        std::memcpy(part.name, c.szPartName, 15);
        part.secCount = c.uSecCnt;
        part.rsv = c.uRsvBlkCnt;
        part.checkLevel = c.eCheckLevel;
        // The reserve is compared before the subtraction, which is unsigned and would wrap. Three
        // sectors of 7 blocks with a reserve of 7 give 14 usable blocks.
        if (part.secCount == 0 || part.rsv >= g.n * part.secCount || g.n * part.secCount - part.rsv > VDS_MAX_BLOCKS) {
            return ERR_VDS_REGION;
        }
        part.vbCount = g.n * part.secCount - part.rsv;
        part.mapSn.fill(kNone);
        part.mapPbn.fill(kNone);
        needed += part.secCount;
    }
    return needed <= g.nSectors ? 0 : ERR_VDS_REGION;
}

// The two errors that lead to a rescue arise only after setUp has succeeded, so rescue can rely on
// the geometry and partitions in g.
INT32 initEntry(const DSM_CONFIG_T* cfg)
{
    if (INT32 r = setUp(cfg); r != 0) { return r; }
    // 1. Every sector's header.
    for (UINT32 sn = 0; sn < g.nSectors; ++sn) {
        UINT32 p = 0, status = 0;
        bool clean = false;
        const Header h = readHeader(sn, &p, &status, &clean);
        if (h == Header::Clean && g.remain == kNone) {
            g.sect[sn].role = Role::Remain;
            g.remain = sn;
        } else if (h == Header::Ours) {
            Role role = roleOf(status);
            bool taken = false;
            // A partition gets at most one current and one collecting sector. The lowest-numbered
            // one is accepted and a second stays unassigned.
            for (UINT32 s = 0; s < sn; ++s) {
                taken = taken || (g.sect[s].part == p && g.sect[s].role == role && (role == Role::Current || role == Role::Collecting));
            }
            if (role != Role::Unassigned && !taken) {
                g.sect[sn] = Sector{role, UINT8(p), kNone};
                ++g.part[p].count;
            }
        }
    }
    for (UINT32 p = 0; p < g.nParts; ++p) {
        Partition& part = g.part[p];
        auto find = [&](Role role) {
            for (UINT32 s = 0; s < g.nSectors; ++s) { if (g.sect[s].part == p && g.sect[s].role == role) { return s; } }
            return UINT32(kNone);
        };
        // 2. A collection cut after its copy became current: the collected sector goes.
        if (part.count > part.secCount && find(Role::Collecting) != kNone && find(Role::Current) != kNone) {
            // The copy took an extra sector, so the partition is one over its count. Once erased,
            // the collected sector is unassigned and can become the spare in step 4.
            const UINT32 s = find(Role::Collecting);
            g.sect[s] = Sector{};
            if (eraseSec(s) != 0) { return ERR_VDS_FORMAT; }
            --part.count;
        }
        // 3. Too many sectors: free ones (no data) go back first; more is a failed scan.
        while (part.count > part.secCount && find(Role::Free) != kNone) {
            // Only the RAM role is given up here; the header stays on the flash until a later step
            // erases the sector.
            g.sect[find(Role::Free)] = Sector{};
            --part.count;
        }
        if (part.count > part.secCount) { return ERR_VDS_SCAN; }
    }
    // 4. The spare sector.
    if (g.remain == kNone) {
        for (UINT32 s = g.nSectors; s-- > 0 && g.remain == kNone;) {
            if (g.sect[s].role != Role::Unassigned) { continue; }
            if (eraseSec(s) != 0 || setSectStatus(s, VDS_SECT_REMAIN) != 0) { return ERR_VDS_FORMAT; }
            g.sect[s].role = Role::Remain;
            g.remain = s;
        }
        if (g.remain == kNone) { return ERR_VDS_NO_SECTOR; }
    }
    // 5. Each partition: missing sectors formatted, a current sector, the map.
    for (UINT32 p = 0; p < g.nParts; ++p) {
        Partition& part = g.part[p];
        for (UINT32 s = 0; s < g.nSectors && part.count < part.secCount; ++s) {
            if (g.sect[s].role != Role::Unassigned) { continue; }
            if (eraseSec(s) != 0 || formatSec(s, p, VDS_SECT_FREE) != 0) { return ERR_VDS_FORMAT; }
            g.sect[s] = Sector{Role::Free, UINT8(p), kNone};
            ++part.count;
        }
        if (part.count != part.secCount) { return ERR_VDS_SCAN; }
        UINT32 collecting = kNone, current = kNone, lastFree = kNone;
        for (UINT32 s = 0; s < g.nSectors; ++s) {
            if (g.sect[s].part != p) { continue; }
            if (g.sect[s].role == Role::Collecting) { collecting = s; }
            if (g.sect[s].role == Role::Current) { current = s; }
            if (g.sect[s].role == Role::Free) { lastFree = s; }
        }
        // A collecting sector is not scanned here; vds_Gc deals with it below.
        for (UINT32 s = 0; s < g.nSectors; ++s) {
            if (g.sect[s].part == p && (g.sect[s].role == Role::Dirty || g.sect[s].role == Role::Current)) {
                const INT32 used = scanSector(p, s);
                if (used < 0) { return ERR_VDS_SCAN; }
                // scanSector returns a count, while pos is the index of the last block written: 3
                // used positions give pos 2, and none gives kNone.
                g.sect[s].pos = used == 0 ? kNone : UINT16(used - 1);
            }
        }
        // Set before the collection runs and taken back on each failure below, so a failed
        // partition is not left marked as ready.
        part.init = true;
        if (collecting != kNone) {
            if (vds_Gc(p) != 0) { part.init = false; return ERR_VDS_SCAN; }
        } else if (current == kNone) {
            // Without a current sector the highest-numbered free one is promoted; if none is free,
            // a collection has to make room.
            if (lastFree != kNone) {
                if (setSectStatus(lastFree, VDS_SECT_CURRENT) != 0) { part.init = false; return ERR_VDS_STATUS; }
                g.sect[lastFree].role = Role::Current;
            } else if (vds_Gc(p) != 0) {
                part.init = false;
                return ERR_VDS_SCAN;
            }
        }
    }
    return 0;
}

// Blocks read out of a region whose scan failed: the newest committed copy of each.
struct Rescued { bool have; UINT32 version; UINT8 data[VDS_BLOCK_SIZE]; };
// Kept outside g, which initEntry resets between the rescue and the write-back. Indexed by
// partition, then by virtual block number.
std::array<std::array<Rescued, VDS_MAX_BLOCKS>, VDS_MAX_PARTITIONS> g_rescued;

// Reads the headers again instead of using the roles in g, so sectors the failed pass refused or
// dropped are searched too. The sector status is ignored.
void rescue()
{
    for (auto& part : g_rescued) { for (Rescued& b : part) { b.have = false; } }
    UINT8 data[VDS_BLOCK_SIZE];
    for (UINT32 sn = 0; sn < g.nSectors; ++sn) {
        UINT32 p = 0, status = 0;
        bool clean = false;
        if (readHeader(sn, &p, &status, &clean) != Header::Ours) { continue; }
        for (UINT32 i = 0; i < g.n; ++i) {
            Pbd d;
            // The first free descriptor ends the sector's used part; an unreadable one also ends
            // the search of that sector.
            if (readPbd(sn, i, &d) != 0 || d.status == kPbFree) { break; }
            // The range check keeps vbn inside the partition's blocks before it indexes g_rescued,
            // and the CRC drops a block whose data does not match its descriptor.
            if (!live(d.status) || d.vbn >= g.part[p].vbCount || readBlock(sn, i, data) != 0 ||
                vds_CRC32(data, VDS_BLOCK_SIZE) != d.pbCrc) {
                continue;
            }
            Rescued& b = g_rescued[p][d.vbn];
            // With equal versions the copy found later wins.
            if (!b.have || d.version >= b.version) {
                b.have = true;
                b.version = d.version;
                std::memcpy(b.data, data, VDS_BLOCK_SIZE);
            }
        }
    }
}

}  // namespace
}  // namespace vds

using namespace vds;

extern "C" INT32 VDS_InitWith(const DSM_CONFIG_T* cfg)
{
    const INT32 r = initEntry(cfg);
    if (r != ERR_VDS_SCAN && r != ERR_VDS_NO_SECTOR) { return r; }
    // What can still be read is kept across the fresh start.
    rescue();
    const UINT32 parts = g.nParts;
    if (DRV_EraseAllUserDataSector() != 0) { return ERR_VDS_FORMAT; }
    // Counted before initEntry runs again, which carries the total over.
    g.erased += UINT64(g.nSectors) * g.S;
    if (INT32 again = initEntry(cfg); again != 0) { return again; }
    for (UINT32 p = 0; p < parts; ++p) {
        for (UINT32 vbn = 0; vbn < g.part[p].vbCount; ++vbn) {
            if (g_rescued[p][vbn].have) {
                if (INT32 w = VDS_WriteBlock(p, vbn, g_rescued[p][vbn].data); w != 0) { return w; }
            }
        }
    }
    return 0;
}

extern "C" INT32 VDS_GetFlashInfo(VDS_FLASH_INFO* info)
{
    DRV_FLASH_DEV_INFO dev {};
    if (info == nullptr) { return ERR_VDS_PARAM; }
    // Either size being zero is refused: the sector size is a divisor below, and info is filled
    // only on success.
    if (DRV_FlashRegionMap(&dev) != 0 || dev.sector_size == 0 || dev.total_size == 0) {
        return ERR_VDS_FLASH_INFO;
    }
    *info = {TRUE, dev.pBaseAddr, dev.sector_size, dev.total_size / dev.sector_size};
    return 0;
}
