// Opening, the BCPU's start handshake, the initialisations' order and the sleep services.
#include "hal_tcu.h"
#include "hx41_map.h"
#include "pal_bcpu_fixture.h"
#include "pal_context.h"
#include "pal_drivers.h"
#include "pal_mailbox.h"
#include "rfd_xcv.h"
#include "sim/models/bcpu_side_models.h"
#include "sim/models/sysctrl_model.h"
#include "sim/models/tcu_model.h"
#include "spc_mailbox.h"

namespace {

using pal_doubles::g;

// Stale values go into the mailbox before opening, so the checks afterwards tell fields that
// initialisation rewrote from fields that merely happened to hold the right value.
TEST_F(PalBcpuTest, GlobalInitialisationStartsTheBcpuWithAFreshMailbox)
{
    bcpu.AnswerStart();
    const sim::RunResult r = Run([] {
        g_mailbox.pal2spc.statWin.loopMode = 0x5A;     // left over from a previous run
        g_mailbox.palDbgAck = 0x5A5A5A5A;
        // Set to 1 here so that the 0 read at the end can only come from opening or
        // initialisation.
        g_TriBandSearchSuppor = 1;
        pal_Open();
        pal_Initialisation(PAL_INIT_GLOBAL, 0);
    });
    // An ASSERT, since the mailbox checks below mean nothing if the run stopped before
    // initialisation returned.
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    EXPECT_TRUE(chip.Model<sim::SysCtrlModel>().BcpuReleased());
    EXPECT_TRUE(bcpu.Started());
    const SPC_MAILBOX_T& m = g_mailbox;
    EXPECT_EQ(m.spc2pal.debug[0], 0u);                          // cleared after the answer
    EXPECT_EQ(m.spc2pal.debug[1], SPC_SAIC_REQUEST);            // SAIC asked off
    EXPECT_EQ(m.palDbgAck, 0u);
    EXPECT_EQ(m.pal2spc.statWin.loopMode, PAL_OPEN_LOOP);
    EXPECT_EQ(m.pal2spc.statWin.ciphMode, MBOX_CIPH_OFF);
    // Both settings words are ORs of several contributions: 0x800 | 0x400 gives 0xC00 here, and
    // 0x800 | 0x82000040 gives 0x82000840 for DTX.
    EXPECT_EQ(m.pal2spc.rf.rxOnTcoSettings, (1u << 11) | 0x400u);
    EXPECT_EQ(m.pal2spc.rf.dtxTcoSettings, (1u << 11) | 0x82000040u);
    EXPECT_EQ(m.pal2spc.rf.digrfEnable, 1);
    EXPECT_EQ(m.pal2spc.rf.digrfRxSampleWidth, 12);
    EXPECT_EQ(m.pal2spc.rf.digrfTxClkPol, 1);
    EXPECT_EQ(m.pal2spc.rf.dcoCalEnable, 2);
    EXPECT_EQ(m.pal2spc.rf.txBstMap.postamble, 4);
    EXPECT_EQ(chip.Model<sim::ComregsModel>().SnapshotCfg() & 1u, 1u);   // trio snapshots
    // The first and last words of the filled range are checked: 0xA1985640 to 0xA198663C spans
    // 0x1000 bytes, and the stack top stored below, 0xA1986640, is the address just past the last
    // word.
    EXPECT_EQ(HX_FIXED_WORD(0xA1985640u), 0xCAFEBEEFu);         // the stack's fill
    EXPECT_EQ(HX_FIXED_WORD(0xA198663Cu), 0xCAFEBEEFu);
    EXPECT_EQ(HX_FIXED_WORD(0xA198664Cu), 0xA1986640u);         // stack top handed to the ROM
    // Comparing the whole vector pins the order of the driver calls and also fails on an extra or
    // repeated one.
    EXPECT_EQ(g.calls, (std::vector<std::string>{"rfd_XcvOpen", "rfd_PaOpen", "rfd_SwOpen", "rfd_XcvRfInit",
                                                 "calib_DaemonTracePrint", "rfd_XcvFrameInit"}));
    for (const auto& ctx : g_palCtx.TxCtx) { EXPECT_EQ(ctx.type, 255); }
    EXPECT_EQ(pal_GetTriBandSearchSupport(), 0);
}

TEST_F(PalBcpuTest, ABcpuThatAnswersLateOrWronglyStopsTheSystem)
{
    // 511 ticks of the 16384 Hz up-time are about 31.2 ms.
    struct Case {
        const char* what;
        bool answers;
        std::uint32_t word;
        // The delays of 30 and 33 ms lie on either side of the 31.2 ms limit, so the same correct
        // word passes in one case and fails in the other.
        sim::Time delay;
        const char* fatal;     // nullptr: started
    } cases[] = {
        {"answers in time", true, SPC_STARTED_WORD, 30 * sim::kMillisecond, nullptr},
        {"answers too late", true, SPC_STARTED_WORD, 33 * sim::kMillisecond, "Deadlock in CPUs handshake"},
        {"silent", false, 0, 0, "Deadlock in CPUs handshake"},
        {"wrong ROM version", true, SPC_BAD_ROM_WORD, sim::kMillisecond, "BCPU did not respond properly"},
        {"start word missing", true, SPC_BAD_START_WORD, sim::kMillisecond, "BCPU did not respond properly"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture's own double is never told to answer in this test; each case relies on this
        // one alone.
        BcpuDouble caseBcpu(chip);     // gone with the case, with what it had scheduled
        ResetPalState();
        // The silent case schedules nothing, so its word and delay are unused.
        if (c.answers) { caseBcpu.AnswerStart(c.word, c.delay); }
        const sim::RunResult r = Run([this] { OpenAndStart(); }, sim::Seconds(1));
        if (c.fatal == nullptr) {
            EXPECT_EQ(r.reason, sim::StopReason::Returned) << r.message;
        } else {
            EXPECT_ASSERTED(r, c.fatal);
        }
    }
}

TEST_F(PalBcpuTest, InitialisationsComeInTheirOrderWithRfEnabled)
{
    struct Case {
        const char* what;
        // The last two cases first complete a valid start, so the assert they meet comes from the
        // extra step and not from a missing global initialisation.
        std::function<void()> steps;
        const char* fatal;
    } cases[] = {
        {"a repeatable one first", [] { pal_Open(); pal_Initialisation(PAL_INIT_SYNCHRO, 0); }, "A Full init is needed"},
        {"a second global one",
         [this] { OpenAndStart(); pal_Initialisation(PAL_INIT_GLOBAL, 0); }, "only one total init supported"},
        {"while RF is off",
         [this] { OpenAndStart(); pal_FintSuspend(PAL_FINT_SUSPEND_STOP); pal_Initialisation(PAL_INIT_ASYNCHRO, 0); },
         "RF Should be enabled now"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case ended in an assert and left the layer half way through its steps, so
        // both the state and the BCPU's answer are set up afresh.
        ResetPalState();
        bcpu.AnswerStart();
        EXPECT_ASSERTED(Run(c.steps), c.fatal);
    }
}

TEST_F(PalBcpuTest, ARepeatedInitialisationResetsTheTrafficChannelAndAsksForAnRfFlush)
{
    bcpu.AnswerStart();
    const sim::RunResult r = Run([this] {
        OpenAndStart();
        // Cleared after the global initialisation, so that finding it TRUE at the end shows the
        // repeated one set it again.
        g_palDebug.InitPending = FALSE;
        pal_AMRCfg_t amr {};
        // This call and the next three move the channel, ciphering, loop and DTX away from their
        // reset values; without them the checks below would pass even if nothing were reset.
        pal_StartTch(0x25, 0, &amr);
        UINT8 key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        pal_StartCiphering(1, key);
        pal_SetTchLoop(PAL_CLOSE_A_LOOP);
        pal_SetDtx(TRUE);
        pal_Initialisation(PAL_INIT_ASYNCHRO, 0x08);
    });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    const SPC_MAILBOX_T& m = g_mailbox;
    EXPECT_EQ(m.pal2spc.statWin.dedicated.active, 0);
    EXPECT_EQ(m.pal2spc.statWin.dedicated.initTch, 0);
    EXPECT_EQ(m.pal2spc.statWin.ciphMode, MBOX_CIPH_OFF);
    EXPECT_EQ(m.pal2spc.statWin.loopMode, PAL_OPEN_LOOP);
    EXPECT_EQ(m.pal2spc.dtxAllowed, 0);
    EXPECT_TRUE(g_palDebug.RfspiFlushFifo);
    EXPECT_TRUE(g_palDebug.InitPending);
    EXPECT_TRUE(g_palCtx.PcsH_DcsL);                   // bit 3 of the band map
    EXPECT_EQ(g_palCtx.SetUpTime, 450);
    // A frame is 8 slots of 625 quarter bits, 5000 in all, so a count starting at 0 wraps after
    // 4999.
    EXPECT_EQ(g_palFrame.WrapValue, 4999);
    EXPECT_FALSE(g_Calib_OnSite);
    // Run only after the flag was seen false, so the change is due to this kind of initialisation
    // and not to the plain asynchronous one.
    ASSERT_EQ(Run([] { pal_Initialisation(PAL_INIT_ASYNCHRO_WITH_ONSITE_CALIB, 0); }).reason, sim::StopReason::Returned);
    EXPECT_TRUE(g_Calib_OnSite);
}

// Setup bounds take the minimum and hold bounds the maximum. The PA counts for transmission only:
// in the second case its receive setup of -300 is ignored and the switch's -190 wins over -184,
// while its transmit setup of -250 is taken.
TEST_F(PalBcpuTest, OpeningTakesTheWidestWindowBoundsOfTheRfParts)
{
    struct Case {
        const char* what;
        BOOL digRf;
        RFD_WIN_BOUNDS_T pa, sw;
        RFD_WIN_BOUNDS_T expected;
        UINT8 adc2dBm;
    } cases[] = {
        // The transceiver's own bounds are {-184, 0, -192, 24}.
        {"DigRF, the transceiver's own", TRUE, {}, {}, {-184, 0, -192, 24}, 50},
        {"DigRF, PA and switch wider", TRUE, {-300, 40, -250, 60}, {-190, 10, -100, 0}, {-190, 10, -250, 60}, 50},
        // Analog I/Q: the baseband's times 8, max(11, 12), 1 and 4 come in.
        {"analog I/Q", FALSE, {}, {}, {-200, 35, -192, 24}, 53},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Must come before the assignments below, as it puts the doubles back to their defaults
        // and would wipe the case's values.
        pal_doubles::Reset();
        g.xcv.digRf.used = c.digRf;
        g.pa.winBounds = c.pa;
        g.sw.winBounds = c.sw;
        // The times are written in the DigRF cases too, where they must have no effect: receive
        // setup stays at -184 there, and becomes -200 only with analog I/Q.
        INT16* times = pal_doubles::BbTimes();
        times[8] = -200;
        times[11] = 30;
        times[12] = 35;
        times[1] = -10;
        times[4] = 5;
        ASSERT_EQ(Run([] { pal_Open(); }).reason, sim::StopReason::Returned);
        const RFD_WIN_BOUNDS_T& b = g_palCtx.winBounds;
        EXPECT_EQ(b.rxSetup, c.expected.rxSetup);
        EXPECT_EQ(b.rxHold, c.expected.rxHold);
        EXPECT_EQ(b.txSetup, c.expected.txSetup);
        EXPECT_EQ(b.txHold, c.expected.txHold);
        EXPECT_EQ(g_palCtx.Adc2dBmGain, c.adc2dBm);
    }
}

TEST_F(PalBcpuTest, TheRfSupplyFollowsTheTransceiversBehaviour)
{
    struct Case {
        RFD_LDO_BEHAVIOR_T behaviour;
        BOOL use, keepOn;
    } cases[] = {
        {RFD_LDO_BEHAVIOR_ALWAYS_HIGH, TRUE, TRUE},
        {RFD_LDO_BEHAVIOR_LOW_IN_SLEEP, TRUE, FALSE},
        {RFD_LDO_BEHAVIOR_DONT_USE, FALSE, FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        // Emptied for each case so that the size check proves one opening configures the supply
        // exactly once.
        g.rfLowPower.clear();
        g.xcv.vrfBehaviour = c.behaviour;
        ASSERT_EQ(Run([] { pal_Open(); }).reason, sim::StopReason::Returned);
        ASSERT_EQ(g.rfLowPower.size(), 1u);
        EXPECT_EQ(g.rfLowPower[0], std::make_pair(c.use, c.keepOn));
    }
}

// The counters advance by one less than the frames slept, each with its own wrap: T2 at 26, T3 at
// 51, and T1 at 2048 after every 1326 frames. From FN 1000, 51 frames slept lead to FN 1050, so T2
// goes from 12 to 10 and T3 from 31 to 30.
TEST_F(PalBcpuTest, TheCountersCatchUpWithTheFramesSlept)
{
    struct Case {
        const char* what;
        SPC_MBOX_GSM_COUNTERS_T before;
        std::uint32_t slept;
        SPC_MBOX_GSM_COUNTERS_T after;
    } cases[] = {
        {"one frame: the frame start counts it", {0, 0, 0}, 1, {0, 0, 0}},
        {"two frames", {0, 0, 0}, 2, {0, 1, 1}},
        {"1327 frames: one T1 period", {0, 0, 0}, 1327, {1, 0, 0}},
        {"from FN 1000", {0, 1000 % 26, 1000 % 51}, 51, {0, 1050 % 26, 1050 % 51}},
        {"across the hyperframe", {2047, 1325 % 26, 1325 % 51}, 3, {0, 1 % 26, 1 % 51}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g.lpsElapsed = c.slept;
        g_palCtx.NextCounter = c.before;
        UINT16 slept = 0;
        ASSERT_EQ(Run([&] { slept = pal_GetElapsedTime(); }).reason, sim::StopReason::Returned);
        EXPECT_EQ(slept, c.slept);
        EXPECT_EQ(g_palCtx.NextCounter.T1, c.after.T1);
        EXPECT_EQ(g_palCtx.NextCounter.T2, c.after.T2);
        EXPECT_EQ(g_palCtx.NextCounter.T3, c.after.T3);
    }
    // One wake-up for each of the five cases, the single-frame sleep included.
    EXPECT_EQ(pal_doubles::Count("rfd_XcvWakeUp"), 5);
}

TEST_F(PalBcpuTest, AFullStopAndResumeRestartTheTcuWithoutANewInitialisation)
{
    bcpu.AnswerStart();
    // Starts as true so that the check fails if the run never gets as far as reading the model.
    bool countingWhileStopped = true;
    const sim::RunResult r = Run([&] {
        OpenAndStart();
        // The TCU has to be counting beforehand, or finding it stopped after the suspend would
        // prove nothing.
        hal_TcuStart(0);
        pal_FintSuspend(PAL_FINT_SUSPEND_STOP);
        countingWhileStopped = chip.Model<sim::TcuModel>().Running();
        pal_FintResume();
        // This asserts while RF is off, so a normal return shows that the resume alone enabled it
        // again.
        pal_Initialisation(PAL_INIT_ASYNCHRO, 0);   // RF is enabled again
    });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    EXPECT_FALSE(countingWhileStopped);
    EXPECT_TRUE(chip.Model<sim::TcuModel>().Running());
    EXPECT_TRUE(g_palDebug.RFEnabled);
    EXPECT_EQ(pal_doubles::Count("rfd_XcvSleep 1"), 1);
    // A full stop is resumed without the low-power synchroniser, unlike a skip of frames.
    EXPECT_EQ(g.lpsResumes, 0);
}

TEST_F(PalBcpuTest, ASkipOfFramesSleepsTheTransceiverOnlyWhenGranted)
{
    for (bool granted : {true, false}) {
        SCOPED_TRACE(granted);
        // Only the call list is emptied per turn; the skips and resumes accumulate, hence back()
        // for the latest skip and a total of 2 resumes after the loop.
        g.calls.clear();
        g.lpsGrantsSkip = granted;
        ASSERT_EQ(Run([] {
                      // Set by hand because no initialisation runs in this test.
                      g_palDebug.RFEnabled = TRUE;
                      pal_FintSuspend(20);
                      pal_FintResume();
                  }).reason,
                  sim::StopReason::Returned);
        EXPECT_EQ(g.lpsSkips.back(), 20);
        EXPECT_EQ(pal_doubles::Count("rfd_XcvSleep 1"), granted ? 1 : 0);
        EXPECT_TRUE(g_palDebug.RFEnabled);
    }
    // The synchroniser is resumed after a refused skip as well as after a granted one.
    EXPECT_EQ(g.lpsResumes, 2);
}

TEST_F(PalBcpuTest, WithoutTheLowPowerSynchroniserNoFrameIsSkipped)
{
    pal_RegisterLps(nullptr);
    // Starts at 0, so the 1 expected below has to come from the call.
    UINT16 elapsed = 0;
    ASSERT_EQ(Run([&] {
                  g_palDebug.RFEnabled = TRUE;
                  pal_FintSuspend(20);
                  pal_FintResume();
                  elapsed = pal_GetElapsedTime();
              }).reason,
              sim::StopReason::Returned);
    EXPECT_TRUE(g.lpsSkips.empty());
    EXPECT_EQ(pal_doubles::Count("rfd_XcvSleep 1"), 0);   // the transceiver stays up
    EXPECT_EQ(elapsed, 1);                                 // one frame per frame interrupt
}

}  // namespace
