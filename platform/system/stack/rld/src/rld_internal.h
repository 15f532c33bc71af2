// RLD's per-SIM record and the pieces its handlers share.
#pragma once

#include <array>

#include "itf_il.h"
#include "rld.h"
#include "sxs_io.h"

#define RLD_TRC SXS_TRC_MODULE(13)
#define RLD_NB_SIM 2

// Octets of RLC data after the 3-octet header, by coding scheme.
inline constexpr u8 rldDataSizeCS[4] = {20, 30, 36, 50};
// The longest frame rebuilt; anything longer is dropped whole.
inline constexpr u16 RLD_MAX_FRAME = 2500;
// Blocks waiting in sequence for the end of their frame: more than a frame of RLD_MAX_FRAME
// octets spans even at CS-1.
inline constexpr u16 RLD_INSEQ_SIZE = 128;

#define RLD_KEEP       0x01u   // Flags: RecMsg is queued
#define RLD_CONNECTED  0x02u
#define RLD_FINAL_RCVD 0x04u
#define RLD_ALL_RCVD   0x80u

// One block in sequence: a received block, or a placeholder of zeros for a block lost in
// unacknowledged mode (Msg NULL).
struct rld_InSeq_t {
    void* Msg;
    u8 Bsn;
    u8 Cs;
    u8 Fbi;
    u8 Done;   // parts of the block already delivered
};

struct rld_Data_t {
    u32 SimIndex;
    void* RecMsg;
    u8 Flags;
    u8 RlcMode;   // 0 acknowledged, 1 unacknowledged
    u8 CS;
    u8 TestMode;  // 255 none, 1 test mode B
    u16 Ws, Sns;
    u32 Vr, Vq;   // running counts; the low 7 bits are the BSN
    u32 TLLI;
    std::array<u8, 16> Vn;              // received state by BSN, most significant bit first
    std::array<void*, 128> PduQ;        // blocks received out of sequence, by BSN
    std::array<rld_InSeq_t, RLD_INSEQ_SIZE> InSeqQ;
    u16 InSeqHead, InSeqLoad;
    u8 LowBsnQ;                          // BSN of the first block in sequence, 255 when none
    u32 Dropped;                         // frames dropped whole
};

extern rld_Data_t rld_Data[RLD_NB_SIM];
extern rld_Data_t* pRLDCtx;

inline bool rld_BitOf(const rld_Data_t& c, u32 bsn) { return (c.Vn[(bsn & 127) >> 3] & (0x80u >> (bsn & 7))) != 0; }
inline void rld_SetBit(rld_Data_t& c, u32 bsn, bool on)
{
    const u8 m = static_cast<u8>(0x80u >> (bsn & 7));
    if (on) { c.Vn[(bsn & 127) >> 3] |= m; } else { c.Vn[(bsn & 127) >> 3] &= static_cast<u8>(~m); }
}

// The receive state of BSNs V(R)-64 .. V(R)-1 into Desc[1..8], oldest in the most significant
// bit; positions before BSN 0 of the TBF stay 0.
void rld_FillBitmap(const rld_Data_t& c, u8 desc[9]);
// MAC_DLACK_REQ for the received block's ST and TN.
void rld_SendAck(const mac_DlDataInd_t& blk, u8 cs);

// Reception of a block in normal operation and in test mode B.
void rld_DataIndNormal(void);
void rld_DataIndTest(void);

// Appends a block (or a placeholder when Msg is NULL) to the in-sequence queue. When the queue
// is full and no frame can leave it, the frame under way is longer than any rebuilt: it is
// dropped with its blocks.
void rld_AppendInSeq(rld_Data_t& c, void* msg, u8 bsn, u8 cs, u8 fbi);
// Rebuilds and passes to LLC every frame whose end is in sequence.
void rld_Deliver(rld_Data_t& c);
// Frees every block in both queues.
void rld_FreeQueues(rld_Data_t& c);
