// File data: open, read, write, extend, truncate, flush and close. The table is written back
// before the entry that names its clusters, so an entry never points at unallocated clusters.
#include "fat_slots.h"

namespace fat {
namespace {

// Gives byte access to a file through a handle that remembers the position, the size and one known
// cluster of the chain. Reads and writes turn the position into a cluster with fat_fpos2cluster,
// and writes add clusters through clusterForWrite. Changes to size and first cluster stay in the
// handle, marked by dirty, until fat_file_flush stores them, so a writer must flush or close.
// kNoCluster in curIdx means that no cluster is known yet; 0 could not say so, being a real index.
constexpr UINT32 kNoCluster = 0xFFFFFFFF;

UINT32 clusterBytes(const FAT_FILE* f) { return UINT32(f->sb->u.iSecPerClus) * FAT_SECTOR_SIZE; }

}  // namespace

// Follows the chain from the cached cluster when the target lies at or after it, else from the
// first. With 4096-byte clusters position 10000 is index 2, one step from a cached index 1. When
// the chain ends early, the cursor stays on its last cluster, and clusterForWrite links the next
// one there.
INT32 fat_fpos2cluster(FAT_FILE* f, UINT32 pos, UINT32* clu)
{
    FAT_SB_INFO* sbi = &f->sb->u;
    const UINT32 idx = pos / clusterBytes(f);
    if (f->firstClus == 0) { return ERR_FAT_BEYOND_CHAIN; }
    if (f->loopAt != 0 && idx >= f->loopAt) { return ERR_FAT_CHAIN_LOOP; }
    if (f->curIdx == kNoCluster || idx < f->curIdx) { f->curIdx = 0; f->curClus = f->firstClus; }
    while (f->curIdx < idx) {
        UINT32 next;
        if (INT32 r = fat_get_next_cluster(sbi, f->curClus, &next); r != 0) { return r; }
        if (!validCluster(sbi, next)) { return ERR_FAT_BEYOND_CHAIN; }
        f->curClus = next;
        ++f->curIdx;
    }
    *clu = f->curClus;
    return 0;
}

// With 4096-byte clusters, position 10000 gives sector 3 of its cluster and offset 272.
INT32 fat_fpos2CSO(FAT_FILE* f, UINT32 pos, UINT32* clu, UINT32* sec, UINT32* off)
{
    if (INT32 r = fat_fpos2cluster(f, pos, clu); r != 0) { return r; }
    *sec = pos % clusterBytes(f) / FAT_SECTOR_SIZE;
    *off = pos % FAT_SECTOR_SIZE;
    return 0;
}

namespace {

// The cluster holding byte pos, allocating and linking one when the chain ends just before it.
INT32 clusterForWrite(FAT_FILE* f, UINT32 pos, UINT32* clu)
{
    const UINT32 idx = pos / clusterBytes(f);
    const INT32 r = fat_fpos2cluster(f, pos, clu);
    if (r != ERR_FAT_BEYOND_CHAIN) { return r; }
    FAT_SB_INFO* sbi = &f->sb->u;
    const bool first = f->firstClus == 0;
    // Only the cluster right after the chain's end may be added; a larger gap would leave clusters
    // missing in between.
    if (!first && f->curIdx + 1 != idx) { return ERR_FAT_BEYOND_CHAIN; }
    UINT32 fresh;
    if (INT32 e = fat_get_free_cluster(sbi, first ? 2 : f->curClus, &fresh); e != 0) { return e; }
    // The new cluster is marked as the end before it is linked, so the chain does not lead to a
    // cluster still marked free.
    if (INT32 e = fat_set_fat_entry_value(sbi, fresh, endOfChain(sbi), FALSE); e != 0) { return e; }
    if (first) {
        f->firstClus = fresh;
    } else if (INT32 e = fat_set_fat_entry_value(sbi, f->curClus, fresh, FALSE); e != 0) {
        return e;
    }
    f->curIdx = first ? 0 : idx;
    f->curClus = fresh;
    f->dirty = TRUE;
    *clu = fresh;
    return 0;
}

bool writable(const FAT_FILE* f) { return (f->flags & FAT_O_ACCMODE) != FAT_O_RDONLY; }

}  // namespace
}  // namespace fat

using namespace fat;

extern "C" INT32 fat_open(super_block* sb, const UINT16* path, UINT32 flags, FAT_FILE* f)
{
    if (sb == nullptr || path == nullptr || f == nullptr || (flags & FAT_O_ACCMODE) == FAT_O_ACCMODE) {
        return ERR_FAT_PARAM_ERROR;
    }
    FAT_DIR dir;
    const UINT16* base;
    if (INT32 r = dir_namei(sb, path, &dir, &base); r != 0) { return r; }
    if (base[0] == 0 || !is_file_name_valid(base, FALSE)) { return ERR_FAT_PARAM_ERROR; }
    *f = FAT_FILE{};
    f->sb = sb;
    f->flags = flags;
    f->curIdx = kNoCluster;
    INT32 r = fat_lookup_entry(&dir, base, &f->entry);
    if (r == ERR_FAT_NOT_MATCH_CLUSTER && (flags & FAT_O_CREAT) != 0) {
        r = fat_create_file(&dir, base, FAT_ATTR_ARCHIVE, &f->entry);
    } else if (r == 0) {
        if ((f->entry.raw[DIR_Attr] & FAT_ATTR_DIR) != 0) { return ERR_FAT_IS_DIR; }
        if ((flags & FAT_O_CREAT) != 0 && (flags & FAT_O_EXCL) != 0) { return ERR_FAT_EXISTS; }
    }
    if (r != 0) { return r; }
    f->firstClus = fat_entry_cluster(f->entry.raw);
    f->size = fat_entry_size(f->entry.raw);
    // A damaged table may lead the file's chain back to a cluster it holds already: its data
    // ends there, so that no cluster is read twice or written over as a later part of the file.
    if (f->size != 0 && validCluster(&sb->u, f->firstClus)) {
        const UINT32 cb = clusterBytes(f);
        UINT32 length;
        bool loops;
        // The limit is the number of clusters the size needs. The sum is 64-bit because a size
        // near 4 GiB plus a cluster would wrap in 32 bits.
        if (INT32 e = chainLength(&sb->u, f->firstClus, UINT32((UINT64(f->size) + cb - 1) / cb), &length, &loops); e != 0) {
            return e;
        }
        if (loops) { f->loopAt = length; }
    }
    if ((flags & FAT_O_TRUNC) != 0 && writable(f) && f->size != 0) { return fat_file_truncate(f, 0); }
    return 0;
}

// Stops at the file's end, so a read there returns 0. When a later sector fails, the bytes already
// read are returned and pos stands behind them; an error code comes back only when nothing was
// read.
extern "C" INT32 fat_file_read(FAT_FILE* f, UINT8* buf, UINT32 len)
{
    if (f == nullptr || f->sb == nullptr || (buf == nullptr && len != 0)) { return ERR_FAT_PARAM_ERROR; }
    if (f->pos > f->size) { return ERR_FAT_READ_EXCEED; }
    if (len > f->size - f->pos) { len = f->size - f->pos; }
    UINT8 sec[FAT_SECTOR_SIZE];
    UINT32 done = 0;
    while (done < len) {
        UINT32 clu, secIdx, off;
        if (INT32 r = fat_fpos2CSO(f, f->pos, &clu, &secIdx, &off); r != 0) { return done > 0 ? INT32(done) : r; }
        const UINT32 n = std::min(len - done, FAT_SECTOR_SIZE - off);
        // Whole sectors go straight to the caller and the rest pass through sec. Reading 600 bytes
        // at 500 takes pieces of 12, 512 and 76.
        UINT8* dst = (off == 0 && n == FAT_SECTOR_SIZE) ? buf + done : sec;
        if (INT32 r = fat_read_cluster(&f->sb->u, clu, secIdx, dst); r != 0) {
            return done > 0 ? INT32(done) : r;
        }
        if (dst == sec) { std::memcpy(buf + done, sec + off, n); }
        done += n;
        f->pos += n;
    }
    return INT32(done);
}

extern "C" INT32 fat_file_write(FAT_FILE* f, const UINT8* buf, UINT32 len)
{
    if (f == nullptr || f->sb == nullptr || (buf == nullptr && len != 0) || !writable(f)) { return ERR_FAT_PARAM_ERROR; }
    if ((f->flags & FAT_O_APPEND) != 0) { f->pos = f->size; }
    // A write past the end would leave a gap of unwritten bytes; fat_file_extend fills such a
    // stretch with zeros.
    if (f->pos > f->size) { return ERR_FAT_WRITE_EXCEED; }
    if (len > 0xFFFFFFFFu - f->pos) { return ERR_FAT_PARAM_ERROR; }   // FAT sizes are 32-bit
    const UINT32 cb = clusterBytes(f);
    UINT8 sec[FAT_SECTOR_SIZE];
    UINT32 done = 0;
    INT32 result = 0;
    while (done < len) {
        UINT32 clu;
        if ((result = clusterForWrite(f, f->pos, &clu)) != 0) { break; }
        const UINT32 inClus = f->pos % cb, off = inClus % FAT_SECTOR_SIZE, secIdx = inClus / FAT_SECTOR_SIZE;
        const UINT32 n = std::min(len - done, FAT_SECTOR_SIZE - off);
        if (n == FAT_SECTOR_SIZE) {
            std::memcpy(sec, buf + done, n);
        } else {
            // Beyond the old end a sector holds nothing worth keeping.
            if (f->pos - off < f->size) {
                // The sector starts before the file's end and so holds bytes to keep: with size
                // 700 and position 700 it starts at 512.
                if ((result = fat_read_cluster(&f->sb->u, clu, secIdx, sec)) != 0) { break; }
            } else {
                std::memset(sec, 0, sizeof sec);
            }
            std::memcpy(sec + off, buf + done, n);
        }
        if ((result = fat_write_cluster(&f->sb->u, clu, secIdx, sec)) != 0) { break; }
        done += n;
        f->pos += n;
        // The size grows after each sector is written, so a write that fails midway leaves it
        // covering only bytes that were stored.
        if (f->pos > f->size) { f->size = f->pos; }
        f->dirty = TRUE;
    }
    return done > 0 ? INT32(done) : result;
}

extern "C" INT32 fat_file_seek(FAT_FILE* f, UINT32 pos)
{
    if (f == nullptr || f->sb == nullptr) { return ERR_FAT_PARAM_ERROR; }
    // Nothing is checked here: a position past the end is refused by the next read, and by a write
    // that does not append.
    f->pos = pos;
    return 0;
}

// Adds sizeExtend zero bytes at the end; it is an increment, not a new size. On failure the handle
// keeps what was added, for a later flush to store.
extern "C" INT32 fat_file_extend(FAT_FILE* f, UINT32 sizeExtend)
{
    if (f == nullptr || f->sb == nullptr || !writable(f)) { return ERR_FAT_PARAM_ERROR; }
    const UINT32 keep = f->pos, oldFlags = f->flags;
    f->pos = f->size;
    f->flags &= ~UINT32(FAT_O_APPEND);
    static const UINT8 zeros[FAT_SECTOR_SIZE] = {};
    INT32 result = 0;
    for (UINT32 left = sizeExtend; left > 0;) {
        const INT32 n = fat_file_write(f, zeros, std::min<UINT32>(left, FAT_SECTOR_SIZE));
        if (n < 0) { result = n; break; }
        left -= UINT32(n);
    }
    f->pos = keep;
    f->flags = oldFlags;
    return result != 0 ? result : fat_file_flush(f);
}

// Only shortens. pos is not moved, so it may lie past the new end and must then be set before
// further reads.
extern "C" INT32 fat_file_truncate(FAT_FILE* f, UINT32 size)
{
    if (f == nullptr || f->sb == nullptr || !writable(f)) { return ERR_FAT_PARAM_ERROR; }
    if (size > f->size) { return ERR_FAT_PARAM_ERROR; }
    const UINT32 cb = clusterBytes(f);
    // With 4096-byte clusters, size 5000 keeps two and size 0 keeps none.
    const UINT32 keep = (size + cb - 1) / cb;      // clusters that still hold data
    const UINT32 first = f->firstClus;
    if (keep > 0 && f->loopAt != 0) {
        // The rest of a looping chain leads back into the part kept: it is cut off and left to
        // the disk check rather than freed along with clusters the file keeps.
        UINT32 last;
        // loopAt is still set here, so a size that reaches past the part before the loop is
        // refused before the table or the entry changes.
        if (INT32 r = fat_fpos2cluster(f, (keep - 1) * cb, &last); r != 0) { return r; }
        if (INT32 r = fat_set_fat_entry_value(&f->sb->u, last, endOfChain(&f->sb->u), FALSE); r != 0) { return r; }
        f->loopAt = 0;
        f->size = size;
        f->curIdx = kNoCluster;
        f->dirty = TRUE;
        return fat_file_flush(f);
    }
    f->size = size;
    f->curIdx = kNoCluster;
    f->dirty = TRUE;
    if (keep == 0) {
        // The entry lets go of the chain before the chain is freed.
        f->firstClus = 0;
        f->loopAt = 0;
        if (INT32 r = fat_file_flush(f); r != 0) { return r; }
        return first == 0 ? 0 : fat_delete_fatentries(&f->sb->u, first);
    }
    // The smaller size is stored before the chain is cut: a stop in between leaves surplus
    // clusters, not an entry that needs freed ones.
    if (INT32 r = fat_file_flush(f); r != 0) { return r; }
    return fat_trunc_chain(&f->sb->u, first, keep);
}

// dirty is cleared only after both writes succeed, so a failed flush can be repeated.
extern "C" INT32 fat_file_flush(FAT_FILE* f)
{
    if (f == nullptr || f->sb == nullptr) { return ERR_FAT_PARAM_ERROR; }
    if (!f->dirty) { return 0; }
    if (INT32 r = fat_synch_fat_cache(&f->sb->u); r != 0) { return r; }
    setEntryCluster(f->entry.raw, f->firstClus);
    put32(f->entry.raw + DIR_FileSize, f->size);
    stampEntry(f->entry.raw, false);
    if (INT32 r = fat_rewrite_entry(f->sb, &f->entry); r != 0) { return r; }
    f->dirty = FALSE;
    return 0;
}

extern "C" INT32 fat_close(FAT_FILE* f)
{
    const INT32 r = fat_file_flush(f);
    // The handle closes even when the flush failed, and later calls refuse it; a caller who wants
    // to retry must flush before closing.
    if (f != nullptr) { f->sb = nullptr; }
    return r;
}
