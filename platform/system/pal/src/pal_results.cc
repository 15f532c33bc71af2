// Results of the BCPU read by layer 1's jobs after the BCPU's interrupt, from the mailbox slot
// of the frame whose work has ended (FrameResult) and from the static half. Powers are turned
// into levels with the receive gains the frame cycle recorded for that slot.
#include <algorithm>
#include <cstring>

#include "hal_assert.h"
#include "hal_comregs.h"
#include "hx41_map.h"
#include "pal_context.h"
#include "pal_drivers_internal.h"
#include "pal_frame.h"
#include "pal_frame_internal.h"
#include "pal_mailbox.h"
#include "pal_mailbox_internal.h"
#include "spc_mailbox.h"
#include "sxr_mem.h"

namespace {

constexpr UINT8 kMonLevelMax = 110;
// DC offsets are learnt per band group and analog gain step as accumulators of the burst's
// offsets weighted by the digital gain; the stored offset is accumulator >> 17 (-511..511).
constexpr INT32 kDcAccumulatorMax = 0x3FE0000;
constexpr unsigned kDcShift = 17;

const SPC_MBOX_WIN_SPC_TO_PAL_T& ResultSlot() { return g_mailbox.spc2pal.win[g_palCtx.FrameResult]; }

UINT8 BandGroup(GSM_RFBAND_T band) { return (band == GSM_BAND_DCS1800 || band == GSM_BAND_PCS1900) ? 1 : 0; }

INT16 LearnDcOffset(INT32& accumulator, INT32 weight, INT16 offset)
{
    accumulator = std::clamp(accumulator + weight * offset, -kDcAccumulatorMax, kDcAccumulatorMax);
    return static_cast<INT16>(accumulator >> kDcShift);
}

// The block as the BCPU left it, through the uncached view (the BCPU wrote it behind the cache),
// into a new heap block with headOffset bytes of room in front for the caller's header.
UINT8* CopyBlock(const UINT8* source, UINT8 headOffset, UINT8 size)
{
    if (source == nullptr) { return nullptr; }
    auto* block = static_cast<UINT8*>(_sxr_HMalloc(headOffset + size, SXR_POOL_IDX));
    const UINT32 address = static_cast<UINT32>(reinterpret_cast<uintptr_t>(source));
    // Host data outside the chip's memories (the host build's BCPU context) has no second view.
    const auto* uncached = reinterpret_cast<const UINT8*>(
        static_cast<uintptr_t>(HX_InMemorySegment(address) ? HX_Uncached(address) : address));
    std::memcpy(block + headOffset, uncached, size);
    return block;
}

}  // namespace

extern "C" void pal_GetNBurstResult(UINT8 /*bstIdx*/, UINT16 arfcn, pal_NBurstResult_t* result)
{
    if (result == nullptr) { hal_DbgAssert("GetNBurstResult: bad argument."); }
    const UINT8 slot = g_palCtx.FrameResult;
    const auto& r = ResultSlot().rx.burstRes;
    const GSM_RFBAND_T band = palGetBand(arfcn);
    const UINT8 ana = g_palCtx.NBGainAnaLev[slot];
    const UINT8 dig = g_palCtx.NBGainDigLev[slot];

    // The BCPU measured against the frequency of its frame: a correction made since then and
    // the transceiver's calibrated offset on this band are taken out.
    INT32 fof = r.fof;
    if (g_palCtx.Afc.UpdtPending) { fof -= g_palCtx.Afc.Freq; }
    fof -= palXcvCust().rxTxFreqOffset[band];
    result->FOf = static_cast<INT16>(fof);
    result->TOf = r.tof;
    result->Snr = r.snr;
    result->SID = r.sid;
    result->Pwr = static_cast<UINT8>(g_palCtx.Adc2dBmGain - r.pwr + g_palCtx.NBGain[slot]);

    const UINT8 group = BandGroup(band);
    const INT32 weight = g_DigG2Amp[dig];
    g_palCtx.DCOff_I[group][ana] = LearnDcOffset(g_palDC.DCOff_I_temp[group][ana], weight, r.dco_I);
    g_palCtx.DCOff_Q[group][ana] = LearnDcOffset(g_palDC.DCOff_Q_temp[group][ana], weight, r.dco_Q);

    // Read after the frame counter moved on: the next read is of the slot before.
    const UINT32 snap = hal_ComregsGetSnap();
    if (g_palCtx.FrameResult == snap) { g_palCtx.FrameResult = static_cast<UINT8>((snap + 2) % SPC_FRAME_SLOT_QTY); }
}

extern "C" void pal_GetNBurstResultMultslot(UINT8 bstIdx, UINT16 /*arfcn*/, pal_NBurstResult_t* result)
{
    if (result == nullptr) { hal_DbgAssert("GetNBurstResultMultslot: bad argument."); }
    if (bstIdx >= 4) { hal_DbgAssert("GetNBurstResultMultslot: bad bstIdx. %d", bstIdx); }
    const UINT8 index = static_cast<UINT8>(4 * g_palCtx.FrameResult + bstIdx);
    result->Snr = g_mailbox.spc2pal.bstSnr[index];
    result->Pwr = static_cast<UINT8>(g_palCtx.NBGain[g_palCtx.FrameResult] + g_palCtx.Adc2dBmGain - g_mailbox.spc2pal.pwrs[index]);
}

extern "C" void pal_GetNBlockResult(UINT8 bufIdx, UINT8 headOffset, pal_NBlockResult_t* result)
{
    if (result == nullptr) { hal_DbgAssert("GetNBlockResult: bad argument."); }
    if (bufIdx >= SPC_BUFFER_QTY) { hal_DbgAssert("GetNBlockResult: bad bufIdx. %d", bufIdx); }
    const SPC_MBOX_NBLOCK_RESULT_T& r = g_mailbox.spc2pal.statWin.rx.nBlock[bufIdx];
    result->Bfi = r.bfi;
    result->Cs = r.cs;
    result->MeanBEP = r.meanBep;
    result->CvBEP = r.cvBep;
    result->BitError = r.bitError;
    result->SID = r.sid;
    result->BitTotal = r.bitTotal;
    result->Data[0] = nullptr;
    result->Data[1] = nullptr;
    const UINT8 mode = g_mailbox.pal2spc.statWin.dedicated.mode;
    if (!r.bfi) {
        if (r.data[0] != nullptr && r.cs >= std::size(palSizeFromCs)) { hal_DbgAssert("GetNBlockResult: bad cs. %d", r.cs); }
        if (r.data[0] != nullptr) { result->Data[0] = CopyBlock(r.data[0], headOffset, palSizeFromCs[r.cs]); }
        result->Data[1] = CopyBlock(r.data[1], headOffset, palSizeFromCSD[mode >> MBOX_TCH_RATE_SHIFT]);
    }
    const UINT8 type = g_mailbox.pal2spc.statWin.rx.cfg[bufIdx].type;
    if ((mode & (1u << MBOX_TCH_KIND_SHIFT)) && (type == MBOX_TCHF_CHN || type == MBOX_TCHH_CHN)) {
        // The downlink speech frame goes to the VoC and the next uplink one comes back for the
        // BCPU to encode.
        if (PAL_SPEECH_FIFO_T fifo = palSpeechFifo(); fifo != nullptr) {
            fifo(&g_mailbox.spc2pal.speechDecIn, &g_mailbox.pal2spc.speechEncOut);
        }
    }
}

extern "C" UINT8 pal_GetMonResult(pal_RxWin_t* win)
{
    if (win == nullptr) { hal_DbgAssert("GetMonResult: bad argument."); }
    if (win->WinIdx >= SPC_RX_WIN_QTY) { hal_DbgAssert("GetMonResult: bad winIdx. %d", win->WinIdx); }
    const UINT8 level = static_cast<UINT8>(g_palCtx.MonGain[g_palCtx.FrameResult][win->WinIdx] + g_palCtx.Adc2dBmGain -
                                           ResultSlot().rx.monRes[win->WinIdx]);
    return std::min(level, kMonLevelMax);
}

extern "C" BOOL pal_GetFchResult(UINT8 /*WinIdx*/, pal_FchResult_t* result)
{
    if (result == nullptr) { hal_DbgAssert("GetFchResult: bad argument."); }
    const SPC_MBOX_FCCH_RESULT_T& fcch = g_mailbox.spc2pal.statWin.rx.fcch;
    result->FOf = static_cast<INT16>(fcch.fof);
    result->TOf = fcch.tof;
    return fcch.valid;
}

extern "C" BOOL pal_GetSchResult(UINT8 /*bufIdx*/, pal_SchResult_t* result)
{
    if (result == nullptr) { hal_DbgAssert("GetSchResult: bad argument."); }
    const SPC_MBOX_SCH_RESULT_T& sch = g_mailbox.spc2pal.statWin.rx.sch[0];
    if (sch.valid == SPC_SCH_NOT_YET) { hal_DbgAssert("GetSchResult: Result not yet available. %d", sch.valid); }
    result->Snr = sch.snr;
    result->FOf = sch.fof;
    result->TOf = sch.tof;
    std::memcpy(result->Data, sch.data, sizeof result->Data);
    const UINT8 power = static_cast<UINT8>(g_palCtx.Adc2dBmGain + g_palCtx.SchGain - sch.power);
    sxs_fprintf(kPalTrace, "SCH power -%d dBm valid %d", power, sch.valid);
    if (sch.valid) { g_palCtx.SynchedOnce = TRUE; }
    return sch.valid;
}

extern "C" void pal_GetUsf(UINT8 usf[4])
{
    if (usf == nullptr) { hal_DbgAssert("GetUsf: bad argument."); }
    std::memcpy(usf, g_mailbox.spc2pal.statWin.rx.decodedUsf, 4);
}

extern "C" PAL_DUMMY_PCH_RESULT_T pal_GetDummyPchDetection(void)
{
    return static_cast<PAL_DUMMY_PCH_RESULT_T>(g_mailbox.dummyPchResult);
}

extern "C" BOOL pal_GetDtx(void)
{
    const BOOL used = g_mailbox.spc2pal.dtxUsed;
    g_mailbox.spc2pal.dtxUsed = 0;
    return used;
}

extern "C" void pal_CalibGetDcOffset(INT16* I, INT16* Q)
{
    if (I == nullptr || Q == nullptr) { hal_DbgAssert("CalibGetDcOffset: bad argument."); }
    *I = ResultSlot().rx.burstRes.dco_I;
    *Q = ResultSlot().rx.burstRes.dco_Q;
}
