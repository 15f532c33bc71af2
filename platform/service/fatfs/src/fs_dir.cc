// The FS_ API's names and directories: delete, make and remove directories, rename, the
// current directory, searches and directory sizes.
#include "fs_internal.h"

using namespace fs;

namespace {

// The entry a path names on its volume; the API's codes.
INT32 lookup(PCWSTR_FS path, super_block** sb, FAT_DIR* dir, FAT_ENTRY* e)
{
    UINT16 inVolume[2 * FS_PATH_LEN + 2];
    if (INT32 r = resolve(path, sb, inVolume); r != 0) { return r; }
    const UINT16* base;
    if (dir_namei(*sb, inVolume, dir, &base) != 0) { return ERR_FS_PATHNAME_PARSE_FAILED; }
    if (base[0] == 0) { return ERR_FS_NO_BASENAME; }
    const INT32 r = fat_lookup_entry(dir, base, e);
    return r == 0 ? 0 : mapError(r);
}

bool isDir(const FAT_ENTRY& e) { return (e.raw[fat::DIR_Attr] & FAT_ATTR_DIR) != 0; }

// Searches are matched by volume and first cluster, so the spelling of the path used to start them
// does not matter.
bool dirOpenForSearch(const super_block* sb, UINT32 clus)
{
    for (const Handle& h : g_handles) {
        if (h.kind == Kind::Find && h.find.dir.sb == sb && h.find.dir.clus == clus) { return true; }
    }
    return false;
}

// Each stamp packs the FAT date in the high 16 bits and the time in the low 16: date 0x5821 with
// time 0x6000 gives 0x58216000. FAT keeps no time of day for the last access, so the low half of
// atime stays 0.
void fillFind(const FAT_ENTRY& e, PFS_FIND_DATA d)
{
    *d = FS_FIND_DATA{};
    d->st_mode = e.raw[fat::DIR_Attr];
    d->st_size = fat_entry_size(e.raw);
    d->mtime = UINT32(fat::le16(e.raw + fat::DIR_WrtDate)) << 16 | fat::le16(e.raw + fat::DIR_WrtTime);
    d->ctime = UINT32(fat::le16(e.raw + fat::DIR_CrtDate)) << 16 | fat::le16(e.raw + fat::DIR_CrtTime);
    d->atime = UINT32(fat::le16(e.raw + fat::DIR_LstAccDate)) << 16;
    std::memcpy(d->st_name, e.name, (tcslen(e.name) + 1) * 2);
}

}  // namespace

// Removes the entry a path names and frees its clusters; a file (wantDir false) must not be
// open, a directory must be empty and not searched.
static INT32 removeNamed(PCWSTR_FS name, bool wantDir)
{
    if (!pathArgOk(name, FALSE)) { return ERR_FS_INVALID_PARAMETER; }
    Lock lock;
    super_block* sb;
    FAT_DIR dir;
    FAT_ENTRY e;
    if (INT32 r = lookup(name, &sb, &dir, &e); r != 0) { return r; }
    // Checked before anything is changed, so FS_Delete refuses a directory and FS_RemoveDir
    // refuses a file.
    if (isDir(e) != wantDir) { return wantDir ? ERR_FS_NOT_DIRECTORY : ERR_FS_IS_DIRECTORY; }
    const UINT32 clu = fat_entry_cluster(e.raw);
    if (!wantDir && entryOpen(sb, e)) { return ERR_FS_OPERATION_NOT_GRANTED; }
    if (wantDir) {
        if (dirOpenForSearch(sb, clu)) { return ERR_FS_OPERATION_NOT_GRANTED; }
        const FAT_DIR self {sb, clu};
        // Three outcomes: negative is an error from reading the directory, 0 means it still has
        // entries, and a positive value lets the removal go on.
        const INT32 empty = fat_dir_is_empty(&self);
        if (empty < 0) { return mapError(empty); }
        if (empty == 0) { return ERR_FS_DIR_NOT_EMPTY; }
    }
    // The entry goes first and the clusters after it. If freeing them fails, clusters stay
    // allocated with no name, but no entry is left pointing at clusters that could be given to
    // another file.
    if (INT32 r = fat_remove_entry(&dir, &e); r != 0) { return mapError(r); }
    // First cluster 0 means an empty file that owns no chain, so there is nothing to free.
    return clu == 0 ? 0 : mapError(fat_delete_fatentries(&sb->u, clu));
}

extern "C" INT32 FS_Delete(PCWSTR_FS name) { return removeNamed(name, false); }
extern "C" INT32 FS_RemoveDir(PCWSTR_FS name) { return removeNamed(name, true); }

extern "C" INT32 FS_MakeDir(PCWSTR_FS name, UINT32 iMode)
{
    if (!pathArgOk(name, TRUE)) { return ERR_FS_INVALID_PARAMETER; }
    Lock lock;
    super_block* sb;
    UINT16 inVolume[2 * FS_PATH_LEN + 2];
    if (INT32 r = resolve(name, &sb, inVolume); r != 0) { return r; }
    UINT32 n = tcslen(inVolume);
    // Trailing separators are cut so that the last component is the new directory's name: "/a/b//"
    // becomes "/a/b". The n > 1 test keeps the single "/" of the root.
    while (n > 1 && (inVolume[n - 1] == '/' || inVolume[n - 1] == '\\')) { inVolume[--n] = 0; }
    const INT32 r = fat_mkdir(sb, inVolume);
    if (r == ERR_FAT_NOT_MATCH_CLUSTER || r == ERR_FAT_NOT_DIR) { return ERR_FS_PATHNAME_PARSE_FAILED; }
    (void)iMode;               // hidden, system and read-only bits of directories are not kept
    return r == 0 ? 0 : mapError(r);
}

extern "C" INT32 FS_Rename(PCWSTR_FS oldName, PCWSTR_FS newName)
{
    if (!pathArgOk(oldName, FALSE) || !pathArgOk(newName, FALSE)) { return ERR_FS_INVALID_PARAMETER; }
    Lock lock;
    super_block *sbOld, *sbNew;
    FAT_DIR oldDir;
    FAT_ENTRY e;
    if (INT32 r = lookup(oldName, &sbOld, &oldDir, &e); r != 0) { return r; }
    // Open handles remember where their directory entry lies, and a rename may move it, so an open
    // file is refused.
    if (entryOpen(sbOld, e)) { return ERR_FS_OPERATION_NOT_GRANTED; }
    UINT16 a[2 * FS_PATH_LEN + 2], b[2 * FS_PATH_LEN + 2];
    (void)resolve(oldName, &sbOld, a);
    if (INT32 r = resolve(newName, &sbNew, b); r != 0) { return r; }
    // Only names and entries change in a rename, no data is copied, so both paths must be on one
    // volume.
    if (sbNew != sbOld) { return ERR_FS_DIFF_DEVICE; }
    FAT_DIR newDir;
    const UINT16* base;
    if (dir_namei(sbNew, b, &newDir, &base) != 0) { return ERR_FS_PATHNAME_PARSE_FAILED; }
    // A file may move to another directory of the volume, but a directory may only change its name
    // within the same parent, which is recognised by its cluster.
    if (isDir(e) && newDir.clus != oldDir.clus) { return ERR_FS_RENAME_DIFF_PATH; }
    const INT32 r = fat_rename(sbOld, a, b);
    return r == 0 ? 0 : mapError(r);
}

extern "C" INT32 FS_GetCurDir(UINT32 uSize, UINT16* out)
{
    if (out == nullptr) { return ERR_FS_INVALID_PARAMETER; }
    Lock lock;
    const UINT32 len = tcslen(g_wdPath);
    // uSize counts bytes, while the path is in 16-bit units: "/ab" needs 3 * 2 + 2 = 8 bytes with
    // its terminator.
    if (uSize < len * 2 + 2) { return ERR_FS_BUFFER_TOO_SMALL; }
    std::memcpy(out, g_wdPath, (len + 1) * 2);
    return 0;
}

// Works on text first and touches the volume only to check the result. From "/a/b", the argument
// "../c" first cuts the path to "/a" and then appends "/c", giving "/a/c". The global path is
// written last, so any error leaves the current directory as it was.
extern "C" INT32 FS_ChangeDir(PCWSTR_FS name)
{
    if (!pathArgOk(name, TRUE)) { return ERR_FS_INVALID_PARAMETER; }
    Lock lock;
    // The new path, built from the current one and the argument's components.
    UINT16 path[2 * FS_PATH_LEN + 2];
    UINT32 n = 0;
    if (name[0] != '/' && name[0] != '\\') {
        for (; g_wdPath[n] != 0; ++n) { path[n] = g_wdPath[n]; }
        // Drops the root's trailing slash, since each component below brings its own leading one;
        // "/" becomes an empty path here.
        while (n > 0 && path[n - 1] == '/') { --n; }
    }
    for (const UINT16* p = name; *p != 0;) {
        while (*p == '/' || *p == '\\') { ++p; }
        const UINT16* start = p;
        while (*p != 0 && *p != '/' && *p != '\\') { ++p; }
        const UINT16* end = p;
        // Spaces around a component are ignored, so " docs " names "docs", and a component of
        // spaces alone is skipped like an empty one.
        while (start < end && *start == ' ') { ++start; }
        while (end > start && end[-1] == ' ') { --end; }
        const UINT32 len = UINT32(end - start);
        if (len == 0 || (len == 1 && start[0] == '.')) { continue; }
        if (len == 2 && start[0] == '.' && start[1] == '.') {
            // Cuts back to the last slash and then removes the slash itself. With n already 0,
            // ".." stays at the root.
            while (n > 0 && path[n - 1] != '/') { --n; }
            if (n > 0) { --n; }
            continue;
        }
        if (n + 1 + len > FS_PATH_LEN) { return ERR_FS_PATHNAME_PARSE_FAILED; }
        path[n++] = '/';
        for (const UINT16* c = start; c < end; ++c) { path[n++] = *c; }
    }
    if (n == 0) { path[n++] = '/'; }
    path[n] = 0;
    super_block* sb;
    UINT16 inVolume[2 * FS_PATH_LEN + 2];
    if (INT32 r = resolve(path, &sb, inVolume); r != 0) { return r; }
    // The root of a volume has no directory entry to look up, so it is accepted without fat_stat.
    if (!(inVolume[0] == '/' && inVolume[1] == 0)) {
        FAT_ENTRY e;
        const INT32 r = fat_stat(sb, inVolume, &e);
        if (r != 0) { return r == ERR_FAT_NOT_MATCH_CLUSTER || r == ERR_FAT_NOT_DIR ? ERR_FS_NO_DIR_ENTRY : mapError(r); }
        if (!isDir(e)) { return ERR_FS_NOT_DIRECTORY; }
    }
    std::memcpy(g_wdPath, path, (n + 1) * 2);
    return 0;
}

extern "C" INT32 FS_FindFirstFile(PCWSTR_FS name, PFS_FIND_DATA data)
{
    if (data == nullptr || !pathArgOk(name, TRUE)) { return ERR_FS_INVALID_PARAMETER; }
    Lock lock;
    // The slot is only found here, not taken: it stays free until kind is set, so the error
    // returns before the search need no clean-up. The lock keeps another caller from getting the
    // same number.
    const INT32 fd = freeSlot();
    if (fd < 0) { return fd; }
    super_block* sb;
    UINT16 inVolume[2 * FS_PATH_LEN + 4];
    if (INT32 r = resolve(name, &sb, inVolume); r != 0) { return r; }
    UINT32 n = tcslen(inVolume);
    // A path ending in a separator gets "." as its pattern, so "/a/" becomes "/a/."; the array has
    // two more units than elsewhere to make room for this.
    if (inVolume[n - 1] == '/' || inVolume[n - 1] == '\\') { inVolume[n++] = '.'; inVolume[n] = 0; }
    FAT_DIR dir;
    const UINT16* pattern;
    if (dir_namei(sb, inVolume, &dir, &pattern) != 0) { return ERR_FS_PATHNAME_PARSE_FAILED; }
    if (pattern[0] == 0) { return ERR_FS_NO_BASENAME; }
    Handle& h = g_handles[fd];
    FAT_ENTRY e;
    if (INT32 r = fat_find_first(&dir, pattern, &h.find, &e); r != 0) {
        // The search was started directly in the slot, so a failed start clears whatever it left
        // there.
        h = Handle{};
        return r == ERR_FAT_NOT_MATCH_CLUSTER ? ERR_FS_NO_MORE_FILES : mapError(r);
    }
    h.kind = Kind::Find;
    h.flags = FS_O_FIND;
    fillFind(e, data);
    return fd;
}

extern "C" INT32 FS_FindNextFile(INT32 fd, PFS_FIND_DATA data)
{
    if (data == nullptr || fd < 0 || fd >= FS_NR_OPEN_FILES_MAX) { return ERR_FS_INVALID_PARAMETER; }
    Lock lock;
    Handle& h = g_handles[fd];
    if (h.kind != Kind::Find) { return ERR_FS_BAD_FD; }
    FAT_ENTRY e;
    const INT32 r = fat_find_next(&h.find, &e);
    // Running out of matches does not release the handle; the caller must still call FS_FindClose.
    if (r != 0) { return r == ERR_FAT_NOT_MATCH_CLUSTER ? ERR_FS_NO_MORE_FILES : mapError(r); }
    fillFind(e, data);
    return 0;
}

extern "C" INT32 FS_FindClose(INT32 fd)
{
    if (fd < 0 || fd >= FS_NR_OPEN_FILES_MAX) { return ERR_FS_BAD_FD; }
    Lock lock;
    Handle& h = g_handles[fd];
    if (h.kind == Kind::Free) { return ERR_FS_BAD_FD; }
    // A file's handle is refused here, because resetting it would skip the write-back that
    // FS_Close does.
    if (h.kind != Kind::Find) { return ERR_FS_OPERATION_NOT_GRANTED; }
    h = Handle{};
    return 0;
}

// A depth-first walk with a fixed stack of searches; a tree deeper than the stack is refused
// rather than counted in part.
extern "C" INT64 FS_GetDirSize(PCWSTR_FS name, UINT64* pSize)
{
    if (pSize == nullptr || !pathArgOk(name, FALSE)) { return ERR_FS_INVALID_PARAMETER; }
    Lock lock;
    super_block* sb;
    FAT_DIR top;
    FAT_ENTRY e;
    UINT16 inVolume[2 * FS_PATH_LEN + 2];
    if (INT32 r = resolve(name, &sb, inVolume); r != 0) { return r; }
    if (inVolume[0] == '/' && inVolume[1] == 0) {
        // The root has no name for lookup to find, so its directory is taken straight from the
        // volume.
        top = fat_root_dir(sb);
    } else {
        if (INT32 r = lookup(name, &sb, &top, &e); r != 0) { return r; }
        if (!isDir(e)) { return ERR_FS_NOT_DIRECTORY; }
        top = FAT_DIR{sb, fat_entry_cluster(e.raw)};
    }
    // Static, so shared by all calls; the lock held above keeps two walks from using it at once.
    static FAT_FIND stack[FAT_DIR_DEPTH];
    static const UINT16 kAll[] = {'*', 0};
    // The sum is of file lengths, not of the clusters they occupy. A directory with a 100-byte
    // file and a subdirectory holding a 50-byte file gives 150.
    UINT64 total = 0;
    INT32 depth = 0;
    INT32 r = fat_find_first(&top, kAll, &stack[0], &e);
    for (;;) {
        if (r == ERR_FAT_NOT_MATCH_CLUSTER) {
            // This level is finished, so its parent's search resumes where it stopped. When the
            // top level ends, depth goes from 0 to -1 and the walk is over; an empty directory
            // gets here at once with total 0.
            if (--depth < 0) { break; }
            r = fat_find_next(&stack[depth], &e);
            continue;
        }
        if (r != 0) { return mapError(r); }
        if (!isDir(e)) {
            total += fat_entry_size(e.raw);
        } else if (e.name[0] != '.') {
            // Tested before going down, because stack[depth + 1] would lie past the end of the
            // array. *pSize is left unwritten on this and every other error.
            if (depth + 1 == FAT_DIR_DEPTH) { return ERR_FS_TREE_TOO_DEEP; }
            const FAT_DIR sub {sb, fat_entry_cluster(e.raw)};
            ++depth;
            r = fat_find_first(&sub, kAll, &stack[depth], &e);
            continue;
        }
        r = fat_find_next(&stack[depth], &e);
    }
    *pSize = total;
    return 0;
}
