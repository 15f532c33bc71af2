// Directory tables and path lookup. The root's table starts at 32, any other directory's at 96.
#include <cstring>

#include "sffs_mount.h"

// Slots are two-byte block numbers filling the block from the table's offset to its end: with
// 2048-byte blocks the root has (2048 - 32) / 2 = 1008 slots, another directory 976.
SffsTable sffs_DirTable(const SffsMount& m, UINT32 dir)
{
    const UINT32 offset = dir == 0 ? SFFS_ROOT_TABLE : SFFS_NODE_DATA;
    return {offset, (m.B - offset) / 2};
}

bool sffs_IsDirectory(const SffsMount&, UINT32 block, const UINT8* buf)
{
    return sffs_Tag(buf) == (block == 0 ? SFFS_TAG_ROOT : SFFS_TAG_DIR);
}

UINT32 sffs_NodeTag(SffsMount& m, UINT32 block)
{
    if (block >= m.N) { return 0; }
    SffsPin node(sffs_CacheGet(m, block));
    return sffs_Tag(node.buf());
}

namespace {

// The slot of `child` in the table (or the first free one, with want == SFFS_NONE): -1 for none.
INT32 SlotOf(SffsMount& m, const UINT8* buf, const SffsTable& t, UINT32 want)
{
    for (UINT32 slot = 0; slot < t.slots; ++slot) {
        const UINT32 v = sffs_Get16(buf, t.offset + 2 * slot);
        // A slot is free when it holds any number outside the device, not just SFFS_NONE.
        if (want == SFFS_NONE ? v >= m.N : v == want) { return static_cast<INT32>(slot); }
    }
    return -1;
}

}  // namespace

// One block changes, so the slot passes from the replaced entry to the child at once.
int sffs_PutChild(SffsMount& m, UINT32 dir, UINT32 child, UINT32 replaced)
{
    SffsPin d(sffs_CacheGet(m, dir));
    if (!sffs_IsDirectory(m, dir, d.buf())) { return SFFS_EIO; }
    const SffsTable t = sffs_DirTable(m, dir);
    // With a table of 5, 9, free: child 7 replacing 9 gives 5, 7, free; child 5 replacing 9 gives
    // 5, free, free, as 5 keeps its own slot and must not be listed twice; child 7 replacing
    // nothing takes the free slot.
    const bool listed = SlotOf(m, d.buf(), t, child) >= 0;
    const INT32 old = replaced < m.N ? SlotOf(m, d.buf(), t, replaced) : -1;
    if (listed && old < 0) { return 0; }
    const INT32 slot = old >= 0 ? old : SlotOf(m, d.buf(), t, SFFS_NONE);
    if (slot < 0) { return SFFS_ENOSPC; }
    sffs_Put16(d.buf(), t.offset + 2 * static_cast<UINT32>(slot), static_cast<UINT16>(listed ? SFFS_NONE : child));
    sffs_CacheSetDirty(m, d.entry(), SFFS_RANK_NODE);
    return 0;
}

// Asks, without changing the table, whether sffs_PutChild would find a slot for the same
// arguments. The answer holds only until the table changes.
int sffs_CheckRoomFor(SffsMount& m, UINT32 dir, UINT32 child, UINT32 replaced)
{
    SffsPin d(sffs_CacheGet(m, dir));
    if (!sffs_IsDirectory(m, dir, d.buf())) { return SFFS_EIO; }
    const SffsTable t = sffs_DirTable(m, dir);
    const bool found = SlotOf(m, d.buf(), t, child) >= 0 || (replaced < m.N && SlotOf(m, d.buf(), t, replaced) >= 0) ||
                       SlotOf(m, d.buf(), t, SFFS_NONE) >= 0;
    return found ? 0 : SFFS_ENOSPC;
}

int sffs_AddChild(SffsMount& m, UINT32 dir, UINT32 child) { return sffs_PutChild(m, dir, child, SFFS_NONE); }

int sffs_RemoveChild(SffsMount& m, UINT32 dir, UINT32 child)
{
    SffsPin d(sffs_CacheGet(m, dir));
    if (!sffs_IsDirectory(m, dir, d.buf())) { return SFFS_EIO; }
    const SffsTable t = sffs_DirTable(m, dir);
    for (UINT32 slot = 0; slot < t.slots; ++slot) {
        if (sffs_Get16(d.buf(), t.offset + 2 * slot) == child) {
            sffs_Put16(d.buf(), t.offset + 2 * slot, SFFS_NONE);
            sffs_CacheSetDirty(m, d.entry(), SFFS_RANK_NODE);
            return 0;
        }
    }
    return SFFS_ENOENT;
}

bool sffs_DirEmpty(SffsMount& m, UINT32 dir)
{
    SffsPin d(sffs_CacheGet(m, dir));
    // A block that is not a directory counts as empty, so a caller that cares must check the kind
    // itself.
    if (!sffs_IsDirectory(m, dir, d.buf())) { return true; }
    const SffsTable t = sffs_DirTable(m, dir);
    for (UINT32 slot = 0; slot < t.slots; ++slot) {
        if (sffs_Get16(d.buf(), t.offset + 2 * slot) < m.N) { return false; }
    }
    return true;
}

namespace {

// The child of `dir` named exactly `name`, or SFFS_NONE. Children of another kind end the search.
UINT32 FindChild(SffsMount& m, UINT32 dir, const char* name, UINT32 nameLen)
{
    // The stored name needs room for its terminator, and this limit keeps stored[nameLen] below
    // inside the name field.
    if (nameLen >= SFFS_NAME_BYTES) { return SFFS_NONE; }
    const SffsTable t = sffs_DirTable(m, dir);
    for (UINT32 slot = 0; slot < t.slots; ++slot) {
        // The directory's pin ends before the child's block is fetched, so the search holds one
        // cache entry at a time: the cache is small and asserts when it needs an entry and all are
        // pinned.
        UINT32 child = SFFS_NONE;
        {
            SffsPin d(sffs_CacheGet(m, dir));
            if (!sffs_IsDirectory(m, dir, d.buf())) { return SFFS_NONE; }
            child = sffs_Get16(d.buf(), t.offset + 2 * slot);
        }
        if (child >= m.N) { continue; }
        SffsPin c(sffs_CacheGet(m, child));
        const UINT32 tag = sffs_Tag(c.buf());
        if (tag != SFFS_TAG_FILE && tag != SFFS_TAG_DIR) { return SFFS_NONE; }
        const char* stored = reinterpret_cast<const char*>(c.buf() + SFFS_NODE_NAME);
        // The name points into the path and is not terminated there; the second test keeps "abc"
        // from matching a stored "abcd".
        if (std::strncmp(stored, name, nameLen) == 0 && stored[nameLen] == '\0') { return child; }
    }
    return SFFS_NONE;
}

// The next component of `path` at or after `at`: leading and repeated "/" are skipped.
bool NextComponent(const char*& at, const char*& start, UINT32& len)
{
    while (*at == '/') { ++at; }
    if (*at == '\0') { return false; }
    start = at;
    while (*at != '\0' && *at != '/') { ++at; }
    len = static_cast<UINT32>(at - start);
    return true;
}

}  // namespace

SffsLookup sffs_Lookup(SffsMount& m, const char* path)
{
    SffsLookup r {SFFS_NONE, 0, "", 0};     // an empty path is the root
    const char* at = path;
    const char* start = nullptr;
    UINT32 len = 0;
    UINT32 dir = 0;
    bool dirOk = true;
    while (NextComponent(at, start, len)) {
        // The walk goes on to the last component even after a miss. For "/a/b" with only b
        // missing, parent is a's block and node is SFFS_NONE; with a missing too, parent is
        // SFFS_NONE as well.
        r.parent = dirOk ? dir : SFFS_NONE;
        r.name = start;
        r.nameLen = len;
        r.node = dirOk ? FindChild(m, dir, start, len) : SFFS_NONE;
        dirOk = r.node != SFFS_NONE && sffs_NodeTag(m, r.node) == SFFS_TAG_DIR;
        dir = r.node;
    }
    return r;
}

bool sffs_OnPath(SffsMount& m, const char* path, UINT32 pathLen, UINT32 ancestor)
{
    if (ancestor == 0) { return true; }
    const char* at = path;
    const char* start = nullptr;
    UINT32 len = 0;
    UINT32 dir = 0;
    // A component counts when it starts within the first pathLen bytes: in "/a/b/c" with pathLen
    // 4, a and b are looked up and c is not. A missing component ends the walk.
    while (NextComponent(at, start, len) && start < path + pathLen && dir < m.N) {
        dir = FindChild(m, dir, start, len);
        if (dir == ancestor) { return true; }
    }
    return false;
}
