// The block cache: a few block buffers in least-recently-used order. Changed blocks are written
// back so that a block always reaches the device before the blocks that refer to it; outside a
// write batch that is also the order in which they were changed.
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

void Flush(SffsMount& m, SffsCacheEntry* e)
{
    if (e->state != SFFS_CACHE_DIRTY) { return; }
    e->state = SFFS_CACHE_CLEAN;
    if (e->block < m.N) { (void)bdev_write(m.dev, e->block, 1, e->buf); }   // a device error is not reported
}

// Writes back what must precede `victim`: every dirty block of a lower rank, and those of its
// rank changed before it.
void WriteBackUpTo(SffsMount& m, SffsCacheEntry* victim)
{
    for (UINT8 rank = SFFS_RANK_DATA; rank < victim->rank; ++rank) {
        for (SffsCacheEntry* e = m.lru; e != nullptr; e = e->next) {
            if (e->state == SFFS_CACHE_DIRTY && e->rank == rank) { Flush(m, e); }
        }
    }
    for (SffsCacheEntry* e = m.lru; e != nullptr; e = e->next) {
        if (e->state == SFFS_CACHE_DIRTY && e->rank == victim->rank) { Flush(m, e); }
        if (e == victim) { break; }
    }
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
        if (!m.writeBatch && DirtyAfter(e)) { sffs_CacheFlushAll(m); }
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
    if (chosen->state == SFFS_CACHE_DIRTY) {
        if (m.writeBatch) { WriteBackUpTo(m, chosen); }
        else { sffs_CacheFlushAll(m); }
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
        if (block >= m.N || bdev_read(m.dev, block, 1, e->buf) != 1) { std::memset(e->buf, 0xFF, m.B); }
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

void sffs_CacheFlushAll(SffsMount& m)
{
    for (UINT8 rank = SFFS_RANK_DATA; rank < SFFS_RANK_COUNT; ++rank) {
        for (SffsCacheEntry* e = m.lru; e != nullptr; e = e->next) {
            if (e->state == SFFS_CACHE_DIRTY && e->rank == rank) { Flush(m, e); }
        }
    }
}

void sffs_CacheDrop(SffsMount&, SffsCacheEntry* e)
{
    e->state = SFFS_CACHE_EMPTY;
    e->pins = 0;
    e->block = SFFS_NONE;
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
