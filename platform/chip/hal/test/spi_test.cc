// The SPI master driver against the simulated buses: register devices on chip selects 0 and 2
// of SPI 1, loop-backs on its chip select 1 and on SPI 2.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "hal_fixture.h"
#include "hal_spi.h"
#include "sim/host_page.h"
#include "sim/models/spi_model.h"
#include "spi.h"
#include "sys_irq.h"

namespace {

// The two buffers lie 0x40000 bytes apart, so the 300-byte transfer below cannot run from one into
// the other.
UINT8* const kTx = reinterpret_cast<UINT8*>(0x82100000u);   // PSRAM, where the IFC reaches
UINT8* const kRx = reinterpret_cast<UINT8*>(0x82140000u);
constexpr UINT32 kSysFreq = HAL_SYS_FREQ_26M;           // the simulated chip's clock at reset

// Starts from a zeroed structure, so a caller that wants interrupts has to fill in the mask and
// the handler itself. cpha moves the output and the input delay together by one half clock period,
// and one transfer mode serves both directions. Frame size and frequency pass through unchecked,
// which lets the misuse test ask for 33 bits.
HAL_SPI_CFG_T Config(HAL_SPI_CS_T cs, bool cpol, bool cpha, UINT32 bits, UINT32 freq,
                     HAL_SPI_TRANSFERT_MODE_T mode = HAL_SPI_DIRECT_POLLING)
{
    HAL_SPI_CFG_T c {};
    c.enabledCS = cs;
    c.csActiveLow = TRUE;
    c.inputEn = TRUE;
    c.clkFallEdge = cpol ? TRUE : FALSE;
    c.clkDelay = HAL_SPI_HALF_CLK_PERIOD_1;
    c.doDelay = cpha ? HAL_SPI_HALF_CLK_PERIOD_1 : HAL_SPI_HALF_CLK_PERIOD_0;
    c.diDelay = cpha ? HAL_SPI_HALF_CLK_PERIOD_1 : HAL_SPI_HALF_CLK_PERIOD_0;
    c.csDelay = HAL_SPI_HALF_CLK_PERIOD_1;
    c.frameSize = bits;
    c.spiFreq = freq;
    c.rxMode = mode;
    c.txMode = mode;
    return c;
}

// Asks about chip select 0 whatever the caller used, so it suits transfers on that one only; the
// transfer on chip select 2 polls for itself.
void WaitSent(HAL_SPI_ID_T id)
{
    while (!hal_SpiTxFinished(id, HAL_SPI_CS0)) {}
}

// Global because the handler gets the status and no context; the fixture empties it before each
// test.
std::vector<HAL_SPI_IRQ_STATUS_T> g_irqs;
void RecordIrq(HAL_SPI_IRQ_STATUS_T s) { g_irqs.push_back(s); }

class SpiTest : public HalTest {
protected:
    // The driver's state is global and a test may end with a chip select open or the bus held, as
    // the misuse test does. Closing them all and marking each bus free lets every test start
    // alike.
    SpiTest()
    {
        doubles::g.systRate = kSysFreq;
        g_irqs.clear();
        for (UINT32 id = 0; id < HAL_SPI_QTY; ++id) {
            for (UINT32 cs = 0; cs < HAL_SPI_CS_MAX_QTY; ++cs) { hal_SpiClose(static_cast<HAL_SPI_ID_T>(id), static_cast<HAL_SPI_CS_T>(cs)); }
            g_halSpiPropArray[id].activeCs = HAL_SPI_NO_CS;
        }
    }
    sim::SpiModel& Model() { return chip.Model<sim::SpiModel>(); }
};

TEST_F(SpiTest, ClockRateIsTheFirstThatReachesTwiceTheFrequency)
{
    // Twice 1 MHz fits under 26 MHz. Twice 13000001 is 26000002, just above it, so 39 MHz is
    // expected. 20 MHz needs 40 and gets 52. 60 MHz would need 120, and the choice stops at 104
    // MHz.
    struct Case { UINT32 freq; UINT32 rate; };
    for (const Case c : {Case{1000000, 26000000}, Case{13000001, 39000000}, Case{20000000, 52000000}, Case{60000000, 104000000}}) {
        // Static, so that the lambda can use it without a capture.
        static HAL_SPI_CFG_T cfg;
        cfg = Config(HAL_SPI_CS0, false, false, 8, c.freq);
        Run([] {
            hal_SpiOpen(HAL_SPI, HAL_SPI_CS0, &cfg);
            EXPECT_TRUE(hal_SpiActivateCs(HAL_SPI, HAL_SPI_CS0));
            hal_SpiDeActivateCs(HAL_SPI, HAL_SPI_CS0);
            hal_SpiClose(HAL_SPI, HAL_SPI_CS0);
        });
        EXPECT_EQ(g_halSpiPropArray[HAL_SPI].spiClkRate, c.rate) << c.freq;
    }
}

// Each chip select gets its own device, driven with the mode, frame size and clock opened.
TEST_F(SpiTest, TransfersReachTheActiveChipSelectWithItsMode)
{
    Run([] {
        const HAL_SPI_CFG_T mode3 = Config(HAL_SPI_CS0, true, true, 8, 1000000);
        const HAL_SPI_CFG_T mode0 = Config(HAL_SPI_CS2, false, false, 16, 2000000);
        hal_SpiOpen(HAL_SPI, HAL_SPI_CS0, &mode3);
        hal_SpiOpen(HAL_SPI, HAL_SPI_CS2, &mode0);
        ASSERT_TRUE(hal_SpiActivateCs(HAL_SPI, HAL_SPI_CS0));
        EXPECT_FALSE(hal_SpiActivateCs(HAL_SPI, HAL_SPI_CS2)) << "the bus is held by chip select 0";
        const UINT8 write[] = {0x05, 0xAA, 0xBB};
        EXPECT_EQ(hal_SpiSendData(HAL_SPI, HAL_SPI_CS0, write, 3), 3u);
        WaitSent(HAL_SPI);
        // Input is enabled, so the write also clocked in three bytes; left in the receive FIFO
        // they would be read ahead of the answer to the next command.
        hal_SpiFlushFifos(HAL_SPI);
        // 0x85 is register 5 with the top bit set for a read. The two filler bytes clock out
        // registers 5 and 6; in[0] arrives during the address byte and is not checked.
        const UINT8 read[] = {0x85, 0, 0};
        EXPECT_EQ(hal_SpiSendData(HAL_SPI, HAL_SPI_CS0, read, 3), 3u);
        WaitSent(HAL_SPI);
        UINT8 in[3] = {};
        EXPECT_EQ(hal_SpiGetData(HAL_SPI, HAL_SPI_CS0, in, 3), 3u);
        EXPECT_EQ(in[1], 0xAA);
        EXPECT_EQ(in[2], 0xBB);
        hal_SpiDeActivateCs(HAL_SPI, HAL_SPI_CS0);

        ASSERT_TRUE(hal_SpiActivateCs(HAL_SPI, HAL_SPI_CS2));
        const UINT8 words[] = {0x03, 0x00, 0x34, 0x12};    // two 16-bit frames, low byte first
        EXPECT_EQ(hal_SpiSendData(HAL_SPI, HAL_SPI_CS2, words, 4), 4u);
        while (!hal_SpiTxFinished(HAL_SPI, HAL_SPI_CS2)) {}
        hal_SpiDeActivateCs(HAL_SPI, HAL_SPI_CS2);
    });
    const sim::SpiRegisterDevice& first = Model().RegisterDevice(0);
    EXPECT_EQ(first.Register(5), 0xAA);
    EXPECT_EQ(first.Register(6), 0xBB);
    // Three frames of the write and three of the read. Both were sent under one activation, yet
    // the device counts two selections, one for each send.
    ASSERT_EQ(first.Frames().size(), 6u);
    const sim::SpiSetup s0 = first.Frames()[0].setup;
    EXPECT_TRUE(s0.cpol && s0.cpha);
    EXPECT_EQ(s0.frameBits, 8u);
    EXPECT_EQ(s0.clockHz, 1000000u);
    EXPECT_EQ(first.Selections(), 2u);

    const sim::SpiRegisterDevice& second = Model().RegisterDevice(2);
    ASSERT_EQ(second.Frames().size(), 2u);
    EXPECT_EQ(second.Frames()[1].value, 0x1234u);
    const sim::SpiSetup s2 = second.Frames()[1].setup;
    EXPECT_FALSE(s2.cpol || s2.cpha);
    EXPECT_EQ(s2.frameBits, 16u);
    // Dividing by 13 would give 2 MHz exactly, but 14 is expected, which fits a divisor that moves
    // in steps of two: 12 would give about 2.17 MHz, too fast.
    EXPECT_EQ(s2.clockHz, 26000000u / 14);     // the nearest not above 2 MHz
    EXPECT_EQ(second.Register(3), 0x34);
}

// Through the IFC both ways on the loop-back, with the DMA-done interrupts.
TEST_F(SpiTest, DmaTransferComesBackThroughTheLoopback)
{
    static constexpr UINT32 kLength = 300;
    // The pattern repeats only after 256 bytes, so a lost or shifted byte shows up in the
    // comparison.
    for (UINT32 i = 0; i < kLength; ++i) { kTx[i] = static_cast<UINT8>(i * 7 + 1); }
    std::memset(kRx, 0, kLength);
    Run([] {
        HAL_SPI_CFG_T cfg = Config(HAL_SPI_CS1, false, false, 8, 13000000, HAL_SPI_DMA_IRQ);
        cfg.mask.txDmaDone = 1;
        cfg.mask.rxDmaDone = 1;
        cfg.handler = RecordIrq;
        // The configuration's mask only selects causes within the SPI; the line also has to be
        // open at the interrupt controller for RecordIrq to run.
        hwp_sysIrq->maskSet = 1u << SPI1_IRQ_LINE;
        hal_SpiOpen(HAL_SPI, HAL_SPI_CS1, &cfg);
        ASSERT_TRUE(hal_SpiActivateCs(HAL_SPI, HAL_SPI_CS1));
        // Reception is set up first: sending is what clocks data in, so the looped-back bytes need
        // a transfer already waiting for them.
        EXPECT_EQ(hal_SpiGetData(HAL_SPI, HAL_SPI_CS1, kRx, kLength), kLength);
        EXPECT_EQ(hal_SpiSendData(HAL_SPI, HAL_SPI_CS1, kTx, kLength), kLength);
        // The last byte can only return after it was sent, so once reception is done the transmit
        // side must be done too.
        while (!hal_SpiRxDmaDone(HAL_SPI, HAL_SPI_CS1)) {}
        EXPECT_TRUE(hal_SpiTxDmaDone(HAL_SPI, HAL_SPI_CS1));
        hal_SpiDeActivateCs(HAL_SPI, HAL_SPI_CS1);
    });
    EXPECT_EQ(std::memcmp(kTx, kRx, kLength), 0);
    bool tx = false, rx = false;
    // The two causes may come in one interrupt or in separate ones, so they are gathered over all
    // the recorded statuses.
    for (const HAL_SPI_IRQ_STATUS_T s : g_irqs) {
        tx = tx || s.txDmaDone;
        rx = rx || s.rxDmaDone;
    }
    EXPECT_TRUE(tx && rx);
}

// The driver hands the IFC its buffers' pointers: host buffers whose addresses share their low
// bits with a chip memory's window (a plain build's data lie in the flash's) are still the buffers.
TEST_F(SpiTest, DmaBuffersAreReachedAtTheirOwnAddressWhateverMemoryTheirLowBitsName)
{
    static constexpr UINT32 kLength = 64;
    sim::HostPage source(sim::HostAliasOf(HX_FLASH_BASE, 0x100000u));
    sim::HostPage target(sim::HostAliasOf(HX_PSRAM_BASE, 0x180000u));
    ASSERT_NE(source.Bytes(), nullptr) << "host address taken";
    ASSERT_NE(target.Bytes(), nullptr) << "host address taken";
    for (UINT32 i = 0; i < kLength; ++i) { source.Bytes()[i] = static_cast<UINT8>(i * 5 + 3); }
    UINT8* const psram = reinterpret_cast<UINT8*>(std::uintptr_t{HX_PSRAM_BASE + 0x180000u});
    // Marks the chip memory whose low address bits the target shares, so that data written there
    // instead of to the host buffer would be seen.
    std::memset(psram, 0xA5, kLength);
    const auto result = Run([&] {
        const HAL_SPI_CFG_T cfg = Config(HAL_SPI_CS1, false, false, 8, 13000000, HAL_SPI_DMA_POLLING);
        hal_SpiOpen(HAL_SPI, HAL_SPI_CS1, &cfg);
        ASSERT_TRUE(hal_SpiActivateCs(HAL_SPI, HAL_SPI_CS1));
        EXPECT_EQ(hal_SpiGetData(HAL_SPI, HAL_SPI_CS1, target.Bytes(), kLength), kLength);
        EXPECT_EQ(hal_SpiSendData(HAL_SPI, HAL_SPI_CS1, source.Bytes(), kLength), kLength);
        while (!hal_SpiRxDmaDone(HAL_SPI, HAL_SPI_CS1)) {}
        hal_SpiDeActivateCs(HAL_SPI, HAL_SPI_CS1);
    });
    ASSERT_EQ(result.reason, sim::StopReason::Returned) << result.message;
    EXPECT_EQ(std::memcmp(source.Bytes(), target.Bytes(), kLength), 0);
    EXPECT_TRUE(std::all_of(psram, psram + kLength, [](UINT8 b) { return b == 0xA5; }));
}

TEST_F(SpiTest, MisuseStopsTheSystem)
{
    EXPECT_ASSERTED(Run([] {
        const HAL_SPI_CFG_T cfg = Config(HAL_SPI_CS1, false, false, 8, 1000000);
        // The message counts buses from 0, so HAL_SPI_2 appears in it as SPI 1.
        hal_SpiOpen(HAL_SPI_2, HAL_SPI_CS1, &cfg);
    }), "CS 1 unavailable on SPI 1");
    EXPECT_ASSERTED(Run([] {
        const HAL_SPI_CFG_T cfg = Config(HAL_SPI_CS0, false, false, 16, 1000000);
        hal_SpiOpen(HAL_SPI, HAL_SPI_CS0, &cfg);
        (void)hal_SpiActivateCs(HAL_SPI, HAL_SPI_CS0);
        // Three bytes make one and a half 16-bit frames.
        const UINT8 three[3] = {};
        (void)hal_SpiSendData(HAL_SPI, HAL_SPI_CS0, three, 3);
    }), "Sent size: 3 does not correspond to an integer number of frames");
    // The run above stopped with chip select 0 open and active. The bus has to be free again, or
    // the last case would not find its chip select unactivated.
    hal_SpiClose(HAL_SPI, HAL_SPI_CS0);
    g_halSpiPropArray[HAL_SPI].activeCs = HAL_SPI_NO_CS;
    EXPECT_ASSERTED(Run([] {
        HAL_SPI_CFG_T cfg = Config(HAL_SPI_CS0, false, false, 33, 1000000);
        hal_SpiOpen(HAL_SPI, HAL_SPI_CS0, &cfg);
    }), "Improper SPI framesize");
    EXPECT_ASSERTED(Run([] {
        const UINT8 b[1] = {};
        (void)hal_SpiSendData(HAL_SPI, HAL_SPI_CS0, b, 1);
    }), "Attempt to send data on the unactivated 0 spi CS of SPI 0");
}

}  // namespace
