// The transceiver record's built-in values: window timing, crystal trim, insertion losses and AFC
// gains per band, and the receive and transmit time offsets.
#include "rfd_xcv.h"

namespace {

constexpr CALIB_XCV_T BuildXcvDefault()
{
    CALIB_XCV_T x {};
    const INT16 times[] = {-90, 24, -155, 0, -170, -10, 0, 7, 2};
    for (size_t i = 0; i < 9; ++i) { x.times[i] = times[i]; }
    // Trim; insertion-loss nibbles of 850, 900, 1800, 1900; AFC gains; AFC gains and
    // frequencies with the trim changed.
    const INT32 params[] = {32,   static_cast<INT32>(0x00033333), static_cast<INT32>(0x00033333),
                            static_cast<INT32>(0x44444444), static_cast<INT32>(0x55555555),
                            5500, 6000, 12000, 13000, 5500, 6000, 12000, 13000};
    for (size_t i = 0; i < sizeof params / sizeof params[0]; ++i) { x.param[i] = params[i]; }
    x.palcust.name = DEFAULT_CALIB_XCV_Hx41;
    x.palcust.rxTxTimeOffset = -53;
    x.palcust.rxIqTimeOffset = 0;
    x.palcust.txIqTimeOffset = -12;
    x.palcust.dcoCalTime = -100;
    return x;
}

constexpr CALIB_XCV_T xcv_default_calib = BuildXcvDefault();

}  // namespace

extern "C" const CALIB_XCV_T* rfd_XcvCalibGetDefault(void) { return &xcv_default_calib; }
