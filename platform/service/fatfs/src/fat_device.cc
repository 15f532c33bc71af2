// The devices the engine reads and writes, and the clock that dates its entries.
#include <array>

#include "fat_internal.h"

namespace fat {
namespace {

// Maps device numbers to driver operations, moves single sectors through them and packs the clock
// into FAT date and time words. A driver must be attached first; device() guards the three sector
// calls, so a number that is out of range or detached ends as an error code. Slot 0 of the table
// stays unused, because device numbers start at 1. Directory entries get their dates through
// stampEntry, nowFat and get_fattime, which end at g_clock.
std::array<Device, FAT_MAX_DEVICES + 1> g_devices {};

void defaultClock(FAT_CLOCK_TIME* t) { *t = FAT_CLOCK_TIME{2000, 1, 1, 0, 0, 0}; }
void (*g_clock)(FAT_CLOCK_TIME*) = defaultClock;

}  // namespace

const Device* device(UINT32 uDevNo)
{
    if (uDevNo == 0 || uDevNo > FAT_MAX_DEVICES || g_devices[uDevNo].ops == nullptr) { return nullptr; }
    return &g_devices[uDevNo];
}

INT32 readSector(UINT32 uDevNo, UINT32 sec, UINT8* buf)
{
    const Device* d = device(uDevNo);
    if (d == nullptr || d->ops->bread(d->handle, sec, buf) != 0) { return ERR_FAT_READ_SEC_FAILED; }
    return 0;
}

INT32 writeSector(UINT32 uDevNo, UINT32 sec, UINT8* buf)
{
    const Device* d = device(uDevNo);
    if (d == nullptr || d->ops->bwrite(d->handle, sec, buf) != 0) { return ERR_FAT_WRITE_SEC_FAILED; }
    return 0;
}

// Fails with -1 also when the driver has no brevert, which fat_dev_attach lets through.
INT32 revertSector(UINT32 uDevNo, UINT32 sec)
{
    const Device* d = device(uDevNo);
    if (d == nullptr || d->ops->brevert == nullptr) { return -1; }
    return d->ops->brevert(d->handle, sec) == 0 ? 0 : -1;
}

void nowFat(UINT16* date, UINT16* time)
{
    // One reading serves both words, so date and time cannot come from two sides of midnight.
    const UINT32 stamp = get_fattime();
    *date = UINT16(stamp >> 16);
    *time = UINT16(stamp);
}

void stampEntry(UINT8* raw, bool creation)
{
    UINT16 date, time;
    nowFat(&date, &time);
    if (creation) {
        raw[DIR_CrtTimeTenth] = 0;
        put16(raw + DIR_CrtTime, time);
        put16(raw + DIR_CrtDate, date);
    }
    put16(raw + DIR_WrtTime, time);
    put16(raw + DIR_WrtDate, date);
    put16(raw + DIR_LstAccDate, date);
}

void setEntryCluster(UINT8* raw, UINT32 clus)
{
    put16(raw + DIR_FstClusHI, clus >> 16);
    put16(raw + DIR_FstClusLO, clus);
}

bool sameName(const UINT16* a, const UINT16* b)
{
    for (; *a != 0 && *b != 0; ++a, ++b) {
        if (fat_wtoupper(*a) != fat_wtoupper(*b)) { return false; }
    }
    // True only when both names end together, so "ab" does not match "abc".
    return *a == *b;
}

}  // namespace fat

using namespace fat;

extern "C" INT32 fat_dev_attach(UINT32 uDevNo, const FAT_DEV_OPS* ops, UINT32 handle, BOOL bIsCard)
{
    if (uDevNo == 0 || uDevNo > FAT_MAX_DEVICES || ops == nullptr || ops->bread == nullptr ||
        ops->bwrite == nullptr || ops->get_dev_info == nullptr) {
        return ERR_FAT_PARAM_ERROR;
    }
    // The cached table goes before the new driver takes the number, or sectors of the former
    // device could pass for its own.
    fat_drop_fat_cache(uDevNo);
    g_devices[uDevNo] = Device{ops, handle, bIsCard};
    return 0;
}

extern "C" void fat_dev_detach(UINT32 uDevNo)
{
    if (uDevNo == 0 || uDevNo > FAT_MAX_DEVICES) { return; }
    fat_drop_fat_cache(uDevNo);
    g_devices[uDevNo] = Device{};
}

extern "C" UINT32 fat_disk_gettime(void)
{
    FAT_CLOCK_TIME t {};
    g_clock(&t);
    // The year is counted from 1980, and earlier years become 1980. The default clock's 1 January
    // 2000 gives 20 << 9 | 1 << 5 | 1 = 0x2821.
    const UINT32 year = t.year < 1980 ? 0 : t.year - 1980u;
    const UINT32 date = (year << 9) | (UINT32(t.month) << 5) | t.day;
    // Seconds are kept in steps of two: 13:45:31 becomes 0x6DAF, with 15 in the low five bits.
    const UINT32 time = (UINT32(t.hour) << 11) | (UINT32(t.minute) << 5) | (t.second / 2u);
    return UINT32(UINT16(date)) << 16 | UINT16(time);
}

extern "C" UINT32 get_fattime(void) { return fat_disk_gettime(); }

extern "C" void fat_SetClock(void (*now)(FAT_CLOCK_TIME* t)) { g_clock = now != nullptr ? now : defaultClock; }

extern "C" UINT32 fat_entry_cluster(const UINT8* raw)
{
    return (UINT32(le16(raw + DIR_FstClusHI)) << 16) | le16(raw + DIR_FstClusLO);
}

extern "C" UINT32 fat_entry_size(const UINT8* raw) { return le32(raw + DIR_FileSize); }
