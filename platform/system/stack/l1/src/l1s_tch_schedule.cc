// Where a traffic channel's bursts fall in the 26-frame multiframe, counted from the channel's
// own SACCH phase so that position 12 is always its SACCH frame and 25 its idle frame (TS 45.002
// clause 7 table 1): TCH/F sends a burst in every other frame, a TCH/H sub-channel in every
// second. Entries name the frame before the action (windows are programmed a frame ahead).
#include "l1_dedicated.h"

namespace {

constexpr u8 kWin = L1_TCH_WINDOWS, kUl = L1_TCH_UL_BLOCK, kBlock = L1_TCH_SPEECH_DONE | L1_TCH_TRAFFIC_DONE;
constexpr u8 kUlSacch = L1_TCH_UL_SACCH, kSacchDone = L1_TCH_SACCH_DONE;

}  // namespace

// Blocks start at 0, 4, 8, 13, 17 and 21; the uplink SACCH frame is taken in the first
// multiframe of a period, before its burst at 12.
constexpr u8 l1s_TchFSchd[L1_TCH_POSITIONS] = {
    kWin | 1, kWin | 2, kWin | 3, kWin | kUl, kWin | kBlock | 1, kWin | 2, kWin | 3, kWin | kUl,
    kWin | kBlock | 1, kWin | kUlSacch | 2, kWin | 3, kWin, kWin | kBlock | kUl, kWin | kSacchDone | 1, kWin | 2,
    kWin | 3, kWin | kUl, kWin | kBlock | 1, kWin | 2, kWin | 3, kWin | kUl, kWin | kBlock | 1, kWin | 2, kWin | 3,
    0, kWin | kBlock | kUl,
};
static_assert(l1s_TchFSchd[0] == 0x05 && l1s_TchFSchd[9] == 0x46 && l1s_TchFSchd[12] == 0x3C &&
              l1s_TchFSchd[13] == 0x85 && l1s_TchFSchd[25] == 0x3C);

// Sub-channel 0 sends at positions 0, 2, 4, 6, 8, 10, 13, 15, 17, 19, 21 and 23; sub-channel 1
// at 1, 3, 5, 7, 9, 11, 14, 16, 18, 20, 22 and 24. A speech block takes four bursts, a new one
// starting every two; burst indices count 0-3 so that even ones start a block step.
const u8 l1s_TchHSchd[2][L1_TCH_POSITIONS] = {
    {0, kWin | 1, 0, kWin | kUl | kBlock | 2, 0, kWin | 3, 0, kWin | kUl | kBlock, 0, kWin | kUlSacch | 1, 0,
     kWin | kBlock, kWin | kUl | 2, kSacchDone, kWin | 3, 0, kWin | kUl | kBlock, 0, kWin | 1, 0,
     kWin | kUl | kBlock | 2, 0, kWin | 3, 0, kBlock, kWin | kUl},
    {kWin | kUl, 0, kWin | 1, 0, kWin | kUl | kBlock | 2, 0, kWin | 3, 0, kWin | kUl | kBlock, 0,
     kWin | kUlSacch | 1, kWin, kBlock, kWin | kUl | kSacchDone | 2, 0, kWin | 3, 0, kWin | kUl | kBlock, 0,
     kWin | 1, 0, kWin | kUl | kBlock | 2, 0, kWin | 3, 0, kBlock},
};

// The frames whose bursts the SUB set measures while DTX may be on (TS 45.008 8.4), as C104 of
// the frame before: the SID blocks' traffic frames (the SACCH frames always count). Bit 7 marks
// the last burst of a SID block: at full rate the block ending at frame 55 began at 48, outside
// the set, so only the block of frames 52-59 is the SUB set's.
const u8 l1s_TchSubFrames[3][L1_TCH_SUB_FRAMES] = {
    {51, 52, 53, 54, 55, 56, 57, 58 | 0x80},          // TCH/F: 52-59, the SID block only
    {103, 1, 3, 5 | 0x80, 51, 53, 55, 57 | 0x80},     // TCH/H sub-channel 0: 0, 2, 4, 6, 52, 54, 56, 58
    {13, 15, 17, 19 | 0x80, 65, 67, 69, 71 | 0x80},   // TCH/H sub-channel 1: 14-20, 66-72
};
