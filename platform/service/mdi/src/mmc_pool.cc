// The private pool of the media layer: every block a player or the recorder takes is recorded
// with its requester, and the whole pool is released in one go when the playback or recording
// ends, newest block first.
#include <array>

#include "cos.h"
#include "mmc.h"

namespace {

struct Block {
    char* address;
    void* requester;
};

std::array<Block, MMC_POOL_BLOCKS> g_blocks;
INT32 g_count;

}  // namespace

extern "C" void mmc_MemInit(void)
{
    g_blocks = {};
    g_count = 0;
}

extern "C" char* mmc_MemMalloc(INT32 size)
{
    COS_Assert(g_count < MMC_POOL_BLOCKS, "pls view GDB");
    if (size <= 0) { return nullptr; }
    auto* p = static_cast<char*>(COS_Malloc(UINT32(size), 0));
    if (p == nullptr) { return nullptr; }
    g_blocks[size_t(g_count)] = {p, __builtin_return_address(0)};
    ++g_count;
    return p;
}

extern "C" void mmc_MemFreeAll(void)
{
    while (g_count > 0) {
        --g_count;
        (void)COS_Free(g_blocks[size_t(g_count)].address);
        g_blocks[size_t(g_count)] = {};
    }
}

extern "C" INT32 mmc_MemOutstanding(void) { return g_count; }
