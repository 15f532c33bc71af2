// The FS_ API's file handles: open, read, write, seek, size changes, flush and close.
#include "fs_internal.h"

namespace fs {

// Gives the open file behind fd, or null with the reason in *err: a number out of range or unused
// is a bad descriptor, while a search handle is valid but not allowed for file calls. *err is not
// written on success.
Handle* fileHandle(INT32 fd, INT32* err)
{
    if (fd < 0 || fd >= FS_NR_OPEN_FILES_MAX || g_handles[fd].kind == Kind::Free) { *err = ERR_FS_BAD_FD; return nullptr; }
    if (g_handles[fd].kind != Kind::File) { *err = ERR_FS_OPERATION_NOT_GRANTED; return nullptr; }
    return &g_handles[fd];
}

// Returns the lowest free index without reserving it; the caller must set kind before giving up
// the lock, or the next caller gets the same slot.
INT32 freeSlot()
{
    for (INT32 fd = 0; fd < FS_NR_OPEN_FILES_MAX; ++fd) {
        if (g_handles[fd].kind == Kind::Free) { return fd; }
    }
    return ERR_FS_FDS_MAX;
}

// A file is known by the sector and offset of its directory entry, so two spellings of one path
// count as the same file.
bool entryOpen(const super_block* sb, const FAT_ENTRY& e)
{
    for (const Handle& h : g_handles) {
        if (h.kind == Kind::File && h.file.sb == sb && h.file.entry.sec == e.sec && h.file.entry.off == e.off) { return true; }
    }
    return false;
}

}  // namespace fs

using namespace fs;

namespace {

bool canWrite(const Handle* h) { return (h->flags & FS_O_ACCMODE) != FS_O_RDONLY; }
bool canRead(const Handle* h) { return (h->flags & FS_O_ACCMODE) != FS_O_WRONLY; }

}  // namespace

// Checks the arguments, looks the name up to pick the right error, and only then lets fat_open
// create or truncate. The slot's kind is set last, so a failure on the way leaves it free.
extern "C" INT32 FS_Open(PCWSTR_FS name, UINT32 iFlag, UINT32 iMode)
{
    // The low four bits must hold 0 to 3. Truncating or appending needs write access, so either
    // with read-only is refused.
    const UINT32 access = iFlag & 0xF;
    if (!pathArgOk(name, FALSE) || access >= 4 ||
        ((iFlag & (FS_O_TRUNC | FS_O_APPEND)) != 0 && access == FS_O_RDONLY)) {
        return ERR_FS_INVALID_PARAMETER;
    }
    Lock lock;
    const INT32 fd = freeSlot();
    if (fd < 0) { return fd; }
    super_block* sb;
    UINT16 inVolume[2 * FS_PATH_LEN + 2];
    if (INT32 r = resolve(name, &sb, inVolume); r != 0) { return r; }
    FAT_DIR dir;
    const UINT16* base;
    if (INT32 r = dir_namei(sb, inVolume, &dir, &base); r != 0) { return ERR_FS_PATHNAME_PARSE_FAILED; }
    if (base[0] == 0) { return ERR_FS_NO_BASENAME; }
    FAT_ENTRY e;
    const INT32 found = fat_lookup_entry(&dir, base, &e);
    if (found == 0) {
        // Exclusive only counts together with create; alone it does not stop an existing file from
        // being opened.
        if ((iFlag & (FS_O_CREAT | FS_O_EXCL)) == (FS_O_CREAT | FS_O_EXCL)) { return ERR_FS_FILE_EXIST; }
        if ((e.raw[fat::DIR_Attr] & FAT_ATTR_DIR) != 0) { return ERR_FS_IS_DIRECTORY; }
    } else if (found != ERR_FAT_NOT_MATCH_CLUSTER) {
        return mapError(found);
    } else if ((iFlag & FS_O_CREAT) == 0) {
        return ERR_FS_NO_DIR_ENTRY;
    }
    // Translates the API's flags to the FAT layer's own. Access 3 is passed on as read-write, and
    // the exclusive flag is left out because it has been dealt with above.
    const UINT32 flags = (access == 3 ? UINT32(FAT_O_RDWR) : access) | ((iFlag & FS_O_CREAT) ? UINT32(FAT_O_CREAT) : 0u) |
                         ((iFlag & FS_O_TRUNC) ? UINT32(FAT_O_TRUNC) : 0u) | ((iFlag & FS_O_APPEND) ? UINT32(FAT_O_APPEND) : 0u);
    Handle& h = g_handles[fd];
    if (INT32 r = fat_open(sb, inVolume, flags, &h.file); r != 0) { h = Handle{}; return mapError(r); }
    // A nonzero found can only mean here that fat_open has just created the file.
    if (found != 0 || (iFlag & (FS_O_CREAT | FS_O_TRUNC)) == (FS_O_CREAT | FS_O_TRUNC)) {
        // A new or truncated-on-create file takes the attributes given.
        h.file.entry.raw[fat::DIR_Attr] = UINT8(iMode & 0x27);
        h.file.dirty = TRUE;
        // Flushed at once, so the attributes do not wait for the close; if that fails, the open
        // fails too and the slot is cleared.
        if (INT32 r = fat_file_flush(&h.file); r != 0) { h = Handle{}; return mapError(r); }
    }
    h.kind = Kind::File;
    h.flags = iFlag & 0xFFFF;
    return fd;
}

extern "C" INT32 FS_Create(PCWSTR_FS name, UINT32 iMode) { return FS_Open(name, 0x242, iMode); }

extern "C" INT32 FS_Close(INT32 fd)
{
    Lock lock;
    INT32 err;
    Handle* h = fileHandle(fd, &err);
    if (h == nullptr) { return err; }
    // Kept aside because the handle is reset before the card is flushed.
    super_block* sb = h->file.sb;
    // The handle is released whatever this returns, so a failed close cannot be tried again with
    // the same fd.
    const INT32 r = fat_close(&h->file);
    *h = Handle{};
    if (r != 0) { return r;}   // the FAT layer's own code, as the entry's write-back gives it
    return flushCard(sb);
}

extern "C" INT32 FS_Read(INT32 fd, UINT8* buf, UINT32 len)
{
    if (buf == nullptr) { return ERR_FS_INVALID_PARAMETER; }
    Lock lock;
    INT32 err;
    Handle* h = fileHandle(fd, &err);
    if (h == nullptr) { return err; }
    if (!canRead(h)) { return ERR_FS_OPERATION_NOT_GRANTED; }
    // At or past the end a read gives 0 bytes, not an error.
    if (len == 0 || h->file.pos >= h->file.size) { return 0; }
    const INT32 r = fat_file_read(&h->file, buf, len);
    return r < 0 ? mapError(r) : r;
}

extern "C" INT32 FS_Write(INT32 fd, UINT8* buf, UINT32 len)
{
    if (buf == nullptr) { return ERR_FS_INVALID_PARAMETER; }
    Lock lock;
    INT32 err;
    Handle* h = fileHandle(fd, &err);
    if (h == nullptr) { return err; }
    if (!canWrite(h)) { return ERR_FS_OPERATION_NOT_GRANTED; }
    if (len == 0) { return 0; }
    const INT32 r = fat_file_write(&h->file, buf, len);
    return r < 0 ? mapError(r) : r;
}

// The new position is held within 0 and the file size, so a seek never makes the file grow. In a
// 100-byte file at position 90, moving on by 20 gives 100, and moving back by 200 gives 0. The
// value returned is the position reached, which may differ from the one asked for.
extern "C" INT64 FS_Seek(INT32 fd, INT64 offset, UINT8 origin)
{
    INT32 err;
    Handle* h = fileHandle(fd, &err);
    if (h == nullptr) { return err; }
    INT64 base;
    switch (origin) {
    case FS_SEEK_SET: base = 0; break;
    case FS_SEEK_CUR: base = h->file.pos; break;
    case FS_SEEK_END: base = h->file.size; break;
    default: return ERR_FS_INVALID_PARAMETER;
    }
    INT64 pos = base + offset;
    if (pos < 0) { pos = 0; }
    if (pos > INT64(h->file.size)) { pos = h->file.size; }
    (void)fat_file_seek(&h->file, UINT32(pos));
    return pos;
}

extern "C" INT32 FS_IsEndOfFile(INT32 fd)
{
    INT32 err;
    Handle* h = fileHandle(fd, &err);
    if (h == nullptr) { return err; }
    // An answer of 1 or 0 shares the return value with the error codes, so a caller must not take
    // every nonzero value for the end.
    return h->file.pos == h->file.size ? 1 : 0;
}

extern "C" INT64 FS_GetFileSize(INT32 fd)
{
    Lock lock;
    INT32 err;
    Handle* h = fileHandle(fd, &err);
    return h == nullptr ? err : INT64(h->file.size);
}

extern "C" INT32 FS_ChangeSize(INT32 fd, UINT64 size)
{
    Lock lock;
    INT32 err;
    Handle* h = fileHandle(fd, &err);
    if (h == nullptr) { return err; }
    if (!canWrite(h)) { return ERR_FS_OPERATION_NOT_GRANTED; }
    // Tested before the casts to 32 bits below, which would otherwise turn 4 GB into 0 and empty
    // the file.
    if (size > 0xFFFFFFFFull) { return ERR_FS_INVALID_PARAMETER; }   // FAT files stop below 4 GB
    if (size == h->file.size) { return 0; }
    INT32 r;
    if (size > h->file.size) {
        // The FAT layer takes the growth, not the new size: from 100 to 150 it is asked for 50.
        r = fat_file_extend(&h->file, UINT32(size) - h->file.size);
    } else {
        r = fat_file_truncate(&h->file, UINT32(size));
        // Keeps the position inside the shortened file: at 80, a cut to 30 moves it to 30.
        if (h->file.pos > size) { h->file.pos = UINT32(size); }
    }
    return r == 0 ? 0 : mapError(r);
}

extern "C" INT32 FS_Truncate(INT32 fd, UINT64 size) { return FS_ChangeSize(fd, size); }

extern "C" INT32 FS_Flush(INT32 fd)
{
    Lock lock;
    INT32 err;
    Handle* h = fileHandle(fd, &err);
    if (h == nullptr) { return err; }
    const INT32 r = fat_file_flush(&h->file);
    // The file's own data and entry go out first, then the card; an error in the first step skips
    // the second.
    return r != 0 ? r : flushCard(h->file.sb);
}

extern "C" INT32 FS_GetFileName(INT32 fd, INT32 size, UINT16* out)
{
    Lock lock;
    INT32 err;
    Handle* h = fileHandle(fd, &err);
    if (h == nullptr) { return err; }
    if (out == nullptr) { return ERR_FS_INVALID_PARAMETER; }
    const UINT32 len = tcslen(h->file.entry.name);
    // The size is in bytes: "a.txt" needs (5 + 1) * 2 = 12. A negative size is caught first, since
    // as unsigned it would pass for a huge buffer.
    if (size < 0 || UINT32(size) < (len + 1) * 2) { return ERR_FS_BUFFER_TOO_SMALL; }
    std::memcpy(out, h->file.entry.name, (len + 1) * 2);
    return 0;
}
