// Doubles of the daemon's neighbours: the RF drivers' default records and hooks, the physical
// layer's flags, the storage layer's flush request. They count what the daemon asked of them.
#pragma once

#include <string>
#include <vector>

#include "calib_m.h"

namespace calib_doubles {

struct Record {
    int updates = 0;            // rfd_*CalibUpdateValues calls
    int resets = 0;             // rfd_*CalibResetValues calls
    int flushEvents = 0;        // VDS_CacheSendFlushEvent calls
    std::vector<BOOL> calibProcess;   // pal_SetCalibProcess arguments
    std::vector<std::string> stations;   // "NAME performed passed" recorded in the factory data
};
extern Record g;
void Reset();

// The drivers' defaults as the doubles give them: their identities, recognisable values.
const CALIB_XCV_T& XcvDefault();
const CALIB_PA_T& PaDefault();
const CALIB_SW_T& SwDefault();

}  // namespace calib_doubles
