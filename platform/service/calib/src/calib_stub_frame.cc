// The stub's frame interrupt: each frame it takes a new state from the tool, carries out the
// tool's one-shot requests to the RF drivers and runs the state's work in the test layer 1. The
// tool writes the global context at any time; every word of it is checked before it selects a
// table entry or a band.
#include "calib_m.h"
#include "calib_myl1.h"
#include "calib_stub.h"
#include "calib_stub_nst.h"
#include "hal_pwm.h"
#include "hal_sys.h"
#include "pal_frame.h"
#include "rfd_pa.h"
#include "rfd_xcv.h"
#include "sxs_io.h"

namespace {

constexpr UINT32 kTrace = SXS_TRC_MODULE(0) | SXS_TRC_LEVEL(0);
constexpr UINT32 kHyperframe = 2715648;
constexpr UINT16 kDacSweepBase = 0x8000;          // ramp at a profile point of the band
constexpr UINT16 kDacValueMask = 0x3FF;
constexpr UINT16 kLowestDacValue = 4;
constexpr UINT32 kNstConnectRequest = 192;        // the tool's request to connect to the tester

// One step of the transmit sweep: a channel for each of the four bands and a PCL code for each
// band pair. The codes are those myl1_SendBurst splits into four slots: 69 is 64 + 5 and sends 5,
// 9, 13 and 17, while 128 sends 0, 1, 8 and 15.
struct SweepStep {
    UINT16 lowArfcn[2];                           // 850, 900
    UINT8 lowPcl;
    UINT16 highArfcn[2];                          // 1800, 1900
    UINT8 highPcl;
};
// Two frames per step.
constexpr SweepStep kSweep[CALIB_STUB_SWEEP_FRAMES / 2] = {
    {{128, 1}, 69, {512, 512}, 64},
    {{128, 1}, 70, {512, 512}, 65},
    {{128, 1}, 71, {512, 512}, 66},
    {{128, 1}, 72, {512, 512}, 67},
    {{251, 124}, 133, {885, 810}, 128},
};

// What the interrupt remembers between frames. calib_StubFrameReset puts these starting values
// back; sweepFrame also returns to 0 with each new state and while there is no state.
struct FrameState {
    bool started = false;                         // the first interrupt only clears this
    UINT32 previousState = CALIB_STUB_NO_STATE;
    UINT32 sweepFrame = 0;
    UINT32 light = 256;
    bool lightRising = true;
};
FrameState g_frame;

// The global context is shared with the tool and also holds the frame counters and results. The
// local one keeps the state and parameters as last taken, so the tool's later writes don't disturb
// a running state.
CALIB_STUB_CTX_T& Global() { return g_calibStubGlobalCtx; }
CALIB_STUB_CTX_T& Local() { return g_calibStubLocalCtx; }

// The tool's word read once: the compiler must not assume it unchanged between frames.
template <typename T> T Read(const T& field) { return *static_cast<const volatile T*>(&field); }

bool ValidBand(UINT8 band) { return band < GSM_BAND_QTY; }

bool ValidBound(INT32 bound) { return bound >= RFD_AFC_BOUND_CENTER && bound <= RFD_AFC_BOUND_POS; }

bool IsHighBand(UINT8 band) { return band == GSM_BAND_DCS1800 || band == GSM_BAND_PCS1900; }

// A new state from the tool, with its transmit and monitoring parameters.
bool TakeNewState()
{
    // firstFint is the handshake: the tool's parameters count once it is nonzero, and it is
    // cleared after the last of them has been copied. Clearing it earlier would let the tool start
    // on the next set while this one is still being read.
    CALIB_STUB_CTX_T& g = Global();
    if (Read(g.firstFint) == 0) { return false; }
    CALIB_STUB_CTX_T& l = Local();
    // Read once into a variable, so the value checked against CALIB_STUB_STATE_QTY is the same one
    // that is stored.
    UINT32 state = Read(g.state);
    sxs_fprintf(kTrace, "g_calibStubGlobalCtxPtr:%d->%d", static_cast<int>(l.state), static_cast<int>(state));
    if (state >= CALIB_STUB_STATE_QTY) {
        sxs_fprintf(kTrace, "calib_Stub: unknown state %u taken as no state", static_cast<unsigned>(state));
        state = CALIB_STUB_NO_STATE;
    }
    l.state = state;
    l.txArfcn = Read(g.txArfcn);
    l.txPcl = Read(g.txPcl);
    l.txDac = Read(g.txDac);
    l.txBand = Read(g.txBand);
    l.txTsc = Read(g.txTsc);
    l.monArfcn = Read(g.monArfcn);
    l.monBand = Read(g.monBand);
    l.monExpPow = Read(g.monExpPow);
    g.firstFint = 0;
    return true;
}

void CountFrame()
{
    CALIB_STUB_CTX_T& g = Global();
    // The hyperframe is 2048 x 26 x 51 frames, so T2 and T3, counted on their own, stay in step
    // with the frame number when it wraps to 0. The modulo also brings a value the tool wrote out
    // of range back into it.
    g.fn = (g.fn + 1) % kHyperframe;
    g.t3 = static_cast<UINT8>((g.t3 + 1) % 51);
    g.t2 = static_cast<UINT8>((g.t2 + 1) % 26);
}

// The tool's one-shot requests to the RF drivers, each reset to its idle value once done.
void CarryOutRequests()
{
    // Each request is read once, carried out, traced and then set to idle, with any result stored
    // before that. One with an unusable band or bound skips the driver but still goes idle, or it
    // would come back every frame. The bands come from the local context, so a new band takes
    // effect only when it is taken with a new state.
    CALIB_STUB_CTX_T& g = Global();
    const CALIB_STUB_CTX_T& l = Local();
    const GSM_RFBAND_T txBand = static_cast<GSM_RFBAND_T>(l.txBand);
    const GSM_RFBAND_T monBand = static_cast<GSM_RFBAND_T>(l.monBand);

    if (const INT32 v = Read(g.setXtalFreqOffset); v != CALIB_STUB_XTAL_IDLE) {
        g.xtalCalibDone = rfd_XcvCalibXtalFreqOffset(v);
        sxs_fprintf(kTrace, "Calibration: Crystal offset set to: %d", static_cast<int>(v));
        g.setXtalFreqOffset = CALIB_STUB_XTAL_IDLE;
    }
    if (const INT32 v = Read(g.setAfcBound); v != CALIB_STUB_AFC_BOUND_IDLE) {
        if (ValidBound(v)) { rfd_XcvCalibSetAfcBound(static_cast<RFD_AFC_BOUND_T>(v)); }
        sxs_fprintf(kTrace, "Calibration: AFC bound set to: %d", static_cast<int>(v));
        g.setAfcBound = CALIB_STUB_AFC_BOUND_IDLE;
    }
    // Zero is the idle value here, so an offset of 0 cannot be asked for.
    if (const INT32 v = Read(g.setAfcFreqOffset); v != 0) {
        if (ValidBand(l.txBand)) { rfd_XcvCalibCalcAfcGain(v, txBand); }
        sxs_fprintf(kTrace, "Calibration: AFC frequency offset set to: %d, for band: %d", static_cast<int>(v), l.txBand);
        g.setAfcFreqOffset = 0;
    }
    if (const INT32 v = Read(g.setChangeDACAfcFreq); v != 0) {
        if (ValidBand(l.txBand)) { rfd_XcvCalibCalcAfcFreqChangeDAC(v, txBand); }
        sxs_fprintf(kTrace, "Calibration: AFC frequency with changed trim: %d, for band: %d", static_cast<int>(v), l.txBand);
        g.setChangeDACAfcFreq = 0;
    }
    if (const INT32 v = Read(g.setChangeDACAfcBound); v != CALIB_STUB_AFC_BOUND_IDLE) {
        if (ValidBound(v)) { rfd_XcvCalibSetAfcBoundChangeDAC(static_cast<RFD_AFC_BOUND_T>(v)); }
        sxs_fprintf(kTrace, "Calibration: AFC bound with changed trim set to: %d", static_cast<int>(v));
        g.setChangeDACAfcBound = CALIB_STUB_AFC_BOUND_IDLE;
    }
    if (const INT32 v = Read(g.setChangeDACAfcFreqOffset); v != 0) {
        if (ValidBand(l.txBand)) { rfd_XcvCalibCalcAfcGainChangeDAC(v, txBand); }
        sxs_fprintf(kTrace, "Calibration: AFC gain with changed trim: %d, for band: %d", static_cast<int>(v), l.txBand);
        g.setChangeDACAfcFreqOffset = 0;
    }
    if (const INT32 v = Read(g.setILossOffset); v != CALIB_STUB_ILOSS_IDLE) {
        if (ValidBand(l.monBand)) {
            UINT16 next = 0;
            g.iLossCalibDone = rfd_XcvCalibSetILoss(static_cast<INT8>(v), monBand, &next);
            g.iLossNextArfcn = next;
        }
        sxs_fprintf(kTrace, "Calibration: Insertion loss offset set to: %d, for band: %d", static_cast<int>(v), l.monBand);
        sxs_fprintf(kTrace, "Calibration: Next ARFCN value: %d", g.iLossNextArfcn);
        g.setILossOffset = CALIB_STUB_ILOSS_IDLE;
    }
    if (const INT32 v = Read(g.setPAProfMeas); v != CALIB_STUB_PA_PROF_IDLE) {
        if (ValidBand(l.txBand)) {
            if (v == CALIB_STUB_PA_PROF_FAST) {
                g.paProfCalibDone = rfd_PaCalibfastPaProfile(txBand);
            } else {
                // Starts from the present value, which therefore stays in place if the driver
                // writes nothing. The fast profile leaves paProfNextDacVal as it was.
                UINT16 next = g.paProfNextDacVal;
                g.paProfCalibDone = rfd_PaCalibPaProfile(txBand, v, &next);
                g.paProfNextDacVal = next;
            }
        }
        sxs_fprintf(kTrace, "Calibration: PA profile point set to power: %d, for band: %d", static_cast<int>(v), l.txBand);
        sxs_fprintf(kTrace, "Calibration: Next DAC value: %d", g.paProfNextDacVal);
        g.setPAProfMeas = CALIB_STUB_PA_PROF_IDLE;
    }
    if (Read(g.setCalibUpdate) != 0) {
        rfd_XcvCalibUpdateValues();
        sxs_fprintf(kTrace, "Calibration: Update values done.");
        g.setCalibUpdate = 0;
    }
}

// The bitmap must be cleared along with the results: a bit left from an earlier run would make
// myl1_Monit read a window that this run never asked for.
void ClearResults()
{
    CALIB_STUB_CTX_T& g = Global();
    g.monPower = 0;
    g.nbPower = 0;
    g.monBitmap = 0;
    g.dcoAccCount = 0;
    for (INT16& s : g.dcoI) { s = 0; }
    for (INT16& s : g.dcoQ) { s = 0; }
}

void Monitor(bool entry)
{
    CALIB_STUB_CTX_T& g = Global();
    const CALIB_STUB_CTX_T& l = Local();
    if (entry) {
        ClearResults();
        myl1_BandInit(l.monBand);
    }
    // myl1_Monit writes these only when a result is due, from its third call on, so they start
    // from the present values to keep the last reading until then.
    UINT8 monPower = g.monPower;
    UINT8 nbPower = g.nbPower;
    (void)myl1_Monit(l.monArfcn, l.monBand, l.monExpPow, g.t2, &monPower, &nbPower);
    g.monPower = monPower;
    g.nbPower = nbPower;
    // No average is given until every slot holds a sample. With 32 slots and the first sample on
    // the third call, that is the 34th call after entry; from then on the count never falls below
    // 32 and the average slides over the latest 32 samples.
    if (g.dcoAccCount < CALIB_STUB_DCO_QTY) {
        g.dcoAverI = CALIB_STUB_DCO_NONE;
        g.dcoAverQ = CALIB_STUB_DCO_NONE;
        return;
    }
    INT32 i = 0;
    INT32 q = 0;
    for (UINT32 n = 0; n < CALIB_STUB_DCO_QTY; ++n) {
        i += g.dcoI[n];
        q += g.dcoQ[n];
    }
    g.dcoAverI = static_cast<INT16>(i / static_cast<INT32>(CALIB_STUB_DCO_QTY));
    g.dcoAverQ = static_cast<INT16>(q / static_cast<INT32>(CALIB_STUB_DCO_QTY));
}

// Runs after CountFrame in the entry frame, so the first burst goes out with frame number 0. That
// is a frame in which the transmit side encodes a block, so the buffer is filled before it is
// sent.
void StartTransmit(UINT8 band)
{
    CALIB_STUB_CTX_T& g = Global();
    g.bsic = 0;
    g.fn = 0;
    g.t2 = 0;
    g.t3 = 0;
    myl1_BandInit(band);
}

void Transmit(bool entry)
{
    const CALIB_STUB_CTX_T& l = Local();
    if (entry) { StartTransmit(l.txBand); }
    if (l.txPcl < 64) {
        myl1_SendBurst(l.txArfcn, l.txPcl, l.txBand, l.txTsc);
        return;
    }
    // A PCL code of 64 or more only selects the sweep; its exact value is not used. Each step
    // lasts two frames, so frames 0 and 1 send the first row and frames 8 and 9 the fifth. After
    // the last one nothing is sent until a new state restarts the sweep.
    if (g_frame.sweepFrame >= CALIB_STUB_SWEEP_FRAMES) { return; }
    const SweepStep& step = kSweep[g_frame.sweepFrame / 2];
    const bool high = IsHighBand(l.txBand);
    // The comparisons serve as column indexes: false picks 1800 or 850, true picks 1900 or 900. A
    // band outside the known ones would land in the 850 column, which is why BandsUsable runs
    // first.
    const UINT16 arfcn = high ? step.highArfcn[l.txBand == GSM_BAND_PCS1900] : step.lowArfcn[l.txBand == GSM_BAND_GSM900];
    myl1_SendBurst(arfcn, high ? step.highPcl : step.lowPcl, l.txBand, l.txTsc);
    ++g_frame.sweepFrame;
}

void PaSteps(bool entry)
{
    CALIB_STUB_CTX_T& l = Local();
    if (entry) { StartTransmit(l.txBand); }
    if ((l.txDac & kDacValueMask) > kLowestDacValue) {
        myl1_SendBurstDac(l.txArfcn, l.txDac, l.txBand, l.txTsc);
        return;
    }
    if (g_frame.sweepFrame >= CALIB_STUB_SWEEP_FRAMES) { return; }
    // The selector is written back, yet the sweep goes on in the next frame because its low ten
    // bits stay within kLowestDacValue: frame 8 gives 0x8004, whose value is 4. A sixth step would
    // give 5 and be taken as a single DAC value. The global copy shows the tool which step is
    // being sent.
    l.txDac = static_cast<UINT16>(kDacSweepBase + g_frame.sweepFrame / 2);
    Global().txDac = l.txDac;
    myl1_SendBurstDac(l.txArfcn, l.txDac, l.txBand, l.txTsc);
    ++g_frame.sweepFrame;
}

void FrequencyOffset(bool entry)
{
    CALIB_STUB_CTX_T& g = Global();
    const CALIB_STUB_CTX_T& l = Local();
    INT32 mean = g.meanFOf;
    if (entry) {
        // The marker stays until myl1_GetFOf has averaged eight bursts. The search then starts
        // again by itself, and each further mean replaces the one before.
        g.meanFOf = CALIB_STUB_SEARCH_FOF;
        (void)myl1_GetFOf(TRUE, l.monArfcn, l.monBand, l.monExpPow, &mean);
        return;
    }
    if (myl1_GetFOf(FALSE, l.monArfcn, l.monBand, l.monExpPow, &mean) == FOF_FOUND) { g.meanFOf = mean; }
}

void NonSignallingTest()
{
    const UINT32 request = calib_GetReqState();
    if (request == 0) {
        calib_StubNstProcess();
        return;
    }
    // A connect request first returns the test to idle and sets up the band, before the parser
    // sees the request.
    if (request == kNstConnectRequest) {
        calib_SetNststateIdle();
        myl1_BandInit(Local().monBand);
    }
    calib_StubNstParse();
    calib_StubNstProcess();
}

// The bands the state's work names must be real ones: the tool may write anything.
bool BandsUsable(UINT32 state)
{
    const CALIB_STUB_CTX_T& l = Local();
    switch (state) {
    case CALIB_STUB_TX_STATE:
    case CALIB_STUB_PA_STATE: return ValidBand(l.txBand);
    case CALIB_STUB_MONIT_STATE:
    case CALIB_STUB_FOF_STATE:
    case CALIB_STUB_SYNCH_STATE:
    case CALIB_STUB_NST_STATE: return ValidBand(l.monBand);
    default: return true;
    }
}

void RunState(bool entry)
{
    CALIB_STUB_CTX_T& l = Local();
    const UINT32 state = l.state;
    // Outside monitoring the averages are marked as absent, so the tool cannot take those of an
    // earlier run for current ones.
    if (state != CALIB_STUB_MONIT_STATE) {
        Global().dcoAverI = CALIB_STUB_DCO_NONE;
        Global().dcoAverQ = CALIB_STUB_DCO_NONE;
    }
    if (!BandsUsable(state)) {
        // Traced on entry only; the bands cannot change until the next state is taken, so the
        // message would otherwise repeat each frame.
        if (entry) { sxs_fprintf(kTrace, "calib_Stub: state %d with no such band (tx %d, mon %d)", static_cast<int>(state), l.txBand, l.monBand); }
        return;
    }
    switch (state) {
    case CALIB_STUB_MONIT_STATE: Monitor(entry); break;
    case CALIB_STUB_FOF_STATE: FrequencyOffset(entry); break;
    case CALIB_STUB_TX_STATE: Transmit(entry); break;
    case CALIB_STUB_PA_STATE: PaSteps(entry); break;
    case CALIB_STUB_SYNCH_STATE:
        if (entry) {
            // Drops a search left half done and also clears the idle state's started flag. The
            // first myl1_Idle call after a synchronisation then moves the frame by the qbOf found
            // here, which is why the idle state does no reset of its own.
            myl1_Reset();
            myl1_BandInit(l.monBand);
        }
        myl1_Synch();
        break;
    case CALIB_STUB_IDLE_STATE: myl1_Idle(); break;
    case CALIB_STUB_NST_STATE: NonSignallingTest(); break;
    case CALIB_STUB_NSTREQ_STATE: calib_StubNstParse(); break;
    case CALIB_STUB_GPS_STATE: l.state = CALIB_STUB_NO_STATE; break;
    case CALIB_STUB_SHUTDOWN_STATE: hal_SysShutdown();
    default: break;   // no state, and the audio states: nothing here
    }
}

}  // namespace

extern "C" {

void calib_StubFrameReset(void)
{
    g_frame = FrameState {};
}

void calib_PulseLight(INT32 step)
{
    // A glow level between 256 and 767, up and down.
    INT32 level = static_cast<INT32>(g_frame.light) + (g_frame.lightRising ? step : -step);
    // Clamping at either end turns the direction round. From 256 to 767 takes 256 frames at step 2
    // and 35 at step 15, so the light pulses faster while a state is running.
    if (level >= 767) {
        level = 767;
        g_frame.lightRising = false;
    } else if (level <= 256) {
        level = 256;
        g_frame.lightRising = true;
    }
    g_frame.light = static_cast<UINT32>(level);
    // The level runs from 256 to 767, so this gives 64 to 191.
    const UINT8 level8 = static_cast<UINT8>((g_frame.light / 4) % 255);
    hal_PwlGlow(level8, level8, 0, FALSE);
}

void calib_StubFintIrqHandler(UINT32 unused)
{
    (void)unused;
    if (!g_frame.started) {
        g_frame.started = true;
        return;
    }
    CALIB_STUB_CTX_T& l = Local();
    // Compared before the new state is taken, so a change is traced one frame after it took
    // effect.
    if (l.state != g_frame.previousState) {
        sxs_fprintf(kTrace, "calib_Stub:%d->%d", static_cast<int>(g_frame.previousState), static_cast<int>(l.state));
        g_frame.previousState = l.state;
    }
    pal_FrameStart();
    // The order matters: the state is taken first so that requests and work in this frame use its
    // parameters, and the frame is counted before the work, which reads the counters.
    const bool entry = TakeNewState();
    if (entry) { g_frame.sweepFrame = 0; }
    CountFrame();
    if (l.state == CALIB_STUB_NO_STATE) {
        // Looks for a station result from the tool in each frame without a state; the call clears
        // the request bits, so a result is recorded once.
        calib_SetStationFlag();
        g_frame.sweepFrame = 0;
    }
    calib_PulseLight(l.state == CALIB_STUB_NO_STATE ? 2 : 15);
    CarryOutRequests();
    RunState(entry);
    pal_FrameEnd();
    // Cleared after the work because myl1_Idle reads it to decide whether a burst's result can be
    // fetched; a flag raised for one frame must not count for the next.
    g_calibStubEquRdy = FALSE;
}

}  // extern "C"
