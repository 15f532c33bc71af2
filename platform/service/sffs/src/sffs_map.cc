// The free-block map: one bit per block, rebuilt from the tree at mount; free space is found in
// RAM without reading the device.
#include "sffs_mount.h"

UINT32 sffs_Allocate(SffsMount& m)
{
    for (UINT32 word = 0; word * 32 < m.N; ++word) {
        if (m.map[word] == 0xFFFFFFFFu) { continue; }
        for (UINT32 bit = 0; bit < 32 && word * 32 + bit < m.N; ++bit) {
            const UINT32 block = word * 32 + bit;
            if (sffs_IsFree(m, block)) {
                sffs_SetUsed(m, block);
                return block;
            }
        }
    }
    return SFFS_NONE;
}

void sffs_SetUsed(SffsMount& m, UINT32 block)
{
    if (block >= m.N || !sffs_IsFree(m, block)) { return; }
    m.map[block / 32] |= 1u << (block % 32);
    --m.freeCount;
}

void sffs_SetFree(SffsMount& m, UINT32 block)
{
    if (block >= m.N || sffs_IsFree(m, block)) { return; }
    m.map[block / 32] &= ~(1u << (block % 32));
    ++m.freeCount;
}

bool sffs_IsFree(const SffsMount& m, UINT32 block)
{
    return (m.map[block / 32] & (1u << (block % 32))) == 0;
}

// The discard waits until every block that referred to this one is on the device, and is left
// out when they could not be written. A discard the device refuses leaves a copy that nothing
// refers to: the next mount discards every free block again.
void sffs_RemoveBlock(SffsMount& m, UINT32 block)
{
    if (block >= m.N) { return; }
    sffs_CacheDropBlock(m, block);
    sffs_SetFree(m, block);
    if (!sffs_CacheFlushAll(m)) { return; }
    if (bdev_erase(m.dev, block, 1) < 0) { COS_Trace(SFFS_TRACE_ERROR, 1, "SFFS discard refused, block/%d", block); }
}

void sffs_ReleaseBlock(SffsMount& m, UINT32 block)
{
    sffs_CacheDropBlock(m, block);
    sffs_SetFree(m, block);
}
