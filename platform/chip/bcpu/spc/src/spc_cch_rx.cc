// Control and packet blocks: each slot's burst into its interleaving position, the dummy-paging
// detection per burst, and on the fourth burst the coding scheme from the stealing flags, the
// USF per slot and, once the window's last slot is in, the blocks decoded into the mailbox.
#include "spc_block.h"
#include "spc_ctx.h"
#include "spc_internal.h"
#include "spc_mailbox.h"
#include "spc_nburst.h"
#include "spp_coding.h"
#include "spp_equalize.h"

namespace {

constexpr UINT32 kSlots = 4;
constexpr UINT32 kLastBurst = 3;

// Each slot's deinterleaved block, from its fourth burst until the window's blocks are decoded.
UINT8 g_spcCchBlocks[kSlots][SPC_BLOCK_SOFT_BITS];

// Receive position (buffer, burst) of the control interleaving buffer, 128 bytes each.
UINT8* Position(UINT8 buffer, UINT32 burst)
{
    const UINT32 index = 4 * (buffer % SPC_ITLV_RX_CTRL_BUFFERS) + burst % 4;
    return reinterpret_cast<UINT8*>(&g_spcCtxStruct.ItlvBufRxCtrl[index * SPC_ITLV_RX_POS_WORDS]);
}

// A decoded block's positions are cleared; other buffers' blocks in progress are kept.
void ClearPositions(UINT8 buffer)
{
    UINT8* first = Position(buffer, 0);
    for (UINT32 i = 0; i < 4 * SPC_ITLV_RX_POS_WORDS * sizeof(UINT32); ++i) { first[i] = 0; }
}

// Slot s of the window fills receive buffer bufIdx + s (layer 1 gives a packet window's slots
// buffers 0-3).
UINT8 SlotBuffer(UINT32 slot) { return static_cast<UINT8>((spc_CurrentWin().rx.nBurst.bufIdx + slot) % SPC_BUFFER_QTY); }

void DetectDummyPaging(const UINT8* position, UINT8 burst)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    const UINT16 thresholds = g_mailbox.dummyPchThresh;
    const UINT8 result = spp_DetectDummyPCH(position, burst, static_cast<UINT8>(thresholds >> 8),
                                            static_cast<UINT8>(thresholds & 0xFFu));
    // A weak burst's verdict is not trusted: the block is then read whole.
    g_mailbox.dummyPchResult = c.NBurst_result.Snr > c.DummySnrThreshold ? result : UINT8{PAL_DUMMY_PCH_NOT_DETECTED};
    spc_RaiseToXcpu(MBOX_DSP_PCH_READY);
}

// The fourth burst of the slot's block: its output buffer published, its coding scheme, its
// deinterleaved soft bits and its USF.
void CompleteSlot(UINT32 slot)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    const UINT8 buffer = SlotBuffer(slot);
    auto& nBlock = g_mailbox.spc2pal.statWin.rx.nBlock[buffer];
    UINT32* out = c.NBlockDataOut[buffer];
    nBlock.data[0] = reinterpret_cast<UINT8*>(out);
    nBlock.data[1] = nullptr;
    for (UINT32 w = 0; w < SPC_BLOCK_WORDS; ++w) { out[w] = 0; }
    if (slot == 0) {
        for (UINT8& usf : g_mailbox.spc2pal.statWin.rx.decodedUsf) { usf = SPP_USF_NONE; }
    }
    const bool packet = c.statWinRxCfg[buffer].type == MBOX_PDCH_CHN;
    // A control block is CS-1 whatever its flags; a packet block's flags give its scheme.
    c.Rx_CS[slot] = GSM_CS1;
    if (packet) { spp_DecodeStealingBits(c.Rx_q_CCH[slot], MBOX_PDCH_CHN, &c.Rx_CS[slot], 0); }
    spp_DeinterleaveBlock(Position(buffer, 0), SPP_ITLV_BLOCK, 0, g_spcCchBlocks[slot]);
    if (packet) { g_mailbox.spc2pal.statWin.rx.decodedUsf[slot] = spp_GetUSF(g_spcCchBlocks[slot], c.Rx_CS[slot]); }
}

// The window's last slot is in: every slot's block decoded and reported.
void DecodeWindow(UINT32 slots)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    const UINT8 first = spc_CurrentWin().rx.nBurst.bufIdx % SPC_BUFFER_QTY;
    if (c.statWinRxCfg[first].itr & MBOX_DSP_USF_READY) { spc_RaiseToXcpu(MBOX_DSP_USF_READY); }
    // Decoded with interference cancellation: never in this build.
    g_mailbox.spc2pal.decodeFlag = 0;
    for (UINT32 slot = 0; slot < slots; ++slot) {
        const UINT8 buffer = SlotBuffer(slot);
        const UINT16 mode = static_cast<UINT16>(c.Rx_CS[slot] << SPP_MODE_CS_SHIFT);
        spp_DecodeBlock(g_spcCchBlocks[slot], mode, 0, 0, c.NBlockDataOut[buffer],
                        g_mailbox.spc2pal.statWin.rx.decodedUsf[slot], spc_DecodeWork(), &c.NBlock_result);
        if (c.dumpPtr != nullptr) { c.dumpPtr(c.dumpMask, buffer); }
        spc_WriteBlockResult(buffer, c.Rx_CS[slot], c.statWinRxCfg[buffer].type == MBOX_CDATA_CHN ? 1 : 0);
        ClearPositions(buffer);
    }
    // Raised once the results it announces are in the mailbox.
    if (c.statWinRxCfg[0].itr & MBOX_DSP_CCH_DECODING_COMPLETE) { spc_RaiseToXcpu(MBOX_DSP_CCH_DECODING_COMPLETE); }
}

}  // namespace

extern "C" void patch_spc_CCHRxProcess(void)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    const SPC_MBOX_WIN_PAL_TO_SPC_T& win = spc_CurrentWin();
    const UINT32 slot = c.sched_slot_count % kSlots;
    const UINT8 burst = win.rx.nBurst.bstIdx & 3u;
    const UINT8 buffer = SlotBuffer(slot);
    UINT8* position = Position(buffer, burst);
    spc_EqualizeSlot(position, buffer);
    c.Rx_q_CCH[slot][2 * burst] = position[SPC_POS_HL];
    c.Rx_q_CCH[slot][2 * burst + 1] = position[SPC_POS_HU];
    if (c.statWinRxCfg[buffer].itr & MBOX_DSP_PCH_READY) { DetectDummyPaging(position, burst); }
    spc_WriteBurstResult(slot, 0);
    spc_DecipherPosition(position);
    if (burst != kLastBurst) { return; }
    CompleteSlot(slot);
    const UINT32 slots = c.sched_rx_slot_nb;
    if (slot + 1 >= slots) { DecodeWindow(slots); }
}
