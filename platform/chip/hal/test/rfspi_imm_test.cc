// Immediate RF SPI transfers on the RF SPI and IFC models (whose transceiver keeps 18-bit
// registers), and the memory-bus lock around the transceiver's programming.
#include <array>
#include <vector>

#include "gouda.h"
#include "hal_fixture.h"
#include "hal_lps.h"
#include "hal_rfspi.h"
#include "hal_tcu.h"
#include "rf_spi.h"
#include "sim/models/memory_bus_models.h"
#include "sim/models/serial_models.h"
#include "sim/models/gouda_model.h"
#include "tcu.h"

namespace {

// A transceiver write: write bit 0, 9-bit address, 18-bit value, most significant byte first.
// A fixed array: a run that ends in an assertion or at its time limit leaves it on the simulated
// processor's stack unwound.
std::array<UINT8, 4> XcvWrite(UINT32 addr, UINT32 data)
{
    return {static_cast<UINT8>((addr >> 2) & 0x7F), static_cast<UINT8>(((addr << 6) | (data >> 12)) & 0xFF),
            static_cast<UINT8>((data >> 4) & 0xFF), static_cast<UINT8>((data & 0xF) << 4)};
}

HAL_RFSPI_CFG_T ReadConfig()
{
    HAL_RFSPI_CFG_T cfg {};
    cfg.enable = TRUE;
    cfg.inputEn = TRUE;
    cfg.frameSize = 27;         // 28 bits: 10 of command, 18 of answer
    cfg.inputFrameSize = 17;
    return cfg;
}

TEST_F(HalTest, ImmediateCommandsReachTheTransceiverAndLeaveTheBlockIdle)
{
    Run([] {
        hal_RfspiSetupFifo();
        HAL_RFSPI_CMD_T* single = hal_RfspiNewSingleCmd();
        const auto w1 = XcvWrite(0x30, 0x00A00);
        hal_RfspiPushData(single, w1.data(), 4);
        hal_RfspiSendCmd(single);
        EXPECT_EQ(single->byteQty, 0);
        EXPECT_TRUE(hal_RfspiImmReadWriteAvail());
        // A command from the frame queue is sent from the circular buffer all the same.
        HAL_RFSPI_CMD_T* queued = hal_RfspiNewCmd(100, 0);
        const auto w2 = XcvWrite(0x10D, 0x0A021);
        hal_RfspiPushData(queued, w2.data(), 4);
        hal_RfspiSendCmd(queued);
        EXPECT_EQ(g_spiCmdQueue.firstCmd, nullptr);      // the queue starts afresh
        const auto w3 = XcvWrite(0x1FF, 0x3FFFF);
        hal_RfspiImmWrite(w3.data(), 4);
        EXPECT_TRUE(hal_RfspiImmReadWriteAvail());
    });
    const auto& writes = chip.Model<sim::RfSpiModel>().Writes();
    ASSERT_EQ(writes.size(), 3u);
    const UINT32 expected[][2] = {{0x30, 0x00A00}, {0x10D, 0x0A021}, {0x1FF, 0x3FFFF}};
    for (std::size_t i = 0; i < writes.size(); ++i) {
        EXPECT_EQ(writes[i].addr, expected[i][0]);
        EXPECT_EQ(writes[i].data, expected[i][1]);
    }
    EXPECT_EQ(chip.Model<sim::IfcModel>().GetRfSpiChannel().tc, 0u);
}

// A block that never goes inactive or never answers (stuck model bits): the immediate calls,
// which have no error to give, stop the system with the register named within the transfer
// bound.
TEST_F(HalTest, AnRfSpiThatNeverEndsATransferIsFatalWithinItsBound)
{
    struct Case { const char* what; UINT32 mask, value; bool read; const char* named; };
    const Case cases[] = {
        {"active for ever", RF_SPI_STATUS_ACTIVE, RF_SPI_STATUS_ACTIVE, false, "RF SPI status: inactive"},
        {"data never leaves", RF_SPI_LEVEL_MASK << RF_SPI_DATA_LEVEL_SHIFT, 4u << RF_SPI_DATA_LEVEL_SHIFT, false,
         "RF SPI status: data level"},
        {"the answer never comes", RF_SPI_RX_LEVEL_MASK << RF_SPI_RX_LEVEL_SHIFT, 0, true, "RF SPI status: RX level"},
    };
    const HAL_RFSPI_CFG_T cfg = ReadConfig();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        chip.Model<sim::RfSpiModel>().StickBits(offsetof(HWP_RF_SPI_T, status), c.mask, c.value);
        const sim::Time start = chip.Now();
        const auto result = Run([&] {
            if (c.read) {
                hal_RfspiConfigure(&cfg);
                const UINT8 cmd[2] = {0x80, 0x00};
                UINT8 out[3];
                hal_RfspiDigRfRead(cmd, out);
            } else {
                const auto w = XcvWrite(0x30, 0x00A00);
                hal_RfspiImmWrite(w.data(), 4);
            }
        });
        EXPECT_ASSERTED(result, c.named);
        EXPECT_LE(result.at - start, sim::Ticks(32 + 2));
    }
}

// A transfer, immediate or queued for its TCU event, that counts more bytes than the data FIFO and
// its channel hold is a fault of the run that says so: the block cannot send what it does not
// have. (The run stops on the models' stack, which keeps nothing of the host's.)
TEST_F(HalTest, AnImmediateTransferCountingMoreBytesThanItHasIsAFaultOfTheRun)
{
    const sim::RunResult r = Run([] {
        hwp_rfSpi->cmdFifo = 8;
        for (int i = 0; i < 4; ++i) { hwp_rfSpi->dataFifo = 0x5A; }
        hwp_rfSpi->ctrl = RF_SPI_CTRL_SEND;
    });
    EXPECT_EQ(r.reason, sim::StopReason::Fault);
    EXPECT_NE(r.message.find("send of more bytes than the data FIFO holds"), std::string::npos) << r.message;
}

TEST_F(HalTest, AQueuedCommandCountingMoreBytesThanItHasIsAFaultOfTheRun)
{
    const sim::RunResult r = Run([] {
        hal_TcuSetWrap(TCU_GSM_FRAME_WRAP);
        hal_TcuStart(0);
        hal_TcuSetEvtPtr(0);
        hwp_rfSpi->cmdFifo = 8;   // and no byte behind it
        hal_TcuSetEvent(HAL_TCU_SEND_SPI_CMD, 100);
        for (;;) { WaitForInterrupt(); }
    }, sim::QuarterBits(3 * 5000));
    EXPECT_EQ(r.reason, sim::StopReason::Fault);
    EXPECT_NE(r.message.find("command with fewer bytes than its count"), std::string::npos) << r.message;
}

TEST_F(HalTest, ImmediateTransfersWaitWhileFrameCommandsAreInTheBlock)
{
    Run([] {
        hal_TcuSetWrap(TCU_GSM_FRAME_WRAP);
        hal_TcuStart(0);
        hal_TcuSetEvtPtr(0);
        hal_RfspiSetupFifo();
        hal_RfspiInitQueue();
        EXPECT_TRUE(hal_RfspiImmReadWriteAvail());
        const auto w = XcvWrite(0x20, 0x310A1);
        hal_RfspiPushData(hal_RfspiNewCmd(4000, 0), w.data(), 4);
        hal_RfspiFillFifo(FALSE);
        EXPECT_FALSE(hal_RfspiImmReadWriteAvail());
        for (;;) { WaitForInterrupt(); }
    }, sim::QuarterBits(5000 + 4500));            // the command leaves in the next frame
    EXPECT_EQ(chip.Model<sim::RfSpiModel>().Recorded().size(), 1u);
    Run([] { EXPECT_TRUE(hal_RfspiImmReadWriteAvail()); });
}

TEST_F(HalTest, DigRfReadReturnsTheRegisterLeastSignificantByteFirstAndRestoresTheFrame)
{
    chip.Model<sim::RfSpiModel>().SetRegister(0x145, 0x2ABCD);
    const HAL_RFSPI_CFG_T cfg = ReadConfig();
    UINT8 out[3] = {};
    Run([&] {
        hal_RfspiConfigure(&cfg);
        const UINT8 cmd[2] = {static_cast<UINT8>(0x80 | (0x145 >> 2)), static_cast<UINT8>((0x145 & 3) << 6)};
        hal_RfspiDigRfRead(cmd, out);
    });
    EXPECT_EQ(out[0], 0xCD);
    EXPECT_EQ(out[1], 0xAB);
    EXPECT_EQ(out[2], 0x02);
    EXPECT_EQ(chip.Model<sim::RfSpiModel>().Cfg(), 1u | 2u | 1u << 4 | 27u << 16 | 17u << 24);
    // A frame with no room for the command is refused.
    HAL_RFSPI_CFG_T tight = cfg;
    tight.frameSize = 17;
    EXPECT_ASSERTED(Run([&] {
        hal_RfspiConfigure(&tight);
        const UINT8 cmd[2] = {0x80, 0};
        hal_RfspiDigRfRead(cmd, out);
    }), "inputFrameSize=17");
}

std::vector<UINT32> g_lockCounts;

// The lock is taken while the frames run, and not over frames the low-power synchroniser skips
// (its uncalibrated skip leaves the TCU counting, so the interrupt still comes).
TEST_F(HalTest, TheLockHoldsTheLcdBusAtItsSlowestFor655QuarterBitsUnlessFramesAreSkipped)
{
    struct Case { const char* what; bool skipping; std::vector<std::uint32_t> timings; UINT32 minCount; UINT32 maxCount; };
    const Case cases[] = {
        {"frames running: locked", false, {0x1234, 0xFFFFFFFF, 0x1234}, 1655, 1700},
        {"frames skipped: left",   true,  {0x1234},                     1000, 1050},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_lockCounts.clear();
        const auto& writes = chip.Model<sim::GoudaModel>().TimingWrites();
        const std::size_t before = writes.size();
        Run([&] {
            hwp_gouda->lcdTiming = 0x1234;
            hwp_sysIrq->maskSet = 1u << 0;
            const HAL_RFSPI_CFG_T cfg = ReadConfig();
            hal_RfspiOpen(&cfg, HAL_RFSPI_13M_CLK);
            hal_TcuSetWrap(TCU_GSM_FRAME_WRAP);
            hal_TcuStart(0);
            if (c.skipping) {
                hal_LpsAllowSkipFrame(TRUE, 0);
                ASSERT_TRUE(hal_LpsSkipFrame(100));
            }
            hal_TcuSetEvtPtr(0);
            hal_TcuSetEvent(HAL_TCU_TRIGGER_XCPU_SOFTIRQ0, 1000);
            WaitForInterrupt();
            g_lockCounts.push_back(hal_TcuGetCount());
            if (c.skipping) { (void)hal_LpsGetElapsedFrames(); }
            hal_RfspiClose();   // the driver's state is the program's: the next test finds it closed
        });
        EXPECT_EQ(std::vector<std::uint32_t>(writes.begin() + static_cast<std::ptrdiff_t>(before), writes.end()), c.timings);
        ASSERT_EQ(g_lockCounts.size(), 1u);
        EXPECT_GE(g_lockCounts[0], c.minCount);
        EXPECT_LT(g_lockCounts[0], c.maxCount);
    }
}

}  // namespace
