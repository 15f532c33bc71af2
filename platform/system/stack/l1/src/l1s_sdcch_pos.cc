// Where an SDCCH sub-channel's blocks fall in the 102-frame dedicated multiframe (TS 45.002
// clause 7 table 5): the downlink SDCCH block twice and the SACCH block once, each uplink block
// 15 frames after its downlink one. Entries name the frame before each block (windows are
// programmed a frame ahead); the first uplink SDCCH block closes the SACCH period.
#include <algorithm>
#include <array>

#include "l1_dedicated.h"

namespace {

constexpr u32 kC102 = 102;
constexpr u32 kUplinkDelay = 15;

using Row = std::array<u16, L1_SCHED_ENTRIES>;

constexpr u16 Entry(u32 blockStart, u8 actions) { return static_cast<u16>(actions << 8 | ((blockStart + kC102 - 1) % kC102)); }

// Downlink SDCCH at `sdcch` in each 51-multiframe, SACCH at `sacch` in the 102-frame one.
constexpr Row MakeRow(u32 sdcch, u32 sacch)
{
    Row row {
        Entry(sdcch, L1_SCHED_DL | L1_SCHED_SDCCH),
        Entry(sdcch + kUplinkDelay, L1_SCHED_UL | L1_SCHED_SDCCH | L1_SCHED_PERIOD),
        Entry(sdcch + 51, L1_SCHED_DL | L1_SCHED_SDCCH),
        Entry(sdcch + 51 + kUplinkDelay, L1_SCHED_UL | L1_SCHED_SDCCH),
        Entry(sacch, L1_SCHED_DL | L1_SCHED_SACCH),
        Entry(sacch + kUplinkDelay, L1_SCHED_UL | L1_SCHED_SACCH),
    };
    std::sort(row.begin(), row.end(), [](u16 a, u16 b) { return (a & 0xFF) < (b & 0xFF); });
    return row;
}

// Combination V: D0-D3 at 22, 26, 32, 36; A0 and A2 at 42, A1 and A3 at 46, in alternate
// 51-multiframes.
constexpr auto kSdcch4 = [] {
    std::array<Row, 4> rows {};
    constexpr u32 kD[4] = {22, 26, 32, 36};
    for (u32 n = 0; n < 4; ++n) { rows[n] = MakeRow(kD[n], 42 + 4 * (n & 1) + 51 * (n >> 1)); }
    return rows;
}();
// Combination VII: D0-D7 from frame 0; A0-A3 from 32 in the first 51-multiframe, A4-A7 in the second.
constexpr auto kSdcch8 = [] {
    std::array<Row, 8> rows {};
    for (u32 n = 0; n < 8; ++n) { rows[n] = MakeRow(4 * n, 32 + 4 * (n & 3) + 51 * (n >> 2)); }
    return rows;
}();
static_assert(kSdcch4[0][0] == (0x0900 | 21) && kSdcch4[0][1] == (0x1A00 | 36) && kSdcch4[0][2] == (0x0500 | 41));

}  // namespace

#define ROW(t, n) {t[n][0], t[n][1], t[n][2], t[n][3], t[n][4], t[n][5]}
const u16 l1s_Sdcch4Pos[4][L1_SCHED_ENTRIES] = {ROW(kSdcch4, 0), ROW(kSdcch4, 1), ROW(kSdcch4, 2), ROW(kSdcch4, 3)};
const u16 l1s_Sdcch8Pos[8][L1_SCHED_ENTRIES] = {ROW(kSdcch8, 0), ROW(kSdcch8, 1), ROW(kSdcch8, 2), ROW(kSdcch8, 3),
                                                ROW(kSdcch8, 4), ROW(kSdcch8, 5), ROW(kSdcch8, 6), ROW(kSdcch8, 7)};
#undef ROW

const u8 l1s_L2FillFrame[25] = {0x00, 0x00, 0x01, 0x03, 0x01, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B,
                                0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B};
