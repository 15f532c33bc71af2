// A file's cluster chain held in memory as runs of consecutive clusters, in file order: a file
// written in few pieces is a few records however long it is. The records come from a fixed pool
// shared by every chain (engine calls are made one at a time, under the file system's lock).
#include <array>

#include "fat_internal.h"

namespace {

constexpr std::size_t kFrags = 64;
std::array<CLUSTER_FRAG, kFrags> g_frags {};
std::array<bool, kFrags> g_fragUsed {};

}  // namespace

extern "C" CLUSTER_FRAG* fat_new_frag(UINT32 iBegClu)
{
    for (std::size_t i = 0; i < kFrags; ++i) {
        if (g_fragUsed[i]) { continue; }
        g_fragUsed[i] = true;
        g_frags[i] = CLUSTER_FRAG {iBegClu, 1, nullptr};
        return &g_frags[i];
    }
    return nullptr;
}

extern "C" INT32 fat_append_fatentries_chain(CLUSTER_CHAIN* chain, UINT32 iClu)
{
    for (const CLUSTER_FRAG* f = chain->pFragChain; f != nullptr; f = f->next) {
        if (iClu >= f->iBegClus && iClu - f->iBegClus < f->iNum) { return ERR_FAT_CHAIN_LOOP; }
    }
    CLUSTER_FRAG* last = chain->pLastFrag;
    if (last != nullptr && last->iBegClus + last->iNum == iClu) {
        ++last->iNum;
        return 0;
    }
    CLUSTER_FRAG* frag = fat_new_frag(iClu);
    if (frag == nullptr) { return ERR_FAT_MALLOC_FAILED; }
    (last != nullptr ? last->next : chain->pFragChain) = frag;
    chain->pLastFrag = frag;
    ++chain->iFragNum;
    return 0;
}

extern "C" INT32 fat_read_fatentries(FAT_SB_INFO* sbi, UINT32 iStartClu, CLUSTER_CHAIN* chain)
{
    if (sbi == nullptr || chain == nullptr) { return ERR_FAT_PARAM_ERROR; }
    if (!fat::validCluster(sbi, iStartClu)) { return ERR_FAT_ERROR_CLUSTER; }
    for (UINT32 clu = iStartClu;;) {
        if (INT32 r = fat_append_fatentries_chain(chain, clu); r != 0) { return r; }
        UINT32 next;
        if (INT32 r = fat_get_next_cluster(sbi, clu, &next); r != 0) { return r; }
        if (fat_is_last_cluster(sbi, next) || !fat::validCluster(sbi, next)) { return 0; }
        clu = next;
    }
}

extern "C" void fat_free_fatentries(CLUSTER_CHAIN* chain)
{
    for (CLUSTER_FRAG* f = chain->pFragChain; f != nullptr;) {
        CLUSTER_FRAG* next = f->next;
        g_fragUsed[std::size_t(f - g_frags.data())] = false;
        f = next;
    }
    *chain = CLUSTER_CHAIN {};
}

extern "C" INT32 fat_trunc_fragentries(FAT_SB_INFO* sbi, CLUSTER_CHAIN* chain, UINT32 iTruncClus)
{
    if (sbi == nullptr || chain == nullptr) { return ERR_FAT_PARAM_ERROR; }
    CLUSTER_FRAG* at = chain->pFragChain;
    for (; at != nullptr; at = at->next) {
        if (iTruncClus >= at->iBegClus && iTruncClus - at->iBegClus < at->iNum) { break; }
    }
    if (at == nullptr) { return ERR_FAT_ERROR_CLUSTER; }
    // The end mark goes first: should a later step fail, the chain is short and the clusters
    // not yet freed are only lost, never shared.
    if (INT32 r = fat_set_fat_entry_value(sbi, iTruncClus, fat::endOfChain(sbi), TRUE); r != 0) { return r; }
    const UINT32 cut = at->iBegClus + at->iNum;
    for (UINT32 clu = iTruncClus + 1; clu < cut; ++clu) {
        if (INT32 r = fat_set_fat_entry_value(sbi, clu, 0, FALSE); r != 0) { return r; }
    }
    at->iNum = iTruncClus - at->iBegClus + 1;
    for (CLUSTER_FRAG* f = at->next; f != nullptr;) {
        for (UINT32 i = 0; i < f->iNum; ++i) {
            if (INT32 r = fat_set_fat_entry_value(sbi, f->iBegClus + i, 0, FALSE); r != 0) { return r; }
        }
        CLUSTER_FRAG* next = f->next;
        g_fragUsed[std::size_t(f - g_frags.data())] = false;
        at->next = f = next;
        --chain->iFragNum;
    }
    chain->pLastFrag = at;
    return fat_synch_fat_cache(sbi);
}
