// The "RLD" task: the downlink half of RLC for both SIMs. It keeps the receive window of the
// downlink TBF the MAC opens, answers polls with the acknowledgement bitmap, puts the blocks in
// sequence and passes every LLC frame rebuilt from them to LLC as RLD_DATA_IND. In test mode B it
// loops the blocks back to RLU instead.
#pragma once

#include "cs_types.h"
#include "itf_llc.h"
#include "itf_mac.h"
#include "sxs_task.h"

#define RLD_MBX 13

// RLD_DATA_IND and rld_DataInd_t (itf_llc.h): one LLC frame, DataOffset 0.
#define RLD_TEST_DATA_REQ     0x000D0002u
#define RLD_TEST_MODE_REQ     0x000D0003u

typedef struct { u8 TestMode; } rld_TestModeReq_t;   // 1: test mode B
typedef struct { u8 TN; } rld_TestDataReq_t;          // IlBody_t header, DataOffset 2

extern const sxs_TaskParse_t rld_TaskParse;

// Frames dropped so far because they could not be rebuilt whole (too long, or length indicators
// running past their block), per SIM.
u32 rld_DroppedFrames(u32 SimIndex);
