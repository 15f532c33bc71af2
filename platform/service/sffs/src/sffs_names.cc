// Unlink, mkdir, rmdir and rename. A rename writes its move record into the node before either
// directory changes, so the next mount finishes a rename that a power loss cut short.
//
// Each change has one write that makes it happen: the node with its move record for a rename, the
// parent's table for the others. Once that write is on the device the change is done, whatever
// fails later (the next mount, or the rebuild after a device error, finishes or tidies it); before
// it, a device error leaves the tree as it was and is the call's result.
#include "sffs_mount.h"

namespace {

void SetMoveRecord(SffsMount& m, UINT32 node, UINT16 from, UINT16 to, UINT16 replaced)
{
    SffsPin n(sffs_CacheGet(m, node));
    sffs_Put16(n.buf(), SFFS_NODE_MOVE_FROM, from);
    sffs_Put16(n.buf(), SFFS_NODE_MOVE_TO, to);
    sffs_Put16(n.buf(), SFFS_NODE_MOVE_REPLACED, replaced);
    sffs_CacheSetDirty(m, n.entry(), SFFS_RANK_NODE);
}

// The change written and on the device: the operation is done from here.
bool Committed(SffsMount& m, bool& committed)
{
    committed = sffs_CacheFlushAll(m);
    return committed;
}

int Rename(SffsMount& m, UINT32 node, const SffsLookup& from, const SffsLookup& to, bool& committed)
{
    if (!sffs_CacheFlushAll(m)) { return m.error; }
    {
        SffsPin n(sffs_CacheGet(m, node));
        UINT8* name = n.buf() + SFFS_NODE_NAME;
        for (UINT32 i = 0; i < SFFS_NAME_BYTES; ++i) { name[i] = i < to.nameLen ? static_cast<UINT8>(to.name[i]) : 0; }
        sffs_CacheSetDirty(m, n.entry(), SFFS_RANK_NODE);
    }
    SetMoveRecord(m, node, static_cast<UINT16>(from.parent), static_cast<UINT16>(to.parent), static_cast<UINT16>(to.node));
    if (!Committed(m, committed)) { return m.error; }
    (void)sffs_PutChild(m, to.parent, node, to.node);          // its room was checked
    if (to.node != SFFS_NONE) {
        if (sffs_NodeTag(m, to.node) == SFFS_TAG_FILE) { (void)sffs_FileTruncate(m, to.node, 0); }
        sffs_RemoveBlock(m, to.node);
    }
    if (from.parent != to.parent) { (void)sffs_RemoveChild(m, from.parent, node); }
    SetMoveRecord(m, node, SFFS_NONE, SFFS_NONE, SFFS_NONE);
    (void)sffs_CacheFlushAll(m);
    return 0;
}

int RenameLocked(SffsMount& m, const char* source, const char* destination, bool& committed)
{
    const SffsLookup from = sffs_Lookup(m, source);
    if (from.nameLen == 0) { return SFFS_ENOENT; }
    if (from.parent == SFFS_NONE) { return SFFS_ENOTDIR; }
    const UINT32 kind = from.node != SFFS_NONE ? sffs_NodeTag(m, from.node) : 0;
    if (kind != SFFS_TAG_FILE && kind != SFFS_TAG_DIR) { return SFFS_ENOENT; }
    const SffsLookup to = sffs_Lookup(m, destination);
    if (to.nameLen == 0) { return SFFS_EINVAL; }                 // the root is never replaced
    if (to.parent == SFFS_NONE) { return SFFS_ENOTDIR; }
    if (to.node == from.node) { return 0; }
    if (m.readOnly) { return SFFS_EROFS; }
    // A directory moved into its own subtree would leave the tree with all it holds.
    if (kind == SFFS_TAG_DIR && sffs_OnPath(m, destination, static_cast<UINT32>(to.name - destination) + to.nameLen, from.node)) {
        return SFFS_EINVAL;
    }
    if (to.node != SFFS_NONE) {
        if (sffs_NodeOpen(m, to.node)) { return SFFS_EBUSY; }
        if (sffs_NodeTag(m, to.node) != kind) { return SFFS_EISDIR; }
        if (kind == SFFS_TAG_DIR && !sffs_DirEmpty(m, to.node)) { return SFFS_ENOTEMPTY; }
    }
    if (to.nameLen >= SFFS_NAME_BYTES) { return SFFS_ENAMETOOLONG; }
    // A new entry needs a free slot in the destination's table; a rename over an entry takes its
    // slot. Refused before anything changes.
    const int room = sffs_CheckRoomFor(m, to.parent, from.node, to.node);
    if (room < 0) { return room; }
    return Rename(m, from.node, from, to, committed);
}

int Unlink(SffsMount& m, const SffsLookup& at, bool& committed)
{
    if (at.nameLen != 0 && at.parent == SFFS_NONE) { return SFFS_ENOTDIR; }
    if (at.node == SFFS_NONE || sffs_NodeTag(m, at.node) != SFFS_TAG_FILE) { return SFFS_ENOENT; }
    if (sffs_NodeOpen(m, at.node)) { return SFFS_EBUSY; }
    const int r = sffs_RemoveChild(m, at.parent, at.node);
    if (r != 0) { return r; }
    if (!Committed(m, committed)) { return m.error; }
    (void)sffs_FileTruncate(m, at.node, 0);
    sffs_RemoveBlock(m, at.node);
    (void)sffs_CacheFlushAll(m);
    return 0;
}

int MkDir(SffsMount& m, const SffsLookup& at, bool& committed)
{
    if (at.node != SFFS_NONE) { return SFFS_EEXIST; }
    if (at.parent == SFFS_NONE) { return SFFS_ENOTDIR; }
    if (at.nameLen >= SFFS_NAME_BYTES) { return SFFS_ENAMETOOLONG; }
    {
        SffsPin parent(sffs_CacheGet(m, at.parent));
        if (!sffs_IsDirectory(m, at.parent, parent.buf())) { return SFFS_ECORRUPT; }
    }
    const UINT32 node = sffs_Allocate(m);
    if (node == SFFS_NONE) { return SFFS_ENOSPC; }
    {
        SffsPin n(sffs_CacheGetForOverwrite(m, node));
        sffs_NewNode(m, n.buf(), SFFS_TAG_DIR, at.name, at.nameLen);
        sffs_CacheSetDirty(m, n.entry(), SFFS_RANK_NODE);
    }
    const int r = sffs_AddChild(m, at.parent, node);
    if (r < 0) {
        sffs_ReleaseBlock(m, node);
        return r;
    }
    return Committed(m, committed) ? 0 : m.error;
}

int RmDir(SffsMount& m, const SffsLookup& at, bool& committed)
{
    if (at.nameLen == 0) { return SFFS_EACCES; }                  // the root
    if (at.parent == SFFS_NONE) { return SFFS_ENOTDIR; }
    if (at.node == SFFS_NONE || sffs_NodeTag(m, at.node) != SFFS_TAG_DIR) { return SFFS_ENOENT; }
    if (sffs_NodeOpen(m, at.node)) { return SFFS_EBUSY; }
    if (!sffs_DirEmpty(m, at.node)) { return SFFS_ENOTEMPTY; }
    const int r = sffs_RemoveChild(m, at.parent, at.node);
    if (r != 0) { return r; }
    if (!Committed(m, committed)) { return m.error; }
    sffs_RemoveBlock(m, at.node);
    (void)sffs_CacheFlushAll(m);
    return 0;
}

// Ends a change: done once committed, whatever failed after.
int Finish(SffsMount& m, int result, bool committed)
{
    const int r = sffs_Finish(m, result);
    return committed ? 0 : r;
}

// A change of the tree at `path`, under the mount's mutex, refused on a read-only mount.
int ChangeTree(SFFS_T* fs, const char* path, int (*change)(SffsMount&, const SffsLookup&, bool&))
{
    if (fs == nullptr || path == nullptr) { return SFFS_EINVAL; }
    SffsLocked lock(fs);
    if (!sffs_Usable(*fs)) { return SFFS_EIO; }
    if (fs->readOnly) { return SFFS_EROFS; }
    bool committed = false;
    const int r = change(*fs, sffs_Lookup(*fs, path), committed);
    return Finish(*fs, r, committed);
}

}  // namespace

extern "C" int sffsUnlink(SFFS_T* fs, const char* path) { return ChangeTree(fs, path, Unlink); }
extern "C" int sffsMkDir(SFFS_T* fs, const char* path) { return ChangeTree(fs, path, MkDir); }
extern "C" int sffsRmDir(SFFS_T* fs, const char* path) { return ChangeTree(fs, path, RmDir); }

extern "C" int sffsRename(SFFS_T* fs, const char* source, const char* destination)
{
    if (fs == nullptr || source == nullptr || destination == nullptr) { return SFFS_EINVAL; }
    SffsLocked lock(fs);
    if (!sffs_Usable(*fs)) { return SFFS_EIO; }
    bool committed = false;
    const int r = RenameLocked(*fs, source, destination, committed);
    return Finish(*fs, r, committed);
}
