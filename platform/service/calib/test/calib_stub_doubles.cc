/*
 * Replaces the layer and driver functions the stub calls with versions that log their arguments or
 * hand back values a test has set. Everything goes through the single global `g`: a test fills in
 * results before the stub runs and reads the logged calls afterwards. Some results are used up by
 * reading, such as the FCCH offsets and speech frames, while others stay until the test changes
 * them. Reading a traffic block also drives the speech path, since it passes the next queued frame
 * to the registered FIFO function.
 */
#include "calib_stub_doubles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>


#include "calib_stub.h"
#include "hal_pwm.h"
#include "hal_sys.h"
#include "pal_context.h"
#include "pal_frame.h"
#include "pal_init.h"
#include "pal_mailbox.h"
#include "rfd_pa.h"
#include "rfd_xcv.h"

namespace stub_doubles {
Record g;
// Scripted results and the speech FIFO pointer go along with the logs, so a test has to set them
// after this call.
void Reset() { g = Record {}; }

namespace {
void Rfd(const char* name, std::int64_t arg) { stub_doubles::g.rfd.push_back({name, arg}); }
// The failure is non-fatal: the caller goes on and still logs its call. The unsigned cast makes a
// negative band fail as well.
void CheckBand(GSM_RFBAND_T band, const char* who)
{
    if (static_cast<UINT32>(band) >= GSM_BAND_QTY) { ADD_FAILURE() << who << " given band " << band; }
}
void CheckBound(RFD_AFC_BOUND_T bound, const char* who)
{
    // RFD_AFC_BOUND_POS itself is accepted, unlike GSM_BAND_QTY in the band check, which is one
    // past the last band.
    if (static_cast<UINT32>(bound) > RFD_AFC_BOUND_POS) { ADD_FAILURE() << who << " given bound " << bound; }
}
void AddTx(const pal_TxWin_t* win, int dacSel)
{
    // The fields are copied, so the stub may reuse its window for the next request without
    // changing what was logged.
    stub_doubles::g.tx.push_back({win->Arfcn, win->Start, win->TxBitMap, {win->TxPower[0], win->TxPower[1], win->TxPower[2], win->TxPower[3]}, dacSel});
}
}  // namespace
}  // namespace stub_doubles

extern "C" {

UINT16 pal_pll_lock_time = 100;

void pal_FrameStart(void) { ++stub_doubles::g.framesStarted; }
void pal_FrameEnd(void) { ++stub_doubles::g.framesEnded; }
// A real DAC selection arrives as a UINT16, so -1 cannot be mistaken for one.
void pal_SetTxWin(pal_TxWin_t* win) { stub_doubles::AddTx(win, -1); }
void pal_CalibSetTxWin(pal_TxWin_t* win, UINT16 dacSel) { stub_doubles::AddTx(win, dacSel); }
// Copies 23 octets whatever the block holds, so the descriptor's data must be at least that long.
void pal_NblockEncoding(pal_NBlockDesc_t* desc) { stub_doubles::g.encoded.emplace_back(desc->Data, desc->Data + 23); }
void pal_SetMonRxWin(pal_RxWin_t* win) { stub_doubles::g.monWindows.push_back(win->Arfcn); }
void pal_SetNBurstRxWin(pal_NBurstRxWin_t* win)
{
    // Both lists grow together, so the same index in each means the same window.
    stub_doubles::g.burstWindows.push_back(win->Arfcn);
    stub_doubles::g.burstWindowDetails.push_back({win->Arfcn, win->Start, win->BufIdx, win->BstIdx, win->Tsc});
}
void pal_SetFchRxWin(pal_RxWin_t*) { ++stub_doubles::g.fchWindows; }
void pal_SetSchRxWin(pal_RxWin_t* win, INT16)
{
    ++stub_doubles::g.schWindows;
    stub_doubles::g.schWindowStart = win->Start;
}
void pal_CloseFchRxWin(UINT16) {}
UINT8 pal_GetMonResult(pal_RxWin_t*) { return stub_doubles::g.monPower; }
void pal_GetNBurstResult(UINT8, UINT16, pal_NBurstResult_t* result)
{
    *result = pal_NBurstResult_t {};
    // Only the power is scripted; the other fields read as zero.
    result->Pwr = stub_doubles::g.burstPower;
}
void pal_CalibGetDcOffset(INT16* I, INT16* Q)
{
    *I = stub_doubles::g.dcI;
    *Q = stub_doubles::g.dcQ;
    // The step is applied after the values are returned. With I 10, Q 5 and a step of 3, the first
    // read gives 10 and 5, the second 13 and 2.
    stub_doubles::g.dcI = static_cast<INT16>(stub_doubles::g.dcI + stub_doubles::g.dcStep);
    stub_doubles::g.dcQ = static_cast<INT16>(stub_doubles::g.dcQ - stub_doubles::g.dcStep);
}
BOOL pal_GetFchResult(UINT8, pal_FchResult_t* result)
{
    // With no offset left the result is not written, so the caller may rely only on the FALSE.
    if (stub_doubles::g.fchOffsets.empty()) { return FALSE; }
    *result = pal_FchResult_t {stub_doubles::g.fchOffsets.front(), 0};
    stub_doubles::g.fchOffsets.pop_front();
    return TRUE;
}
BOOL pal_GetSchResult(UINT8, pal_SchResult_t* result)
{
    // Nothing is consumed here: once `schFound` is set, each poll returns the same SCH until the
    // test changes it.
    if (!stub_doubles::g.schFound) { return FALSE; }
    *result = pal_SchResult_t {};
    std::copy(std::begin(stub_doubles::g.schData), std::end(stub_doubles::g.schData), result->Data);
    result->TOf = stub_doubles::g.schTOf;
    result->FOf = stub_doubles::g.schFOf;
    return TRUE;
}
// As the physical layer does for a traffic buffer: the decoded frame goes into the speech FIFO.
void pal_GetNBlockResult(UINT8, UINT8, pal_NBlockResult_t* result)
{
    *result = pal_NBlockResult_t {};
    // Counted before the early return, so reads that deliver no speech frame are included.
    ++stub_doubles::g.blockReads;
    // Without a registered FIFO the frame stays queued for a later read.
    if (stub_doubles::g.speechFrames.empty() || stub_doubles::g.speechFifo == nullptr) { return; }
    SPC_MBOX_SPEECH_DEC_IN_T frame {};
    const std::vector<UINT8>& bits = stub_doubles::g.speechFrames.front();
    // Bits are packed 16 to a word, lowest bit first: bit 17 lands in word 1 at position 1, and
    // 260 bits end four bits into word 16. Bits beyond the buffer are dropped.
    for (std::size_t i = 0; i < bits.size() && i < 16 * std::size(frame.decInBuf); ++i) {
        frame.decInBuf[i / 16] = static_cast<UINT16>(frame.decInBuf[i / 16] | bits[i] << (i % 16));
    }
    // `bits` refers to the queue's front element, so the pop has to wait until the packing is
    // done.
    stub_doubles::g.speechFrames.pop_front();
    SPC_MBOX_SPEECH_ENC_OUT_T uplink {};
    // Both buffers are locals, so the FIFO function must copy what it wants to keep. The uplink
    // frame it returns is discarded.
    stub_doubles::g.speechFifo(&frame, &uplink);
}
void pal_RxBufferCfg(pal_RxBufferCfg_t* cfg)
{
    stub_doubles::g.tchCalls.push_back("buffer " + std::to_string(cfg->BufferIdx) + " " + std::to_string(cfg->ChannelType));
}
void pal_StartTch(UINT8 mode, UINT8 tn, pal_AMRCfg_t*)
{
    stub_doubles::g.tchCalls.push_back("start " + std::to_string(mode) + " " + std::to_string(tn));
}
void pal_StopTch(void) { stub_doubles::g.tchCalls.push_back("stop"); }
void pal_SetTchLoop(UINT16 mode) { stub_doubles::g.tchCalls.push_back("loop " + std::to_string(mode)); }
void pal_SetDtx(BOOL on) { stub_doubles::g.tchCalls.push_back("dtx " + std::to_string(on)); }
void pal_StopCiphering(void) { stub_doubles::g.tchCalls.push_back("no ciphering"); }
void pal_FrequencyTuning(INT32 fof, UINT16) { stub_doubles::g.frequencyTunings.push_back(fof); }
void pal_TimeTuning(INT8) {}
void pal_SynchronizationChange(UINT16 tof) { stub_doubles::g.synchChanges.push_back(tof); }
void pal_Initialisation(PAL_INIT_T, UINT8 BandMap) { stub_doubles::g.bandInits.push_back(BandMap); }
void pal_SetPcsFlag(BOOL) {}
void pal_RfWakeUp(void) {}
void pal_SetUsrVector(UINT8, PAL_USR_HANDLER_T) {}
void pal_SetUsrVectorMsk(UINT8, UINT32) {}

UINT8 rfd_XcvCalibXtalFreqOffset(INT32 FOf) { stub_doubles::Rfd("xtal", FOf); return 1; }
void rfd_XcvCalibSetAfcBound(RFD_AFC_BOUND_T bound)
{
    stub_doubles::CheckBound(bound, "afc bound");
    stub_doubles::Rfd("afc bound", bound);
}
void rfd_XcvCalibSetAfcBoundChangeDAC(RFD_AFC_BOUND_T bound)
{
    stub_doubles::CheckBound(bound, "afc bound trim");
    stub_doubles::Rfd("afc bound trim", bound);
}
void rfd_XcvCalibCalcAfcGain(INT32 f, GSM_RFBAND_T band)
{
    stub_doubles::CheckBand(band, "afc gain");
    // The band is checked but not logged, so a test sees only the frequency.
    stub_doubles::Rfd("afc gain", f);
}
void rfd_XcvCalibCalcAfcGainChangeDAC(INT32 f, GSM_RFBAND_T band)
{
    stub_doubles::CheckBand(band, "afc gain trim");
    stub_doubles::Rfd("afc gain trim", f);
}
void rfd_XcvCalibCalcAfcFreqChangeDAC(INT32 f, GSM_RFBAND_T band)
{
    stub_doubles::CheckBand(band, "afc freq trim");
    stub_doubles::Rfd("afc freq trim", f);
}
// The next channel and the return value are fixed, whatever offset is passed.
UINT8 rfd_XcvCalibSetILoss(INT8 offset, GSM_RFBAND_T band, UINT16* nextArfcn)
{
    stub_doubles::CheckBand(band, "iloss");
    stub_doubles::Rfd("iloss", offset);
    *nextArfcn = 975;
    return 1;
}
// Returns 0 with a fixed next DAC value, whereas the fast variant below returns 1.
UINT8 rfd_PaCalibPaProfile(GSM_RFBAND_T band, INT32 PowerMeas, UINT16* NextDAC)
{
    stub_doubles::CheckBand(band, "pa profile");
    stub_doubles::Rfd("pa profile", PowerMeas);
    *NextDAC = 0x155;
    return 0;
}
UINT8 rfd_PaCalibfastPaProfile(GSM_RFBAND_T band)
{
    stub_doubles::CheckBand(band, "fast pa profile");
    stub_doubles::Rfd("fast pa profile", band);
    return 1;
}
void rfd_PaCalibInit(void) {}

INT32 FACTORY_Init(void) { return 0; }
void hal_PwlGlow(UINT8 levelMin, UINT8, UINT8, BOOL) { stub_doubles::g.light.push_back(levelMin); }
// The DMA engine's and the speech FIFO's clock votes: the clock tree is not started here.
bool hal_SwRequestClk(uint32_t, uint32_t) { return true; }
BOOL hal_SwUserIsActive(uint32_t) { return FALSE; }
void hal_SwReleaseClk(uint32_t) {}

}  // extern "C"
