// Doubles of the neighbours the layer's opening, initialisation and sleep call: the RF drivers,
// the calibration daemon's trace, the power driver's RF supply choice, the kernel heap and the
// low-power synchroniser, with what the tests observe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rfd_defs.h"

namespace pal_doubles {

struct Record {
    std::vector<std::string> calls;              // in order, with arguments where they matter
    RFD_XCV_PARAMS_T xcv {};
    RFD_PA_PARAMS_T pa {};
    RFD_SW_PARAMS_T sw {};
    std::vector<std::pair<BOOL, BOOL>> rfLowPower;   // pmd_ConfigureRfLowPower's arguments
    // Low-power synchroniser.
    bool lpsGrantsSkip = true;
    std::uint32_t lpsElapsed = 1;
    std::vector<std::uint16_t> lpsSkips;
    int lpsResumes = 0;
    // Kernel heap: blocks handed out and not freed.
    std::vector<void*> heapBlocks;
};

extern Record g;
// The transceiver of this board (DigRF, the driver's default timings), a PA and switch without
// timing of their own, and calibration records with zero offsets in the daemon's shared record.
void Reset();
// Entries of the calibration records in force (the HAL's doubles declare the shared record their
// own way, so the records live in the doubles' unit): the baseband's timings, the transceiver's
// per-band frequency offsets.
INT16* BbTimes();
INT16* XcvRxTxFreqOffset();
int Count(const std::string& call);
void FreeHeapBlocks();

}  // namespace pal_doubles
