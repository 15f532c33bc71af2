// The frame cycle: windows asked during a frame fire in the next one at their dates plus the
// set-up time, the mailbox learns of them, and the frame's length follows its last window.
#include <algorithm>

#include "hal_comregs.h"
#include "hal_tcu.h"
#include "pal_frame_fixture.h"
#include "pal_test_calib.h"
#include "sim/models/bcpu_side_models.h"
#include "spc_mailbox.h"
#include "tcu.h"
#include "xcv_recorder.h"

// The recording double of the transceiver: one without DigRF whose receive chain has its own DC
// calibration, so every record event shows.
class PalFrameTest : public PalCycleTest {
protected:
    // The order matters little here, but each part must be in place before the first frame: the
    // recorder starts empty, the calibration table points at the test records, and the layer reads
    // the transceiver parameters through a pointer to this fixture's own member. A test may
    // therefore change params in its body and the layer sees it at once.
    PalFrameTest()
    {
        g_xcv = XcvRecorder {};
        UseTestCalibration();
        params.dcocMode = 1;
        params.digRf.used = FALSE;
        // Counted in symbols: 4 of them add 16 quarter bits to the end of a normal transmit burst.
        params.txBstMap.postamble = 4;
        g_palCtx.xcv = &params;
        g_palCtx.winBounds = {-200, 12, -316, 30};
    }

    RFD_XCV_PARAMS_T params {};
};

namespace {

using Events = std::vector<std::pair<UINT32, UINT32>>;

// Orders by date first and by event id on equal dates, so two lists compare equal whatever order
// events of the same date fired in.
Events Sorted(Events e)
{
    std::sort(e.begin(), e.end(), [](const auto& a, const auto& b) { return a.second != b.second ? a.second < b.second : a.first < b.first; });
    return e;
}

// The three windows are dated 100, 600 and 1600. With their own leads of 0, 48 and 16 and the
// set-up time of 450, they open at 550, 1002 and 2034 of the following TCU frame.
TEST_F(PalFrameTest, ReceiveWindowsFireInTheNextFrameAtTheirDatesPlusTheSetUpTime)
{
    g_xcv.anaLevel = 9;                      // beyond the 7 analog steps
    g_xcv.digLevel = 30;                     // beyond the 24 digital steps
    RunFrames(1, [](int) {
        pal_RxWin_t mon = RxWin(0, 100);
        pal_SetMonRxWin(&mon);
        pal_RxWin_t sch = RxWin(1, 600);
        pal_SetSchRxWin(&sch, -2500);
        pal_NBurstRxWin_t nb = NBurstWin(2, 1600, 0b1011);
        pal_SetNBurstRxWin(&nb);
    });
    // Record events come rxIqTimeOffset (3) after their window dates, the DC calibration 100
    // before; the double's power-down events mark the transceiver's on and off dates.
    const UINT32 mon = 100 + 450, sch = 600 - 48 + 450, nb = 1600 - 16 + 450;
    // Slots are 625 quarter bits apart and a burst window takes 624 of its slot. Slots 0 and 1 are
    // recorded in one go, to 625 + 624 = 1249; slot 2 is empty, so recording restarts at 3 * 625 =
    // 1875 and stops at 1875 + 624 = 2499. The transceiver itself stays on across the gap.
    const Events expected = {
        {HAL_TCU_SET_PDN, mon}, {HAL_TCU_RX_SOC, mon + 3 - 100}, {HAL_TCU_START_RFIN_RECORD, mon + 3},
        {HAL_TCU_STOP_RFIN_RECORD, mon + 128 + 3}, {HAL_TCU_CLR_PDN, mon + 128},
        {HAL_TCU_SET_PDN, sch}, {HAL_TCU_RX_SOC, sch + 3 - 100}, {HAL_TCU_START_RFIN_RECORD, sch + 3},
        {HAL_TCU_TRIGGER_BCPU_SOFTIRQ1, sch + 688 + 32}, {HAL_TCU_STOP_RFIN_RECORD, sch + 688 + 3},
        {HAL_TCU_CLR_PDN, sch + 688},
        // Slots 0-1 and slot 3: two recordings, one BCPU interrupt after the last.
        {HAL_TCU_SET_PDN, nb}, {HAL_TCU_RX_SOC, nb + 3 - 100}, {HAL_TCU_START_RFIN_RECORD, nb + 3},
        {HAL_TCU_STOP_RFIN_RECORD, nb + 1249 + 3}, {HAL_TCU_RX_SOC, nb + 1875 + 3 - 100},
        {HAL_TCU_START_RFIN_RECORD, nb + 1875 + 3}, {HAL_TCU_STOP_RFIN_RECORD, nb + 2499 + 3},
        {HAL_TCU_TRIGGER_BCPU_SOFTIRQ1, nb + 2499 + 32}, {HAL_TCU_TRIGGER_XCPU_SOFTIRQ0, nb - 30},
        {HAL_TCU_CLR_PDN, nb + 2499},
    };
    // EventsOf(0) already looks one TCU frame ahead, at the frame where the requests made under
    // interrupt 0 take effect.
    EXPECT_EQ(Sorted(EventsOf(0)), Sorted(expected));
    EXPECT_TRUE(EventsOf(1).empty());        // each event fires once

    const auto on = g_xcv.Of(XcvCall::RX_ON);
    ASSERT_EQ(on.size(), 3u);
    EXPECT_EQ(on[1].win.fof, -2000);         // clamped
    EXPECT_EQ(on[2].win.bitmap, 0b1011);
    EXPECT_EQ(on[2].win.bw, 1);
    const UINT8 slot = 1;                    // prepared under snapshot 0
    // The request asked for a gain of 70; what is kept for reading the result is the gain
    // obtained, 60 here.
    EXPECT_EQ(g_palCtx.MonGain[slot][0], 60);
    // The double reported levels 9 and 30; they are stored limited to 7 and 24.
    EXPECT_EQ(g_palCtx.NBGainAnaLev[slot], 7);
    EXPECT_EQ(g_palCtx.NBGainDigLev[slot], 24);
    const auto& rx = g_mailbox.pal2spc.win[slot].rx;
    EXPECT_EQ(rx.qty, 3);
    // Buffer 1 and tsc 5 are the values NBurstWin fills in.
    EXPECT_EQ(rx.nBurst.bufIdx, 1);
    EXPECT_EQ(rx.nBurst.tsc, 5);
    EXPECT_EQ(rx.nBurst.bitMap, 0b1011);
}

// With DigRF the samples come over the digital interface: nothing to record, and the BCPU waits
// longer for the last of them.
TEST_F(PalFrameTest, ADigRfTransceiverHasNoRecordEventsAndALaterBcpuInterrupt)
{
    // Both parameters are changed after the fixture set them up, which works because the layer
    // holds a pointer to params.
    params.digRf.used = TRUE;
    params.dcocMode = 2;
    RunFrames(1, [](int) {
        pal_RxWin_t sch = RxWin(1, 600);
        pal_SetSchRxWin(&sch, 0);
    });
    const UINT32 sch = 600 - 48 + 450;
    // The window opens at 1002 and closes at 1690. The BCPU interrupt comes 64 later, at 1754,
    // where the recorded path above uses 32 and would give 1722.
    EXPECT_EQ(Sorted(EventsOf(0)), Sorted(Events {{HAL_TCU_SET_PDN, sch}, {HAL_TCU_TRIGGER_BCPU_SOFTIRQ1, sch + 688 + 64},
                                                  {HAL_TCU_CLR_PDN, sch + 688}}));
}

TEST_F(PalFrameTest, ChannelNumbersFallInTheirBands)
{
    // The cases sit on both sides of each change of band: 127/128, 251/252, 511/512 and 885/886.
    // The PCS flag moves 512 to 885 from DCS1800 to PCS1900 and leaves 886 in GSM900.
    const struct { UINT16 arfcn; BOOL pcs; GSM_RFBAND_T band; } cases[] = {
        {0, FALSE, GSM_BAND_GSM900},     {124, FALSE, GSM_BAND_GSM900},   {127, FALSE, GSM_BAND_GSM900},
        {128, FALSE, GSM_BAND_GSM850},   {251, FALSE, GSM_BAND_GSM850},   {252, FALSE, GSM_BAND_GSM900},
        {511, FALSE, GSM_BAND_GSM900},   {512, FALSE, GSM_BAND_DCS1800},  {885, FALSE, GSM_BAND_DCS1800},
        {886, FALSE, GSM_BAND_GSM900},   {975, FALSE, GSM_BAND_GSM900},   {512, TRUE, GSM_BAND_PCS1900},
        {810, TRUE, GSM_BAND_PCS1900},   {885, TRUE, GSM_BAND_PCS1900},   {886, TRUE, GSM_BAND_GSM900},
    };
    for (const auto& c : cases) {
        // palGetBand takes the channel number alone and the flag is kept between calls, so every
        // case has to set it, FALSE included.
        pal_SetPcsFlag(c.pcs);
        EXPECT_EQ(palGetBand(c.arfcn), c.band) << "channel " << c.arfcn << (c.pcs ? " with PCS" : "");
    }
}

TEST_F(PalFrameTest, TransmitWindowsStartAtTheirFirstSlotAndTakeTheirBuffers)
{
    // Each entry is a channel type, the encDone flag and a coding scheme. The flag at 1 marks a
    // block not yet handed over; the first window using the buffer must pass it to the mailbox and
    // clear it here.
    g_palCtx.TxCtx[2] = {MBOX_PDCH_CHN, 1, GSM_CS2};
    g_palCtx.TxCtx[3] = {MBOX_PDCH_CHN, 1, GSM_CS1};
    g_palCtx.TxCtx[4] = {MBOX_CHAN_TYPE_RACH, 1, 0};
    RunFrames(2, [](int n) {
        if (n == 0) {
            pal_TxWin_t nb = TxWin(1, 1000, 0b0110, 40);
            nb.RouteMap[0] = 2;
            nb.RouteMap[1] = 3;
            pal_SetTxWin(&nb);
            EXPECT_EQ(g_mailbox.pal2spc.statWin.tx.ctx[2].encDone, 1);   // the new block goes out
            EXPECT_EQ(g_mailbox.pal2spc.statWin.tx.ctx[2].cs, GSM_CS2);
            EXPECT_EQ(g_palCtx.TxCtx[2].encDone, 0);
            // The mailbox gets the bitmap as asked, 0b0110, while the transceiver driver gets it
            // moved down to begin at the first used slot, 0b011.
            const auto& tx = g_mailbox.pal2spc.win[1].tx;
            EXPECT_EQ(tx.routeMap[0], 2);
            EXPECT_EQ(tx.routeMap[1], 3);
            EXPECT_EQ(tx.bitMap, 0b0110);
            EXPECT_EQ(tx.qty, 1);
        } else {
            // This request also names a timing advance of 40, to show that an access burst leaves
            // it out.
            pal_TxWin_t ab = TxWin(0, 2000, 0b0001, 40);
            ab.RouteMap[0] = 4;
            pal_SetTxWin(&ab);
        }
    });
    // Normal burst: 40 of timing advance and 53 of transmit offset before its date, a slot later
    // for the empty first slot; it ends after its second slot and the 4-symbol postamble.
    const UINT32 nb = 1000 - 40 - 53 + 625 + 450, nbStop = nb + 592 + 16 + 625;
    // The window opens at 1000 - 40 - 53 + 625 + 450 = 1982. It lasts 592 for the 148 symbols of a
    // burst, 16 of postamble and 625 for the second slot, so it closes at 3215 and the BCPU
    // interrupt follows at 3223.
    EXPECT_EQ(Sorted(EventsOf(0)), Sorted(Events {{HAL_TCU_SET_PDN, nb}, {HAL_TCU_CLR_PDN, nbStop},
                                                  {HAL_TCU_TRIGGER_BCPU_SOFTIRQ0, nbStop + 8}}));
    // Access burst: no timing advance, 352 quarter bits long.
    const UINT32 ab = 2000 - 53 + 450;
    // Opens at 2000 - 53 + 450 = 2397, closes 88 symbols later at 2749 without a postamble, and
    // interrupts the BCPU at 2757.
    EXPECT_EQ(Sorted(EventsOf(1)), Sorted(Events {{HAL_TCU_SET_PDN, ab}, {HAL_TCU_CLR_PDN, ab + 352},
                                                  {HAL_TCU_TRIGGER_BCPU_SOFTIRQ0, ab + 352 + 8}}));
    const auto on = g_xcv.Of(XcvCall::TX_ON);
    ASSERT_EQ(on.size(), 2u);
    EXPECT_EQ(on[0].win.type, GSM_WIN_TYPE_TXNBURST);
    EXPECT_EQ(on[0].win.bitmap, 0b011);
    EXPECT_EQ(on[0].win.gain[0], 6);         // the powers move with the slots
    EXPECT_EQ(on[0].win.gain[1], 7);
    // Buffer 4 is declared as RACH in TxCtx, and that makes this window an access burst; both
    // requests go through the same call.
    EXPECT_EQ(on[1].win.type, GSM_WIN_TYPE_TXABURST);
    // The test calibration leaves this offset at zero, so the -53 was stored by the layer. It is
    // the same 53 that the dates above subtract.
    EXPECT_EQ(CalibRxTxTimeOffset(), -53);
}

TEST_F(PalFrameTest, TheBcpuGetsTheReceiveWindowsInDateOrderAndEqualDatesInRequestOrder)
{
    RunFrames(1, [](int) {
        // Asked in the order 3, 1, 5, the windows must come out as 5, 3, 1: date 200 goes first,
        // and the two at 500 keep the order of their requests.
        const struct { UINT8 idx; INT16 start; } wins[] = {{3, 500}, {1, 500}, {5, 200}};
        for (const auto& w : wins) {
            pal_RxWin_t r = RxWin(w.idx, w.start);
            pal_SetMonRxWin(&r);
        }
        // Dated before all the receive windows, so it would show up at the head of the list or in
        // the count if it were passed on as one of them.
        pal_TxWin_t tx = TxWin(6, 100, 1);
        pal_SetTxWin(&tx);
    });
    const auto& rx = g_mailbox.pal2spc.win[1].rx;
    ASSERT_EQ(rx.qty, 3);                    // the transmit window is not the BCPU's to receive
    EXPECT_EQ(rx.monWinIdx[0], 5);
    EXPECT_EQ(rx.monWinIdx[1], 3);
    EXPECT_EQ(rx.monWinIdx[2], 1);
    EXPECT_EQ(rx.rxTypeWin[0], GSM_WIN_TYPE_MONIT);
}

// A window running past the frame lengthens it and the excess is taken back from the next one,
// whose windows are set up that much earlier.
TEST_F(PalFrameTest, AFrameLongerThan5000QuarterBitsIsMadeUpByTheNext)
{
    // The window asked under interrupt 0 runs in the frame between interrupts 1 and 2, which grows
    // to 5100. The next one shrinks to 4900, so the two still add up to 10000 and the frame timing
    // does not drift.
    RunFrames(2, [](int n) {
        if (n == 0) {
            pal_SetDummyPchDetection(3, 4, 0);
            pal_NBurstRxWin_t nb = NBurstWin(0, 1400, 0b1111);
            pal_SetNBurstRxWin(&nb);
            // The two thresholds share one word, the first in the high byte: 3 * 256 + 4 = 0x0304.
            EXPECT_EQ(g_mailbox.dummyPchThresh, 0x0304);
            EXPECT_EQ(g_mailbox.pal2spc.statWin.rx.cfg[1].itr, MBOX_DSP_PCH_READY);
        } else {
            // The 100 borrowed by the running frame is already taken off the set-up time, so a
            // window at 100 is programmed at 100 + 350 = 450 instead of 550.
            EXPECT_EQ(g_palCtx.SetUpTime, 450 - 100);
            pal_RxWin_t mon = RxWin(0, 100);
            pal_SetMonRxWin(&mon);
        }
    });
    ASSERT_GE(g_fintTimes.size(), 4u);
    EXPECT_EQ(g_fintTimes[1] - g_fintTimes[0], sim::QuarterBits(5000));
    EXPECT_EQ(g_fintTimes[2] - g_fintTimes[1], sim::QuarterBits(5100));   // to 1400 + 3699
    EXPECT_EQ(g_fintTimes[3] - g_fintTimes[2], sim::QuarterBits(4900));
    EXPECT_EQ(g_xcv.Of(XcvCall::RX_ON).back().date, 100 + 350);
    // The correction lasts one frame: afterwards the set-up time is whole again and no shift is
    // left.
    EXPECT_EQ(g_palCtx.SetUpTime, 450);
    EXPECT_EQ(g_palCtx.internalTimeShift, 0);
}

TEST_F(PalFrameTest, OnlyAFrameWithoutEventsOrBcpuWorkIsOfferedForSkipping)
{
    // Interrupts 0 and 3 ask for nothing, 1 asks for a window and 2 asks for BCPU work without any
    // window. Frame 3 must be offered again, so neither reason may linger.
    RunFrames(4, [](int n) {
        if (n == 1) {
            pal_RxWin_t mon = RxWin(0, 100);
            pal_SetMonRxWin(&mon);
        }
        if (n == 2) { pal_SetDummyPchDetection(1, 1, 0); }   // asks the BCPU clock only
    });
    // A frame end makes one offer, so offer n belongs to interrupt n. RunFrames adds empty frames
    // after the last job, hence at least four.
    ASSERT_GE(g_skipOffers.size(), 4u);
    EXPECT_TRUE(g_skipOffers[0].allowed);
    EXPECT_FALSE(g_skipOffers[1].allowed);
    EXPECT_FALSE(g_skipOffers[2].allowed);
    EXPECT_TRUE(g_skipOffers[3].allowed);
}

TEST_F(PalFrameTest, AnFcchWindowStaysOpenAcrossFramesUntilClosed)
{
    // Set beforehand so that the check in the first frame proves that opening the window clears an
    // old result.
    g_mailbox.spc2pal.statWin.rx.fcch.valid = 1;
    RunFrames(4, [](int n) {
        pal_RxWin_t fch = RxWin(2, 300);
        if (n < 2) { pal_SetFchRxWin(&fch); }            // the second changes nothing
        if (n == 0) {
            EXPECT_EQ(g_mailbox.spc2pal.statWin.rx.fcch.valid, 0);
            EXPECT_EQ(g_palFrame.Win[2].bitmap, 0x1F);
            EXPECT_EQ(g_palFrame.Win[2].bw, 1);
        }
        if (n == 2) {
            // Two frames after the opening the BCPU clock is still requested: the layer renews it
            // in each frame while the window is open, without a new request.
            EXPECT_EQ(g_palCtx.palBcpuSysFreqNext, HAL_SYS_FREQ_78M);   // kept while open
            pal_CloseFchRxWin(1000);
        }
    });
    // Two requests and one close must give one RX_ON and one RX_OFF. The window opens at 300 - 56
    // + 450 = 694 of one frame and closes at 1000 + 450 = 1450 of a later one.
    const auto on = g_xcv.Of(XcvCall::RX_ON);
    ASSERT_EQ(on.size(), 1u);
    EXPECT_EQ(on[0].date, 300 - 56 + 450);
    const auto off = g_xcv.Of(XcvCall::RX_OFF);
    ASSERT_EQ(off.size(), 1u);
    EXPECT_EQ(off[0].date, 1000 + 450);
    EXPECT_FALSE(g_palCtx.FchOpened);
    EXPECT_EQ(g_palCtx.palBcpuSysFreqNext, PAL_BCPU_FREQ_NONE);
}

TEST_F(PalFrameTest, TheEqualisationInterruptIsUnmaskedTwoFramesAfterTheBurstWasAsked)
{
    std::vector<bool> unmasked;
    // The mask is read before the request of the same job. A burst asked at n = 0 is received
    // during frame 1, its equalisation interrupt is let through at n = 2, and it is masked again
    // at n = 3.
    RunFrames(4, [&unmasked](int n) {
        unmasked.push_back((hal_ComregsGetMask(HAL_COMREGS_XCPU_IRQ_SLOT_0) & MBOX_DSP_EQUALIZATION_COMPLETE) != 0);
        // Unlike equalisation, the decoding interrupt stays unmasked in all four frames.
        EXPECT_NE(hal_ComregsGetMask(HAL_COMREGS_XCPU_IRQ_SLOT_0) & MBOX_DSP_NB_DECODING_COMPLETE, 0);
        if (n == 0) {
            pal_NBurstRxWin_t nb = NBurstWin(0, 1000, 1);
            nb.FOf = 2500;
            pal_SetNBurstRxWin(&nb);
            EXPECT_EQ(nb.FOf, 2000);                      // clamped, and said so
        }
    });
    EXPECT_EQ(unmasked, (std::vector<bool> {false, false, true, false}));
}

TEST_F(PalFrameTest, TheGsmCountersOfTheNextFrameWrapTogether)
{
    Run([] {
        // T2 counts modulo 26 and T3 modulo 51, so they return to zero together after 26 * 51 =
        // 1326 frames, which is when T1 moves on. The frame calls are made directly; no TCU needs
        // to run.
        for (int i = 0; i < 1326; ++i) {
            pal_FrameStart();
            pal_FrameEnd();
        }
        EXPECT_EQ(g_palCtx.NextCounter.T1, 1);
        // The last frame before T1 wraps at 2048: one more step must bring all three counters to
        // zero, in the copy published for the BCPU.
        g_palCtx.NextCounter = {2047, 25, 50};
        pal_FrameStart();
        pal_FrameEnd();
        const SPC_MBOX_GSM_COUNTERS_T& c = g_mailbox.pal2spc.counters[g_palCtx.FrameValid];
        EXPECT_EQ(c.T1, 0);
        EXPECT_EQ(c.T2, 0);
        EXPECT_EQ(c.T3, 0);
    });
}

TEST_F(PalFrameTest, HeldTimeTuningLandsInItsSnapshotOrAtTheNextFrameStart)
{
    Run([] {
        pal_FrameStart();
        // Held tunings add up, 5 + 2 = 7, and touch nothing until a window is requested or a frame
        // starts.
        pal_TimeTuningSuspend(TRUE, 5);
        pal_TimeTuningSuspend(TRUE, 2);
        pal_RxWin_t a = RxWin(0, 100);
        pal_SetMonRxWin(&a);                               // same snapshot: applied now
        EXPECT_EQ(g_palFrame.WrapValue, 4999 + 7);
        EXPECT_EQ(g_palCtx.palTuSuspend, PAL_TU_SUSPEND_IDLE);
        pal_FrameEnd();
    });
    Run([] {
        // Puts back the normal length, since the first part left the wrap 7 longer.
        g_palFrame.WrapValue = PAL_TCU_WRAP;
        pal_FrameStart();
        pal_TimeTuningSuspend(TRUE, -4);
        // Moving the snapshot by hand stands for a frame boundary passing between the hold and the
        // window request. It is too late to change the wrap for this window, so its own date takes
        // the -4 and the wrap follows at the next frame start.
        sim::Chip::Current().Model<sim::ComregsModel>().SetSnapshot(1);
        pal_RxWin_t b = RxWin(1, 100);
        pal_SetMonRxWin(&b);                               // another snapshot: the window moves
        EXPECT_EQ(g_palCtx.palTuSuspend, PAL_TU_SUSPEND_WAITFINT);
        pal_FrameEnd();
        pal_FrameStart();
        EXPECT_EQ(g_palFrame.WrapValue, 4999 - 4);
        EXPECT_EQ(g_palCtx.palTuSuspend, PAL_TU_SUSPEND_IDLE);
        pal_FrameEnd();
    });
    // The last window opened is b: 100 + 450 - 4 = 546.
    EXPECT_EQ(g_xcv.Of(XcvCall::RX_ON).back().date, 100 + 450 - 4);
}

TEST_F(PalFrameTest, ANewCellTimingLengthensThisFrameOrShortensTheSetUp)
{
    Run([] {
        // 19 is the largest step accepted; 20 is fatal, as the last test shows.
        pal_TimeTuning(19);
        EXPECT_EQ(g_palFrame.WrapValue, 4999 + 19);
        pal_SynchronizationChange(300);
        EXPECT_EQ(g_palFrame.WrapValue, 4999 + 19 + 300);
        // A shift still owed absorbs the change: 500 - 200 leaves 300, which comes off the set-up
        // time, 450 - 300 = 150. The frame is not lengthened a second time and its wrap stays at
        // 5318.
        g_palCtx.internalTimeShift = 500;
        pal_SynchronizationChange(200);
        EXPECT_EQ(g_palCtx.SetUpTime, 450 - 300);
        EXPECT_EQ(g_palCtx.internalTimeShift, 300);
        EXPECT_EQ(static_cast<UINT32>(hwp_tcu->wrap), 4999u + 19 + 300);
    });
}

// The offset measured on a burst of frame N is reported against the frequency the burst was
// received on, so the tuning is marked pending for the results read in the next frame only.
TEST_F(PalFrameTest, AFrequencyTuningReachesTheDriverInItsChannelsBandAndIsPendingOneFrame)
{
    Run([] {
        // Channel 600 belongs to DCS1800 or PCS1900 depending on this flag, so it is set before
        // the tuning looks up the band.
        pal_SetPcsFlag(TRUE);
        pal_FrameStart();
        pal_FrequencyTuning(-1500, 600);
        pal_FrameEnd();
        EXPECT_TRUE(g_palCtx.Afc.UpdtPending);
        pal_FrameStart();
        pal_FrameEnd();
        EXPECT_FALSE(g_palCtx.Afc.UpdtPending);
    });
    const auto tunings = g_xcv.Of(XcvCall::FREQ_TUNING);
    ASSERT_EQ(tunings.size(), 1u);
    // The recorder keeps the frequency offset of a tuning call in its date field.
    EXPECT_EQ(tunings[0].date, -1500);
    EXPECT_EQ(tunings[0].win.band, GSM_BAND_PCS1900);
    EXPECT_EQ(g_palCtx.Afc.Freq, -1500);
}

TEST_F(PalFrameTest, TheCalibrationToolPicksTheRampOfItsTransmitWindow)
{
    // With the top bit set, the low bits are either a band number or, when too large for one, the
    // DAC value. Without it, the selector indexes the profile of the window's band: channel 20 is
    // GSM900, whose test profile holds 100 + i, so 3 gives 103.
    const struct { const char* what; UINT16 sel; UINT16 ramp; } cases[] = {
        {"a DAC value itself", 0x8000 | 600, 600},
        {"the top of the named band's profile", 0x8000 | GSM_BAND_DCS1800, 900},
        {"a measurement point of the window's band", 3, 103},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Dropped for each case, so that the single ramp counted below is its own.
        g_xcv.calls.clear();
        Run([&c] {
            pal_FrameStart();
            pal_TxWin_t tx = TxWin(0, 1000, 1);
            pal_CalibSetTxWin(&tx, c.sel);
            pal_FrameEnd();
        });
        const auto ramps = g_xcv.Of(XcvCall::PA_RAMP);
        ASSERT_EQ(ramps.size(), 1u);
        // The chosen value fills the ramp entries of all slots; the first and the last are
        // checked.
        EXPECT_EQ(ramps[0].ramp[0], c.ramp);
        EXPECT_EQ(ramps[0].ramp[3], c.ramp);
        EXPECT_EQ(g_xcv.calls.back().kind, XcvCall::TX_OFF);   // forced before the window
    }
}

TEST_F(PalFrameTest, BrokenFrameDisciplineAndBadRequestsAreFatal)
{
    // Each text is the message expected, with the numbers the misuse produces. The bitmap 0x30 has
    // bits beyond the four slots only and counts as empty, and 16384 is the sum of the change and
    // the normal wrap of 4999.
    const struct { const char* text; std::function<void()> misuse; } cases[] = {
        {"FrameStart: got 2nd FrameStart without FrameEnd", [] { pal_FrameStart(); pal_FrameStart(); }},
        {"FrameEnd: frame already stopped", [] { pal_FrameEnd(); }},
        {"palReorderWin: Window already programmed. Type 1 WinIdx 2",
         [] { pal_FrameStart(); pal_RxWin_t w = RxWin(2, 100); pal_SetMonRxWin(&w); pal_SetMonRxWin(&w); }},
        {"SetMonRxWin: bad WinIdx. 7", [] { pal_RxWin_t w = RxWin(7, 100); pal_SetMonRxWin(&w); }},
        {"SetFchRxWin: bad winIdx. 9", [] { pal_RxWin_t w = RxWin(9, 100); pal_SetFchRxWin(&w); }},
        {"pal_SetTxWin: Null TxBitmap @ win 3", [] { pal_TxWin_t w = TxWin(3, 100, 0); pal_SetTxWin(&w); }},
        // Requests the layer does not check by itself: a window or buffer index past its table
        // would be written out of bounds, a calibration window without slots would never find
        // its first slot.
        {"SetSchRxWin: bad winIdx. 7", [] { pal_RxWin_t w = RxWin(7, 100); pal_SetSchRxWin(&w, 0); }},
        {"SetNBurstRxWin: bad winIdx. 8", [] { pal_NBurstRxWin_t w = NBurstWin(8, 100, 1); pal_SetNBurstRxWin(&w); }},
        {"SetNBurstRxWin: bad BufIdx. 5", [] { pal_NBurstRxWin_t w = NBurstWin(0, 100, 1); w.BufIdx = 5; pal_SetNBurstRxWin(&w); }},
        {"pal_SetTxWin: bad WinIdx. 7", [] { pal_TxWin_t w = TxWin(7, 100, 1); pal_SetTxWin(&w); }},
        {"pal_SetTxWin: Null TxBitmap @ win 2", [] { pal_TxWin_t w = TxWin(2, 100, 0x30); pal_CalibSetTxWin(&w, 0); }},
        {"pal_SetTxWin: Invalid BufIdx 5 in RouteMap 1 BitMap 3 @ win 0",
         [] { pal_TxWin_t w = TxWin(0, 100, 3); w.RouteMap[1] = 5; pal_SetTxWin(&w); }},
        {"SetTxWin: tx already in the pipe. (Qty = 1)",
         [] { pal_FrameStart(); pal_TxWin_t w = TxWin(0, 100, 1); pal_SetTxWin(&w); w.WinIdx = 1; pal_CalibSetTxWin(&w, 0); }},
        {"SetTxWin: bad start time: 5000.", [] { pal_TxWin_t w = TxWin(0, 5000, 1); pal_CalibSetTxWin(&w, 0); }},
        {"TimeTuning: time offset too high 20", [] { pal_TimeTuning(20); }},
        {"TimeTuning: time offset too high -20", [] { pal_TimeTuning(-20); }},
        {"pal_SynchronizationChange: TCU Wrap value too large 16384", [] { pal_SynchronizationChange(16384 - 4999); }},
        {"Negative time for first win (0)",      // 250 before the frame, 450 of set-up, 200 of lead
         [] { pal_FrameStart(); pal_RxWin_t w = RxWin(0, -250); pal_SetMonRxWin(&w); pal_FrameEnd(); }},
        {"FINT received before FrameEnd with WinNb 1", [] {
             // A wrap of 100 brings the frame interrupt early, and the loop waits until it is
             // pending. pal_FrameEnd then finds it raised with one window programmed, which is the
             // WinNb 1 of the message.
             hal_TcuSetWrap(100);
             hal_TcuStart(0);
             while (!hal_FintIrqGetStatus()) {}              // the frame ran out under the jobs
             pal_FrameStart();
             pal_RxWin_t w = RxWin(0, 100);
             pal_SetMonRxWin(&w);
             pal_FrameEnd();
         }},
        {"Too much TCU events recorded 60", [] { pal_FrameStart(); hal_TcuSetEvtPtr(60); pal_FrameEnd(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // An assertion leaves the layer in mid-frame, so its state is put back by hand. Without
        // this line the second case would find the frame opened by the first and not fail.
        g_palDebug.FrameStarted = FALSE;
        palWinInit();
        // The case with two transmit windows stops with a quantity of 1, which would make the next
        // transmit request fail with the wrong message.
        g_mailbox.pal2spc.win[1].tx.qty = 0;
        g_palCtx.SetUpTime = PAL_SETUP_TIME;
        EXPECT_ASSERTED(Run(c.misuse), c.text);
    }
}

}  // namespace
