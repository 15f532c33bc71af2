// What the image hands the board. Only the image's start-up unit, at the top, knows which drivers
// and modules the image holds; the chip's start calls the board (tgt_RegisterDrivers,
// tgt_RegisterAllModules, tgt_RegisterMonitorModules) and the board runs what it was handed, so
// neither the chip support nor the board names a driver or a module above them.
#pragma once

#include <span>

#include "cs_types.h"

typedef void (*TGT_REGISTER_T)(void);
// A factory-record field access (offset and size in bytes): 0 on success.
typedef INT32 (*TGT_FACTORY_IO_T)(UINT32 offset, UINT32 size, UINT8* buff);

struct TGT_IMAGE_T {
    // The drivers' hooks registered with the chip support, first thing at each start.
    TGT_REGISTER_T registerDrivers;
    // Version records for the host tools, in registration order: every module's at hal_Open,
    // the download monitor's when the boot enters it.
    std::span<const TGT_REGISTER_T> modules;
    std::span<const TGT_REGISTER_T> monitorModules;
    // The factory record, where the IMEISVs and the production stations' flags live. NULL where
    // a program has no factory store: each access then fails.
    TGT_FACTORY_IO_T factoryRead;
    TGT_FACTORY_IO_T factorySyncRead;
    TGT_FACTORY_IO_T factorySyncWrite;
};

// Given by the program the board runs in: the image's start-up unit gives the firmware's, a test
// program its doubles.
extern const TGT_IMAGE_T g_tgtImage;
