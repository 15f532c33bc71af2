// What the factory area's files share: the module state, its lock and the flash accesses.
#pragma once

#include "cos.h"
#include "factory.h"

namespace factory {

constexpr UINT32 kNone = 0xFFFFFFFF;
constexpr UINT32 kBlocksPerHalf = FACTORY_BLOCK_COUNT / 2;

struct Info {
    UINT8 has_init;
    COS_SEMA sem;                     // guards rw_data between callers and the write-back
    UINT32 cur_index;                 // the block last written, kNone: none
    struct {
        UINT32 start_addr;
        UINT32 sec_size;
        UINT32 sec_count;
    } sec_info;
    struct {
        UINT32 blk_size;
        UINT32 blk_count;
        UINT32 cur_blk_idx;           // block of the record found at start
        UINT32 cur_sn;                // its sequence, then that of each record written; kNone: none
    } blk_info;
    FACTORY_BLOCK_T rw_data;          // the working copy every read and write uses
    FACTORY_BLOCK_T tmp_data;         // the record being read or written
};

// Holds the working copy's semaphore for its lifetime.
class Lock : public CosSemaLock {
public:
    [[nodiscard]] Lock();
};

// Flash accesses by block; an address outside the area, a failed erase or a failed program
// stops the system.
void ReadBlock(UINT32 block, FACTORY_BLOCK_T* out);
bool Erased(const FACTORY_BLOCK_T& record);   // all 0xFF: a free block
bool BlockErased(UINT32 block);               // reads it into tmp_data
// Erases the half that begins with block `first` unless all of it is erased already.
void PrepareHalf(UINT32 first);
void ProgramBlock(UINT32 block, const FACTORY_BLOCK_T& record);

UINT32 RecordCrc(const FACTORY_BLOCK_T& record);

}  // namespace factory

extern factory::Info g_factory_info;
