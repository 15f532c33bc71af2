// Receive and transmit windows programmed through the RF SPI's queue: the transceiver model
// records what it was tuned to when the TCU started each window.
#include "hal_rfspi.h"
#include "hal_tcu.h"
#include "rfd_fixture.h"
#include "rfd_xcv.h"
#include "sim/models/serial_models.h"
#include "sim/models/xcv_model.h"

namespace {

using sim::XcvModel;

// The events programmed during a frame fire in the next one: waits for the wrap, then for
// `count` of the new frame.
void WaitForNextFrameCount(UINT32 count)
{
    UINT32 last = hal_TcuGetCount();
    for (UINT32 now = last; now >= last; now = hal_TcuGetCount()) { last = now; }
    while (hal_TcuGetCount() < count) {}
}

TEST_F(RfdTest, WindowsAreTunedAndStartedAtTheirQuarterBits)
{
    // A profile that tells its entries apart: entry i holds 100 + i.
    for (UINT32 i = 0; i < CALIB_PA_PROFILE_SIZE; ++i) { pa.palcust.profileG[i] = static_cast<UINT16>(100 + i); }
    INT16 dcI[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    INT16 dcQ[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    UINT8 nbGain = 0, nbAna = 0, nbDig = 0, monGain = 0, monAna = 0, monDig = 0;
    const auto result = Run([&] {
        OpenAndStartFrame();
        // Normal bursts on slots 0, 1 and 3 of GSM 900 channel 62, asking for 60 dB.
        RFD_WIN_T nb = Window(GSM_WIN_TYPE_NBURST, 62, GSM_BAND_GSM900, 0b1011, {60}, 0);
        nbGain = rfd_XcvRxOn(&nb, 300, dcI, dcQ, &nbAna, &nbDig);
        rfd_XcvRxOff(&nb, 300 + 4 * 625);
        EXPECT_FALSE(nb.swapIQ);
        // One transmit burst at PCL 10 on the same channel.
        RFD_WIN_T tx = Window(GSM_WIN_TYPE_TXNBURST, 62, GSM_BAND_GSM900, 0b1, {10}, 1);
        rfd_XcvTxOn(&tx, 3000);
        rfd_XcvTxOff(&tx, 3000 + 592 + 16);
        // Monitoring DCS channel 600 at the default level.
        RFD_WIN_T mon = Window(GSM_WIN_TYPE_MONIT, 600, GSM_BAND_DCS1800, 0b1, {255}, 2);
        monGain = rfd_XcvRxOn(&mon, 4300, dcI, dcQ, &monAna, &monDig);
        rfd_XcvRxOff(&mon, 4300 + 128);
        hal_RfspiFillFifo(FALSE);
        WaitForNextFrameCount(4500);
        hal_TcuClrAllEvents();
    });
    ASSERT_EQ(result.reason, sim::StopReason::Returned) << result.message;
    const XcvModel& model = chip.Model<XcvModel>();
    EXPECT_TRUE(model.Faults().empty()) << model.Faults().front();
    ASSERT_EQ(model.Windows().size(), 3u);
    // Programmed in frame 0, the windows run in frame 1.
    const auto at = [this](std::uint32_t count) { return FrameStart() + (5000 + count) * sim::kQuarterBit; };

    // Channel 62 takes the 900 band's second insertion-loss nibble (3 dB): level 63, analog step
    // 3; the window reopens for slot 3 after closing over slot 2.
    const XcvModel::Window& rx = model.Windows()[0];
    EXPECT_EQ(rx.dir, XcvModel::Dir::Rx);
    EXPECT_EQ(rx.arfcn, 62u);
    EXPECT_EQ(rx.band, 1u);
    EXPECT_EQ(rx.synthMode, 0x10000u);
    EXPECT_EQ(rx.analogStep, 3u);
    EXPECT_EQ(nbAna, 3);
    EXPECT_EQ(rx.digitalDb, nbDig);
    EXPECT_EQ(nbGain, 60);
    EXPECT_EQ(rx.afc, 7168u);
    EXPECT_EQ(rx.cdac, 32u);
    EXPECT_EQ(rx.start, at(300 - 155));
    EXPECT_EQ(rx.reopenings, (std::vector<sim::Time>{at(300 + 3 * 625 - 155)}));
    EXPECT_EQ(rx.frame, 1u);
    EXPECT_EQ(rx.count, 300u - 155u);

    // PCL 10 is 23 dBm on this channel, less the cold chip's 1.2 dB while the memory clock is
    // high (as at start): profile step (2180 + 600) * 463 / 3930 = 327; the modulator starts
    // at times[5] before the burst.
    const XcvModel::Window& txw = model.Windows()[1];
    EXPECT_EQ(txw.dir, XcvModel::Dir::Tx);
    EXPECT_EQ(txw.arfcn, 62u);
    EXPECT_EQ(txw.band, 1u);
    EXPECT_EQ(txw.synthMode, 0x18000u);   // metal id 2, outside the spur channels
    EXPECT_EQ(txw.ramp[0], 100u + 327u);
    EXPECT_EQ(txw.lastSlot, 0u);
    EXPECT_EQ(txw.rampCurves, 2u);
    EXPECT_EQ(txw.start, at(3000 - 10));
    EXPECT_EQ(model.Register(0x24), 0x20748u);   // the transmitter was switched off after it

    // Channel 600 takes the DCS nibble 2 (4 dB): level 79, analog step 5 with 11 dB of digital
    // gain, which monitoring cuts to 10 (code 23).
    const XcvModel::Window& m = model.Windows()[2];
    EXPECT_EQ(m.dir, XcvModel::Dir::Rx);
    EXPECT_EQ(m.arfcn, 600u);
    EXPECT_EQ(m.band, 2u);
    EXPECT_EQ(m.analogStep, 5u);
    EXPECT_EQ(m.gainWord & 0xFFu, 23u);
    EXPECT_EQ(monAna, 5);
    EXPECT_EQ(monDig, 10);
    EXPECT_EQ(monGain, 79 - 4 + 10 - 11);
    EXPECT_EQ(m.start, at(4300 - 155));
}

// A start the transceiver was not tuned for shows up as a fault of the model, not as a window.
TEST_F(RfdTest, AStartWithoutItsTuningIsAFaultOfTheModel)
{
    Run([&] {
        OpenAndStartFrame();
        RFD_WIN_T tx = Window(GSM_WIN_TYPE_TXNBURST, 62, GSM_BAND_GSM900, 0b1, {10}, 1);
        rfd_XcvTxOn(&tx, 1000);
        hal_RfspiRemWinCmd(1);   // its command never leaves
        hal_RfspiFillFifo(FALSE);
        WaitForNextFrameCount(1700);
        hal_TcuClrAllEvents();
    });
    const XcvModel& model = chip.Model<XcvModel>();
    EXPECT_TRUE(model.Windows().empty());
    ASSERT_EQ(model.Faults().size(), 1u);
    EXPECT_NE(model.Faults()[0].find("transmit start at frame 1 count 990"), std::string::npos) << model.Faults()[0];
}

}  // namespace

// A module camped for hours opens a receive window every few frames: the transceiver's model and
// the RF SPI's recorder keep the newest of them, not all, and the models that read the newest
// window still find it.
TEST_F(RfdTest, HoursOfWindowsKeepTheRecordsBoundedAndTheNewestWindow)
{
    constexpr std::size_t kPerFrame = 4;
    constexpr std::size_t kFrames = XcvModel::kWindowLimit / kPerFrame + 16;
    INT16 dcI[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    INT16 dcQ[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    UINT8 ana = 0, dig = 0;
    const auto result = Run(
        [&] {
            OpenAndStartFrame();
            for (std::size_t frame = 0; frame < kFrames; ++frame) {
                rfd_XcvFrameStart();
                hal_RfspiInitQueue();
                hal_TcuSetEvtPtr(0);
                for (std::size_t w = 0; w < kPerFrame; ++w) {
                    const UINT16 start = static_cast<UINT16>(300 + w * 1200);
                    RFD_WIN_T nb = Window(GSM_WIN_TYPE_NBURST, static_cast<UINT16>(1 + (frame + w) % 124), GSM_BAND_GSM900,
                                          0b1, {60}, static_cast<UINT8>(w));
                    (void)rfd_XcvRxOn(&nb, start, dcI, dcQ, &ana, &dig);
                    rfd_XcvRxOff(&nb, start + 625);
                }
                hal_RfspiFillFifo(FALSE);
                WaitForNextFrameCount(4500);
            }
            hal_TcuClrAllEvents();
        },
        sim::Seconds(kFrames / 200 + 10));
    ASSERT_EQ(result.reason, sim::StopReason::Returned) << result.message;
    const XcvModel& model = chip.Model<XcvModel>();
    EXPECT_TRUE(model.Faults().empty()) << model.Faults().front();
    ASSERT_FALSE(model.Windows().empty());
    EXPECT_LE(model.Windows().size(), XcvModel::kWindowLimit);
    EXPECT_EQ(model.Windows().back().arfcn, 1 + (kFrames - 1 + kPerFrame - 1) % 124);
    EXPECT_EQ(model.Windows().back().frame, kFrames);
    EXPECT_LE(chip.Model<sim::RfSpiModel>().Recorded().size(), sim::RfSpiModel::kRecordLimit);
}
