// What the idle-mode jobs share: the reading of one four-burst block on a cell's timing, with
// windows programmed one frame ahead, and the frame arithmetic of the cell's time base.
#pragma once

#include "cs_types.h"
#include "itf_l1.h"
#include "l1_ctx.h"
#include "pal_frame.h"

namespace l1idle {

constexpr u32 kMf = 51;
constexpr s32 kFrameQb = 5000;
constexpr s32 kSlotQb = 625;
// Result buffers of the BCPU per job kind.
constexpr u8 kCcchBuffer = 1, kBcchBuffer = 2, kCbchBuffer = 3;
// A CCCH block started while the one right before it still reads its results (free in idle).
constexpr u8 kCcchSecondBuffer = 4;

inline u32 FnDistance(u32 from, u32 to) { return (to + 2715648u - from % 2715648u) % 2715648u; }

// The next frame at or after cell frame `from` whose number is `offset` modulo `period`; the
// pattern starts again at frame 0 of the hyperframe.
u32 NextOccurrence(u32 from, u32 period, u32 offset);

// The layer-1 frame that receives the cell's frame `cellFn` on timeslot `tn`.
u32 LayerFrameOf(const l1_Cell_t& cell, u8 tn, u32 cellFn);
// The cell frame received in layer frame `fn` on timeslot `tn`.
u32 CellFrameOf(const l1_Cell_t& cell, u8 tn, u32 fn);

// A block read that holds no common box (the BCCH job in packet transfer).
constexpr u8 kNoBox = 0xFF;

struct BlockReq {
    l1_Cell_t* cell;
    u16 chnId;                          // for l1s_GetNBlockResult
    u8 tn;
    u8 tsc;
    u8 bufIdx;
    u8 first;                           // first burst received (the others are skipped)
    u8 measType;
    const l1_FreqParam_t* hop;          // hopping channel on the cell's time base, or its carrier
    bool dummyPch;                      // arm the dummy-paging early detection
    u8 threshA, threshB;
    u8 box;                             // the common box the caller took for the block, or kNoBox
};
enum class BlockEnd : u8 { Decoded, EarlyStop, NoRoom };
struct BlockResult {
    BlockEnd end;
    u8* payload;                        // a paging block's payload, whose message the caller frees
};
// One block's reading, stepped once a frame from the frame before the one that receives burst
// `first`: in each step the window of the next burst is programmed and the result of the burst
// two frames back read; after the last burst's result the block is decoded. The common box
// `r.box` is given back once the last burst's window is programmed: the radio is then free from
// the frame after that burst, where the next block (another job's, or the same job's right after
// it) must already be programmed while this one's last results are still read.
class BlockRead {
public:
    explicit BlockRead(const BlockReq& r);   // configures the block's result buffer
    ~BlockRead() { ReleaseBox(); }
    BlockRead(const BlockRead&) = delete;
    BlockRead& operator=(const BlockRead&) = delete;

    // This frame's part; false once the block has ended (Result() tells how), true while it needs
    // the next frame too.
    bool Step();
    // Every window is programmed: what is left is reading results.
    bool Programmed() const { return r_.first + step_ > 3; }
    BlockResult Result() const { return result_; }

private:
    bool End(BlockEnd end);
    void ReleaseBox();

    BlockReq r_;
    pal_NBurstRxWin_t wins_[4] {};
    u8 step_ = 0;
    bool boxHeld_;
    BlockResult result_ {BlockEnd::Decoded, nullptr};
};

// A whole block read by one job: called in the frame before the one that receives burst `first`,
// returns in the frame after the last burst, the block decoded.
BlockResult ReadBlock(const BlockReq& r);

// Frees the message of a payload that l1s_GetNBlockResult kept (offset 0).
void FreePayload(u8* payload);

}  // namespace l1idle
