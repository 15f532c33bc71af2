// The UART driver against the UART model, with the port's in-process queue as its far end.
#include <algorithm>
#include <cstring>

#include "hal_fixture.h"
#include "hal_timers.h"
#include "hal_uart.h"
#include "hx41_ram_layout.h"
#include "sim/host_page.h"
#include "sim/models/sysctrl_model.h"
#include "sim/models/uart_model.h"
#include "sys_ctrl.h"
#include "uart.h"

namespace uart_test {

struct Report {
    UINT32 status;
    UINT32 errors;
};
std::vector<Report> g_reports;

void Record(HAL_UART_IRQ_STATUS_T status, HAL_UART_ERROR_STATUS_T errors, UINT32)
{
    UINT32 s, e;
    std::memcpy(&s, &status, 4);
    std::memcpy(&e, &errors, 4);
    g_reports.push_back({s, e});
}

HAL_UART_IRQ_STATUS_T Mask(UINT32 bits)
{
    HAL_UART_IRQ_STATUS_T m;
    std::memcpy(&m, &bits, 4);
    return m;
}

HAL_UART_CFG_T Config(HAL_UART_TRANSFERT_MODE_T mode, UINT32 rate = 115200, HAL_UART_AFC_MODE_T afc = HAL_UART_AFC_MODE_DISABLE)
{
    return {HAL_UART_8_DATA_BITS, HAL_UART_1_STOP_BIT, HAL_UART_NO_PARITY, HAL_UART_RX_TRIG_1, HAL_UART_TX_TRIG_EMPTY,
            afc, HAL_UART_IRDA_MODE_DISABLE, static_cast<HAL_UART_BAUD_RATE_T>(rate), mode, mode};
}

UINT8* DmaBuffer() { return reinterpret_cast<UINT8*>(static_cast<uintptr_t>(HX_GPSD_HW_BUFFER_BASE)); }

class UartTest : public HalTest {
protected:
    UartTest()
    {
        doubles::g.systRate = 26000000;   // the clock tree has the ports' clocks
        clkInitUART1();
        clkInitUART2();
        g_reports.clear();
    }
    static void WaitReports(std::size_t n)
    {
        while (g_reports.size() < n) { WaitForInterrupt(); }
    }
    sim::UartPort& Port(unsigned id) { return chip.Model<sim::UartModels>().Port(id); }
    std::vector<std::uint8_t> Bytes(const char* text) { return {text, text + std::strlen(text)}; }
};

TEST_F(UartTest, OpeningAt115200EightNoneOneWritesItsDividerAndControlWordAndMovesBytesAtThatRate)
{
    UINT32 control = 0;
    sim::Time sentAt = 0;
    const auto result = Run([&] {
        const HAL_UART_CFG_T cfg = Config(HAL_UART_TRANSFERT_MODE_DIRECT_POLLING);
        hal_UartOpen(HAL_UART_1, &cfg);
        control = hwp_uart1->ctrl;
        EXPECT_EQ(hal_UartSendData(HAL_UART_1, reinterpret_cast<const UINT8*>("hello"), 5), 5u);
        while (!hal_UartTxFinished(HAL_UART_1)) {}
        sentAt = chip.Now();
    }, sim::Seconds(1));
    EXPECT_EQ(result.reason, sim::StopReason::Returned) << result.message;
    EXPECT_EQ(chip.Model<sim::SysCtrlModel>().Word(offsetof(HWP_SYS_CTRL_T, cfgClkUart)), 0x1C401u);
    EXPECT_EQ(control, 0xD0400003u);
    EXPECT_EQ(Port(1).OwnQueue().Received(), Bytes("hello"));
    // Five characters of ten bits: at least 434 us, and the last one's time at most beyond that.
    const sim::Time charTime = sim::kUnitsPerSecond * 10 / 115200;
    EXPECT_GE(sentAt, 5 * charTime);
    EXPECT_LT(sentAt, 7 * charTime);
}

TEST_F(UartTest, MisuseIsFatal)
{
    EXPECT_ASSERTED(Run([] { hal_UartGetData(HAL_UART_1, DmaBuffer(), 4); }), "UART Get Data when resource not active");
    const HAL_UART_CFG_T badRate = Config(HAL_UART_TRANSFERT_MODE_DMA_IRQ, 12345);
    EXPECT_ASSERTED(Run([&] { hal_UartOpen(HAL_UART_1, &badRate); }), "Unsupported UART baud rate: 12345");
    const HAL_UART_CFG_T good = Config(HAL_UART_TRANSFERT_MODE_DMA_IRQ);
    EXPECT_ASSERTED(Run([&] { hal_UartOpen(static_cast<HAL_UART_ID_T>(3), &good); }), "Erroneous UART id:3");
    const HAL_UART_CFG_T off = Config(HAL_UART_TRANSFERT_MODE_OFF);
    EXPECT_ASSERTED(Run([&] { hal_UartOpen(HAL_UART_2, &off); }), "Open without any direction enabled");
    EXPECT_ASSERTED(Run([&] {
        hal_UartOpen(HAL_UART_2, &good);
        hal_UartOpen(HAL_UART_2, &good);
    }), "Uart already open");
}

// A receive time-out that never clears however much is read (a stuck model bit) stops the open
// with the register named within its bound, instead of reading the FIFO for ever.
TEST_F(UartTest, AReceiveTimeOutThatNeverClearsIsFatalWithinItsBound)
{
    chip.Model<sim::UartModels>().Port(1).StickBits(offsetof(HWP_UART_T, irqCause), UART_IRQ_RX_TIMEOUT << UART_IRQ_RAW_SHIFT,
                                                  UART_IRQ_RX_TIMEOUT << UART_IRQ_RAW_SHIFT);
    const HAL_UART_CFG_T cfg = Config(HAL_UART_TRANSFERT_MODE_DIRECT_POLLING);
    const sim::Time start = chip.Now();
    const auto result = Run([&] { hal_UartOpen(HAL_UART_1, &cfg); });
    EXPECT_ASSERTED(result, "UART irq cause: receive time-out clear");
    EXPECT_LE(result.at - start, sim::Ticks(2 + 2));
}

TEST_F(UartTest, ADmaReceiveEndsInItsDoneInterruptAndASecondOneStartedBeforeStopsTheSystem)
{
    Port(2).OwnQueue().Send(Bytes("0123456789abcdef"));
    const auto result = Run([] {
        const HAL_UART_CFG_T cfg = Config(HAL_UART_TRANSFERT_MODE_DMA_IRQ);
        hal_UartIrqSetHandler(HAL_UART_2, Record, 0);
        hal_UartOpen(HAL_UART_2, &cfg);
        hal_UartIrqSetMask(HAL_UART_2, Mask(UART_IRQ_RX_DMA_DONE));
        EXPECT_EQ(hal_UartGetData(HAL_UART_2, DmaBuffer(), 16), 16u);
        WaitReports(1);
        EXPECT_TRUE(hal_UartRxDmaDone(HAL_UART_2));
        EXPECT_EQ(hal_UartGetData(HAL_UART_2, DmaBuffer() + 16, 8), 8u);
        hal_UartGetData(HAL_UART_2, DmaBuffer() + 32, 8);
    });
    EXPECT_ASSERTED(result, "uart rx dma is busy!!! id=2");
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].status, UART_IRQ_RX_DMA_DONE);
    EXPECT_EQ(std::memcmp(DmaBuffer(), "0123456789abcdef", 16), 0);
}

TEST_F(UartTest, ADirectReadTakesWhatTheFifoHolds)
{
    Port(1).OwnQueue().Send(Bytes("seven!!"));
    UINT32 got = 0;
    UINT8 data[100] = {};
    Run([&] {
        const HAL_UART_CFG_T cfg = Config(HAL_UART_TRANSFERT_MODE_DIRECT_POLLING);
        hal_UartOpen(HAL_UART_1, &cfg);
        while (hal_UartRxFifoLevel(HAL_UART_1) < 7) {}
        got = hal_UartGetData(HAL_UART_1, data, sizeof data);
    }, sim::Seconds(1));
    EXPECT_EQ(got, 7u);
    EXPECT_EQ(std::memcmp(data, "seven!!", 7), 0);
}

// Without flow control the peer sends whatever the module does: bytes beyond the receive FIFO are
// lost, and the loss is flagged to the handler and counted by the port.
TEST_F(UartTest, AnOverrunWithoutFlowControlIsReportedAsALineError)
{
    Port(1).OwnQueue().Send(std::vector<std::uint8_t>(40, 0x55));
    Run([] {
        const HAL_UART_CFG_T cfg = Config(HAL_UART_TRANSFERT_MODE_DIRECT_IRQ);
        hal_UartIrqSetHandler(HAL_UART_1, Record, 0);
        hal_UartOpen(HAL_UART_1, &cfg);
        hal_UartIrqSetMask(HAL_UART_1, Mask(UART_IRQ_RX_LINE_ERR));
        WaitReports(1);
        hal_TimDelay(82);   // 5 ms: the peer has sent everything
    }, sim::Seconds(1));
    ASSERT_GE(g_reports.size(), 1u);
    for (const Report& r : g_reports) {
        EXPECT_EQ(r.status, UART_IRQ_RX_LINE_ERR);
        EXPECT_EQ(r.errors, UART_STATUS_RX_OVERFLOW);
    }
    EXPECT_EQ(Port(1).Overruns(), 40u - UART_RX_FIFO_DEPTH);
}

// A peer that honours RTS waits while the module holds it down, and the automatic flow control
// drops it at the configured receive level.
TEST_F(UartTest, APeerWithFlowControlSendsOnlyWhileRtsIsUp)
{
    Port(1).SetPeerRtsCts(true);
    Port(1).OwnQueue().Send(std::vector<std::uint8_t>(40, 0xAA));
    UINT8 before = 0, after = 0;
    Run([&] {
        const HAL_UART_CFG_T cfg = Config(HAL_UART_TRANSFERT_MODE_DIRECT_POLLING, 115200, HAL_UART_AFC_MODE_RX_TRIG_16);
        hal_UartOpen(HAL_UART_1, &cfg);
        hal_TimDelay(16);   // 1 ms: eleven character times
        before = hal_UartRxFifoLevel(HAL_UART_1);
        hal_UartSetRts(HAL_UART_1, TRUE);
        hal_TimDelay(82);   // 5 ms
        after = hal_UartRxFifoLevel(HAL_UART_1);
    }, sim::Seconds(1));
    EXPECT_EQ(before, 0);
    EXPECT_EQ(after, 16);
    EXPECT_EQ(Port(1).Overruns(), 0u);
}

// The driver hands the IFC its buffer's pointer: a host buffer whose address shares its low bits
// with a chip memory's window (a plain build's globals and heap lie in the flash's) is still the
// buffer, never that memory.
TEST_F(UartTest, DmaBuffersAreReachedAtTheirOwnAddressWhateverMemoryTheirLowBitsName)
{
    sim::HostPage source(sim::HostAliasOf(HX_FLASH_BASE, 0x100000u));
    sim::HostPage target(sim::HostAliasOf(HX_PSRAM_BASE, 0x100000u));
    ASSERT_NE(source.Bytes(), nullptr) << "host address taken";
    ASSERT_NE(target.Bytes(), nullptr) << "host address taken";
    std::memcpy(source.Bytes(), "from the host", 13);
    UINT8* const psram = reinterpret_cast<UINT8*>(std::uintptr_t{HX_PSRAM_BASE + 0x100000u});
    std::memset(psram, 0xA5, 16);
    Port(2).OwnQueue().Send(Bytes("into the host"));
    const auto result = Run([&] {
        const HAL_UART_CFG_T cfg = Config(HAL_UART_TRANSFERT_MODE_DMA_POLLING);
        hal_UartOpen(HAL_UART_2, &cfg);
        EXPECT_EQ(hal_UartGetData(HAL_UART_2, target.Bytes(), 13), 13u);
        EXPECT_EQ(hal_UartSendData(HAL_UART_2, source.Bytes(), 13), 13u);
        while (!hal_UartRxDmaDone(HAL_UART_2) || !hal_UartTxDmaDone(HAL_UART_2) || !hal_UartTxFinished(HAL_UART_2)) {}
    }, sim::Seconds(1));
    ASSERT_EQ(result.reason, sim::StopReason::Returned) << result.message;
    EXPECT_EQ(Port(2).OwnQueue().Received(), Bytes("from the host"));
    EXPECT_EQ(std::memcmp(target.Bytes(), "into the host", 13), 0);
    EXPECT_TRUE(std::all_of(psram, psram + 16, [](UINT8 b) { return b == 0xA5; }));
}

}  // namespace uart_test
