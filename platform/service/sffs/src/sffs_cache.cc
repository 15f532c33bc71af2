// The block cache: a few block buffers in least-recently-used order. Changed blocks are written
// back so that a block always reaches the device before the blocks that refer to it; outside a
// write batch that is also the order in which they were changed. After a device error nothing
// more is written: the device keeps a state from which the mount recovers, and the operation
// ends by rebuilding the mount from it.
#include <cstring>

#include "hal_assert.h"
#include "sffs_mount.h"

namespace {

void Unlink(SffsMount& m, SffsCacheEntry* e)
{
    (e->prev != nullptr ? e->prev->next : m.lru) = e->next;
    (e->next != nullptr ? e->next->prev : m.mru) = e->prev;
    e->prev = e->next = nullptr;
}

void MakeMostRecent(SffsMount& m, SffsCacheEntry* e)
{
    Unlink(m, e);
    e->prev = m.mru;
    (m.mru != nullptr ? m.mru->next : m.lru) = e;
    m.mru = e;
}

// A dirty block the device does not take stays dirty, and records the operation's error.
bool Flush(SffsMount& m, SffsCacheEntry* e)
{
    if (e->state != SFFS_CACHE_DIRTY) { return true; }
    if (m.error != 0) { return false; }
    if (e->block < m.N) {
        const int r = bdev_write(m.dev, e->block, 1, e->buf);
        if (r != 1) {
            m.error = r < 0 ? r : SFFS_EIO;
            return false;
        }
    }
    e->state = SFFS_CACHE_CLEAN;
    return true;
}

// Writes back the dirty blocks of `rank` from the least recently used, up to `last` (nullptr:
// all); false at the first that fails.
bool FlushRank(SffsMount& m, UINT8 rank, const SffsCacheEntry* last)
{
    for (SffsCacheEntry* e = m.lru; e != nullptr; e = e->next) {
        if (e->state == SFFS_CACHE_DIRTY && e->rank == rank && !Flush(m, e)) { return false; }
        if (e == last) { break; }
    }
    return true;
}

// Writes back what must precede `victim`: every dirty block of a lower rank, and those of its
// rank changed before it.
void WriteBackUpTo(SffsMount& m, SffsCacheEntry* victim)
{
    for (UINT8 rank = SFFS_RANK_DATA; rank < victim->rank; ++rank) {
        if (!FlushRank(m, rank, nullptr)) { return; }
    }
    (void)FlushRank(m, victim->rank, victim);
}

bool DirtyAfter(const SffsCacheEntry* e)
{
    for (const SffsCacheEntry* later = e->next; later != nullptr; later = later->next) {
        if (later->state == SFFS_CACHE_DIRTY) { return true; }
    }
    return false;
}

SffsCacheEntry* Find(SffsMount& m, UINT32 block)
{
    for (UINT32 i = 0; i < m.cacheCount; ++i) {
        SffsCacheEntry* e = &m.entries[i];
        const bool holds = e->state == SFFS_CACHE_CLEAN || e->state == SFFS_CACHE_DIRTY;
        if (!holds || e->block != block) { continue; }
        // Changing this block again after a later block was changed would reverse their order.
        if (!m.writeBatch && DirtyAfter(e)) { (void)sffs_CacheFlushAll(m); }
        return e;
    }
    return nullptr;
}

// The least recently used unpinned entry, empty ones first, then private, clean and dirty.
SffsCacheEntry* Take(SffsMount& m)
{
    SffsCacheEntry* chosen = nullptr;
    for (SffsCacheEntry* e = m.lru; e != nullptr; e = e->next) {
        if (e->pins == 0 && (chosen == nullptr || e->state < chosen->state)) { chosen = e; }
    }
    if (chosen == nullptr) { hal_DbgAssert("SFFS panic"); }
    // A dirty block the device did not take is dropped all the same: the operation fails, and
    // the mount is rebuilt from the device at its end.
    if (chosen->state == SFFS_CACHE_DIRTY) {
        if (m.writeBatch) { WriteBackUpTo(m, chosen); }
        else { (void)sffs_CacheFlushAll(m); }
    }
    chosen->state = SFFS_CACHE_EMPTY;
    chosen->block = SFFS_NONE;
    return chosen;
}

SffsCacheEntry* Hold(SffsMount& m, SffsCacheEntry* e)
{
    MakeMostRecent(m, e);
    ++e->pins;
    return e;
}

}  // namespace

SffsCacheEntry* sffs_CacheGet(SffsMount& m, UINT32 block)
{
    SffsCacheEntry* e = Find(m, block);
    if (e == nullptr) {
        e = Take(m);
        const int r = block < m.N ? bdev_read(m.dev, block, 1, e->buf) : 1;
        if (block >= m.N || r != 1) { std::memset(e->buf, 0xFF, m.B); }
        if (r != 1 && m.error == 0) { m.error = r < 0 ? r : SFFS_EIO; }
        e->block = static_cast<UINT16>(block);
        e->state = SFFS_CACHE_CLEAN;
    }
    return Hold(m, e);
}

SffsCacheEntry* sffs_CacheGetForOverwrite(SffsMount& m, UINT32 block)
{
    SffsCacheEntry* e = Find(m, block);
    if (e == nullptr) {
        e = Take(m);
        e->block = static_cast<UINT16>(block);
        e->state = SFFS_CACHE_CLEAN;
    }
    return Hold(m, e);
}

SffsCacheEntry* sffs_CacheTakePrivate(SffsMount& m)
{
    SffsCacheEntry* e = Take(m);
    e->state = SFFS_CACHE_PRIVATE;
    return Hold(m, e);
}

void sffs_CacheSetDirty(SffsMount& m, SffsCacheEntry* e, SffsRank rank)
{
    e->state = SFFS_CACHE_DIRTY;
    e->rank = rank;
    MakeMostRecent(m, e);
}

// Once every change is on the device, no open file holds unwritten data.
bool sffs_CacheFlushAll(SffsMount& m)
{
    for (UINT8 rank = SFFS_RANK_DATA; rank < SFFS_RANK_COUNT; ++rank) {
        if (!FlushRank(m, rank, nullptr)) { return false; }
    }
    for (SffsFile* f = m.files; f != nullptr; f = f->next) { f->unwritten = 0; }
    return true;
}

void sffs_CacheDrop(SffsMount&, SffsCacheEntry* e)
{
    e->state = SFFS_CACHE_EMPTY;
    e->pins = 0;
    e->block = SFFS_NONE;
}

void sffs_CacheDropAll(SffsMount& m)
{
    for (UINT32 i = 0; i < m.cacheCount; ++i) { sffs_CacheDrop(m, &m.entries[i]); }
}

void sffs_CacheDropBlock(SffsMount& m, UINT32 block)
{
    for (UINT32 i = 0; i < m.cacheCount; ++i) {
        SffsCacheEntry* e = &m.entries[i];
        if ((e->state == SFFS_CACHE_CLEAN || e->state == SFFS_CACHE_DIRTY) && e->block == block) {
            if (e->pins != 0) { hal_DbgAssert("SFFS panic"); }   // someone still works on it
            sffs_CacheDrop(m, e);
        }
    }
}
