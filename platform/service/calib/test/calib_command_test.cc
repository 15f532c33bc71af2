// The tool's commands: copies between the host and working records, defaults, erasing and
// burning the area, and what the next start finds after each.
#include <algorithm>

#include "calib_test_support.h"
#include "memd_m.h"

namespace {

// What a tool changes before burning: one value in each part.
void ToolChangesHostRecords()
{
    CALIB_CALIBRATION_T& c = *calib_GetPointers();
    c.hstXcv->param[0] = 47;
    c.hstPa->palcust.profileD[10] = 333;
    c.hstBb->gpadc = {620, 801};
    c.hstOpInfo->method = CALIB_METH_MANUAL;
    c.hstBb->audio[3].audioGains.sideTone[2] = -12;
    c.hstIIRParam->itf[5].gain[9] = -3;
}

void ExpectToolChangesInForce()
{
    const CALIB_CALIBRATION_T& c = *calib_GetPointers();
    EXPECT_EQ(c.xcv->param[0], 47);
    EXPECT_EQ(c.pa->palcust.profileD[10], 333);
    EXPECT_EQ(c.bb->gpadc.sensorGainB, 801);
    EXPECT_EQ(c.opInfo->method, CALIB_METH_MANUAL);
    EXPECT_EQ(c.bb->audio[3].audioGains.sideTone[2], -12);
    EXPECT_EQ(c.iirParam->itf[5].gain[9], -3);
}

TEST_F(CalibTest, CommandsWithNothingToDoAreAnsweredAtOnceAndIdleWordsLeftAlone)
{
    ASSERT_EQ(RunOpened([] {
        calib_DaemonInit();
        for (CALIB_COMMAND_T command : {CALIB_CMD_PA_PROFILE_GSM, CALIB_CMD_PA_PROFILE_DCSPCS, CALIB_CMD_UPDATE_ERROR,
                                        CALIB_CMD_CFP_BURN, 0x12345678u}) {
            EXPECT_EQ(Command(command), CALIB_CMD_DONE) << std::hex << command;
        }
        for (CALIB_COMMAND_T idle : {CALIB_CMD_NOT_ACCESSIBLE, CALIB_CMD_FLASH_ERROR, CALIB_CMD_DONE}) {
            EXPECT_EQ(Command(idle), idle);
        }
    }).reason, sim::StopReason::Returned);
    EXPECT_TRUE(ProgramsAndErases().empty());
    EXPECT_EQ(calib_doubles::g.updates + calib_doubles::g.resets, 0);
}

TEST_F(CalibTest, UpdateBringsTheHostRecordsIntoForceAndResetsBringBackTheDefaults)
{
    WriteArea(StoredArea(8, true));
    const CALIB_BUFFER_T stored = ReadArea();
    ASSERT_EQ(RunOpened([&] {
        calib_DaemonInit();
        const CALIB_CALIBRATION_T& c = *calib_GetPointers();
        ToolChangesHostRecords();
        EXPECT_EQ(c.xcv->param[0], 41) << "the working records wait for the update";
        EXPECT_EQ(Command(CALIB_CMD_UPDATE), CALIB_CMD_DONE);
        ExpectToolChangesInForce();
        EXPECT_EQ(calib_doubles::g.updates, 3);

        EXPECT_EQ(Command(CALIB_CMD_RF_RESET), CALIB_CMD_DONE);
        EXPECT_TRUE(Same(*c.xcv, calib_doubles::XcvDefault()) && Same(*c.hstXcv, calib_doubles::XcvDefault()));
        EXPECT_TRUE(Same(*c.pa, calib_doubles::PaDefault()) && Same(c.bb->gpadc, g_calibBbDefault.gpadc));
        EXPECT_EQ(c.bb->audio[3].audioGains.sideTone[2], -12) << "the audio part is kept";
        EXPECT_EQ(calib_doubles::g.resets, 3);

        EXPECT_EQ(Command(CALIB_CMD_AUDIO_RESET), CALIB_CMD_DONE);
        EXPECT_TRUE(Same(c.bb->audio, g_calibBbDefault.audio) && Same(*c.iirParam, g_calibIIRDefault));
        EXPECT_TRUE(Same(*c.audio_voc, g_calibAudioVoCDefault));
    }).reason, sim::StopReason::Returned);
    EXPECT_TRUE(Same(ReadArea(), stored)) << "nothing is written without a burn";
}

TEST_F(CalibTest, AFullBurnIsFoundAgainAfterARestart)
{
    EraseOnHost(CALIB_FLASH_OFFSET, CALIB_FLASH_SIZE);
    const std::vector<std::uint8_t> firstSector = Snapshot(0, 0x1000);
    ASSERT_EQ(RunOpened([] {
        calib_DaemonInit();
        ToolChangesHostRecords();
        EXPECT_EQ(Command(CALIB_CMD_UPDATE), CALIB_CMD_DONE);
        // The shared record is the tool's to write: a wrong area pointer in it moves nothing.
        g_calibCalibration.flash = reinterpret_cast<const CALIB_BUFFER_T*>(static_cast<uintptr_t>(0x88000000u));
        EXPECT_EQ(Command(CALIB_CMD_FLASH_BURN), CALIB_CMD_DONE);
    }).reason, sim::StopReason::Returned);
    EXPECT_EQ(Snapshot(0, 0x1000), firstSector);

    const CALIB_BUFFER_T area = ReadArea();
    EXPECT_EQ(area.audioExpand1VersionTag, CALIB_AUDIO_TAG);
    EXPECT_EQ(area.versionTag, 0xCA1B0208u);
    EXPECT_EQ(area.audioVersionTag, 0xCA1B0208u);
    EXPECT_EQ(area.rfCrc, RfFcsOf(area)) << "the frame-check sequence of offsets 8192 to 13151";

    ASSERT_EQ(RunAfterPowerCycle([] { calib_DaemonInit(); }).reason, sim::StopReason::Returned);
    EXPECT_EQ(g_calibCalibration.paramStatus, CALIB_PARAM_CALIBRATED);
    ExpectToolChangesInForce();
}

TEST_F(CalibTest, APartialBurnKeepsTheOtherPart)
{
    WriteArea(StoredArea(8, true));
    const CALIB_BUFFER_T before = ReadArea();
    ASSERT_EQ(RunOpened([] {
        calib_DaemonInit();
        g_calibCalibration.hstXcv->param[0] = 52;
        EXPECT_EQ(Command(CALIB_CMD_UPDATE), CALIB_CMD_DONE);
        EXPECT_EQ(Command(CALIB_CMD_RF_FLASH_BURN), CALIB_CMD_DONE);
    }).reason, sim::StopReason::Returned);
    CALIB_BUFFER_T after = ReadArea();
    EXPECT_EQ(after.xcv.param[0], 52);
    EXPECT_EQ(after.rfCrc, RfFcsOf(after));
    EXPECT_TRUE(Same(after.audio_voc, before.audio_voc) && Same(after.audio_music, before.audio_music) &&
                Same(after.bb.audio, before.bb.audio) && Same(after.iirParam, before.iirParam));
    EXPECT_EQ(after.audioExpand1VersionTag, CALIB_AUDIO_TAG);

    ASSERT_EQ(RunAfterPowerCycle([] {
        calib_DaemonInit();
        g_calibCalibration.hstBb->audio[7].audioGains.outGains[15].musicOrLsDac = -2;
        EXPECT_EQ(Command(CALIB_CMD_UPDATE), CALIB_CMD_DONE);
        EXPECT_EQ(Command(CALIB_CMD_AUDIO_FLASH_BURN), CALIB_CMD_DONE);
    }).reason, sim::StopReason::Returned);
    after = ReadArea();
    EXPECT_EQ(after.bb.audio[7].audioGains.outGains[15].musicOrLsDac, -2);
    EXPECT_EQ(after.xcv.param[0], 52);
    EXPECT_EQ(after.rfCrc, RfFcsOf(after));

    ASSERT_EQ(RunAfterPowerCycle([] { calib_DaemonInit(); }).reason, sim::StopReason::Returned);
    EXPECT_EQ(g_calibCalibration.paramStatus, CALIB_PARAM_CALIBRATED);
    EXPECT_EQ(g_calibCalibration.xcv->param[0], 52);
    EXPECT_EQ(g_calibCalibration.bb->audio[7].audioGains.outGains[15].musicOrLsDac, -2);
}

// An area of layout 2.5 holds call gains where the record gains now are, converted at each
// start. Once the audio part is burned again it is in today's layout, under the old RF tag:
// converting it again would put the call gains over the record gains the tool just set.
TEST_F(CalibTest, AnAudioPartBurnedOverAnOlderLayoutIsNotConvertedAgain)
{
    WriteArea(StoredArea(5, true));
    ASSERT_EQ(RunOpened([] {
        calib_DaemonInit();
        EXPECT_EQ(g_calibCalibration.bb->audio[0].audioGains.inGainsRecord.ana, 9) << "converted";
        g_calibCalibration.hstBb->audio[0].audioGains.inGainsRecord.ana = 6;
        EXPECT_EQ(Command(CALIB_CMD_UPDATE), CALIB_CMD_DONE);
        EXPECT_EQ(Command(CALIB_CMD_AUDIO_FLASH_BURN), CALIB_CMD_DONE);
    }).reason, sim::StopReason::Returned);
    EXPECT_EQ(ReadArea().versionTag, 0xCA1B0205u) << "the RF part is kept as it was";
    ASSERT_EQ(RunAfterPowerCycle([] { calib_DaemonInit(); }).reason, sim::StopReason::Returned);
    EXPECT_EQ(g_calibCalibration.paramStatus, CALIB_PARAM_CALIBRATED);
    EXPECT_EQ(g_calibCalibration.bb->audio[0].audioGains.inGainsRecord.ana, 6);
    EXPECT_EQ(g_calibCalibration.bb->audio[0].audioGains.inGainsCall.ana, 9);
}

// An audio burn writes the RF part back as it was, with the sequence it had: a sequence
// recomputed over it would vouch for an RF part already found damaged.
TEST_F(CalibTest, AnAudioBurnLeavesADamagedRfPartDamaged)
{
    CALIB_BUFFER_T damaged = StoredArea(8, true);
    damaged.xcv.param[3] ^= 0x100;
    WriteArea(damaged);
    ASSERT_EQ(RunOpened([] {
        calib_DaemonInit();
        EXPECT_EQ(g_calibCalibration.paramStatus, CALIB_PARAM_AUDIO_CALIBRATED);
        EXPECT_EQ(Command(CALIB_CMD_AUDIO_FLASH_BURN), CALIB_CMD_DONE);
    }).reason, sim::StopReason::Returned);
    const std::vector<UINT32> events = StartAfterPowerCycle();
    EXPECT_EQ(g_calibCalibration.paramStatus, CALIB_PARAM_AUDIO_CALIBRATED);
    EXPECT_NE(std::find(events.begin(), events.end(), CALIB_EVENT_RF_CRC_BAD), events.end());
}

TEST_F(CalibTest, EraseLeavesTheDefaultsForTheNextStart)
{
    WriteArea(StoredArea(8, true));
    ASSERT_EQ(RunOpened([] {
        calib_DaemonInit();
        EXPECT_EQ(Command(CALIB_CMD_FLASH_ERASE), CALIB_CMD_DONE);
    }).reason, sim::StopReason::Returned);
    const std::vector<std::uint8_t> area = Snapshot(CALIB_FLASH_OFFSET, CALIB_FLASH_SIZE);
    EXPECT_EQ(std::count(area.begin(), area.end(), 0xFF), static_cast<std::ptrdiff_t>(CALIB_FLASH_SIZE));
    ASSERT_EQ(RunAfterPowerCycle([] { calib_DaemonInit(); }).reason, sim::StopReason::Returned);
    EXPECT_EQ(g_calibCalibration.paramStatus, CALIB_PARAM_DEFAULT);
}

// Without RAM for the copy of the other part, a partial burn would lose it: nothing is erased.
TEST_F(CalibTest, APartialBurnWithoutMemoryForTheCopyLeavesTheAreaAsItWas)
{
    WriteArea(StoredArea(8, true));
    const CALIB_BUFFER_T before = ReadArea();
    ASSERT_EQ(RunOpened([] {
        calib_DaemonInit();
        os_doubles::g.cswMallocsLeft = 0;
        EXPECT_EQ(Command(CALIB_CMD_RF_FLASH_BURN), CALIB_CMD_FLASH_ERROR);
        EXPECT_EQ(Command(CALIB_CMD_AUDIO_FLASH_BURN), CALIB_CMD_FLASH_ERROR);
    }).reason, sim::StopReason::Returned);
    EXPECT_TRUE(Same(ReadArea(), before));
    EXPECT_EQ(os_doubles::g.cswBlocks, 0);
}

TEST_F(CalibTest, AFlashThatRefusesAWriteIsAnsweredWithFlashError)
{
    EraseOnHost(CALIB_FLASH_OFFSET, CALIB_FLASH_SIZE);
    ASSERT_EQ(RunOpened([this] {
        calib_DaemonInit();
        Model().InjectFault({.afterOps = 6, .fault = sim::SpiFlashModel::Fault::Reported});
        EXPECT_EQ(Command(CALIB_CMD_FLASH_BURN), CALIB_CMD_FLASH_ERROR);
        Model().InjectFault({.afterOps = 6, .fault = sim::SpiFlashModel::Fault::Reported});
        EXPECT_FALSE(calib_DaemonUsrDataProcess());
    }).reason, sim::StopReason::Returned);
    ASSERT_EQ(RunAfterPowerCycle([] { calib_DaemonInit(); }).reason, sim::StopReason::Returned);
    EXPECT_EQ(g_calibCalibration.paramStatus, CALIB_PARAM_DEFAULT) << "no tag over data that are not there";
}

// A burn cut by a power loss at any program or erase, or in its middle: at the next start each
// part is either the old one, the new one or the defaults, never a mix under a valid tag.
TEST_F(CalibTest, ABurnCutAnywhereLeavesEachPartWholeOrAbsent)
{
    WriteArea(StoredArea(8, true));
    const auto setup = [] {
        calib_DaemonInit();
        ToolChangesHostRecords();
        ASSERT_EQ(Command(CALIB_CMD_UPDATE), CALIB_CMD_DONE);
    };
    const auto check = [] {
        calib_DaemonInit();
        const CALIB_CALIBRATION_T& c = *calib_GetPointers();
        const CALIB_PARAM_STATUS_T status = c.paramStatus;
        const bool rf = status == CALIB_PARAM_CALIBRATED || status == CALIB_PARAM_RF_CALIBRATED;
        const bool audio = status == CALIB_PARAM_CALIBRATED || status == CALIB_PARAM_AUDIO_CALIBRATED;
        ASSERT_TRUE(rf || audio || status == CALIB_PARAM_DEFAULT) << std::hex << status;
        if (rf) {
            const bool burned = c.xcv->param[0] == 47 && c.pa->palcust.profileD[10] == 333 && c.bb->gpadc.sensorGainB == 801;
            const bool old = c.xcv->param[0] == 41 && c.pa->palcust.profileD[10] == 0 && c.bb->gpadc.sensorGainB == 790;
            EXPECT_TRUE(burned || old);
        }
        if (audio) {
            const bool burned = c.bb->audio[3].audioGains.sideTone[2] == -12 && c.iirParam->itf[5].gain[9] == -3;
            const bool old = c.bb->audio[3].audioGains.sideTone[2] == 0 && c.iirParam->itf[5].gain[9] == 0;
            EXPECT_TRUE(burned || old);
            EXPECT_EQ(c.audio_voc->itf[7].words[357], 77);
            EXPECT_EQ(c.audio_music->itf[5].eq.flag, 1);
        }
    };
    CutAtEveryOperation(CALIB_FLASH_OFFSET, CALIB_FLASH_SIZE, setup, [] { (void)Command(CALIB_CMD_FLASH_BURN); }, check);
}

// The sequence vouches for the data meant to be written: a program that silently left a bit
// wrong in the RF part is caught at the next start, not blessed by a sequence of the flash.
TEST_F(CalibTest, ABitTheFlashLeftWrongInTheRfPartShowsAtTheNextStart)
{
    EraseOnHost(CALIB_FLASH_OFFSET, CALIB_FLASH_SIZE);
    ASSERT_EQ(RunOpened([this] {
        calib_DaemonInit();
        ToolChangesHostRecords();
        EXPECT_EQ(Command(CALIB_CMD_UPDATE), CALIB_CMD_DONE);
        // After the four sector erases: the program of the operator information.
        Model().InjectFault({.afterOps = 5, .fault = sim::SpiFlashModel::Fault::WrongBits});
        EXPECT_EQ(Command(CALIB_CMD_FLASH_BURN), CALIB_CMD_DONE);
    }).reason, sim::StopReason::Returned);
    const std::vector<UINT32> events = StartAfterPowerCycle();
    EXPECT_EQ(g_calibCalibration.paramStatus, CALIB_PARAM_AUDIO_CALIBRATED);
    EXPECT_TRUE(Same(*g_calibCalibration.xcv, calib_doubles::XcvDefault()));
    EXPECT_NE(std::find(events.begin(), events.end(), CALIB_EVENT_RF_CRC_BAD), events.end());
}

TEST_F(CalibTest, OnSiteTheBurnGoesThroughTheWriteCache)
{
    EraseOnHost(CALIB_FLASH_OFFSET, CALIB_FLASH_SIZE);
    ASSERT_EQ(RunOpened([this] {
        calib_DaemonInit();
        g_Calib_OnSite = TRUE;
        ToolChangesHostRecords();
        EXPECT_EQ(Command(CALIB_CMD_UPDATE), CALIB_CMD_DONE);
        EXPECT_EQ(Command(CALIB_CMD_FLASH_BURN), CALIB_CMD_DONE);
        EXPECT_EQ(calib_doubles::g.flushEvents, 1);
        EXPECT_TRUE(ProgramsAndErases().empty()) << "nothing programmed before the flush task runs";
        // The flush task's work, one queued operation per step.
        for (int steps = 0; memd_CacheGetNodeCount(FLASH_REGION_CALIB) != 0 && steps < 200; ++steps) {
            (void)memd_CacheFlush(FLASH_REGION_CALIB);
        }
        EXPECT_EQ(memd_CacheGetNodeCount(FLASH_REGION_CALIB), 0u);
    }).reason, sim::StopReason::Returned);
    ASSERT_EQ(RunAfterPowerCycle([] { calib_DaemonInit(); }).reason, sim::StopReason::Returned);
    EXPECT_EQ(g_calibCalibration.paramStatus, CALIB_PARAM_CALIBRATED);
    ExpectToolChangesInForce();
}

TEST_F(CalibTest, TheUserDataBurnWritesTheHostRecordsWithTheFrameStartPathOff)
{
    EraseOnHost(CALIB_FLASH_OFFSET, CALIB_FLASH_SIZE);
    ASSERT_EQ(RunOpened([] {
        calib_DaemonInit();
        ToolChangesHostRecords();
        EXPECT_TRUE(calib_DaemonUsrDataProcess());
        EXPECT_EQ(g_calibCalibration.command, CALIB_CMD_DONE);
    }).reason, sim::StopReason::Returned);
    EXPECT_EQ(calib_doubles::g.calibProcess, (std::vector<BOOL> {FALSE, TRUE}));
    ASSERT_EQ(RunAfterPowerCycle([] { calib_DaemonInit(); }).reason, sim::StopReason::Returned);
    EXPECT_EQ(g_calibCalibration.paramStatus, CALIB_PARAM_CALIBRATED);
    ExpectToolChangesInForce();
}

}  // namespace
