// Shrinking a file. The node is changed first and reaches the device before any block it
// stopped listing is discarded; the old block lists are read from a private copy of the node.
#include <algorithm>
#include <cstring>

#include "sffs_mount.h"

namespace {

struct Lists {
    SffsMount& m;
    UINT8* scratch;            // the private copy: the node before the change
    UINT32 oldBlocks;          // data blocks of the old size
};

UINT16 OldEntry(const Lists& l, UINT32 i) { return sffs_Get16(l.scratch, SFFS_NODE_DATA + 2 * i); }

// Removes the data entries [from, to) of a table block.
void RemoveTableEntries(SffsMount& m, UINT32 table, UINT32 from, UINT32 to)
{
    for (UINT32 i = from; i < to; ++i) {
        UINT32 block = SFFS_NONE;
        {
            SffsPin t(sffs_CacheGet(m, table));
            if (sffs_Tag(t.buf()) != SFFS_TAG_TABLE) { return; }
            block = sffs_Get16(t.buf(), SFFS_TABLE_ENTRIES + 2 * i);
        }
        sffs_RemoveBlock(m, block);
    }
}

// Removes the tables [from, count) of the old list with every data block they list.
void RemoveTables(const Lists& l, UINT32 from)
{
    const UINT32 per = sffs_TableEntries(l.m);
    const UINT32 tables = std::min((l.oldBlocks + per - 1) / per, sffs_DirectEntries(l.m));
    for (UINT32 k = from; k < tables; ++k) {
        const UINT32 table = OldEntry(l, k);
        if (table >= l.m.N) { continue; }
        RemoveTableEntries(l.m, table, 0, per);
        sffs_RemoveBlock(l.m, table);
    }
}

void RemoveDirect(const Lists& l, UINT32 from)
{
    for (UINT32 i = from; i < std::min(l.oldBlocks, sffs_DirectEntries(l.m)); ++i) { sffs_RemoveBlock(l.m, OldEntry(l, i)); }
}

// The first data block of the old list (for data brought back inline).
UINT32 FirstBlock(const Lists& l)
{
    if (sffs_Get32(l.scratch, SFFS_NODE_SIZE) <= l.m.directMax) { return OldEntry(l, 0); }
    const UINT32 table = OldEntry(l, 0);
    if (table >= l.m.N) { return SFFS_NONE; }
    SffsPin t(sffs_CacheGet(l.m, table));
    return sffs_Tag(t.buf()) == SFFS_TAG_TABLE ? sffs_Get16(t.buf(), SFFS_TABLE_ENTRIES) : SFFS_NONE;
}

int Shrink(const Lists& l, SffsPin& node, UINT32 length)
{
    SffsMount& m = l.m;
    const UINT32 size = sffs_Get32(l.scratch, SFFS_NODE_SIZE);
    const UINT32 per = sffs_TableEntries(m);
    const UINT32 keep = sffs_BlockCount(m, length);
    UINT8* list = node.buf() + SFFS_NODE_DATA;
    const bool wasDirect = size <= m.directMax;
    if (size <= m.inlineMax) {                                   // inline stays inline
        sffs_Put32(node.buf(), SFFS_NODE_SIZE, length);
        sffs_CacheSetDirty(m, node.entry(), SFFS_RANK_NODE);
        return 0;
    }
    if (length <= m.inlineMax) {                                 // back inline
        if (length > 0) {
            const UINT32 first = FirstBlock(l);
            if (first >= m.N) { return SFFS_EIO; }
            SffsPin b(sffs_CacheGet(m, first));
            std::memset(list, 0xFF, m.B - SFFS_NODE_DATA);
            std::memcpy(list, b.buf(), length);
        }
        sffs_Put32(node.buf(), SFFS_NODE_SIZE, length);
        sffs_CacheSetDirty(m, node.entry(), SFFS_RANK_NODE);
        if (wasDirect) { RemoveDirect(l, 0); } else { RemoveTables(l, 0); }
        return 0;
    }
    if (wasDirect) {                                             // direct stays direct
        for (UINT32 i = keep; i < l.oldBlocks; ++i) { sffs_Put16(list, 2 * i, SFFS_NONE); }
        sffs_Put32(node.buf(), SFFS_NODE_SIZE, length);
        sffs_CacheSetDirty(m, node.entry(), SFFS_RANK_NODE);
        RemoveDirect(l, keep);
        return 0;
    }
    if (length <= m.directMax) {                                 // indirect back to direct
        const UINT32 table0 = OldEntry(l, 0);
        if (table0 >= m.N) { return SFFS_EIO; }
        {
            SffsPin t(sffs_CacheGet(m, table0));
            if (sffs_Tag(t.buf()) != SFFS_TAG_TABLE) { return SFFS_EIO; }
            std::memset(list, 0xFF, m.B - SFFS_NODE_DATA);
            std::memcpy(list, t.buf() + SFFS_TABLE_ENTRIES, 2 * keep);
        }
        sffs_Put32(node.buf(), SFFS_NODE_SIZE, length);
        sffs_CacheSetDirty(m, node.entry(), SFFS_RANK_NODE);
        RemoveTableEntries(m, table0, keep, per);
        sffs_RemoveBlock(m, table0);
        RemoveTables(l, 1);
        return 0;
    }
    const UINT32 tables = (keep + per - 1) / per;                // indirect stays indirect
    for (UINT32 k = tables; k < sffs_DirectEntries(m); ++k) { sffs_Put16(list, 2 * k, SFFS_NONE); }
    sffs_Put32(node.buf(), SFFS_NODE_SIZE, length);
    sffs_CacheSetDirty(m, node.entry(), SFFS_RANK_NODE);
    RemoveTables(l, tables);
    // The last kept table loses its entries past the new end; its old entries are kept in the
    // private copy, which the old node list is no longer needed in.
    const UINT32 last = OldEntry(l, tables - 1);
    const UINT32 used = keep - (tables - 1) * per;
    if (last >= m.N) { return 0; }
    {
        SffsPin t(sffs_CacheGet(m, last));
        if (sffs_Tag(t.buf()) != SFFS_TAG_TABLE) { return 0; }
        std::memcpy(l.scratch, t.buf(), m.B);
        std::memset(t.buf() + SFFS_TABLE_ENTRIES + 2 * used, 0xFF, 2 * (per - used));
        sffs_CacheSetDirty(m, t.entry(), SFFS_RANK_TABLE);
    }
    for (UINT32 i = used; i < per; ++i) { sffs_RemoveBlock(m, sffs_Get16(l.scratch, SFFS_TABLE_ENTRIES + 2 * i)); }
    return 0;
}

}  // namespace

int sffs_FileTruncate(SffsMount& m, UINT32 nodeBlock, UINT32 length)
{
    SffsPin node(sffs_CacheGet(m, nodeBlock));
    if (sffs_Tag(node.buf()) != SFFS_TAG_FILE) { return SFFS_ENOENT; }
    const UINT32 size = sffs_Get32(node.buf(), SFFS_NODE_SIZE);
    if (length > size) { return SFFS_EINVAL; }
    if (length == size) { return 0; }
    SffsCacheEntry* copy = sffs_CacheTakePrivate(m);
    std::memcpy(copy->buf, node.buf(), m.B);
    const Lists lists {m, copy->buf, sffs_BlockCount(m, size)};
    const int r = Shrink(lists, node, length);
    sffs_CacheDrop(m, copy);
    return r;
}
