// The transceiver driver's tables: PCL to dBm, temperature corrections, synthesiser words and
// the receive gain tables.
#include "rfd_fixture.h"
#include "rfd_xcv.h"
#include "rfd_xcv_state.h"

namespace {

// Checks the transceiver driver's lookups against fixed expected values. Three tests walk a list
// of cases; SCOPED_TRACE names the failing row and EXPECT lets the remaining rows run. Many rows
// sit at the edges where a lookup changes its answer. Results also depend on driver globals such
// as g_xcvChipId and g_xcvCalibPaOffset, so a test sets these before the calls they affect. The
// gain test scans whole tables instead.
TEST_F(RfdTest, Pcl2dBmTakesTheBandsRowAndInterpolatesAcrossTheBand)
{
    g_xcvCalibPtr = &calib;
    // A row 0 of GSM 900 that rises by 2.48 dB across the band shows the interpolation.
    pa.palcust.pcl2dbmArfcnG[0][0] = 3000;
    // Values are hundredths of a dB. 248 over 124 channels is 2 per channel, so channel 62 gives
    // 3000 + 124, and channel 1000, counted as -24, gives 3000 - 48.
    pa.palcust.pcl2dbmArfcnG[0][1] = 3248;
    struct Case { const char* what; GSM_RFBAND_T band; UINT16 arfcn; UINT8 pcl; INT16 dbm; };
    // The high PCLs pin where the row changes: on 1800, 15 and 28 both give 0 while 29 jumps to
    // 3200; on 1900 the jump comes between 21 and 22.
    const Case cases[] = {
        {"900 PCL 5 at the band's start", GSM_BAND_GSM900, 0, 5, 3000},
        {"900 PCL 2 shares PCL 5's row", GSM_BAND_GSM900, 124, 2, 3248},
        {"900 mid-band", GSM_BAND_GSM900, 62, 5, 3124},
        {"E-GSM 1000 lies 24 channels below channel 0", GSM_BAND_GSM900, 1000, 5, 3000 - 48},
        {"900 PCL 19", GSM_BAND_GSM900, 0, 19, 500},
        {"900 PCL 25 takes PCL 19's row", GSM_BAND_GSM900, 0, 25, 500},
        {"850 at its last channel", GSM_BAND_GSM850, 251, 5, 3301},
        {"1800 PCL 15", GSM_BAND_DCS1800, 512, 15, 0},
        {"1800 PCL 28 takes row 15", GSM_BAND_DCS1800, 512, 28, 0},
        {"1800 PCL 29 takes row 16", GSM_BAND_DCS1800, 512, 29, 3200},
        {"1800 PCL 0 at its last channel", GSM_BAND_DCS1800, 885, 0, 3001},
        {"1900 PCL 21 takes row 15", GSM_BAND_PCS1900, 512, 21, 0},
        {"1900 PCL 22 takes row 16", GSM_BAND_PCS1900, 512, 22, 3300},
        {"1900 PCL 31 takes row 17", GSM_BAND_PCS1900, 512, 31, 3200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Pcl2dBm(c.band, c.arfcn, c.pcl), c.dbm);
    }
}

TEST_F(RfdTest, PowerOffsetCorrectsByChipTemperature)
{
    // A temperature of 64 stands for no reading; upordown is 0 for transmit and 1 for receive.
    struct Case { const char* what; GSM_RFBAND_T band; UINT16 temperature; UINT8 upordown; INT16 offset; };
    const Case cases[] = {
        {"cold chip, low band transmit", GSM_BAND_GSM900, 0, 0, -120},
        {"hot chip, low band transmit", GSM_BAND_GSM900, 63, 0, 185},
        {"high band transmit", GSM_BAND_DCS1800, 30, 0, 2},
        {"no reading transmits uncorrected", GSM_BAND_GSM900, 64, 0, 0},
        {"receive 55-60 on 900", GSM_BAND_GSM900, 55, 1, 2},
        {"receive 11-18 on 1800", GSM_BAND_DCS1800, 18, 1, -1},
        {"receive 0-10 on 1900", GSM_BAND_PCS1900, 10, 1, 1},
        {"receive 61-63 on 850", GSM_BAND_GSM850, 63, 1, 1},
        {"receive without a reading", GSM_BAND_GSM900, 64, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PowerOffset(c.band, c.temperature, c.upordown), c.offset);
    }
    g_xcvCalibPaOffset = TRUE;   // calibration measures without corrections
    // The same inputs gave 185 and 2 in the loop above, so these zeros come from the flag.
    EXPECT_EQ(PowerOffset(GSM_BAND_GSM900, 63, 0), 0);
    EXPECT_EQ(PowerOffset(GSM_BAND_GSM900, 55, 1), 0);
}

TEST_F(RfdTest, SynthesiserWordCarriesChannelBandDirectionAndSpurMode)
{
    struct Case { const char* what; UINT32 metal; RFD_RFDIR_T dir; GSM_RFBAND_T band; UINT16 arfcn; UINT32 word; BOOL sdm; };
    // The parts of a word occupy separate bits: channel 62 received on 900 is 0x1183E. GSM 850
    // adds no band bits, and channels stay below 0x400, the transmit bit.
    const Case cases[] = {
        {"receive", 2, RFD_DIR_RX, GSM_BAND_GSM900, 62, 0x10000 | 0x1000 | 0x800 | 62, FALSE},
        {"receive PCS 611", 2, RFD_DIR_RX, GSM_BAND_PCS1900, 611, 0x14000 | 0x3000 | 0x800 | 611, TRUE},
        {"receive PCS 612", 2, RFD_DIR_RX, GSM_BAND_PCS1900, 612, 0x10000 | 0x3000 | 0x800 | 612, FALSE},
        {"early metal, 900 spur", 0, RFD_DIR_TX, GSM_BAND_GSM900, 1010, 0x14000 | 0x1000 | 0x400 | 1010, FALSE},
        {"early metal, 900 second spur", 1, RFD_DIR_TX, GSM_BAND_GSM900, 100, 0x18000 | 0x1000 | 0x400 | 100, FALSE},
        {"early metal, 850 spur", 0, RFD_DIR_TX, GSM_BAND_GSM850, 220, 0x14000 | 0x400 | 220, FALSE},
        {"early metal, plain 1800", 1, RFD_DIR_TX, GSM_BAND_DCS1800, 700, 0x10000 | 0x2000 | 0x400 | 700, FALSE},
        {"late metal, plain 900", 2, RFD_DIR_TX, GSM_BAND_GSM900, 100, 0x18000 | 0x1000 | 0x400 | 100, FALSE},
        {"late metal, 900 channel 996", 3, RFD_DIR_TX, GSM_BAND_GSM900, 996, 0x14000 | 0x1000 | 0x400 | 996, FALSE},
        {"late metal, 1800 spur", 2, RFD_DIR_TX, GSM_BAND_DCS1800, 747, 0x14000 | 0x2000 | 0x400 | 747, FALSE},
        {"late metal, PCS 620", 2, RFD_DIR_TX, GSM_BAND_PCS1900, 620, 0x1C000 | 0x3000 | 0x400 | 620, FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_xcvChipId = c.metal;
        g_XcvRxSdmMode = !c.sdm;   // poison: a receive word must set it either way
        xcvSetArfcn(c.dir, c.band, c.arfcn);
        EXPECT_EQ(g_xcvCmdCtx.freqCtrl, c.word);
        // Transmit rows hold FALSE in sdm as filler; the flag is compared for receive words alone.
        if (c.dir == RFD_DIR_RX) { EXPECT_EQ(g_XcvRxSdmMode, c.sdm); }
    }
}

TEST_F(RfdTest, GainTablesChangeAnalogStepAtTheirThresholds)
{
    EXPECT_EQ(xcvGetDigGain(0x7E), 49);
    EXPECT_EQ(xcvGetDigGain(1), 0);
    EXPECT_EQ(xcvGetDigGain(57), 22);
    // Returns the total gains at which the analog step rises. On the way it checks that totals
    // climb by one per entry, from 16 at index 1 to 110 at index 95, and that a change of step is
    // a rise of exactly one.
    const auto changes = [](const std::array<XCV_RX_GAIN_T, 96>& table) {
        std::vector<int> at;
        for (size_t k = 1; k < table.size(); ++k) {
            EXPECT_EQ(table[k].totGain, k + 15);
            if (table[k].analogGain != table[k - 1].analogGain) {
                EXPECT_EQ(table[k].analogGain, table[k - 1].analogGain + 1);
                at.push_back(table[k].totGain);
            }
        }
        return at;
    };
    // A level of 63 lies past 35, 43 and 55, so its analog step is three above the first entry's.
    EXPECT_EQ(changes(AgcTab_EGSM), (std::vector<int>{35, 43, 55, 69, 79, 88, 99}));
    EXPECT_EQ(changes(AgcTab_DCS), (std::vector<int>{37, 46, 57, 71, 79, 88, 99}));
}

}  // namespace
