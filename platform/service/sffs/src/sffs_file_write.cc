// Writing file data (or zeros, for an extending truncate) at a handle's position. A file grows
// from inline data to a list of data blocks in its node, then to a list of table blocks; a new
// block is filled before the block that links it is changed, so it reaches the device first.
#include <algorithm>
#include <cstring>

#include "hal_assert.h"
#include "sffs_mount.h"

namespace {

void Fill(UINT8* to, const UINT8* data, UINT32 n)
{
    if (data != nullptr) { std::memcpy(to, data, n); }
    else { std::memset(to, 0, n); }
}

// A new table block listing `count` entries copied from `entries`, then `block`; its number in `table`.
int NewTable(SffsMount& m, const UINT8* entries, UINT32 count, UINT32 block, UINT32& table)
{
    table = sffs_Allocate(m);
    if (table == SFFS_NONE) { return SFFS_ENOSPC; }
    SffsPin t(sffs_CacheGetForOverwrite(m, table));
    std::memset(t.buf(), 0xFF, m.B);
    sffs_Put32(t.buf(), 0, SFFS_TAG_TABLE);
    if (count > 0) { std::memcpy(t.buf() + SFFS_TABLE_ENTRIES, entries, 2 * count); }
    sffs_Put16(t.buf(), SFFS_TABLE_ENTRIES + 2 * count, static_cast<UINT16>(block));
    sffs_CacheSetDirty(m, t.entry(), SFFS_RANK_TABLE);
    return 0;
}

// Links the new data block `index` of the file into its node (or its tables).
int LinkBlock(SffsMount& m, SffsPin& node, UINT32 index, UINT32 block)
{
    const UINT32 direct = sffs_DirectEntries(m);
    const UINT32 per = sffs_TableEntries(m);
    UINT8* list = node.buf() + SFFS_NODE_DATA;
    if (index < direct) {
        sffs_Put16(list, 2 * index, static_cast<UINT16>(block));
        return 0;
    }
    UINT32 table = SFFS_NONE;
    if (index == direct) {              // the direct list is full: it moves into table 0
        const int r = NewTable(m, list, direct, block, table);
        if (r < 0) { return r; }
        std::memset(list, 0xFF, m.B - SFFS_NODE_DATA);
        sffs_Put16(list, 0, static_cast<UINT16>(table));
        return 0;
    }
    if (index % per == 0) {
        const int r = NewTable(m, nullptr, 0, block, table);
        if (r < 0) { return r; }
        sffs_Put16(list, 2 * (index / per), static_cast<UINT16>(table));
        return 0;
    }
    table = sffs_Get16(list, 2 * (index / per));
    if (table >= m.N) { return SFFS_ECORRUPT; }
    SffsPin t(sffs_CacheGet(m, table));
    if (sffs_Tag(t.buf()) != SFFS_TAG_TABLE) { return SFFS_ECORRUPT; }
    sffs_Put16(t.buf(), SFFS_TABLE_ENTRIES + 2 * (index % per), static_cast<UINT16>(block));
    sffs_CacheSetDirty(m, t.entry(), SFFS_RANK_TABLE);
    return 0;
}

// Appends one block at the end of a block file; the bytes placed or an error.
int AppendBlock(SffsMount& m, SffsPin& node, UINT32 position, const UINT8* data, UINT32 n)
{
    const UINT32 size = sffs_Get32(node.buf(), SFFS_NODE_SIZE);
    if (position % m.B != 0 || position != size) { return SFFS_ECORRUPT; }
    if (position + n > m.indirectMax) { return SFFS_EFBIG; }
    const UINT32 block = sffs_Allocate(m);
    if (block == SFFS_NONE) { return SFFS_ENOSPC; }
    {
        SffsPin b(sffs_CacheGetForOverwrite(m, block));
        std::memset(b.buf(), 0xFF, m.B);
        Fill(b.buf(), data, n);
        sffs_CacheSetDirty(m, b.entry(), SFFS_RANK_DATA);
    }
    const UINT32 index = position / m.B;
    if (index != sffs_BlockCount(m, size)) { hal_DbgAssert("SFFS panic"); }
    const int r = LinkBlock(m, node, index, block);
    if (r < 0) {
        sffs_ReleaseBlock(m, block);
        return r;
    }
    sffs_Put32(node.buf(), SFFS_NODE_SIZE, position + n);
    sffs_CacheSetDirty(m, node.entry(), SFFS_RANK_NODE);
    return static_cast<int>(n);
}

// Writes into the block of a block file that holds `position`, or appends one.
int WriteBlockFile(SffsMount& m, SffsPin& node, UINT32 position, const UINT8* data, UINT32 left)
{
    const UINT32 size = sffs_Get32(node.buf(), SFFS_NODE_SIZE);
    const UINT32 off = position % m.B;
    const UINT32 n = std::min(m.B - off, left);
    if (position / m.B >= sffs_BlockCount(m, size)) { return AppendBlock(m, node, position, data, n); }
    const UINT32 block = sffs_DataBlock(m, node.buf(), position);
    if (block == SFFS_NONE) { return SFFS_EIO; }
    {
        SffsPin b(sffs_CacheGet(m, block));
        Fill(b.buf() + off, data, n);
        sffs_CacheSetDirty(m, b.entry(), SFFS_RANK_DATA);
    }
    if (position + n > size) {
        sffs_Put32(node.buf(), SFFS_NODE_SIZE, position + n);
        sffs_CacheSetDirty(m, node.entry(), SFFS_RANK_NODE);
    }
    return static_cast<int>(n);
}

// Moves inline data that would outgrow the node into its first data block, with the new bytes.
int LeaveInline(SffsMount& m, SffsPin& node, UINT32 position, const UINT8* data, UINT32 left)
{
    const UINT32 block = sffs_Allocate(m);
    if (block == SFFS_NONE) { return SFFS_ENOSPC; }
    const UINT32 n = std::min(m.B - position, left);
    {
        SffsPin b(sffs_CacheGetForOverwrite(m, block));
        std::memset(b.buf(), 0xFF, m.B);
        std::memcpy(b.buf(), node.buf() + SFFS_NODE_DATA, position);
        Fill(b.buf() + position, data, n);
        sffs_CacheSetDirty(m, b.entry(), SFFS_RANK_DATA);
    }
    const UINT32 size = sffs_Get32(node.buf(), SFFS_NODE_SIZE);
    sffs_Put32(node.buf(), SFFS_NODE_SIZE, std::max(size, position + n));
    std::memset(node.buf() + SFFS_NODE_DATA, 0xFF, m.B - SFFS_NODE_DATA);
    sffs_Put16(node.buf(), SFFS_NODE_DATA, static_cast<UINT16>(block));
    sffs_CacheSetDirty(m, node.entry(), SFFS_RANK_NODE);
    return static_cast<int>(n);
}

// Evictions in a write batch write only what must precede the evicted block, and changing a block
// again skips the write-back of the ordering rule: a write touches its data blocks many times.
class Batch {
public:
    explicit Batch(SffsMount& m) : m_(m) { m_.writeBatch = 1; }
    ~Batch() { m_.writeBatch = 0; }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

private:
    SffsMount& m_;
};

}  // namespace

int sffs_FileWrite(SffsMount& m, SffsFile& f, const UINT8* data, UINT32 size)
{
    Batch batch(m);
    SffsPin node(sffs_CacheGet(m, f.node));
    UINT32 position = std::min(f.position, sffs_Get32(node.buf(), SFFS_NODE_SIZE));
    UINT32 placed = 0;
    int result = 0;
    while (placed < size) {
        const UINT32 fileSize = sffs_Get32(node.buf(), SFFS_NODE_SIZE);
        const UINT32 left = size - placed;
        const UINT8* from = data != nullptr ? data + placed : nullptr;
        int n = 0;
        if (fileSize > m.inlineMax) {
            n = WriteBlockFile(m, node, position, from, left);
        } else if (position + left > m.inlineMax) {
            n = LeaveInline(m, node, position, from, left);
        } else {
            Fill(node.buf() + SFFS_NODE_DATA + position, from, left);
            sffs_Put32(node.buf(), SFFS_NODE_SIZE, std::max(fileSize, position + left));
            sffs_CacheSetDirty(m, node.entry(), SFFS_RANK_NODE);
            n = static_cast<int>(left);
        }
        if (n < 0) {
            result = n;
            break;
        }
        position += static_cast<UINT32>(n);
        placed += static_cast<UINT32>(n);
    }
    f.position = position;
    return result < 0 ? result : static_cast<int>(placed);
}
