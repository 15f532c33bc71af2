// The RF SPI command queue on the RF SPI and IFC models: commands leave in date order when their
// TCU events fire, with their own bytes, and a frame's limits hold.
#include <array>
#include <initializer_list>
#include <span>
#include <vector>

#include "hal_fixture.h"
#include "hal_rfspi.h"
#include "hal_tcu.h"
#include "sim/models/memory_bus_models.h"
#include "sim/models/serial_models.h"
#include "tcu.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void StartFrame()
{
    hal_TcuSetWrap(TCU_GSM_FRAME_WRAP);
    hal_TcuStart(0);
    hal_TcuSetEvtPtr(0);
    hal_RfspiSetupFifo();
    hal_RfspiInitQueue();
}

// The bytes a run's body queues stay in its frame or in fixed arrays, never on the heap: a run
// that ends in an assertion leaves the simulated processor's stack unwound.
HAL_RFSPI_CMD_T* Queue(UINT16 date, UINT8 win, std::span<const std::uint8_t> bytes)
{
    HAL_RFSPI_CMD_T* cmd = hal_RfspiNewCmd(date, win);
    hal_RfspiPushData(cmd, bytes.data(), static_cast<UINT8>(bytes.size()));
    return cmd;
}
HAL_RFSPI_CMD_T* Queue(UINT16 date, UINT8 win, std::initializer_list<std::uint8_t> bytes)
{
    return Queue(date, win, std::span(bytes.begin(), bytes.size()));
}
// `count` bytes (at most 256) of `value`.
HAL_RFSPI_CMD_T* QueueFilled(UINT16 date, UINT8 win, std::size_t count, std::uint8_t value)
{
    std::array<std::uint8_t, 256> bytes;
    bytes.fill(value);
    return Queue(date, win, std::span(bytes).first(count));
}

std::vector<UINT16> QueuedDates()
{
    std::vector<UINT16> dates;
    for (const HAL_RFSPI_CMD_T* c = g_spiCmdQueue.firstCmd; c != nullptr; c = c->next) { dates.push_back(c->date); }
    return dates;
}

TEST_F(HalTest, QueuedCommandsLeaveAtTheirDatesNewestFirstOnATie)
{
    Run([] {
        StartFrame();
        Queue(3000, 1, {0xA1, 0xA2});
        Queue(1000, 0, {0xB1, 0xB2, 0xB3})->maskable = TRUE;
        Queue(3000, 2, {0xC1});
        hal_RfspiFillFifo(FALSE);
        EXPECT_EQ(g_spiCmdQueue.firstCmd, nullptr);
        for (;;) { WaitForInterrupt(); }
    }, sim::QuarterBits(3 * 5000));
    const auto& sent = chip.Model<sim::RfSpiModel>().Recorded();
    ASSERT_EQ(sent.size(), 3u);                  // in the frame after the one that queued them, once
    const struct { std::uint32_t count; bool maskable; Bytes bytes; } expected[] = {
        {1000, true, {0xB1, 0xB2, 0xB3}}, {3000, false, {0xC1}}, {3000, false, {0xA1, 0xA2}},
    };
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].frame, 1u);
        EXPECT_EQ(sent[i].count, expected[i].count);
        EXPECT_EQ(sent[i].maskable, expected[i].maskable);
        EXPECT_EQ(sent[i].bytes, expected[i].bytes);
    }
    EXPECT_EQ(chip.Model<sim::IfcModel>().GetRfSpiChannel().tc, 0u);
}

TEST_F(HalTest, ARemovedWindowLeavesTheOthersQueued)
{
    Run([] {
        StartFrame();
        Queue(100, 1, {1});
        Queue(200, 2, {2});
        Queue(300, 1, {3});
        Queue(400, 3, {4});
        hal_RfspiRemWinCmd(1);
        EXPECT_EQ(QueuedDates(), (std::vector<UINT16>{200, 400}));
        hal_RfspiRemWinCmd(3);
        EXPECT_EQ(QueuedDates(), (std::vector<UINT16>{200}));
    });
}

// The last frame's 400 bytes are still to be sent (16 of them already in the block's data FIFO,
// so 68 bytes of the circular buffer are free): the next frame's commands wait when allowed to,
// and are fatal at the frame boundary otherwise.
TEST_F(HalTest, CommandsThatDoNotFitWaitOrAreFatal)
{
    const auto fill = [] {
        StartFrame();
        QueueFilled(4000, 0, 200, 0x5A);
        QueueFilled(4100, 0, 200, 0x5A);
        hal_RfspiFillFifo(FALSE);
        hal_RfspiInitQueue();
        QueueFilled(4200, 1, 70, 1);
        QueueFilled(4300, 1, 10, 2);
    };
    Run([&] {
        fill();
        hal_RfspiFillFifo(TRUE);
        EXPECT_EQ(QueuedDates(), (std::vector<UINT16>{4200, 4300}));
    });
    EXPECT_EQ(chip.Model<sim::IfcModel>().GetRfSpiChannel().tc, 384u);
    EXPECT_ASSERTED(Run([&] { fill(); hal_RfspiFillFifo(FALSE); }), "Remaining commands in queue at FINT: spaceLeft=68,cmdLeft=18");
}

TEST_F(HalTest, AFullFrameQueueIsFatalAndKeepsWhatItHolds)
{
    const struct { const char* text; std::function<void()> overflow; UINT8 cmds; UINT16 data; } cases[] = {
        {"CmdQueue Command Overflow with index=20",
         [] { for (int i = 0; i < 21; ++i) { Queue(static_cast<UINT16>(100 + i), 0, {1}); } }, 20, 20},
        {"CmdQueue Data Overflow, with index=400",
         [] { QueueFilled(100, 0, 200, 1); QueueFilled(200, 0, 200, 1); QueueFilled(300, 0, 11, 1); }, 3, 400},
        {"Spi command too large, size=256",
         [] {
             HAL_RFSPI_CMD_T* c = QueueFilled(100, 0, 200, 1);
             std::array<UINT8, 56> more;
             more.fill(1);
             hal_RfspiPushData(c, more.data(), more.size());
         }, 1, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_ASSERTED(Run([&] { StartFrame(); c.overflow(); }), c.text);
        EXPECT_EQ(g_spiCmdQueue.cmdIdx, c.cmds);
        EXPECT_EQ(g_spiCmdQueue.dataIdx, c.data);
    }
}

}  // namespace

namespace {

HAL_RFSPI_CFG_T GoodConfig()
{
    HAL_RFSPI_CFG_T cfg {};
    cfg.enable = TRUE;
    cfg.clkDelay = 2;
    cfg.diDelay = 3;
    cfg.csEndPulse = 3;
    cfg.frameSize = 25;
    return cfg;
}

TEST_F(HalTest, RfSpiOpensWithItsConfigurationWordAndDivider)
{
    Run([] {
        EXPECT_EQ(hal_RfspiUpdateDivider(104000000), 0u);   // closed: nothing requested
        const HAL_RFSPI_CFG_T cfg = GoodConfig();
        hal_RfspiOpen(&cfg, HAL_RFSPI_6_5M_CLK);
        // 6.5 MHz from 104 MHz: (812500 + 52000000) / 6500000 = 8.
        EXPECT_EQ(hal_RfspiUpdateDivider(104000000), 6500000u);
    });
    const auto& model = chip.Model<sim::RfSpiModel>();
    EXPECT_EQ(model.Cfg(), 1u | 2u | 2u << 6 | 3u << 10 | 25u << 16 | 3u << 22);   // chip select active low
    EXPECT_EQ(model.ClkDivider(), 7u << 1);
    Run([] { hal_RfspiClose(); EXPECT_EQ(hal_RfspiUpdateDivider(104000000), 0u); });
    EXPECT_EQ(model.Cfg(), 0u);
}

TEST_F(HalTest, RfSpiConfigurationsOutOfRangeAreFatalAndNotWritten)
{
    const struct { const char* text; void (*spoil)(HAL_RFSPI_CFG_T&); } cases[] = {
        {"clkDelay=3", [](HAL_RFSPI_CFG_T& c) { c.clkDelay = 3; }},
        {"doDelay=3", [](HAL_RFSPI_CFG_T& c) { c.doDelay = 3; }},
        {"csEndHold=4", [](HAL_RFSPI_CFG_T& c) { c.csEndHold = 4; }},
        {"turnAroundCycles=4", [](HAL_RFSPI_CFG_T& c) { c.turnAroundCycles = 4; }},
        {"frameSize=2", [](HAL_RFSPI_CFG_T& c) { c.frameSize = 2; }},
        {"frameSize=32", [](HAL_RFSPI_CFG_T& c) { c.frameSize = 32; }},
        {"inputFrameSize=2", [](HAL_RFSPI_CFG_T& c) { c.inputEn = TRUE; c.inputFrameSize = 2; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        HAL_RFSPI_CFG_T cfg = GoodConfig();
        c.spoil(cfg);
        EXPECT_ASSERTED(Run([&cfg] { hal_RfspiConfigure(&cfg); }), c.text);
        EXPECT_EQ(chip.Model<sim::RfSpiModel>().Cfg(), 0u);
    }
}

}  // namespace
