// Control and packet blocks: each slot's burst into its interleaving position, the dummy-paging
// detection per burst, and on the fourth burst the coding scheme from the stealing flags, the
// USF per slot and, once the window's last slot is in, the blocks decoded into the mailbox. With
// interference cancellation the canceller's copy of each burst is kept alongside: its USF may
// replace the conventional one, and its block is decoded when the conventional one fails.
#include <initializer_list>

#include "spc_block.h"
#include "spc_ctx.h"
#include "spc_internal.h"
#include "spc_mailbox.h"
#include "spc_nburst.h"
#include "spc_sched.h"
#include "spp_coding.h"
#include "spp_equalize.h"

namespace {

constexpr UINT32 kSlots = 4;
constexpr UINT32 kLastBurst = 3;

// Each slot's deinterleaved block, from its fourth burst until the window's blocks are decoded.
UINT8 g_spcCchBlocks[kSlots][SPC_BLOCK_SOFT_BITS];

// The canceller's copy of each slot: stealing flags, coding scheme, USF and block.
struct SaicSlot {
    UINT8 flags[8];
    UINT8 cs;
    UINT8 usf;
    UINT8 block[SPC_BLOCK_SOFT_BITS];
};
SaicSlot g_spcCchSaic[kSlots];

// Receive position (buffer, burst) of a control interleaving buffer, 128 bytes each.
UINT8* PositionIn(UINT32* itlv, UINT8 buffer, UINT32 burst)
{
    const UINT32 index = 4 * (buffer % SPC_ITLV_RX_CTRL_BUFFERS) + burst % 4;
    return reinterpret_cast<UINT8*>(&itlv[index * SPC_ITLV_RX_POS_WORDS]);
}
UINT8* Position(UINT8 buffer, UINT32 burst) { return PositionIn(g_spcCtxStruct.ItlvBufRxCtrl, buffer, burst); }
UINT8* SaicPosition(UINT8 buffer, UINT32 burst) { return PositionIn(g_spcCtxStruct.ItlvBufRxCtrlSaic, buffer, burst); }

// A decoded block's positions are cleared (the canceller's copy too); other buffers' blocks in
// progress are kept.
void ClearPositions(UINT8 buffer)
{
    for (UINT8* first : {Position(buffer, 0), SaicPosition(buffer, 0)}) {
        for (UINT32 i = 0; i < 4 * SPC_ITLV_RX_POS_WORDS * sizeof(UINT32); ++i) { first[i] = 0; }
    }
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
    UINT8& usf = g_mailbox.spc2pal.statWin.rx.decodedUsf[slot];
    if (packet) { usf = spp_GetUSF(g_spcCchBlocks[slot], c.Rx_CS[slot]); }
    if (!spc_SaicActive()) { return; }
    SaicSlot& saic = g_spcCchSaic[slot];
    saic.cs = GSM_CS1;
    saic.usf = SPP_USF_NONE;
    if (packet) { spp_DecodeStealingBits(saic.flags, MBOX_PDCH_CHN, &saic.cs, 0); }
    spp_DeinterleaveBlock(SaicPosition(buffer, 0), SPP_ITLV_BLOCK, 0, saic.block);
    if (!packet) { return; }
    // The conventional USF's reliability (best correlation against the total) before the copy's.
    const UINT32 best = g_sppUsfBest, total = g_sppUsfTotal;
    saic.usf = spp_GetUSF(saic.block, saic.cs);
    const UINT32 saicBest = g_sppUsfBest, saicTotal = g_sppUsfTotal;
    if (saic.usf == SPP_USF_NONE) { return; }
    // The copy's USF wins when the conventional one is unreadable, or when its ratio is the
    // higher (cross-multiplied, both products non-zero).
    const UINT64 saicRatio = UINT64{saicBest} * total, ratio = UINT64{best} * saicTotal;
    if (usf == SPP_USF_NONE || (saicRatio != 0 && ratio != 0 && saicRatio > ratio)) { usf = saic.usf; }
}

// The canceller's copy of a slot whose conventional decoding failed: kept when it decodes
// (its coding scheme and USF with it). TRUE when kept.
bool DecodeSaicCopy(UINT32 slot, UINT8 buffer)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    SaicSlot& saic = g_spcCchSaic[slot];
    UINT32 out[SPC_BLOCK_WORDS] = {};
    SPP_N_BLOCK_RESULT_T result{};
    const UINT16 mode = static_cast<UINT16>(saic.cs << SPP_MODE_CS_SHIFT);
    spp_DecodeBlock(saic.block, mode, 0, 0, out, saic.usf, spc_DecodeWork(), &result);
    if (result.Bfi == SPP_BFI_BAD) { return false; }
    for (UINT32 w = 0; w < SPC_BLOCK_WORDS; ++w) { c.NBlockDataOut[buffer][w] = out[w]; }
    c.NBlock_result = result;
    c.Rx_CS[slot] = saic.cs;
    g_mailbox.spc2pal.statWin.rx.decodedUsf[slot] = saic.usf;
    return true;
}

// The window's last slot is in: every slot's block decoded and reported.
void DecodeWindow(UINT32 slots)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    const UINT8 first = spc_CurrentWin().rx.nBurst.bufIdx % SPC_BUFFER_QTY;
    if (c.statWinRxCfg[first].itr & MBOX_DSP_USF_READY) { spc_RaiseToXcpu(MBOX_DSP_USF_READY); }
    // Which buffers' blocks the canceller's copy gave.
    UINT32 decodeFlag = 0;
    for (UINT32 slot = 0; slot < slots; ++slot) {
        const UINT8 buffer = SlotBuffer(slot);
        const UINT16 mode = static_cast<UINT16>(c.Rx_CS[slot] << SPP_MODE_CS_SHIFT);
        spp_DecodeBlock(g_spcCchBlocks[slot], mode, 0, 0, c.NBlockDataOut[buffer],
                        g_mailbox.spc2pal.statWin.rx.decodedUsf[slot], spc_DecodeWork(), &c.NBlock_result);
        if (spc_SaicActive() && c.NBlock_result.Bfi == SPP_BFI_BAD && DecodeSaicCopy(slot, buffer)) {
            decodeFlag |= 1u << buffer;
        }
        g_mailbox.spc2pal.decodeFlag = decodeFlag;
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
    UINT8* saicPosition = SaicPosition(buffer, burst);
    spc_EqualizeSlot(position, saicPosition, buffer);
    c.Rx_q_CCH[slot][2 * burst] = position[SPC_POS_HL];
    c.Rx_q_CCH[slot][2 * burst + 1] = position[SPC_POS_HU];
    g_spcCchSaic[slot].flags[2 * burst] = saicPosition[SPC_POS_HL];
    g_spcCchSaic[slot].flags[2 * burst + 1] = saicPosition[SPC_POS_HU];
    if (c.statWinRxCfg[buffer].itr & MBOX_DSP_PCH_READY) { DetectDummyPaging(position, burst); }
    spc_WriteBurstResult(slot, 0);
    spc_DecipherPosition(position);
    if (spc_SaicActive()) { spc_DecipherPosition(saicPosition); }
    if (burst != kLastBurst) { return; }
    CompleteSlot(slot);
    const UINT32 slots = c.sched_rx_slot_nb;
    if (slot + 1 >= slots) { DecodeWindow(slots); }
}
