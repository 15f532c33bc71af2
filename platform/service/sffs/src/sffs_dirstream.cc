// Directory streams: the slots of a directory's table in order, files and directories only.
#include <cstring>

#include "sffs_mount.h"

namespace {

// The handle is the address of the stream's head. It is only compared with the listed streams, so
// an unknown handle is never dereferenced.
SffsDirStream* Stream(SffsMount& m, DIR* dir)
{
    for (SffsDirStream* d = m.dirs; d != nullptr; d = d->next) {
        if (&d->head == dir) { return d; }
    }
    return nullptr;
}

bool IsDirectory(SffsMount& m, UINT32 node)
{
    SffsPin n(sffs_CacheGet(m, node));
    return sffs_IsDirectory(m, node, n.buf());
}

SffsDirStream* OpenLocked(SffsMount& m, const char* path)
{
    const SffsLookup at = sffs_Lookup(m, path);
    if (at.node == SFFS_NONE || !IsDirectory(m, at.node)) { return nullptr; }
    SffsDirStream* d = static_cast<SffsDirStream*>(COS_Malloc(sizeof(SffsDirStream), 0));
    if (d == nullptr) { return nullptr; }
    std::memset(d, 0, sizeof *d);
    // The stream keeps the directory's block number and no copy of its table, so later reads see
    // entries added or removed meanwhile.
    d->node = static_cast<UINT16>(at.node);
    d->next = m.dirs;
    m.dirs = d;
    return d;
}

int ReadLocked(SffsMount& m, DIR* dir, struct dirent* entry, struct dirent** result)
{
    SffsDirStream* d = Stream(m, dir);
    if (d == nullptr || !IsDirectory(m, d->node)) { return SFFS_EBADF; }     // gone after a device error
    const SffsTable t = sffs_DirTable(m, d->node);
    // The position outlives the call. With slots free, 7, free, 9 the first read returns 7 and
    // leaves position 2, the next returns 9 and leaves 4, and a third returns 0 with the result
    // untouched, which marks the end.
    for (; d->position < t.slots; ++d->position) {
        UINT32 child = SFFS_NONE;
        {
            SffsPin n(sffs_CacheGet(m, d->node));
            child = sffs_Get16(n.buf(), t.offset + 2 * d->position);
        }
        if (child >= m.N) { continue; }
        SffsPin c(sffs_CacheGet(m, child));
        const UINT32 tag = sffs_Tag(c.buf());
        if (tag != SFFS_TAG_FILE && tag != SFFS_TAG_DIR) { continue; }
        entry->d_ino = child;
        entry->d_type = tag == SFFS_TAG_FILE ? VFS_DT_REG : VFS_DT_DIR;
        // Copying one byte less than the name field leaves a zero behind even an unterminated
        // name; d_name must hold at least SFFS_NAME_BYTES.
        std::memset(entry->d_name, 0, sizeof entry->d_name);
        std::memcpy(entry->d_name, c.buf() + SFFS_NODE_NAME, SFFS_NAME_BYTES - 1);
        *result = entry;
        // The break skips the loop's own increment; without this step the next read would return
        // the same entry.
        ++d->position;
        break;
    }
    return 0;
}

}  // namespace

extern "C" DIR* sffsOpenDir(SFFS_T* fs, const char* path)
{
    if (fs == nullptr || path == nullptr) { return nullptr; }
    SffsLocked lock(fs);
    if (!sffs_Usable(*fs)) { return nullptr; }
    SffsDirStream* d = OpenLocked(*fs, path);
    // A device error may show up only here, after the stream was listed. sffsCloseDir finds the
    // stream by address, so one that is already gone is not freed twice. It takes the lock again,
    // so the lock must allow nesting.
    if (sffs_Finish(*fs, 0) < 0 && d != nullptr) {
        (void)sffsCloseDir(fs, &d->head);
        return nullptr;
    }
    return d != nullptr ? &d->head : nullptr;
}

extern "C" int sffsReadDirR(SFFS_T* fs, DIR* dir, struct dirent* entry, struct dirent** result)
{
    if (fs == nullptr || dir == nullptr || entry == nullptr || result == nullptr) { return SFFS_EINVAL; }
    SffsLocked lock(fs);
    if (!sffs_Usable(*fs)) { return SFFS_EIO; }
    *result = nullptr;
    const int r = sffs_Finish(*fs, ReadLocked(*fs, dir, entry, result));
    // An entry may have been stored before sffs_Finish reported the failure.
    if (r < 0) { *result = nullptr; }
    return r;
}

extern "C" struct dirent* sffsReadDir(SFFS_T* fs, DIR* dir)
{
    if (fs == nullptr || dir == nullptr) { return nullptr; }
    SffsLocked lock(fs);
    SffsDirStream* d = Stream(*fs, dir);
    struct dirent* result = nullptr;
    // The entry lives in the stream, so the next sffsReadDir on it overwrites the result and
    // closing frees it. The end and an error both give nullptr.
    if (d == nullptr || sffsReadDirR(fs, dir, &d->entry, &result) != 0) { return nullptr; }
    return result;
}

extern "C" long sffsTellDir(SFFS_T* fs, DIR* dir)
{
    if (fs == nullptr || dir == nullptr) { return SFFS_EINVAL; }
    SffsLocked lock(fs);
    SffsDirStream* d = Stream(*fs, dir);
    // This is the next slot to examine, free slots included, not a count of entries returned.
    return d != nullptr ? static_cast<long>(d->position) : static_cast<long>(SFFS_EBADF);
}

extern "C" long sffsSeekDir(SFFS_T* fs, DIR* dir, long position)
{
    if (fs == nullptr || dir == nullptr) { return SFFS_EINVAL; }
    SffsLocked lock(fs);
    SffsDirStream* d = Stream(*fs, dir);
    if (d == nullptr) { return SFFS_EBADF; }
    if (position < 0 || static_cast<UINT32>(position) >= sffs_DirTable(*fs, d->node).slots) { return SFFS_EINVAL; }
    d->position = static_cast<UINT32>(position);
    return position;
}

extern "C" int sffsCloseDir(SFFS_T* fs, DIR* dir)
{
    if (fs == nullptr || dir == nullptr) { return SFFS_EINVAL; }
    SffsLocked lock(fs);
    // Walking the links instead of the streams lets the first stream be unlinked like the others.
    for (SffsDirStream** link = &fs->dirs; *link != nullptr; link = &(*link)->next) {
        if (&(*link)->head != dir) { continue; }
        SffsDirStream* d = *link;
        *link = d->next;
        COS_Free(d);
        return 0;
    }
    return SFFS_EBADF;
}
