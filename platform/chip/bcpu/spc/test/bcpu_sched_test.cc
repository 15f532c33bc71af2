// The scheduler's order of work, pass by pass, with the causes the interrupt handler leaves.
#include "bcpu_fixture.h"
#include "spc_block.h"
#include "spc_sched.h"

#include <algorithm>

namespace {

class SchedulerTest : public BcpuProgramTest {
protected:
    SchedulerTest()
    {
        Start();
        ClearXcpuCauses();
    }
};

TEST_F(SchedulerTest, AFrameStartWaitsUntilThePreviousFramesReceiveWorkIsOver)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    // The previous frame had one monitoring window whose capture waits for processing, and the
    // next frame (slot 1) has none.
    c.currentSnap = 0;
    g_mailbox.pal2spc.win[0].rx.qty = 1;
    g_mailbox.pal2spc.win[0].rx.rxTypeWin[0] = SPC_WIN_MONIT;
    c.rxQty = 1;
    c.sched_rx_count = 0;
    c.frame_over = 0;
    c.ifc2_pending = 1;
    c.bcpuIrqCause = SPC_CAUSE_FRAME | SPC_CAUSE_RX_WORK;

    spc_SchedulerStep();
    // The capture was processed first: the frame ended and said so; the frame start waits.
    EXPECT_EQ(c.frame_over, 1);
    EXPECT_EQ(XcpuCauses(), MBOX_DSP_TASK_COMPLETE);
    EXPECT_EQ(c.bcpuIrqCause, SPC_CAUSE_FRAME);

    spc_SchedulerStep();
    EXPECT_EQ(c.bcpuIrqCause, 0u);
    EXPECT_EQ(c.frame_over, 0);              // the next frame's update ran
    EXPECT_EQ(c.currentSnap, 0);             // the snapshot the chip shows
}

TEST_F(SchedulerTest, AFrameStartWithNothingPendingRunsAtOnceAndReportsThePreviousEqualisation)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    c.sendEqItr = 1;
    c.bcpuIrqCause = SPC_CAUSE_FRAME;
    spc_SchedulerStep();
    EXPECT_EQ(c.bcpuIrqCause, 0u);
    EXPECT_EQ(c.sendEqItr, 0);
    EXPECT_EQ(XcpuCauses(), MBOX_DSP_EQUALIZATION_COMPLETE);
}

TEST_F(SchedulerTest, TheFrameUpdateTakesTheSlotsCountersAndModes)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    auto& pal = g_mailbox.pal2spc;
    pal.win[0].rx.qty = 2;
    pal.win[0].tx.qty = 1;
    pal.counters[0] = {.T1 = 3, .T2 = 5, .T3 = 20};
    pal.statWin.ciphMode = MBOX_CIPH_OFF;
    pal.statWin.dedicated.active = 1;
    pal.statWin.dedicated.mode = (1u << MBOX_TCH_KIND_SHIFT) | MBOX_TCH_HALF_RATE;   // HR speech
    pal.statWin.dedicated.initTch = 1;
    pal.dtxAllowed = 1;
    g_mailbox.dummyPchResult = 0;
    spc_UpdateOnFint();
    EXPECT_EQ(c.rxQty, 2);
    EXPECT_EQ(c.txQty, 1);
    EXPECT_EQ(c.voc_dtx_en, 1);
    EXPECT_EQ(pal.statWin.dedicated.initTch, 0);
    // FN = 51 ((T3 - T2) mod 26) + T3 + 1326 T1 = 51 * 15 + 20 + 3978 = 4763; mod 104 = 83.
    EXPECT_EQ(c.AFNmod104, 4763 % 104);
    EXPECT_EQ(c.TxCodecMode, 9);             // half rate
    EXPECT_EQ(c.speechEncOut.encMode, 0xFFFFu);
    EXPECT_EQ(c.PrevChMode, pal.statWin.dedicated.mode);
    EXPECT_EQ(g_mailbox.dummyPchResult, 255);
}

// An interference window measures its capture's power as a monitoring window does, into its
// window index's place, and ends the frame like any window.
TEST_F(SchedulerTest, AnInterferenceWindowReportsItsCapturesPowerInItsPlace)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    auto& rx = g_mailbox.pal2spc.win[0].rx;
    rx.qty = 2;
    rx.rxTypeWin[0] = SPC_WIN_MONIT;
    rx.monWinIdx[0] = 1;
    rx.rxTypeWin[1] = SPC_WIN_INTRF;
    rx.monWinIdx[1] = 3;
    for (UINT32 i = 0; i < 2 * SPC_MON_WIN_SYMBOLS; ++i) {
        const INT16 a = i < SPC_MON_WIN_SYMBOLS ? 1200 : 75;   // the slot's interference 24 dB below
        g_spcStaticBufTab[i] = {static_cast<INT16>((i & 1) ? a : -a), a};
    }
    g_mailbox.spc2pal.win[0].rx.monRes[3] = 0xEE;
    c.currentSnap = 0;
    c.rxQty = 2;
    c.sched_rx_count = 0;
    spc_RxProcess();
    spc_RxProcess();
    const UINT8 monitored = g_mailbox.spc2pal.win[0].rx.monRes[1];
    const UINT8 interference = g_mailbox.spc2pal.win[0].rx.monRes[3];
    EXPECT_NE(interference, 0xEE);
    EXPECT_NEAR(int(monitored) - int(interference), 24, 1);
    EXPECT_EQ(c.frame_over, 1);
    EXPECT_EQ(XcpuCauses(), MBOX_DSP_TASK_COMPLETE);
}

// A FACCH on a data channel goes out over 8 bursts; a channel restarted (a new traffic channel,
// or a new mode) before they all went out sends none of the rest over its own data bursts.
TEST_F(SchedulerTest, AChannelRestartDropsTheFacchBurstsNotYetSent)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    auto& pal = g_mailbox.pal2spc;
    const UINT8 data96 = static_cast<UINT8>((2u << MBOX_TCH_KIND_SHIFT) | (2u << 6));   // TCH/F9.6
    pal.statWin.dedicated.active = 1;
    pal.statWin.dedicated.mode = data96;
    spc_UpdateOnFint();
    struct {
        const char* what;
        UINT8 initTch;
        UINT8 mode;
    } restarts[] = {{"a new traffic channel", 1, data96}, {"a new mode", 0, static_cast<UINT8>(data96 | (1u << 6))}};
    for (const auto& restart : restarts) {
        SCOPED_TRACE(restart.what);
        pal.statWin.tx.ctx[0].type = MBOX_FACCH_CHN;
        pal.statWin.tx.ctx[0].encDone = 1;
        ASSERT_TRUE(spc_DataFacch(0));
        UINT32 burst[4] = {};
        spc_DataFacchBurst(burst);   // the first of its 8 bursts went out
        pal.statWin.dedicated.initTch = restart.initTch;
        pal.statWin.dedicated.mode = restart.mode;
        spc_UpdateOnFint();
        EXPECT_EQ(c.ChMode, restart.mode);
        EXPECT_EQ(c.Tx_Hu | c.Tx_Hl, 0);
        for (int k = 0; k < 7; ++k) {
            UINT32 data[4] = {0x13579BDF, 0x2468ACE0, 0xFFFF0000, 0x0003FFFF};
            const UINT32 before[4] = {data[0], data[1], data[2], data[3]};
            spc_DataFacchBurst(data);
            EXPECT_TRUE(std::equal(data, data + 4, before)) << "burst " << k + 1;
        }
    }
}

}  // namespace
