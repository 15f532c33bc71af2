/*
 * Reads a directory sector by sector into one buffer and hands out its 32-byte slots. next()
 * serves slots from the buffer and calls loadSector() when all 16 are used; that writes back a
 * changed sector before reading over it. After its last change a caller must call flush() itself.
 * grow() extends a cluster chain and belongs after next() has returned 0, when clus_ is the last
 * cluster.
 */
#include "fat_slots.h"

namespace fat {

INT32 SlotWalker::flush()
{
    if (!dirty_) { return 0; }
    dirty_ = false;
    return writeSector(sbi_->uDevNo, sec_, buf_);
}

// Moves to the directory's next sector; 1 when there is one.
INT32 SlotWalker::loadSector()
{
    if (INT32 r = flush(); r != 0) { return r; }
    if (first_ == 0) {
        if (started_) { ++secIdx_; }
        if (secIdx_ >= sbi_->iRootDirSecCnt) { return 0; }
        sec_ = sbi_->iRootDirStartSec + secIdx_;
    } else if (!started_) {
        if (!validCluster(sbi_, first_)) { return ERR_FAT_ERROR_CLUSTER; }
        // A damaged table may lead the chain back to a cluster it passed: the walk visits
        // each cluster once and ends the directory there.
        bool loops;
        if (INT32 r = chainLength(sbi_, first_, sbi_->iClusCnt, &clusLeft_, &loops); r != 0) { return r; }
        clus_ = first_;
        secInClus_ = 0;
    } else if (++secInClus_ == sbi_->iSecPerClus) {
        UINT32 next;
        // Stepping back lets a walk resume after grow(): with 8 sectors per cluster the count
        // returns from 8 to 7, so the next call reaches 8 again and follows the new link.
        if (clusLeft_ <= 1) { secInClus_ = sbi_->iSecPerClus - 1; return 0; }
        if (INT32 r = fat_get_next_cluster(sbi_, clus_, &next); r != 0) { return r; }
        if (!validCluster(sbi_, next)) { secInClus_ = sbi_->iSecPerClus - 1; return 0; }
        --clusLeft_;
        clus_ = next;
        secInClus_ = 0;
    }
    started_ = true;
    if (first_ != 0) { sec_ = clusterSector(sbi_, clus_) + secInClus_; }
    if (readSector(sbi_->uDevNo, sec_, buf_) != 0) { return ERR_FAT_READ_SEC_FAILED; }
    slot_ = 0;
    return 1;
}

// The slot pointer leads into the walker's buffer and holds until a later call loads another
// sector; sec and off give its place on the device, slot 3 being at offset 96.
INT32 SlotWalker::next(UINT8** slot, UINT32* sec, UINT16* off)
{
    if (ended_) { return 0; }
    if (slot_ == 16) {
        const INT32 r = loadSector();
        if (r <= 0) { ended_ = r == 0; return r; }
    }
    *slot = buf_ + 32 * slot_;
    *sec = sec_;
    *off = UINT16(32 * slot_);
    ++slot_;
    ++index_;
    return 1;
}

INT32 SlotWalker::grow()
{
    if (first_ == 0) { return ERR_FAT_ROOT_FULL; }
    if (INT32 r = flush(); r != 0) { return r; }
    UINT32 clu;
    if (INT32 r = fat_get_free_cluster(sbi_, clus_, &clu); r != 0) { return r; }
    if (INT32 r = zeroCluster(sbi_, clu); r != 0) { return r; }
    if (INT32 r = fat_set_fat_entry_value(sbi_, clu, endOfChain(sbi_), FALSE); r != 0) { return r; }
    // Linked last, so the chain does not lead to a cluster with stale slots or without an end
    // mark.
    if (INT32 r = fat_set_fat_entry_value(sbi_, clus_, clu, TRUE); r != 0) { return r; }
    // Without this, loadSector() would still see the chain as used up and not follow the link.
    ++clusLeft_;
    ended_ = false;
    slot_ = 16;
    return 0;
}

}  // namespace fat
