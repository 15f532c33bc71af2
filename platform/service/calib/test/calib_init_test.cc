// The start-up check of the calibration area: which parts are loaded, what paramStatus and the
// host events say.
#include <functional>
#include <string>

#include "calib_test_support.h"

namespace {

struct StartCase {
    std::string name;
    std::function<void()> prepare;           // the area before the start
    CALIB_PARAM_STATUS_T status;
    bool rfLoaded;
    bool audioLoaded;
    std::vector<UINT32> events;
};

class CalibStartTest : public CalibTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(CalibStartTest, LoadsEachValidPartAndFallsBackToTheDefaultsForTheOthers)
{
    const StartCase& c = GetParam();
    c.prepare();
    const CALIB_BUFFER_T area = ReadArea();
    std::vector<UINT32> events;
    ASSERT_EQ(RunOpened([&] {
        const std::size_t before = HostEvents().size();
        calib_DaemonInit();
        events = HostEvents();
        events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(before));
    }).reason, sim::StopReason::Returned);

    const CALIB_CALIBRATION_T& c0 = *calib_GetPointers();
    EXPECT_EQ(c0.paramStatus, c.status);
    EXPECT_EQ(c0.command, CALIB_CMD_NOT_ACCESSIBLE);
    EXPECT_EQ(c0.codeVersion, CALIB_VERSION_NUMBER);
    EXPECT_EQ(events, c.events);
    // The working records are the host ones, which are the stored ones or the defaults.
    EXPECT_TRUE(Same(*c0.xcv, *c0.hstXcv) && Same(*c0.pa, *c0.hstPa) && Same(*c0.bb, *c0.hstBb));
    if (c.rfLoaded) {
        EXPECT_TRUE(Same(*c0.opInfo, area.opInfo) && Same(*c0.xcv, area.xcv) && Same(*c0.pa, area.pa) && Same(*c0.sw, area.sw));
        EXPECT_TRUE(Same(c0.bb->times, area.bb.times));
    } else {
        EXPECT_TRUE(Same(*c0.xcv, calib_doubles::XcvDefault()) && Same(*c0.pa, calib_doubles::PaDefault()) &&
                    Same(*c0.sw, calib_doubles::SwDefault()) && Same(*c0.opInfo, g_calibOpInfoDefault));
        EXPECT_TRUE(Same(c0.bb->times, g_calibBbDefault.times) && Same(c0.bb->gpadc, g_calibBbDefault.gpadc));
    }
    if (c.audioLoaded) {
        EXPECT_TRUE(Same(*c0.audio_voc, area.audio_voc) && Same(*c0.audio_music, area.audio_music));
        EXPECT_TRUE(Same(*c0.iirParam, area.iirParam));
    } else {
        EXPECT_TRUE(Same(*c0.audio_voc, g_calibAudioVoCDefault) && Same(c0.bb->audio, g_calibBbDefault.audio));
    }
}

CALIB_BUFFER_T With(CALIB_BUFFER_T a, const std::function<void(CALIB_BUFFER_T&)>& change)
{
    change(a);
    return a;
}

const StartCase kStartCases[] = {
    {"Erased", [] { FlashTest::EraseOnHost(CALIB_FLASH_OFFSET, CALIB_FLASH_SIZE); }, CALIB_PARAM_DEFAULT, false, false, {}},
    {"Calibrated", [] { WriteArea(StoredArea(8, true)); }, CALIB_PARAM_CALIBRATED, true, true,
     {CALIB_EVENT_RF_CRC_OK}},
    {"RfOnly", [] { WriteArea(StoredArea(8, false)); }, CALIB_PARAM_RF_CALIBRATED, true, false,
     {CALIB_EVENT_RF_CRC_OK}},
    // A newer minor version is not understood: its RF part is taken as absent.
    {"NewerRfVersion", [] { WriteArea(StoredArea(9, true)); }, CALIB_PARAM_AUDIO_CALIBRATED, false, true, {}},
    {"ForeignChips", [] {
         WriteArea(With(StoredArea(8, true), [](CALIB_BUFFER_T& a) { a.pa.palcust.name = 0x02000009; }));
     }, CALIB_PARAM_AUDIO_CALIBRATED_RF_MIS, false, true, {}},
    {"ForeignChipsNoAudio", [] {
         WriteArea(With(StoredArea(8, false), [](CALIB_BUFFER_T& a) { a.sw.palcust.name = 0; }));
     }, CALIB_PARAM_DEFAULT_RF_MIS, false, false, {}},
    // One bit of the RF part changed after it was sealed: defaults, and the host is told.
    {"DamagedRfPart", [] {
         WriteArea(With(StoredArea(8, true), [](CALIB_BUFFER_T& a) { a.pa.palcust.profileG[100] ^= 4; }));
     }, CALIB_PARAM_AUDIO_CALIBRATED, false, true, {CALIB_EVENT_RF_CRC_BAD}},
    {"DamagedSequence", [] {
         WriteArea(With(StoredArea(8, false), [](CALIB_BUFFER_T& a) { a.rfCrc ^= 0x10000; }));
     }, CALIB_PARAM_DEFAULT, false, false, {CALIB_EVENT_RF_CRC_BAD}},
    // Before 2.4 no sequence was stored: the part is taken as it is, and the host told so.
    {"Version2p3WithoutSequence", [] {
         WriteArea(With(StoredArea(3, false), [](CALIB_BUFFER_T& a) { a.rfCrc = 0xFFFFFFFF; }));
     }, CALIB_PARAM_RF_CALIBRATED, true, false, {CALIB_EVENT_RF_NO_CRC}},
};

INSTANTIATE_TEST_SUITE_P(Areas, CalibStartTest, ::testing::ValuesIn(kStartCases),
                         [](const ::testing::TestParamInfo<StartCase>& info) { return info.param.name; });

TEST_F(CalibTest, OlderLayoutsAreConvertedOrLeftOut)
{
    // 2.4 kept the GPADC references among the audio bytes, at 1842 and 1844 of the baseband record.
    CALIB_BUFFER_T v24 = StoredArea(4, false);
    const UINT16 refs[2] = {615, 805};
    std::memcpy(reinterpret_cast<UINT8*>(&v24.bb) + 1842, refs, sizeof refs);
    Seal(v24);
    WriteArea(v24);
    ASSERT_EQ(RunOpened([] { calib_DaemonInit(); }).reason, sim::StopReason::Returned);
    EXPECT_EQ(g_calibCalibration.paramStatus, CALIB_PARAM_RF_CALIBRATED);
    EXPECT_EQ(g_calibCalibration.bb->gpadc.sensorGainA, 615);
    EXPECT_EQ(g_calibCalibration.bb->gpadc.sensorGainB, 805);

    // Before 2.5 the record input gains were the call ones.
    WriteArea(StoredArea(5, true));
    ASSERT_EQ(RunAfterPowerCycle([] { calib_DaemonInit(); }).reason, sim::StopReason::Returned);
    EXPECT_EQ(g_calibCalibration.paramStatus, CALIB_PARAM_CALIBRATED);
    EXPECT_EQ(g_calibCalibration.bb->audio[0].audioGains.inGainsRecord.ana, 9);

    // 2.2's audio gains are in a layout that cannot be read back: audio defaults.
    WriteArea(StoredArea(2, true));
    ASSERT_EQ(RunAfterPowerCycle([] { calib_DaemonInit(); }).reason, sim::StopReason::Returned);
    EXPECT_EQ(g_calibCalibration.paramStatus, CALIB_PARAM_RF_CALIBRATED);
}

}  // namespace
