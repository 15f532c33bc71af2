// A walk over a directory's 32-byte slots: the FAT12/16 root area's fixed sectors, or a
// directory's cluster chain, one sector in memory at a time.
#pragma once

#include "fat_internal.h"

namespace fat {

class SlotWalker {
public:
    SlotWalker(super_block* sb, UINT32 clus) : sbi_(&sb->u), first_(clus) {}

    // The next slot: 1 with it in *slot, 0 at the end of the directory's storage, or an error.
    INT32 next(UINT8** slot, UINT32* sec, UINT16* off);
    // Writes the sector in memory when a slot of it was changed.
    INT32 flush();
    void markDirty() { dirty_ = true; }
    UINT32 index() const { return index_; }            // slots returned so far
    UINT32 lastCluster() const { return clus_; }
    UINT32 device() const { return sbi_->uDevNo; }
    // Links a new zeroed cluster at the chain's end so that next() continues into it.
    INT32 grow();

private:
    INT32 loadSector();

    FAT_SB_INFO* sbi_;
    UINT32 first_;             // 0: the FAT12/16 root area
    UINT32 clus_ = 0;          // cluster in hand
    UINT32 clusLeft_ = 0;      // clusters of the chain from clus_ on that the walk may visit
    UINT32 secInClus_ = 0;
    UINT32 secIdx_ = 0;        // root area: sector index
    UINT32 slot_ = 16;         // slot within the sector (16: load the next sector)
    UINT32 sec_ = 0;           // absolute sector in memory
    UINT32 index_ = 0;
    bool started_ = false;
    bool ended_ = false;
    bool dirty_ = false;
    UINT8 buf_[FAT_SECTOR_SIZE] {};
};

}  // namespace fat
