// The PA profile calibration: 16 measured powers in, 464 DAC values out.
#include <cstring>

#include "rfd_fixture.h"
#include "rfd_pa.h"
#include "rfd_pa_state.h"

namespace {

using namespace rfd_test;

class PaProfileTest : public RfdTest {
protected:
    PaProfileTest()
    {
        rfd_PaOpen(nullptr);
        rfd_PaCalibInit();
        rfd_PaCalibResetValues();
    }

    // Runs the measurement with the powers given, one call per frame as the stub does; returns
    // the DACs asked for and the final answer.
    UINT8 Measure(GSM_RFBAND_T band, const std::vector<INT32>& powers, std::vector<UINT16>& dacs)
    {
        UINT16 next = 0;
        EXPECT_EQ(rfd_PaCalibPaProfile(band, 0, &next), RFD_PA_PROF_NEXT);
        dacs.push_back(next);
        for (size_t i = 0; i < powers.size(); ++i) {
            const UINT8 answer = rfd_PaCalibPaProfile(band, powers[i], &next);
            if (i + 1 < powers.size()) {
                EXPECT_EQ(answer, RFD_PA_PROF_NEXT);
                dacs.push_back(next);
            } else {
                EXPECT_EQ(answer, RFD_PA_PROF_COMPUTE);
                EXPECT_EQ(next, 0);
            }
        }
        return rfd_PaCalibPaProfile(band, 0, &next);
    }
};

// Powers of a PA whose output rises fast at first and flattens towards the top (hundredths of
// dBm at the 16 DCS measurement points).
const std::vector<INT32> kDcsPowers = {-900, -500, -200, 300, 500, 900, 1100, 1500, 1800, 2200,
                                       2400, 2700, 2850, 2950, 2980, 3000};

TEST_F(PaProfileTest, AMeasuredCurveBecomesARisingProfileInBothRecords)
{
    std::vector<UINT16> dacs;
    EXPECT_EQ(Measure(GSM_BAND_DCS1800, kDcsPowers, dacs), RFD_PA_PROF_DONE);
    EXPECT_EQ(dacs.front(), 160);
    EXPECT_EQ(dacs.back(), 900);
    EXPECT_EQ(dacs.size(), 16u);
    EXPECT_EQ(g_padac_state, 0);
    for (const CALIB_PA_T* r : {&pa, &hstPa}) {
        const CALIB_PA_PALCUST_T& c = r->palcust;
        EXPECT_EQ(c.profileDbmMinD, -900);
        EXPECT_EQ(c.profileDbmMaxD, 3000);
        EXPECT_EQ(c.profileD[0], 160);
        EXPECT_GE(c.profileD[463], 680);   // between the last two points, near the top
        EXPECT_LE(c.profileD[463], 900);
        for (UINT32 i = 1; i < CALIB_PA_PROFILE_SIZE; ++i) { ASSERT_GE(c.profileD[i], c.profileD[i - 1]) << i; }
        // Each measured point lands on its DAC: 500 (1.4 dB above the minimum) is step 166.
        EXPECT_EQ(c.profileD[(500 + 900) * 464 / 3900], 201);
    }
    EXPECT_EQ(pa.palcust.profileP[0], rfd_PaCalibGetDefault()->palcust.profileP[0]);   // other bands untouched
}

TEST_F(PaProfileTest, FlatOrFallingMeasurementsAreRefused)
{
    std::vector<UINT16> dacs;
    const CALIB_PA_T before = pa;
    EXPECT_EQ(Measure(GSM_BAND_GSM900, std::vector<INT32>(16, 1000), dacs), RFD_PA_PROF_FLAT);
    EXPECT_EQ(g_padac_state, 0);
    std::vector<INT32> falling = kDcsPowers;
    falling[7] = falling[6] - 1;
    EXPECT_EQ(Measure(GSM_BAND_GSM900, falling, dacs), RFD_PA_PROF_NOT_RISING);
    EXPECT_EQ(g_padac_state, 0);
    EXPECT_EQ(0, std::memcmp(&before, &pa, sizeof pa));
}

TEST_F(PaProfileTest, TheFastProfileTakesThePowersTheToolStored)
{
    for (UINT32 i = 0; i < 15; ++i) { hstPa.param[i] = kDcsPowers[i]; }
    hstSw.param[13] = kDcsPowers[15];
    EXPECT_EQ(rfd_PaCalibfastPaProfile(GSM_BAND_DCS1800), RFD_PA_PROF_DONE);
    const CALIB_PA_T fast = pa;
    std::vector<UINT16> dacs;
    EXPECT_EQ(Measure(GSM_BAND_DCS1800, kDcsPowers, dacs), RFD_PA_PROF_DONE);
    EXPECT_EQ(0, std::memcmp(fast.palcust.profileD, pa.palcust.profileD, sizeof pa.palcust.profileD));
}

TEST_F(PaProfileTest, AFullHeapIsFatal)
{
    g_heapFull = true;
    const auto result = Run([] { rfd_PaCalibInit(); });
    EXPECT_EQ(result.reason, sim::StopReason::Breakpoint);
    EXPECT_NE(result.message.find("Pa Calib: Memory allocation fails"), std::string::npos);
}

}  // namespace
