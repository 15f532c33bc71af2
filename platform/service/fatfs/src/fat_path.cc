// Paths: the walk from the root to the directory that holds a path's last component, and the
// operations on named entries (make and remove directories, remove and rename files).
#include "fat_slots.h"

namespace fat {
namespace {

bool isSep(UINT16 c) { return c == '/' || c == '\\'; }

bool isDot(const UINT16* n, UINT32 len) { return len == 1 && n[0] == '.'; }
bool isDotDot(const UINT16* n, UINT32 len) { return len == 2 && n[0] == '.' && n[1] == '.'; }

// The directory an entry names: its first cluster, the root for a ".." entry holding 0.
FAT_DIR dirOf(super_block* sb, const UINT8* raw)
{
    const UINT32 clu = fat_entry_cluster(raw);
    return clu == 0 ? fat_root_dir(sb) : FAT_DIR{sb, clu};
}

// The entry the path names, its directory beside it.
INT32 findEntry(super_block* sb, const UINT16* path, FAT_DIR* dir, FAT_ENTRY* e)
{
    const UINT16* base;
    if (INT32 r = dir_namei(sb, path, dir, &base); r != 0) { return r; }
    // The base is empty when the path ends in a separator or is nothing but separators; such a
    // path, the root's included, names no entry to look up.
    if (base[0] == 0) { return ERR_FAT_PARAM_ERROR; }
    return fat_lookup_entry(dir, base, e);
}

}  // namespace

INT32 fat_create_file(const FAT_DIR* dir, const UINT16* name, UINT8 mode, FAT_ENTRY* out)
{
    return fat_add_entry(dir, name, mode, 0, 0, out);
}

INT32 fat_do_link(const FAT_ENTRY* old, const FAT_DIR* dir, const UINT16* name, FAT_ENTRY* out)
{
    if (INT32 r = fat_add_entry(dir, name, old->raw[DIR_Attr], fat_entry_cluster(old->raw), fat_entry_size(old->raw), out);
        r != 0) {
        return r;
    }
    // Copies bytes 12 to 31, so the new entry takes over the old one's times as well as its
    // cluster and size. The 11 name bytes and the attribute stay as fat_add_entry made them.
    std::memcpy(out->raw + DIR_NTRes, old->raw + DIR_NTRes, 32 - DIR_NTRes);
    return fat_rewrite_entry(dir->sb, out);
}

// For a rename the emptiness test and the freeing are both skipped, since the entry made by
// fat_do_link shares the chain and still needs it.
INT32 fat_do_unlink(const FAT_DIR* dir, const FAT_ENTRY* e, bool rename)
{
    const UINT32 clu = fat_entry_cluster(e->raw);
    if (!rename && (e->raw[DIR_Attr] & FAT_ATTR_DIR) != 0) {
        const FAT_DIR self = dirOf(dir->sb, e->raw);
        const INT32 empty = fat_dir_is_empty(&self);
        if (empty < 0) { return empty; }
        if (empty == 0) { return ERR_FAT_DIR_NOT_NULL; }
    }
    // The entry goes before its chain is freed: a cut between the two leaves clusters no entry
    // names, not an entry that points at free clusters.
    if (INT32 r = fat_remove_entry(dir, e); r != 0) { return r; }
    return rename || clu == 0 ? 0 : fat_delete_fatentries(&dir->sb->u, clu);
}

}  // namespace fat

using namespace fat;

// Walks the path one component at a time and stops before the last, which is not looked up and
// need not exist. For "/a/b.txt" dir becomes a and *base points at "b.txt" inside the caller's
// path, so it lives as long as that path does. For "/a/b/" the walk enters b as well and *base is
// an empty string.
extern "C" INT32 dir_namei(super_block* sb, const UINT16* path, FAT_DIR* dir, const UINT16** base)
{
    if (sb == nullptr || path == nullptr || dir == nullptr || base == nullptr || sb->s_fstype != 1) {
        return ERR_FAT_PARAM_ERROR;
    }
    // The separator limit is the API's, on the path a caller gives; a path made absolute from
    // the current directory may hold more.
    if (path[0] == 0) { return ERR_FAT_PARAM_ERROR; }
    *dir = fat_root_dir(sb);
    const UINT16* p = path;
    for (;;) {
        while (isSep(*p)) { ++p; }
        UINT32 len = 0;
        while (p[len] != 0 && !isSep(p[len])) { ++len; }
        const UINT16* after = p + len;
        while (isSep(*after)) { ++after; }
        if (*after == 0 && !isSep(p[len])) { *base = p; return 0; }     // the last component
        if (len == 0) { *base = p; return 0; }                           // a path of separators
        UINT16 comp[FAT_NAME_MAX + 1];
        // Must stay ahead of the copy, as comp has room for FAT_NAME_MAX characters and the
        // terminator.
        if (len > FAT_NAME_MAX) { return ERR_FAT_PARAM_ERROR; }
        std::memcpy(comp, p, len * sizeof(UINT16));
        comp[len] = 0;
        // "." stays where it is, and so does ".." in the root, which has no such entry to look up.
        // Elsewhere ".." is found like any other directory entry, and dirOf turns its cluster 0
        // into the root.
        if (!(isDot(comp, len) || (isDotDot(comp, len) && dir->clus == fat_root_dir(sb).clus))) {
            FAT_ENTRY e;
            if (INT32 r = fat_lookup_entry(dir, comp, &e); r != 0) { return r; }
            if ((e.raw[DIR_Attr] & FAT_ATTR_DIR) == 0) { return ERR_FAT_NOT_DIR; }
            *dir = dirOf(sb, e.raw);
        }
        if (*after == 0) { *base = after; return 0; }   // the path ends in a separator
        p = after;
    }
}

extern "C" INT32 fat_stat(super_block* sb, const UINT16* path, FAT_ENTRY* out)
{
    FAT_DIR dir;
    return findEntry(sb, path, &dir, out);
}

extern "C" INT32 fat_mkdir(super_block* sb, const UINT16* path)
{
    FAT_DIR dir;
    const UINT16* base;
    if (INT32 r = dir_namei(sb, path, &dir, &base); r != 0) { return r; }
    if (base[0] == 0 || !is_file_name_valid(base, FALSE)) { return ERR_FAT_PARAM_ERROR; }
    FAT_ENTRY e;
    // Going on requires the "not found" result: success means the name is taken, and another error
    // leaves that question open.
    if (INT32 r = fat_lookup_entry(&dir, base, &e); r != ERR_FAT_NOT_MATCH_CLUSTER) {
        return r == 0 ? ERR_FAT_EXISTS : r;
    }
    FAT_SB_INFO* sbi = &sb->u;
    UINT32 clu;
    if (INT32 r = fat_get_free_cluster(sbi, 2, &clu); r != 0) { return r; }
    // The new directory's cluster, with "." and "..", is complete before its entry names it.
    UINT8 sec[FAT_SECTOR_SIZE] {};
    UINT8* dot = sec;
    std::memset(dot, ' ', 11);
    dot[0] = '.';
    dot[DIR_Attr] = FAT_ATTR_DIR;
    stampEntry(dot, true);
    setEntryCluster(dot, clu);
    std::memcpy(sec + 32, dot, 32);
    sec[33] = '.';
    // A parent that is the root is stored as 0, even on FAT32 where the root has a cluster number
    // of its own; dirOf reads the 0 back as the root.
    setEntryCluster(sec + 32, dir.clus == fat_root_dir(sb).clus ? 0 : dir.clus);
    if (INT32 r = zeroCluster(sbi, clu); r != 0) { return r; }
    if (INT32 r = fat_write_cluster(sbi, clu, 0, sec); r != 0) { return r; }
    // The cluster is marked as taken before the entry is added, because a search for a free
    // cluster, such as SlotWalker::grow makes, could otherwise be handed the same one. From here
    // on a failure to add the entry has to give the cluster back.
    if (INT32 r = fat_set_fat_entry_value(sbi, clu, endOfChain(sbi), TRUE); r != 0) { return r; }
    if (INT32 r = fat_add_entry(&dir, base, FAT_ATTR_DIR, clu, 0, &e); r != 0) {
        (void)fat_delete_fatentries(sbi, clu);
        return r;
    }
    return 0;
}

extern "C" INT32 fat_rmdir(super_block* sb, const UINT16* path)
{
    FAT_DIR parent;
    FAT_ENTRY e;
    if (INT32 r = findEntry(sb, path, &parent, &e); r != 0) { return r; }
    if ((e.raw[DIR_Attr] & FAT_ATTR_DIR) == 0) { return ERR_FAT_NOT_DIR; }
    // The path "a/." leads to the entry inside a that names a itself; removing it would free the
    // cluster of an empty a while its parent still lists it.
    if (e.raw[0] == '.') { return ERR_FAT_PARAM_ERROR; }
    return fat_do_unlink(&parent, &e, false);
}

extern "C" INT32 fat_unlink(super_block* sb, const UINT16* path)
{
    FAT_DIR parent;
    FAT_ENTRY e;
    if (INT32 r = findEntry(sb, path, &parent, &e); r != 0) { return r; }
    if ((e.raw[DIR_Attr] & FAT_ATTR_DIR) != 0) { return ERR_FAT_IS_DIR; }
    return fat_do_unlink(&parent, &e, false);
}

extern "C" INT32 fat_rename(super_block* sb, const UINT16* oldPath, const UINT16* newPath)
{
    FAT_DIR oldDir, newDir;
    FAT_ENTRY e, taken;
    if (INT32 r = findEntry(sb, oldPath, &oldDir, &e); r != 0) { return r; }
    const UINT16* base;
    if (INT32 r = dir_namei(sb, newPath, &newDir, &base); r != 0) { return r; }
    if (base[0] == 0 || !is_file_name_valid(base, FALSE)) { return ERR_FAT_PARAM_ERROR; }
    // The target must not exist, so nothing is overwritten, and renaming an entry to its own path
    // ends in ERR_FAT_EXISTS.
    if (INT32 r = fat_lookup_entry(&newDir, base, &taken); r != ERR_FAT_NOT_MATCH_CLUSTER) {
        return r == 0 ? ERR_FAT_EXISTS : r;
    }
    const bool isDir = (e.raw[DIR_Attr] & FAT_ATTR_DIR) != 0;
    // A directory may not move into itself or below it.
    if (isDir) {
        FAT_DIR up = newDir;
        // Climbs from the target directory through the ".." entries to the root. Moving /a to
        // /a/b/c starts at b, comes to a, whose cluster is that of the moved entry, and is
        // refused. The depth limit ends the climb when damaged ".." entries form a circle.
        for (UINT32 depth = 0; up.clus != fat_root_dir(sb).clus; ++depth) {
            if (up.clus == fat_entry_cluster(e.raw) || depth > FAT_DIR_DEPTH * 64) { return ERR_FAT_PARAM_ERROR; }
            FAT_ENTRY dd;
            const UINT16 dotdot[] = {'.', '.', 0};
            if (INT32 r = fat_lookup_entry(&up, dotdot, &dd); r != 0) { return r; }
            up = dirOf(sb, dd.raw);
        }
    }
    // The new entry is written before the old one goes: a cut between leaves both names.
    FAT_ENTRY added;
    if (INT32 r = fat_do_link(&e, &newDir, base, &added); r != 0) { return r; }
    if (INT32 r = fat_do_unlink(&oldDir, &e, true); r != 0) { return r; }
    // A directory that changes parent still has the old one in its ".." slot, the second of its
    // first sector. The slot is rewritten only if it really holds "..".
    if (isDir && oldDir.clus != newDir.clus && fat_entry_cluster(e.raw) != 0) {
        UINT8 sec[FAT_SECTOR_SIZE];
        FAT_SB_INFO* sbi = &sb->u;
        if (INT32 r = fat_read_cluster(sbi, fat_entry_cluster(e.raw), 0, sec); r != 0) { return r; }
        if (sec[32] == '.' && sec[33] == '.') {
            setEntryCluster(sec + 32, newDir.clus == fat_root_dir(sb).clus ? 0 : newDir.clus);
            return fat_write_cluster(sbi, fat_entry_cluster(e.raw), 0, sec);
        }
    }
    return 0;
}
