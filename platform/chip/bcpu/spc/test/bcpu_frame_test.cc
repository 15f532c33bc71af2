// The BCPU program's frames on the simulated chip: the TCU's frame starts and window interrupts,
// the RF-input DMA's captures, the scheduler's receive dispatch and the interrupts it raises.
#include <functional>
#include <vector>

#include "bcpu_ctrl.h"
#include "bcpu_fixture.h"
#include "hal_tcu.h"
#include "sim/models/tcu_model.h"
#include "spc_sched.h"
#include "spp_equalize.h"

namespace {

struct Event {
    HAL_TCU_EVENT_ID_T id;
    UINT16 at;
};

std::vector<Event> g_frameEvents;
std::vector<std::uint32_t> g_causesAtFrame;
bool g_halfBurst = false;   // the control's half-burst switch, set at each frame interrupt

// The main processor's frame interrupt: the TCU events of the next frame, and what the BCPU
// raised in the frame that ended (kept masked: no handler here serves their line).
void FrameInterrupt()
{
    g_causesAtFrame.push_back(sim::Chip::Current().Model<sim::ComregsModel>().Raised() & COMREGS_SLOT_BITS);
    hwp_comregs->causeClr = COMREGS_SLOT_BITS;
    if (g_halfBurst) {
        g_spcCtxStruct.equ_hburst_mode = 1;
        g_spcCtxStruct.IsSaicEnable = 0;   // its captures are whole bursts
    }
    hal_TcuSetEvtPtr(0);
    for (const Event& e : g_frameEvents) { hal_TcuSetEvent(e.id, e.at); }
}

class BcpuFrameTest : public BcpuProgramTest {
protected:
    BcpuFrameTest()
    {
        g_causesAtFrame.clear();
        g_halfBurst = false;
        hwp_comregs->snapshotCfg = 1;
    }

    // Every slot of the mailbox asks for these windows.
    void Windows(std::initializer_list<UINT8> types, UINT8 nBurstBitmap = 0)
    {
        for (auto& win : g_mailbox.pal2spc.win) {
            win.rx.qty = 0;
            for (UINT8 t : types) { win.rx.rxTypeWin[win.rx.qty++] = t; }
            win.rx.nBurst.bitMap = nBurstBitmap;
        }
    }

    // Starts the BCPU, then runs the TCU's frames, the main processor waiting between them.
    static sim::RunResult RunFrames(sim::Chip& on, int frames)
    {
        hal_FintIrqSetHandler(&FrameInterrupt);
        return on.Run([] {
            StartWith();
            hwp_sysIrq->maskSet = 1u << 2;
            hal_FintIrqSetMask(TRUE);
            hal_TcuSetWrap(4999);
            hal_TcuStart(0);
            for (;;) { WaitForInterrupt(); }
        }, sim::QuarterBits(5000u * frames + 100));
    }
};

// A chip of its own for one case of a table, made current, with a cleared mailbox.
struct CaseChip {
    CaseChip()
    {
        hal_CpuSetIrqEntry(&hal_IrqDispatch);
        hwp_comregs->snapshotCfg = 1;
        std::memset(&g_mailbox, 0, sizeof g_mailbox);
    }
    sim::Board board;
    sim::Chip chip {board};
};

TEST_F(BcpuFrameTest, MonitoringCapturesFillTheirPlacesAndEndTheFrameWithTaskComplete)
{
    Windows({SPC_WIN_MONIT, SPC_WIN_MONIT});
    g_frameEvents = {{HAL_TCU_START_RFIN_RECORD, 1000}, {HAL_TCU_STOP_RFIN_RECORD, 1140},
                     {HAL_TCU_START_RFIN_RECORD, 2000}, {HAL_TCU_STOP_RFIN_RECORD, 2140}};
    const sim::RunResult r = RunFrames(chip, 5);
    ASSERT_EQ(r.reason, sim::StopReason::TimeLimit) << r.message;
    // Frames 2, 3 and 4 ran both windows (the first interrupt programs frame 2's events).
    const auto& parts = Bcpu().RfinDma().Parts();
    ASSERT_EQ(parts.size(), 6u);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(parts[i].samples, SPC_MON_WIN_SYMBOLS);
        EXPECT_EQ(parts[i].samplesPerSymbol, 1u);
        EXPECT_EQ(parts[i].address, reinterpret_cast<std::uintptr_t>(&g_spcStaticBufTab[(i % 2) * SPC_MON_WIN_SYMBOLS]));
        // 32 symbols of 4 quarter bits after the recording opened.
        EXPECT_EQ(parts[i].done - parts[i].recordingStart, sim::QuarterBits(128));
    }
    // Each of them ended with the task-complete interrupt, seen at the next frame interrupt.
    ASSERT_EQ(g_causesAtFrame.size(), 5u);
    EXPECT_EQ(g_causesAtFrame[1], 0u);
    EXPECT_EQ(g_causesAtFrame[2], MBOX_DSP_TASK_COMPLETE);
    EXPECT_EQ(g_causesAtFrame[3], MBOX_DSP_TASK_COMPLETE);
    EXPECT_EQ(g_causesAtFrame[4], MBOX_DSP_TASK_COMPLETE);
    EXPECT_TRUE(chip.Faults().empty());
}

TEST_F(BcpuFrameTest, FourBurstSlotsCaptureWithoutInterferenceCancellationEvenWhenItIsOn)
{
    struct Case {
        const char* what;
        UINT8 bitmap;
        std::uint32_t samples;
        unsigned samplesPerSymbol;
    } cases[] = {
        {"two slots: two samples per symbol", 0x3, 2 * SPC_NB_HALF_SYMBOLS, 2},
        {"four slots: one", 0xF, SPC_NB_HALF_SYMBOLS, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CaseChip fresh;
        sim::Chip& caseChip = fresh.chip;
        Windows({SPC_WIN_NBURST}, c.bitmap);
        // One recording over the slots, the window's interrupt after it.
        g_frameEvents = {{HAL_TCU_START_RFIN_RECORD, 500}, {HAL_TCU_STOP_RFIN_RECORD, 3100},
                         {HAL_TCU_TRIGGER_BCPU_SOFTIRQ1, 3200}};
        const sim::RunResult r = RunFrames(caseChip, 3);
        ASSERT_EQ(r.reason, sim::StopReason::TimeLimit) << r.message;
        EXPECT_EQ(g_spcCtxStruct.IsSaicEnable, 1);
        const auto& parts = caseChip.Model<sim::BcpuModel>().RfinDma().Parts();
        ASSERT_FALSE(parts.empty());
        EXPECT_EQ(parts.back().samples, c.samples);
        EXPECT_EQ(parts.back().samplesPerSymbol, c.samplesPerSymbol);
    }
}

// A half-burst capture whose window closes before the second part: the window's interrupt
// releases the equaliser waiting for it, so each frame still ends with task complete; a whole
// capture behind it comes in halves again.
TEST_F(BcpuFrameTest, AHalfBurstCaptureCutShortByItsWindowDoesNotHoldTheEqualiser)
{
    struct Case {
        const char* what;
        UINT8 bitmap;
        UINT16 stop;           // quarter bits after the recording opened at 500
        std::size_t partsPerFrame;
    } cases[] = {
        {"both parts in", 0x1, 500 + 4 * 160, 2},
        {"two slots, both parts of each in", 0x3, 500 + 4 * 320, 4},
        {"the window closes after 100 symbols", 0x1, 500 + 4 * 100, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CaseChip fresh;
        sim::Chip& caseChip = fresh.chip;
        g_causesAtFrame.clear();
        g_halfBurst = true;
        Windows({SPC_WIN_NBURST}, c.bitmap);
        g_frameEvents = {{HAL_TCU_START_RFIN_RECORD, 500}, {HAL_TCU_STOP_RFIN_RECORD, c.stop},
                         {HAL_TCU_TRIGGER_BCPU_SOFTIRQ1, static_cast<UINT16>(c.stop + 20)}};
        const sim::RunResult r = RunFrames(caseChip, 5);
        ASSERT_EQ(r.reason, sim::StopReason::TimeLimit) << r.message;
        const auto& parts = caseChip.Model<sim::BcpuModel>().RfinDma().Parts();
        // Frames 2, 3 and 4 captured (the first interrupt programs frame 2's events).
        ASSERT_EQ(parts.size(), 3 * c.partsPerFrame);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            EXPECT_EQ(parts[i].samples, i % c.partsPerFrame % 2 == 0 ? kSppHalfBurstSymbols : SPC_NB_HALF_SYMBOLS - kSppHalfBurstSymbols) << i;
        }
        ASSERT_EQ(g_causesAtFrame.size(), 5u);
        for (std::size_t f = 2; f < 5; ++f) {
            EXPECT_EQ(g_causesAtFrame[f], MBOX_DSP_TASK_COMPLETE | MBOX_DSP_EQUALIZATION_COMPLETE) << f;
        }
        // Each capture processed once: nothing left counted or flagged.
        EXPECT_EQ(g_spcCtxStruct.ifc2_pending, 0);
        EXPECT_FALSE(spp_FullBurstReady());
        EXPECT_TRUE(caseChip.Model<sim::BcpuModel>().Asleep());
        EXPECT_TRUE(caseChip.Faults().empty());
    }
    g_halfBurst = false;
}

}  // namespace
