// User clusters: fixed-block pools with a free list, for the OS layer's allocations. A block
// carries the heap block header; its PIdx is the cluster number (bit 7 clear), Index its own
// number in the pool and Next the following free block.
#include <cstring>

#include "hal_critical_section.h"
#include "sx_kernel.h"
#include "sxr_mem_block.h"

sxr_UsrClusterCtx_t sxr_UsrCluster[SXR_NB_MAX_USR_CLUSTER];
u8 sxr_NbUsrCluster;

namespace {

constexpr u32 kMaxRegion = 65536;
constexpr u32 kMaxBlocks = 255;   // block numbers are u8, 255 ends the free list

sxr_HMemHead_t* BlockOf(const sxr_UsrClusterCtx_t& cluster, u8 number)
{
    return reinterpret_cast<sxr_HMemHead_t*>(cluster.Add + u32{number} * cluster.AlignSize);
}

// A free block has no reference left.
void PresetFreeBlock(const sxr_UsrClusterCtx_t& cluster, u8 clusterNumber, u8 number)
{
    sxr_HMemHead_t* block = BlockOf(cluster, number);
    const u8 next = number + 1u == cluster.NbCluster ? sx::kNoBlock : static_cast<u8>(number + 1);
    block->H = sxr_MemHead_t{.CallerAdd = SXR_USR_FREE_CALLER, .CheckSum = 0, .DSize = 0, .Link = 0,
                             .PIdx = clusterNumber, .Next = next, .Index = number};
    block->Size = 0;
    sx::Seal(block->H);
    reinterpret_cast<u8*>(block)[cluster.AlignSize - 1] = SXR_MEM_GUARD;
}

}  // namespace

extern "C" void sxr_NewUsrCluster(u16 Size, u16 NbCluster, u8 Idx)
{
    if (sxr_NbUsrCluster == SXR_NB_MAX_USR_CLUSTER) { SX_FATAL("No room for user cluster %u", sxr_NbUsrCluster); }
    // More blocks than block numbers would wrap the free list onto blocks of other users.
    if (NbCluster > kMaxBlocks) { SX_FATAL("User cluster of %u blocks: at most %u", NbCluster, kMaxBlocks); }
    const u16 alignSize = static_cast<u16>((Size + 24u) & ~3u);
    const u32 regionSize = u32{alignSize} * NbCluster;
    if (regionSize >= kMaxRegion) { SX_FATAL("User cluster of %u x %u bytes is too large", alignSize, NbCluster); }
    auto* region = static_cast<u8*>(sx::HeapAlloc(regionSize, Idx, SX_CALLER()));
    if (region == nullptr) { SX_FATAL("No memory in heap %u for a user cluster of %u bytes", Idx, regionSize); }
    std::memset(region, 0, regionSize);

    CriticalSection cs;
    const u8 number = sxr_NbUsrCluster;
    sxr_UsrClusterCtx_t& cluster = sxr_UsrCluster[number];
    cluster = sxr_UsrClusterCtx_t{.Add = region, .Size = Size, .AlignSize = alignSize,
                                  .NbCluster = static_cast<u8>(NbCluster),
                                  .FirstCluster = NbCluster == 0 ? sx::kNoBlock : u8{0},
                                  .NbAllocation = 0};
    for (u32 block = 0; block < NbCluster; ++block) { PresetFreeBlock(cluster, number, static_cast<u8>(block)); }
    ++sxr_NbUsrCluster;
}

extern "C" void* sxr_UsrMalloc(u32 Size)
{
    if (sxr_NbUsrCluster == 0 || Size > sxr_UsrCluster[sxr_NbUsrCluster - 1].Size) { return nullptr; }
    const u32 caller = SX_CALLER();
    CriticalSection cs;
    for (u8 c = 0; c < sxr_NbUsrCluster; ++c) {
        sxr_UsrClusterCtx_t& cluster = sxr_UsrCluster[c];
        if (cluster.Size < Size || cluster.FirstCluster == sx::kNoBlock) { continue; }
        sxr_HMemHead_t* block = BlockOf(cluster, cluster.FirstCluster);
        if (!sx::IsSealed(block->H)) {
            SX_ERROR("Bad checksum in free block %u of user cluster %u", cluster.FirstCluster, c);
        }
        cluster.FirstCluster = block->H.Next;
        ++cluster.NbAllocation;
        block->H.CallerAdd = caller;
        block->H.DSize = static_cast<u16>(cluster.AlignSize - Size);
        block->H.Link = 1;
        block->Size = cluster.AlignSize / 4u;
        sx::Seal(block->H);
        *sx::GuardOf(block) = SXR_MEM_GUARD;
        return sx::DataOf(block);
    }
    return nullptr;
}

extern "C" void _sxr_UsrFree(void** Ptr)
{
    const u32 caller = SX_CALLER();
    if (Ptr == nullptr || *Ptr == nullptr) { SX_FATAL("Free of a NULL pointer, caller 0x%08x", caller); }
    sxr_HMemHead_t* block = sx::HeaderOf(*Ptr);
    const u32 address = AddressWord(*Ptr);
    if (!sx::IsSealed(block->H)) { SX_FATAL("Bad checksum in block 0x%08x, caller 0x%08x", address, caller); }
    if (*sx::GuardOf(block) != SXR_MEM_GUARD) {
        SX_FATAL("Guard byte overwritten in block 0x%08x allocated by 0x%08x", address, block->H.CallerAdd);
    }
    if ((block->H.PIdx & SXR_PIDX_HEAP) != 0) {
        sx::HeapFree(Ptr, caller);
        return;
    }
    CriticalSection cs;
    // A free block has no reference: freeing it again would put it on the free list twice.
    if (block->H.Link == 0) {
        SX_FATAL("Free of block 0x%08x that is not allocated (freed twice?), caller 0x%08x", address, caller);
    }
    sxr_UsrClusterCtx_t& cluster = sxr_UsrCluster[block->H.PIdx];
    if (--block->H.Link == 0) {
        block->H.Next = cluster.FirstCluster;
        cluster.FirstCluster = block->H.Index;
        --cluster.NbAllocation;
        block->H.CallerAdd = SXR_USR_FREE_CALLER;
        *Ptr = nullptr;
    }
    sx::Seal(block->H);
}
