// Carrier frequencies of the TRX interface (kHz, as tuned) and the channel numbers the air uses.
#pragma once

#include <cstdint>

namespace sim {

// The ARFCN whose uplink (`uplink`) or downlink carrier is `khz`; false for a frequency off the
// 200 kHz raster of the GSM 850, 900 (with its extension), DCS 1800 and PCS 1900 bands. DCS and
// PCS share channel numbers: the band is the air's to know.
bool ArfcnOfKhz(std::int32_t khz, bool uplink, std::uint32_t& arfcn);

}  // namespace sim
