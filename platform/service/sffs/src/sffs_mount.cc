// Making a file system, mounting it and unmounting it. The mount rebuilds the free-block map by
// walking the tree from the root, finishes interrupted renames and discards every block that
// nothing refers to.
#include <algorithm>
#include <cstring>

#include "sffs_mount.h"

namespace {

constexpr int kMinCache = 4;

UINT32 MapWords(UINT32 n) { return (n + 31) / 32; }

struct Bitmap {
    UINT32* words;
    bool Test(UINT32 b) const { return (words[b / 32] >> (b % 32)) & 1u; }
    void Set(UINT32 b) { words[b / 32] |= 1u << (b % 32); }
    void Clear(UINT32 b) { words[b / 32] &= ~(1u << (b % 32)); }
};

// Marks the table and data blocks of a file in use.
void MarkFileBlocks(SffsMount& m, const UINT8* node)
{
    const UINT32 size = sffs_Get32(node, SFFS_NODE_SIZE);
    if (size <= m.inlineMax) { return; }
    const UINT32 count = sffs_BlockCount(m, std::min(size, m.indirectMax));
    const UINT32 direct = sffs_DirectEntries(m);
    if (size <= m.directMax) {
        for (UINT32 i = 0; i < count; ++i) { sffs_SetUsed(m, sffs_Get16(node, SFFS_NODE_DATA + 2 * i)); }
        return;
    }
    const UINT32 per = sffs_TableEntries(m);
    const UINT32 tables = std::min((count + per - 1) / per, direct);
    for (UINT32 k = 0; k < tables; ++k) {
        const UINT32 table = sffs_Get16(node, SFFS_NODE_DATA + 2 * k);
        if (table >= m.N) { continue; }
        sffs_SetUsed(m, table);
        SffsPin t(sffs_CacheGet(m, table));
        if (sffs_Tag(t.buf()) != SFFS_TAG_TABLE) { continue; }
        const UINT32 used = k + 1 == tables ? count - k * per : per;
        for (UINT32 i = 0; i < used; ++i) { sffs_SetUsed(m, sffs_Get16(t.buf(), SFFS_TABLE_ENTRIES + 2 * i)); }
    }
}

bool HasMoveRecord(const SffsMount& m, const UINT8* node)
{
    return sffs_Get16(node, SFFS_NODE_MOVE_FROM) < m.N && sffs_Get16(node, SFFS_NODE_MOVE_TO) < m.N;
}

// Scans one directory: its children are marked in use, its subdirectories queued, and the
// nodes with a move record noted. Each block is handled once, so a loop in the tree ends.
void ScanDirectory(SffsMount& m, UINT32 dir, Bitmap& pending, Bitmap& moving, UINT32& moves)
{
    const SffsTable t = sffs_DirTable(m, dir);
    for (UINT32 slot = 0; slot < t.slots; ++slot) {
        UINT32 child = SFFS_NONE;
        {
            SffsPin d(sffs_CacheGet(m, dir));
            if (!sffs_IsDirectory(m, dir, d.buf())) { return; }
            child = sffs_Get16(d.buf(), t.offset + 2 * slot);
        }
        if (child >= m.N || !sffs_IsFree(m, child)) { continue; }
        SffsPin c(sffs_CacheGet(m, child));
        const UINT32 tag = sffs_Tag(c.buf());
        if (tag != SFFS_TAG_FILE && tag != SFFS_TAG_DIR) { continue; }
        sffs_SetUsed(m, child);
        if (HasMoveRecord(m, c.buf())) {
            moving.Set(child);
            ++moves;
        }
        if (tag == SFFS_TAG_DIR) { pending.Set(child); }
        else { MarkFileBlocks(m, c.buf()); }
    }
}

// The whole tree, without recursion: directories found wait in `pending`.
UINT32 ScanTree(SffsMount& m, Bitmap& pending, Bitmap& moving)
{
    UINT32 moves = 0;
    sffs_SetUsed(m, 0);
    pending.Set(0);
    for (UINT32 b = 0; b < m.N;) {
        if (!pending.Test(b)) {
            ++b;
            continue;
        }
        pending.Clear(b);
        ScanDirectory(m, b, pending, moving, moves);
        b = 0;       // a directory found below an earlier slot number is taken on the next pass
    }
    return moves;
}

bool RootMatches(SffsMount& m)
{
    SffsPin root(sffs_CacheGet(m, 0));
    if (m.error != 0) { return false; }
    if (sffs_Tag(root.buf()) != SFFS_TAG_ROOT) {
        COS_Trace(SFFS_TRACE_ERROR, 0, "SFFS mount wrong root tag");
        return false;
    }
    const UINT32 revision = sffs_Get32(root.buf(), SFFS_ROOT_REVISION);
    const UINT32 blockSize = sffs_Get32(root.buf(), SFFS_ROOT_BLOCK_SIZE);
    const UINT32 blockCount = sffs_Get32(root.buf(), SFFS_ROOT_BLOCK_COUNT);
    if (revision != SFFS_REVISION || blockSize != m.B || blockCount != m.N) {
        COS_Trace(SFFS_TRACE_ERROR, 3, "SFFS mount wrong root block, revision/0x%x block_size/%d block_count/%d",
                  revision, blockSize, blockCount);
        return false;
    }
    return true;
}

// The record, the map, the cache records and the cache buffers: one zeroed allocation.
SffsMount* Allocate(block_device_t* dev, UINT32 cacheCount)
{
    const UINT32 B = static_cast<UINT32>(dev->block_size);
    const UINT32 N = static_cast<UINT32>(dev->block_count);
    const UINT32 total = sizeof(SffsMount) + 4 * MapWords(N) + cacheCount * sizeof(SffsCacheEntry) + cacheCount * B;
    UINT8* block = static_cast<UINT8*>(COS_Malloc(total, 0));
    if (block == nullptr) { return nullptr; }
    std::memset(block, 0, total);
    SffsMount* m = reinterpret_cast<SffsMount*>(block);
    m->dev = dev;
    m->B = B;
    m->N = N;
    m->freeCount = N;
    m->inlineMax = B - SFFS_NODE_DATA;
    m->directMax = B * ((B - SFFS_NODE_DATA) / 2);
    m->indirectMax = m->directMax * ((B - SFFS_TABLE_ENTRIES) / 2);
    m->map = reinterpret_cast<UINT32*>(block + sizeof(SffsMount));
    m->cacheCount = cacheCount;
    m->entries = reinterpret_cast<SffsCacheEntry*>(block + sizeof(SffsMount) + 4 * MapWords(N));
    UINT8* buffers = reinterpret_cast<UINT8*>(m->entries + cacheCount);
    for (UINT32 i = 0; i < cacheCount; ++i) {
        SffsCacheEntry* e = &m->entries[i];
        e->block = SFFS_NONE;
        e->buf = buffers + i * B;
        e->prev = i > 0 ? &m->entries[i - 1] : nullptr;
        e->next = i + 1 < cacheCount ? &m->entries[i + 1] : nullptr;
    }
    m->lru = &m->entries[0];
    m->mru = &m->entries[cacheCount - 1];
    COS_MutexInit(&m->mutex);
    return m;
}

void Free(SffsMount* m)
{
    COS_MutexDestroy(&m->mutex);
    COS_Free(m);
}

// Discards every block the tree leaves free. A discard the device refuses leaves a copy that
// nothing refers to: harmless, and tried again at the next mount.
void DiscardFreeBlocks(SffsMount& m)
{
    UINT32 refused = 0;
    for (UINT32 b = 0; b < m.N; ++b) {
        if (sffs_IsFree(m, b) && bdev_erase(m.dev, b, 1) < 0) { ++refused; }
    }
    if (refused != 0) { COS_Trace(SFFS_TRACE_ERROR, 1, "SFFS mount discards refused/%d", refused); }
}

}  // namespace

// A tree that cannot be read whole is never acted on: blocks it seems to leave free may be
// listed by the part that could not be read.
bool sffs_Recover(SffsMount& m, bool discardFree)
{
    UINT32* scratch = static_cast<UINT32*>(COS_Malloc(2 * 4 * MapWords(m.N), 0));
    if (scratch == nullptr) { return false; }
    std::memset(scratch, 0, 2 * 4 * MapWords(m.N));
    Bitmap pending {scratch};
    Bitmap moving {scratch + MapWords(m.N)};
    const UINT32 moves = ScanTree(m, pending, moving);
    COS_Trace(SFFS_TRACE_INFO, 2, "SFFS mount move count/%d block free/%d", moves, m.freeCount);
    if (!m.readOnly && m.error == 0) {
        for (UINT32 b = 0; b < m.N && moves > 0; ++b) {
            if (moving.Test(b)) { sffs_FinishMove(m, b); }
        }
        if (discardFree && m.error == 0) { DiscardFreeBlocks(m); }
    }
    COS_Free(scratch);
    return m.error == 0;
}

bool sffs_Usable(SffsMount& m)
{
    if (m.broken) { sffs_Reload(m); }
    return !m.broken;
}

int sffs_Finish(SffsMount& m, int result)
{
    if (m.error == 0) { return result; }
    const int error = m.error;
    sffs_Reload(m);
    return error;
}

// The cache is emptied, dropping the changes the device did not take, and the map rebuilt from
// the tree on the device, interrupted renames finished. Files open for writing whose writes were
// dropped report it at their close; handles of files and directories that are gone stop working.
// When the device fails again the mount is left broken, and tries again at the next call. The
// blocks left free are not discarded here: the next mount does it.
void sffs_Reload(SffsMount& m)
{
    m.broken = 0;
    sffs_CacheDropAll(m);
    m.error = 0;
    for (SffsFile* f = m.files; f != nullptr; f = f->next) {
        f->lost = f->lost || f->unwritten;
        f->unwritten = 0;
    }
    std::memset(m.map, 0, 4 * MapWords(m.N));
    m.freeCount = m.N;
    if (!sffs_Recover(m, false)) {
        m.broken = 1;
        m.error = 0;
        sffs_CacheDropAll(m);
        COS_Trace(SFFS_TRACE_ERROR, 0, "SFFS device failed while the mount was rebuilt");
        return;
    }
    for (SffsFile* f = m.files; f != nullptr; f = f->next) {
        if (f->node >= m.N || sffs_IsFree(m, f->node)) { f->node = SFFS_NONE; }
    }
    for (SffsDirStream* d = m.dirs; d != nullptr; d = d->next) {
        if (d->node >= m.N || sffs_IsFree(m, d->node)) { d->node = SFFS_NONE; }
    }
}

void sffs_FinishMove(SffsMount& m, UINT32 node)
{
    UINT32 from = SFFS_NONE;
    UINT32 to = SFFS_NONE;
    UINT32 replaced = SFFS_NONE;
    {
        SffsPin n(sffs_CacheGet(m, node));
        const UINT32 tag = sffs_Tag(n.buf());
        if ((tag != SFFS_TAG_FILE && tag != SFFS_TAG_DIR) || !HasMoveRecord(m, n.buf())) { return; }
        from = sffs_Get16(n.buf(), SFFS_NODE_MOVE_FROM);
        to = sffs_Get16(n.buf(), SFFS_NODE_MOVE_TO);
        replaced = sffs_Get16(n.buf(), SFFS_NODE_MOVE_REPLACED);
    }
    (void)sffs_PutChild(m, to, node, replaced != node ? replaced : SFFS_NONE);
    if (replaced < m.N && replaced != node) {
        if (sffs_NodeTag(m, replaced) == SFFS_TAG_FILE) { (void)sffs_FileTruncate(m, replaced, 0); }
        sffs_RemoveBlock(m, replaced);
    }
    if (from != to) { (void)sffs_RemoveChild(m, from, node); }
    SffsPin n(sffs_CacheGet(m, node));
    sffs_Put16(n.buf(), SFFS_NODE_MOVE_FROM, SFFS_NONE);
    sffs_Put16(n.buf(), SFFS_NODE_MOVE_TO, SFFS_NONE);
    sffs_Put16(n.buf(), SFFS_NODE_MOVE_REPLACED, SFFS_NONE);
    sffs_CacheSetDirty(m, n.entry(), SFFS_RANK_NODE);
    (void)sffs_CacheFlushAll(m);     // a device error is the caller's, in m.error
}

extern "C" int sffsMakeFs(block_device_t* dev)
{
    if (dev == nullptr) { return SFFS_EINVAL; }
    const UINT32 B = static_cast<UINT32>(dev->block_size);
    UINT8* root = static_cast<UINT8*>(COS_Malloc(B, 0));
    if (root == nullptr) { return SFFS_ENOMEM; }
    for (UINT64 b = 0; b < dev->block_count; ++b) { (void)bdev_erase(dev, b, 1); }
    std::memset(root, 0xFF, B);
    sffs_Put32(root, 0, SFFS_TAG_ROOT);
    sffs_Put32(root, SFFS_ROOT_REVISION, SFFS_REVISION);
    sffs_Put32(root, SFFS_ROOT_BLOCK_SIZE, B);
    sffs_Put32(root, SFFS_ROOT_BLOCK_COUNT, static_cast<UINT32>(dev->block_count));
    const int r = bdev_write(dev, 0, 1, root);
    COS_Free(root);
    return r < 0 ? r : 0;
}

extern "C" SFFS_T* sffsMount(block_device_t* dev, int cacheCount, bool readOnly)
{
    if (dev == nullptr || dev->block_count >= SFFS_NONE || cacheCount < kMinCache) { return nullptr; }
    COS_Trace(SFFS_TRACE_INFO, 3, "SFFS mount, device block size/%d block count/%d cache count %d", dev->block_size,
              static_cast<int>(dev->block_count), cacheCount);
    SffsMount* m = Allocate(dev, static_cast<UINT32>(cacheCount));
    if (m == nullptr) { return nullptr; }
    m->readOnly = readOnly;
    if (!RootMatches(*m) || !sffs_Recover(*m, true)) {
        Free(m);
        return nullptr;
    }
    return m;
}

extern "C" int sffsUnmount(SFFS_T* fs)
{
    if (fs != nullptr) { Free(fs); }
    return 0;
}

extern "C" int sffsStatVfs(SFFS_T* fs, struct statvfs* buf)
{
    if (fs == nullptr || buf == nullptr) { return SFFS_EINVAL; }
    SffsLocked lock(fs);
    if (!sffs_Usable(*fs)) { return SFFS_EIO; }
    std::memset(buf, 0, sizeof *buf);
    buf->f_bsize = fs->B;
    buf->f_blocks = fs->N;
    buf->f_bfree = buf->f_bavail = fs->freeCount;
    buf->f_namemax = SFFS_NAME_BYTES - 1;
    return 0;
}
