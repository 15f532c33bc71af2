/*
 * Turns a carrier frequency into a channel number by trying the band rows in turn; `arfcn` is
 * written only on a match.
 */
#include "trx_arfcn.h"

namespace sim {
namespace {

struct Band {
    std::uint32_t first, last;       // channel numbers
    std::int32_t uplinkKhzOfFirst;
    std::int32_t duplexKhz;          // downlink above uplink
};
constexpr Band kBands[] = {
    {128, 251, 824'200, 45'000},      // GSM 850
    {0, 124, 890'000, 45'000},        // GSM 900
    {975, 1023, 880'200, 45'000},     // its extension below
    {512, 885, 1'710'200, 95'000},    // DCS 1800
    {512, 810, 1'850'200, 80'000},    // PCS 1900
};

}  // namespace

bool ArfcnOfKhz(std::int32_t khz, bool uplink, std::uint32_t& arfcn)
{
    for (const Band& band : kBands) {
        // A downlink carrier is first moved down to its uplink: 935'200 kHz less 45'000 lies 200
        // above 890'000, which gives channel 1.
        const std::int32_t offset = (uplink ? khz : khz - band.duplexKhz) - band.uplinkKhzOfFirst;
        if (offset < 0 || offset % 200 != 0) { continue; }
        const std::uint32_t n = band.first + static_cast<std::uint32_t>(offset / 200);
        if (n <= band.last) {
            arfcn = n;
            return true;
        }
    }
    return false;
}

}  // namespace sim
