// The RAM state of a mount and the steps the operations share: the block cache, the free-block
// map, directory tables, path lookup and the file layouts.
#pragma once

#include "block_device.h"
#include "cos.h"
#include "cs_types.h"
#include "sffs.h"
#include "sffs_format.h"

constexpr UINT32 SFFS_TRACE_ERROR = 0x14081020;
constexpr UINT32 SFFS_TRACE_INFO = 0x34081020;

// Cache entry states.
enum : UINT8 { SFFS_CACHE_EMPTY = 0, SFFS_CACHE_PRIVATE = 1, SFFS_CACHE_CLEAN = 2, SFFS_CACHE_DIRTY = 3 };

// What a dirty block may refer to decides the order of writes: a block reaches the device
// before any block that refers to it. Data refers to nothing, tables to data, nodes to tables
// and data, and directories to nodes; nodes and directories keep the order they were changed in.
enum SffsRank : UINT8 { SFFS_RANK_DATA = 0, SFFS_RANK_TABLE = 1, SFFS_RANK_NODE = 2, SFFS_RANK_COUNT = 3 };

struct SffsCacheEntry {
    UINT16 block;             // SFFS_NONE for none
    UINT8 state;
    UINT8 pins;               // a pinned entry is never taken for another block
    UINT8 rank;               // SffsRank, while dirty
    UINT8* buf;               // B bytes
    SffsCacheEntry* prev;     // towards the least recently used
    SffsCacheEntry* next;     // towards the most recently used
};

struct SffsFile {
    UINT16 fd;
    UINT16 node;              // SFFS_NONE once the file is gone (after a device error)
    UINT32 position;
    UINT8 noWrite;            // opened with neither write bit
    UINT8 unwritten;          // written to since the cache last reached the device whole
    UINT8 lost;               // such writes were dropped after a device error: close reports it
    SffsFile* next;
};

struct SffsDirStream {
    DIR head;                 // first: the stream pointer is the record
    UINT16 node;
    UINT32 position;          // the next table slot to examine
    struct dirent entry;
    SffsDirStream* next;
};

struct SffsMount {
    block_device_t* dev;
    UINT8 readOnly;
    UINT8 writeBatch;         // a write or an extending truncate runs
    UINT8 broken;             // the device failed while the mount was rebuilt: rebuilt at the
                              // next call, which fails while that fails
    int error;                // the first device error of the running operation, 0 for none;
                              // once set nothing more is written to the device
    UINT32 B;
    UINT32 N;
    UINT32 freeCount;
    UINT32 inlineMax;         // C1 = B − 96
    UINT32 directMax;         // C2 = B × (B − 96) / 2
    UINT32 indirectMax;       // C3 = C2 × (B − 4) / 2
    UINT32* map;              // bit i set: block i in use
    SffsCacheEntry* lru;      // least recently used
    SffsCacheEntry* mru;
    SffsFile* files;
    SffsDirStream* dirs;
    COS_MUTEX mutex;
    UINT32 cacheCount;
    SffsCacheEntry* entries;
};

// Errors (negative errno, newlib numbering).
enum : int {
    SFFS_ENOENT = -2, SFFS_EIO = -5, SFFS_EBADF = -9, SFFS_ENOMEM = -12, SFFS_EACCES = -13,
    SFFS_EBUSY = -16, SFFS_EEXIST = -17, SFFS_ENOTDIR = -20, SFFS_EISDIR = -21, SFFS_EINVAL = -22,
    SFFS_EMFILE = -24, SFFS_ENOSPC = -28, SFFS_EROFS = -30, SFFS_ENOTEMPTY = -90,
    SFFS_ENAMETOOLONG = -91, SFFS_EFBIG = -139, SFFS_ECORRUPT = -141,
};

// The mount's mutex for one operation.
class SffsLocked {
public:
    explicit SffsLocked(SffsMount* m) : m_(m) { COS_MutexLock(&m_->mutex); }
    ~SffsLocked() { COS_MutexUnlock(&m_->mutex); }
    SffsLocked(const SffsLocked&) = delete;
    SffsLocked& operator=(const SffsLocked&) = delete;

private:
    SffsMount* m_;
};

// Cache. Get pins the entry; release it with sffs_Unpin (or hold it in an SffsPin). A block the
// device cannot read is served as 0xFF and sets the operation's error.
SffsCacheEntry* sffs_CacheGet(SffsMount& m, UINT32 block);
SffsCacheEntry* sffs_CacheGetForOverwrite(SffsMount& m, UINT32 block);
SffsCacheEntry* sffs_CacheTakePrivate(SffsMount& m);
void sffs_CacheSetDirty(SffsMount& m, SffsCacheEntry* e, SffsRank rank);
// Writes every dirty block in order; false, the rest left dirty, at the first device error
// (which m.error keeps for the operation's sffs_Finish).
[[nodiscard]] bool sffs_CacheFlushAll(SffsMount& m);
void sffs_CacheDrop(SffsMount& m, SffsCacheEntry* e);
void sffs_CacheDropBlock(SffsMount& m, UINT32 block);
void sffs_CacheDropAll(SffsMount& m);

// Ends an operation with `result`. After a device error the operation's result is that error,
// and the mount drops every change the device did not take and rebuilds itself from the device
// (see sffs_Reload): what the caller sees is then what a restart would find. Call it with no
// cache entry pinned.
int sffs_Finish(SffsMount& m, int result);
void sffs_Reload(SffsMount& m);
// Whether an operation may start: a broken mount is rebuilt first.
[[nodiscard]] bool sffs_Usable(SffsMount& m);
inline void sffs_Unpin(SffsCacheEntry* e) { --e->pins; }

class SffsPin {
public:
    explicit SffsPin(SffsCacheEntry* e) : e_(e) {}
    ~SffsPin() { if (e_ != nullptr) { sffs_Unpin(e_); } }
    SffsPin(const SffsPin&) = delete;
    SffsPin& operator=(const SffsPin&) = delete;
    UINT8* operator->() const { return e_->buf; }
    UINT8* buf() const { return e_->buf; }
    SffsCacheEntry* entry() const { return e_; }

private:
    SffsCacheEntry* e_;
};

// Free-block map.
UINT32 sffs_Allocate(SffsMount& m);                 // SFFS_NONE when the device is full
void sffs_SetUsed(SffsMount& m, UINT32 block);
void sffs_SetFree(SffsMount& m, UINT32 block);
bool sffs_IsFree(const SffsMount& m, UINT32 block);
// Frees a block on the device: its referrers reach the device before it disappears.
void sffs_RemoveBlock(SffsMount& m, UINT32 block);
// Gives back a block allocated in this operation that nothing on the device refers to.
void sffs_ReleaseBlock(SffsMount& m, UINT32 block);

// Directory tables. A directory whose tag does not match its kind is corrupt.
struct SffsTable { UINT32 offset; UINT32 slots; };
SffsTable sffs_DirTable(const SffsMount& m, UINT32 dir);
bool sffs_IsDirectory(const SffsMount& m, UINT32 block, const UINT8* buf);
int sffs_AddChild(SffsMount& m, UINT32 dir, UINT32 child);
// Lists child in dir in the slot of `replaced` (SFFS_NONE, or not listed: in a free slot),
// unless it is listed already, in which case `replaced` only leaves the table. -28 for a full
// table, with nothing changed.
int sffs_PutChild(SffsMount& m, UINT32 dir, UINT32 child, UINT32 replaced);
// 0 when sffs_PutChild would find its slot, else its error.
int sffs_CheckRoomFor(SffsMount& m, UINT32 dir, UINT32 child, UINT32 replaced);
int sffs_RemoveChild(SffsMount& m, UINT32 dir, UINT32 child);
bool sffs_DirEmpty(SffsMount& m, UINT32 dir);

// Paths. `parent` is SFFS_NONE when a directory on the way is missing or is no directory;
// `node` is SFFS_NONE when the last component is not found (the root for an empty path).
struct SffsLookup {
    UINT32 parent;
    UINT32 node;
    const char* name;         // the last component, not NUL-terminated
    UINT32 nameLen;
};
SffsLookup sffs_Lookup(SffsMount& m, const char* path);
// Whether the directory `ancestor` is one of those named by the first pathLen characters.
bool sffs_OnPath(SffsMount& m, const char* path, UINT32 pathLen, UINT32 ancestor);
UINT32 sffs_NodeTag(SffsMount& m, UINT32 block);

// Nodes.
void sffs_NewNode(const SffsMount& m, UINT8* buf, UINT32 tag, const char* name, UINT32 nameLen);
SffsFile* sffs_FindFile(SffsMount& m, int fd);
bool sffs_NodeOpen(const SffsMount& m, UINT32 node);

// Files.
UINT32 sffs_BlockCount(const SffsMount& m, UINT32 size);
UINT32 sffs_TableEntries(const SffsMount& m);      // (B − 4) / 2
UINT32 sffs_DirectEntries(const SffsMount& m);     // (B − 96) / 2
// The data block holding byte `position`, SFFS_NONE when it is missing.
UINT32 sffs_DataBlock(SffsMount& m, const UINT8* node, UINT32 position);
// Writes `size` bytes (zeros when data is NULL) at the file's position, as a write batch; the
// count placed or an error.
int sffs_FileWrite(SffsMount& m, SffsFile& f, const UINT8* data, UINT32 size);
int sffs_FileTruncate(SffsMount& m, UINT32 node, UINT32 length);

// Mount.
void sffs_FinishMove(SffsMount& m, UINT32 node);
// Rebuilds the free-block map from the tree and finishes interrupted renames; at a mount the
// blocks left free are also discarded. False when the tree could not be read.
[[nodiscard]] bool sffs_Recover(SffsMount& m, bool discardFree);
