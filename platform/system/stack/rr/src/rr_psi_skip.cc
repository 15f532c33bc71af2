// Structures of the orders that RR does not keep, walked only to find where they end.
#include <array>

#include "rr_psi_reader.h"
#include "rr_psi_skip.h"
#include "rr_trace.h"

namespace rr_psi {

namespace {

// Bits of the cell information of NR_OF_FDD_CELLS (p) and NR_OF_TDD_CELLS (q) cells.
constexpr std::array<u8, 17> kFddBits{0, 10, 19, 28, 36, 44, 52, 60, 67, 74, 81, 88, 95, 102, 109, 116, 122};
constexpr std::array<u8, 21> kTddBits{0, 9, 17, 25, 32, 39, 46, 53, 59, 65, 71, 77, 83, 89, 95, 101, 106, 111, 116, 121, 126};

template <std::size_t N>
void SkipUtran(MacReader& r, const std::array<u8, N>& bits)
{
    if (r.Bit() == 1) { r.Skip(3); }   // bandwidth
    while (Present(r)) {
        r.Skip(1 + 14 + 1);
        const u32 cells = r.Get(5);
        r.Skip(cells < N ? bits[cells] : 0);
    }
}

}  // namespace

void SkipLsaParams(MacReader& r)
{
    const u32 n = r.Get(5);
    for (u32 i = 0; i < n && r.Left() > 0; ++i) {
        while (Present(r)) { r.Skip(r.Bit() == 0 ? 24 : 10); }
    }
}

bool EndsAtEarlierExtMeasParams(MacReader& r, const char* what, u16 arfcn)
{
    if (!Present(r)) { return false; }
    if (what != nullptr) {
        sxs_fprintf(RR_TRC_ERR, "RR: %s of cell %u with EXT measurement parameters, read up to them", what, arfcn);
    }
    return true;
}

bool Skip3GNCellDesc(MacReader& r, bool pmo)
{
    if (r.Bit() == 1) { r.Skip(7); }   // Index_Start_3G
    if (r.Bit() == 1) { r.Skip(7); }   // Absolute_Index_Start_EMR
    if (r.Bit() == 1) { SkipUtran(r, kFddBits); }
    if (r.Bit() == 1) { SkipUtran(r, kTddBits); }
    // A CDMA2000 description's cells have fields by type that RR has no use for: the rest of
    // the order is not read rather than read from a guessed position.
    if (pmo && r.Bit() == 1) { return false; }
    if (r.Bit() == 1) {
        const u32 n1 = r.Get(2);
        for (u32 i = 0; i <= n1 && r.Left() > 0; ++i) {
            const u32 n2 = r.Get(5);
            for (u32 j = 0; j <= n2 && r.Left() > 0; ++j) {
                r.Skip(7);
                r.Skip(r.Get(3));
            }
        }
    }
    return true;
}

}  // namespace rr_psi
