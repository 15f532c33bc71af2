// What one window programs: receive levels, DC offsets, filters and frequency offsets; transmit
// ramp values, strobes and the ramp a calibration forces. Read from the queued commands and the
// TCU's slots before the frame runs.
#include "hal_tcu.h"
#include "rfd_fixture.h"
#include "rfd_xcv.h"
#include "rfd_xcv_state.h"
#include "sim/models/misc_models.h"

namespace {

// Bits 14 to 16 of this register hold the analogue gain step, and its low byte is what
// xcvGetDigGain turns into the digital gain.
constexpr UINT32 kGainReg = 0x01;

// The analogue step in ana is also the index of the DC offset pair the driver used, so dcI[ana]
// and dcQ[ana] are the entries it may have changed.
struct RxOutcome {
    std::map<std::uint32_t, std::uint32_t> writes;
    UINT8 gain, ana, dig;
    INT16 dcI[8], dcQ[8];
};

class RxLevelTest : public RfdTest {
protected:
    // All eight DC entries get the same starting value, which lets a test tell the one entry the
    // driver limited from those it left alone. The queue is copied inside the run, straight after
    // the window is programmed.
    RxOutcome Receive(RFD_WIN_T win, INT16 dcI = 0, INT16 dcQ = 0)
    {
        RxOutcome out {};
        for (INT16& v : out.dcI) { v = dcI; }
        for (INT16& v : out.dcQ) { v = dcQ; }
        const auto result = Run([&] {
            OpenAndStartFrame();
            out.gain = rfd_XcvRxOn(&win, 1000, out.dcI, out.dcQ, &out.ana, &out.dig);
            out.writes = QueuedWrites(win.winIdx);
        });
        EXPECT_EQ(result.reason, sim::StopReason::Returned) << result.message;
        return out;
    }
};

// Gain table entry n stands for n + 15 dB: 75 dB is entry 60, 120 dB would be entry 105 and is cut
// to 95, and 5 dB would be entry -10 and is raised to 1. Asking for 255 selects the default level.
TEST_F(RxLevelTest, LevelsAreLimitedToTheGainTable)
{
    // With a loss stored, the level asked for and the table entry would no longer match one to
    // one.
    xcv.param[1 + GSM_BAND_GSM900] = 0;   // no insertion loss on 900
    struct Case { const char* what; UINT8 asked; UINT8 ana; UINT8 applied; };
    const Case cases[] = {
        {"the default asks 75 dB: entry 60", 255, 4, 75},
        {"120 dB is cut to entry 95 (110 dB)", 120, 7, 110},
        {"5 dB is raised to entry 1 (16 dB)", 5, 0, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RxOutcome out = Receive(Window(GSM_WIN_TYPE_NBURST, 62, GSM_BAND_GSM900, 1, {c.asked}, 0));
        EXPECT_EQ(out.ana, c.ana);
        EXPECT_EQ((out.writes.at(kGainReg) >> 14) & 7u, c.ana);
        EXPECT_EQ(out.gain, c.applied);
        EXPECT_EQ(out.dig, xcvGetDigGain(static_cast<UINT8>(out.writes.at(kGainReg))));
    }
}

TEST_F(RxLevelTest, DcOffsetsAreLimitedAndWrittenBack)
{
    const RxOutcome out = Receive(Window(GSM_WIN_TYPE_NBURST, 62, GSM_BAND_GSM900, 1, {60}, 0), 2000, -2000);
    const UINT8 step = out.ana;
    EXPECT_EQ(out.dcI[step], 1023);
    EXPECT_EQ(out.dcQ[step], -1023);
    EXPECT_EQ(out.dcI[(step + 1) % 8], 2000);   // only the step in use is touched
    EXPECT_EQ(out.writes.at(0x7B), 0x20000u | (1023u & 0x7F) << 10 | (static_cast<UINT32>(-1023) & 0x3FFu));
    EXPECT_EQ(out.writes.at(0x7A), 0x38u | ((1023u >> 7) & 7u));
}

// The offset word is the offset in Hz times 1000 / 339, doubled in the high bands and kept to 16
// bits: 1000 Hz on 900 gives 2949, and -1000 Hz on DCS gives -5899, written as 59637. PCS channel
// 611 divides by 387 instead. A bandwidth of 7 gets the same filter words as 0.
TEST_F(RxLevelTest, FilterAndFrequencyOffsetFollowTheWindow)
{
    struct Case { const char* what; UINT16 arfcn; GSM_RFBAND_T band; INT16 fof; UINT8 bw; UINT32 filter, ctrl, fofWord; };
    const Case cases[] = {
        {"wide filter, 900", 62, GSM_BAND_GSM900, 1000, 0, 0x1F0F0, 0x8C00, 1000 * 1000 / 339},
        {"narrow filter, offsets beyond 8 kHz are cut", 62, GSM_BAND_GSM900, 9000, 1, 0x110F0, 0xA400, 8000 * 1000 / 339},
        {"second narrow filter, high band doubles", 700, GSM_BAND_DCS1800, -1000, 2, 0x10F0, 0xBC00,
         static_cast<UINT32>(-2 * 1000 * 1000 / 339) & 0xFFFF},
        {"PCS 611 in its synthesiser mode", 611, GSM_BAND_PCS1900, 1000, 7, 0x1F0F0, 0x8C00, 2 * 1000 * 1000 / 387},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RFD_WIN_T win = Window(GSM_WIN_TYPE_NBURST, c.arfcn, c.band, 1, {60}, 0);
        win.fof = c.fof;
        win.bw = c.bw;
        const RxOutcome out = Receive(win);
        EXPECT_EQ(out.writes.at(0x12), c.filter);
        EXPECT_EQ(out.writes.at(0x29), c.ctrl);
        EXPECT_EQ(out.writes.at(0x35), 0x30000u | c.fofWord);
    }
}

TEST_F(RfdTest, AnFcchWindowOpensOnceAndStaysOpen)
{
    std::vector<std::pair<std::uint32_t, std::uint32_t>> events;
    Run([&] {
        OpenAndStartFrame();
        INT16 dc[8] = {};
        UINT8 ana = 0, dig = 0;
        // The bitmap names five slots, yet the list of events below has a single opening and no
        // closing.
        RFD_WIN_T fcch = Window(GSM_WIN_TYPE_FCCH, 62, GSM_BAND_GSM900, 0x1F, {255}, 3);
        (void)rfd_XcvRxOn(&fcch, 1000, dc, dc, &ana, &dig);
        events = TcuEvents();
    });
    // The RF SPI command, then one opening: RF input and power-down line.
    EXPECT_EQ(events, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                          {HAL_TCU_SEND_SPI_CMD, 1000 - 170 - 24},
                          {HAL_TCU_START_RFIN_RECORD, 1000 - 155},
                          {HAL_TCU_SET_PDN, 1000 - 155}}));
}

class TxTest : public RfdTest {
protected:
    struct TxOutcome { std::map<std::uint32_t, std::uint32_t> writes; std::vector<std::pair<std::uint32_t, std::uint32_t>> events; };
    // Opens the drivers again before each window, but driver globals keep their values between
    // calls, which the forced ramp and temperature tests depend on.
    TxOutcome Transmit(RFD_WIN_T win, INT16 start = 1000)
    {
        TxOutcome out;
        const auto result = Run([&] {
            OpenAndStartFrame();
            rfd_XcvTxOn(&win, start);
            out.writes = QueuedWrites(win.winIdx);
            out.events = TcuEvents();
        });
        EXPECT_EQ(result.reason, sim::StopReason::Returned) << result.message;
        return out;
    }
    // Keeps slot order, so for a window of several slots the counts alternate between ramp up and
    // ramp down.
    static std::vector<std::uint32_t> Strobes(const TxOutcome& out)
    {
        std::vector<std::uint32_t> at;
        for (const auto& [id, count] : out.events) {
            if (id == HAL_TCU_DIGRF_STB) { at.push_back(count); }
        }
        return at;
    }
    TxTest()
    {
        // Entry i of every profile holds 100 + i, and no temperature correction applies.
        for (UINT32 i = 0; i < CALIB_PA_PROFILE_SIZE; ++i) {
            // A DAC value read back minus 100 is thus the profile step the driver picked. G serves
            // the GSM900 tests and D the DCS1800 ones.
            pa.palcust.profileG[i] = pa.palcust.profileD[i] = static_cast<UINT16>(100 + i);
        }
        // The base constructor has already cleared this flag in ResetDrivers, so setting it here,
        // in the derived constructor, lasts.
        g_xcvCalibPaOffset = TRUE;
    }
};

// The profile's 464 entries span 3930 hundredths of a dB from -600, so 3300 * 463 / 3930 is cut to
// step 388. Register 0x92 holds one ramp shape nibble per slot, hence four 2s.
TEST_F(TxTest, AFourSlotWindowAtPcl5TransmitsEverySlotAtPcl8)
{
    const TxOutcome out = Transmit(Window(GSM_WIN_TYPE_TXNBURST, 0, GSM_BAND_GSM900, 0b1111, {5, 5, 5, 5}, 0));
    // PCL 8 is 27 dBm: step (2700 + 600) * 463 / 3930 = 388, ramp shape 2 in every slot.
    EXPECT_EQ(out.writes.at(0x34), 100u + 388u);
    EXPECT_EQ(out.writes.at(0x2C), 100u + 388u);
    EXPECT_EQ(out.writes.at(0x2A), 100u + 388u);
    EXPECT_EQ(out.writes.at(0x03), (100u + 388u) | 3u << 13);   // slot 0 names the last slot
    EXPECT_EQ(out.writes.at(0x92), 0x2222u);
}

// Slots start 625 quarter bits apart, at 1000, 1625 and 2250. The later slots ramp up 4 and 6
// quarter bits early and ramp down 1 and 3 early, which gives 1007, 1610, 1628, 2234, 2251 and
// 2857.
TEST_F(TxTest, MultislotRampUpStrobesLeadTheLaterSlots)
{
    const TxOutcome out = Transmit(Window(GSM_WIN_TYPE_TXNBURST, 0, GSM_BAND_GSM900, 0b111, {10, 10, 10}, 0));
    // Up at slot start + times[7] + {0, -4, -6}; down at burst end (592 + 16) + times[8] + {0, -1, -3}.
    EXPECT_EQ(Strobes(out), (std::vector<std::uint32_t>{1007, 1000 + 608 + 2, 1625 + 7 - 4, 1625 + 608 + 2 - 1,
                                                        2250 + 7 - 6, 2250 + 608 + 2 - 3}));
}

// With the profile narrowed to 20 to 25 dBm, PCL 19 (5 dBm) falls below it and takes entry 0,
// while PCL 5 (33 dBm) lies above and takes entry 463.
TEST_F(TxTest, PowersOutsideTheProfileTakeItsEnds)
{
    pa.palcust.profileDbmMinG = 2000;
    pa.palcust.profileDbmMaxG = 2500;
    EXPECT_EQ(Transmit(Window(GSM_WIN_TYPE_TXNBURST, 0, GSM_BAND_GSM900, 1, {19}, 0)).writes.at(0x03), 100u);
    EXPECT_EQ(Transmit(Window(GSM_WIN_TYPE_TXNBURST, 0, GSM_BAND_GSM900, 1, {5}, 0)).writes.at(0x03), 100u + 463u);
}

// The ramp is forced before Transmit opens the driver, so it has to survive an open and be used up
// by the first window. The two-slot window takes only the first two of the four values, and 1325 &
// 0x3FF is 301. No shape register 0x92 is written while the ramp is forced.
TEST_F(TxTest, AForcedRampServesOneWindow)
{
    UINT16 forced[4] = {300, 1024 + 301, 302, 303};
    rfd_XcvCalibSetPaRamp(forced);
    const TxOutcome first = Transmit(Window(GSM_WIN_TYPE_TXNBURST, 512, GSM_BAND_DCS1800, 0b11, {0, 0}, 0));
    EXPECT_EQ(first.writes.at(0x03), 300u | 1u << 13);
    EXPECT_EQ(first.writes.at(0x2A), 301u);   // the DAC keeps 10 bits
    EXPECT_EQ(first.writes.count(0x92), 0u);
    EXPECT_EQ(Strobes(first), (std::vector<std::uint32_t>{1000 + 7 + 1, 1000 + 608 + 2 + 2, 1625 + 7 + 1, 1625 + 608 + 2 + 2}));
    const TxOutcome next = Transmit(Window(GSM_WIN_TYPE_TXNBURST, 512, GSM_BAND_DCS1800, 0b11, {0, 0}, 0));
    EXPECT_NE(next.writes.at(0x03), 300u | 1u << 13);
    EXPECT_EQ(next.writes.count(0x92), 1u);
}

// The readings gathered in the first run stay in the driver's globals, so the open inside Transmit
// does not lose them.
TEST_F(TxTest, AWarmChipChangesTheTransmitBiasAndPower)
{
    chip.Model<sim::ChipCfgModel>().SetThermalCal(0x40 | 40);   // a fused reading of 40
    // The test's constructor switched the corrections off, and here they have to apply.
    g_xcvCalibPaOffset = FALSE;
    Run([&] {
        // The frequency tuning samples the temperature every 32nd call into a 4-reading mean.
        for (int i = 0; i < 4 * 32; ++i) { rfd_XcvFrequencyTuning(0, GSM_BAND_GSM900); }
    });
    EXPECT_EQ(g_tempgpadcvalue[4], 40);
    const TxOutcome out = Transmit(Window(GSM_WIN_TYPE_TXNBURST, 0, GSM_BAND_GSM900, 1, {10}, 0));
    EXPECT_EQ(out.writes.at(0x10), 0x88FCu);
    EXPECT_EQ(out.writes.at(0x56), 0x0880u);
    // 23 dBm plus the warm chip's 0.23 dB: step (2323 + 600) * 463 / 3930 = 344.
    EXPECT_EQ(out.writes.at(0x03), 100u + 344u);
}

// The access burst clears the flag that the constructor set, and that has to carry over to a
// reception in a later run with the driver opened again.
TEST_F(TxTest, AnAccessBurstTurnsOnDcOffsetTrackingForLaterReception)
{
    const TxOutcome access = Transmit(Window(GSM_WIN_TYPE_TXABURST, 0, GSM_BAND_GSM900, 1, {10}, 0));
    // The access burst is short: it ends at 352 + 16 quarter bits.
    EXPECT_NE(std::find(access.events.begin(), access.events.end(),
                        std::pair<std::uint32_t, std::uint32_t>{HAL_TCU_STOP_GMSK, 1000 + 368}),
              access.events.end());
    EXPECT_FALSE(g_xcvCalibPaOffset);   // corrections apply from the first access on
    std::map<std::uint32_t, std::uint32_t> rx;
    Run([&] {
        OpenAndStartFrame();
        INT16 dc[8] = {};
        UINT8 ana = 0, dig = 0;
        // Window index 1 keeps this reception apart, as QueuedWrites(1) returns only commands
        // queued under that index.
        RFD_WIN_T win = Window(GSM_WIN_TYPE_NBURST, 62, GSM_BAND_GSM900, 1, {60}, 1);
        (void)rfd_XcvRxOn(&win, 3000, dc, dc, &ana, &dig);
        rx = QueuedWrites(1);
    });
    // The value 0x8C00 is what the filter test expects for the same wide filter on 900; bit 16 is
    // what the earlier access burst adds.
    EXPECT_EQ(rx.at(0x29), 1u << 16 | 0x8C00u);
}

}  // namespace
