// The flash model's NOR rules, timing and power cuts, driven through its registers.
#include <gtest/gtest.h>

#include <cstring>

#include "sim/chip.h"
#include "sim/memory.h"
#include "sim/models/spi_flash_model.h"
#include "spi_flash.h"
#include "timer.h"

namespace sim {
namespace {

constexpr std::uint32_t kPage = 0x200000;

std::uint8_t* Flash() { return Memory::Instance().FlashForModel(); }

void Command(std::uint32_t word)
{
    while (hwp_spiFlash->status & SPI_FLASH_BUSY) {}
    hwp_spiFlash->cmdAddr = word;
    while (hwp_spiFlash->status & SPI_FLASH_BUSY) {}
}

void WriteEnable() { Command(0x06u << 8); }

void Program(std::uint32_t address, const std::vector<std::uint8_t>& bytes)
{
    WriteEnable();
    hwp_spiFlash->fifoCtrl = SPI_FLASH_FIFO_TX_ONLY;
    for (std::uint8_t b : bytes) { hwp_spiFlash->txFifo = b; }
    Command(0x02u | (address << 8));
}

bool Wip()
{
    hwp_spiFlash->fifoCtrl = SPI_FLASH_FIFO_RX;
    hwp_spiFlash->blockSize = 1u << SPI_FLASH_RX_COUNT_SHIFT;
    hwp_spiFlash->config = SPI_FLASH_CONFIG_OPEN;
    Command((0x05u << 8) | SPI_FLASH_CMD_READ);
    return (hwp_spiFlash->rxData >> 24) & 1;
}

// Polls once per up-time tick, as a driver would.
void WaitWip()
{
    while (Wip()) {
        const std::uint32_t tick = hwp_timer->upTime;
        while (hwp_timer->upTime == tick) {}
    }
}

class SpiFlashModelTest : public ::testing::Test {
protected:
    SpiFlashModelTest() : chip(board) { std::memset(Flash() + kPage, 0xFF, 0x10000); }
    Board board;
    Chip chip;
};

TEST_F(SpiFlashModelTest, ProgramClearsBitsOnlyAndWrapsInsideItsPage)
{
    Flash()[kPage + 0xFE] = 0xF0;
    RunResult r = chip.Run([] {
        Program(kPage + 0xFE, {0x0F, 0x12, 0x34});   // the third byte wraps to the page start
        WaitWip();
    }, Seconds(1));
    EXPECT_EQ(r.reason, StopReason::Returned) << r.message;
    EXPECT_EQ(Flash()[kPage + 0xFE], 0x00);
    EXPECT_EQ(Flash()[kPage + 0xFF], 0x12);
    EXPECT_EQ(Flash()[kPage + 0x00], 0x34);
    EXPECT_EQ(Flash()[kPage + 0x100], 0xFF);
    ASSERT_EQ(chip.SpiFlash().Operations().size(), 1u);
    const SpiFlashModel::Operation& op = chip.SpiFlash().Operations()[0];
    EXPECT_EQ(op.end - op.start, SpiFlashModel::kProgramFirstByte + 2 * SpiFlashModel::kProgramNextByte);
}

TEST_F(SpiFlashModelTest, EraseTakesItsTimeAndSetsTheWholeAlignedSector)
{
    std::memset(Flash() + kPage, 0x00, 0x2000);
    Time busyFor = 0;
    RunResult r = chip.Run([&] {
        WriteEnable();
        Command(0x20u | ((kPage + 0x234) << 8));     // any address inside the sector
        const Time start = Chip::Current().Now();
        WaitWip();
        busyFor = Chip::Current().Now() - start;
    }, Seconds(1));
    EXPECT_EQ(r.reason, StopReason::Returned) << r.message;
    EXPECT_GE(busyFor, SpiFlashModel::kErase4k);
    EXPECT_EQ(Flash()[kPage], 0xFF);
    EXPECT_EQ(Flash()[kPage + 0xFFF], 0xFF);
    EXPECT_EQ(Flash()[kPage + 0x1000], 0x00);
}

TEST_F(SpiFlashModelTest, ProgramWithoutWriteEnableIsAFault)
{
    RunResult r = chip.Run([] {
        hwp_spiFlash->fifoCtrl = SPI_FLASH_FIFO_TX_ONLY;
        hwp_spiFlash->txFifo = 0;
        Command(0x02u | (kPage << 8));
    }, Seconds(1));
    EXPECT_EQ(r.reason, StopReason::Fault);
    EXPECT_EQ(Flash()[kPage], 0xFF);
}

TEST_F(SpiFlashModelTest, CutAfterTheKthOperationKeepsItWhole)
{
    chip.SpiFlash().CutPowerAt({.afterOps = 2, .torn = false, .seed = 1});
    RunResult r = chip.Run([] {
        for (std::uint32_t i = 0; i < 4; ++i) {
            Program(kPage + 0x100 * i, std::vector<std::uint8_t>(256, 0x00));
            WaitWip();
        }
    }, Seconds(1));
    EXPECT_EQ(r.reason, StopReason::PowerOff);
    EXPECT_TRUE(chip.SpiFlash().PowerWasCut());
    EXPECT_EQ(Flash()[kPage + 0x1FF], 0x00);    // the second page is whole
    EXPECT_EQ(Flash()[kPage + 0x200], 0xFF);    // the third never started
}

TEST_F(SpiFlashModelTest, TornCutLeavesAPrefixOfTheProgramAndBitsOfTheErase)
{
    chip.SpiFlash().CutPowerAt({.afterOps = 1, .torn = true, .seed = 7});
    RunResult r = chip.Run([] { Program(kPage, std::vector<std::uint8_t>(256, 0x00)); }, Seconds(1));
    EXPECT_EQ(r.reason, StopReason::PowerOff);
    int programmed = 0;
    while (programmed < 256 && Flash()[kPage + programmed] == 0x00) { ++programmed; }
    EXPECT_LT(programmed, 256);
    for (int i = programmed + 1; i < 256; ++i) { ASSERT_EQ(Flash()[kPage + i], 0xFF) << i; }

    std::memset(Flash() + kPage, 0x00, 0x1000);
    Chip next(board);
    next.SpiFlash().CutPowerAt({.afterOps = 1, .torn = true, .seed = 3});
    r = next.Run([] {
        WriteEnable();
        Command(0x20u | (kPage << 8));
    }, Seconds(1));
    EXPECT_EQ(r.reason, StopReason::PowerOff);
    int bitsSet = 0;
    for (int i = 0; i < 0x1000; ++i) { bitsSet += __builtin_popcount(Flash()[kPage + i]); }
    EXPECT_GT(bitsSet, 0);
    EXPECT_LT(bitsSet, 0x1000 * 8);
}

TEST_F(SpiFlashModelTest, SuspendStopsTheEraseAndResumeFinishesIt)
{
    std::memset(Flash() + kPage, 0x00, 0x1000);
    RunResult r = chip.Run([] {
        WriteEnable();
        Command(0x20u | (kPage << 8));
        Command(0x75u << 8);
        WaitWip();
        EXPECT_EQ(Flash()[kPage], 0x00);    // nothing erased yet
        Command(0x7Au << 8);
        WaitWip();
    }, Seconds(1));
    EXPECT_EQ(r.reason, StopReason::Returned) << r.message;
    EXPECT_EQ(Flash()[kPage], 0xFF);
    EXPECT_EQ(chip.SpiFlash().Operations().at(0).suspends, 1u);
}

}  // namespace
}  // namespace sim
