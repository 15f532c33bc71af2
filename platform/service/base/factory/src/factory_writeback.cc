// Writing the working copy as the next record: the next free block of the current half, or the
// first block of the other half once that half has been erased. The half being erased never
// holds the newest record, so a power loss at any step leaves the last good record readable.
#include "factory_internal.h"

namespace {

using factory::kBlocksPerHalf;
using factory::kNone;

UINT32 ChooseBlock()
{
    const UINT32 cur = g_factory_info.cur_index;
    if (cur == kNone) {
        factory::PrepareHalf(0);
        factory::PrepareHalf(kBlocksPerHalf);
        return 0;
    }
    const UINT32 halfEnd = cur < kBlocksPerHalf ? kBlocksPerHalf : UINT32 {FACTORY_BLOCK_COUNT};
    for (UINT32 b = cur + 1; b < halfEnd; ++b) {
        // A block cut short by a power loss is neither valid nor free: it is passed over.
        if (factory::BlockErased(b)) { return b; }
    }
    const UINT32 other = cur < kBlocksPerHalf ? kBlocksPerHalf : 0;
    factory::PrepareHalf(other);
    return other;
}

}  // namespace

extern "C" void FACTORY_Writeback(void*)
{
    factory::Info& f = g_factory_info;
    if (f.has_init == 0) { return; }
    const UINT32 block = ChooseBlock();
    {
        const factory::Lock lock;
        f.tmp_data = f.rw_data;
    }
    f.blk_info.cur_sn = f.blk_info.cur_sn == kNone ? 0 : f.blk_info.cur_sn + 2;
    f.tmp_data.version = FACTORY_VERSION;
    f.tmp_data.sequence = f.blk_info.cur_sn;
    f.tmp_data.crc = factory::RecordCrc(f.tmp_data);
    f.tmp_data.crcInverted = ~f.tmp_data.crc;
    factory::ProgramBlock(block, f.tmp_data);
    f.cur_index = block;
}
