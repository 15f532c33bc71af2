// Finding the newest valid record at start.
#include <cstring>

#include "factory_internal.h"
#include "memd_m.h"

// Start-up reads the eight blocks in order into tmp_data and copies a record to rw_data when it is
// valid and newer than the best so far. The position and sequence left behind tell
// FACTORY_Writeback where to go on: from cur_index, with cur_sn + 2. Field calls and write-backs
// do nothing useful until has_init is set, so FACTORY_Init has to run before them.
factory::Info g_factory_info;

static_assert(sizeof(FACTORY_BLOCK_T) == FACTORY_BLOCK_SIZE, "one record per 1 KB block");
// Callers address fields by offset and records outlive a firmware update, so moving a field would
// misread stored data. The CRC covers exactly the bytes before crc.
static_assert(offsetof(FACTORY_BLOCK_T, imeiSv) == 4 && offsetof(FACTORY_BLOCK_T, mbSn) == 40 &&
              offsetof(FACTORY_BLOCK_T, mpSn) == 104 && offsetof(FACTORY_BLOCK_T, btInfo) == 168 &&
              offsetof(FACTORY_BLOCK_T, wifiInfo) == 224 && offsetof(FACTORY_BLOCK_T, stationNames) == 252 &&
              offsetof(FACTORY_BLOCK_T, stationPerformed) == 432 && offsetof(FACTORY_BLOCK_T, stationPassed) == 434 &&
              offsetof(FACTORY_BLOCK_T, stationLastDesc) == 436 && offsetof(FACTORY_BLOCK_T, supplementary) == 468 &&
              offsetof(FACTORY_BLOCK_T, sequence) == 1012 && offsetof(FACTORY_BLOCK_T, crc) == FACTORY_CRC_LENGTH &&
              offsetof(FACTORY_BLOCK_T, crcInverted) == 1020,
              "the record's layout on the flash");
static_assert(sizeof(TGT_BT_INFO_T) == 56 && sizeof(TGT_WIFI_INFO_T) == 28);

namespace {

constexpr UINT32 kTrace = 25u | 1u << 5;   // the services' trace module, level 1

void SetUpGeometry()
{
    UINT32 userBase = 0;
    UINT32 userSize = 0;
    UINT32 sectorSize = 0;
    UINT32 blockSize = 0;
    memd_FlashGetUserFieldInfo(&userBase, &userSize, &sectorSize, &blockSize);
    // With 4 KB sectors sec_count is 2. ReadBlock depends on these values for its address and
    // range check, so they are set before the scan.
    g_factory_info.sec_info = {FACTORY_AREA_OFFSET, sectorSize, FACTORY_AREA_SIZE / sectorSize};
    g_factory_info.blk_info = {FACTORY_BLOCK_SIZE, FACTORY_BLOCK_COUNT, factory::kNone, factory::kNone};
}

}  // namespace

// A record cut by a power loss fails its CRC; an odd sequence never comes from a write.
extern "C" BOOL FACTORY_RecordValid(const FACTORY_BLOCK_T* b)
{
    // An erased block already fails on its version, 0xFFFFFFFF; the CRC is computed last, for
    // blocks that pass the cheap tests.
    return b->version == FACTORY_VERSION && b->sequence % 2 == 0 && b->crcInverted == ~b->crc &&
                   factory::RecordCrc(*b) == b->crc
               ? TRUE
               : FALSE;
}

factory::Lock::Lock() : CosSemaLock(&g_factory_info.sem) {}

extern "C" INT32 FACTORY_Init(void)
{
    factory::Info& f = g_factory_info;
    f.has_init = 0;
    COS_SemaInit(&f.sem, 1);
    SetUpGeometry();
    for (UINT32 block = 0; block < FACTORY_BLOCK_COUNT; ++block) {
        factory::ReadBlock(block, &f.tmp_data);
        if (!FACTORY_RecordValid(&f.tmp_data)) {
            if (!factory::Erased(f.tmp_data)) { COS_Trace(kTrace, 1, "FACTORY: block %d holds no valid record, ignored", static_cast<int>(block)); }
            continue;
        }
        // The highest sequence wins; on equal ones the lower block, found first.
        if (f.blk_info.cur_sn == factory::kNone || f.tmp_data.sequence > f.blk_info.cur_sn) {
            // kNone is the largest UINT32, so no sequence could exceed it; hence the separate test
            // for the first valid record.
            f.blk_info.cur_sn = f.tmp_data.sequence;
            f.blk_info.cur_blk_idx = block;
            f.rw_data = f.tmp_data;
        }
    }
    if (f.blk_info.cur_sn == factory::kNone) { std::memset(&f.rw_data, 0xFF, sizeof f.rw_data); }
    // Stays kNone on a blank area, which sends the first write to block 0.
    f.cur_index = f.blk_info.cur_blk_idx;
    f.has_init = 1;
    return 0;
}
