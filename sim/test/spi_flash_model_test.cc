// The flash model's NOR rules, timing and power cuts, driven through its registers.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <initializer_list>
#include <span>
#include <vector>

#include "sim/chip.h"
#include "sim/memory.h"
#include "sim/models/spi_flash_model.h"
#include "spi_flash.h"
#include "timer.h"

namespace sim {
namespace {

// A 2 MB offset that also starts a 256-byte page, a 4 KB sector and a 64 KB block, so small
// offsets added to it show directly where a program or an erase ends.
constexpr std::uint32_t kPage = 0x200000;

// The host's direct view of the flash cells. Writes through it skip the NOR rules, so a test can
// turn 0 bits back into 1 without an erase.
std::uint8_t* Flash() { return Memory::Instance().FlashForModel(); }

// Waits before the write so that a running transfer is not disturbed, and after it so that the
// caller finds the transfer done. SPI_FLASH_BUSY covers only the controller: a program or erase
// goes on inside the flash afterwards, and WaitWip waits for that. Commands with an address carry
// the opcode in the low byte and the address above it, so an erase at 0x200000 is 0x20000020.
// Commands without one carry the opcode in bits 8 to 15, so write enable is 0x0600.
void Command(std::uint32_t word)
{
    while (hwp_spiFlash->status & SPI_FLASH_BUSY) {}
    hwp_spiFlash->cmdAddr = word;
    while (hwp_spiFlash->status & SPI_FLASH_BUSY) {}
}

void WriteEnable() { Command(0x06u << 8); }

// The bytes a run's body programs stay in its frame or in fixed arrays, never on the heap: a
// power cut leaves the simulated processor's stack unwound.
void Program(std::uint32_t address, std::span<const std::uint8_t> bytes)
{
    // The flash takes a program only after a write enable, so one is sent for each call.
    WriteEnable();
    hwp_spiFlash->fifoCtrl = SPI_FLASH_FIFO_TX_ONLY;
    // The data is queued before the command word starts the transfer. The loop does not check for
    // room in the FIFO; the largest callers queue a full page of 256 bytes.
    for (std::uint8_t b : bytes) { hwp_spiFlash->txFifo = b; }
    Command(0x02u | (address << 8));
}
// Lets callers write the bytes in place. The list's backing array lives until the call returns, so
// the span made from it stays valid throughout.
void Program(std::uint32_t address, std::initializer_list<std::uint8_t> bytes)
{
    Program(address, std::span(bytes.begin(), bytes.size()));
}

constexpr std::array<std::uint8_t, 256> kZeroPage {};

// Sets up a one-byte receive before sending the opcode, because the command word starts the
// transfer at once. The single byte arrives at the top of the 32-bit rxData, hence the shift by
// 24.
std::uint8_t ReadRegister(std::uint8_t opcode)
{
    hwp_spiFlash->fifoCtrl = SPI_FLASH_FIFO_RX;
    hwp_spiFlash->blockSize = 1u << SPI_FLASH_RX_COUNT_SHIFT;
    hwp_spiFlash->config = SPI_FLASH_CONFIG_OPEN;
    Command((std::uint32_t{opcode} << 8) | SPI_FLASH_CMD_READ);
    return static_cast<std::uint8_t>(hwp_spiFlash->rxData >> 24);
}

// Bit 0 of status register 1: set while the flash itself is programming or erasing, after the
// controller has gone idle.
bool Wip() { return ReadRegister(0x05) & 1; }
// Both failure bits of status register 3. A later clean operation clears them, so a test must read
// them after each operation it wants to judge.
std::uint8_t FailFlags() { return ReadRegister(0x15) & (SPI_FLASH_SR3_PROGRAM_FAIL | SPI_FLASH_SR3_ERASE_FAIL); }

// Status registers 1 and 2 through their volatile copy, which takes effect at once.
void SetStatus(std::uint16_t value)
{
    Command(0x50u << 8);
    hwp_spiFlash->fifoCtrl = SPI_FLASH_FIFO_TX_ONLY;
    // Register 1 goes first, then register 2: a value of 0x4010 is sent as 0x10, 0x40.
    hwp_spiFlash->txFifo = value & 0xFF;
    hwp_spiFlash->txFifo = value >> 8;
    Command(0x01u << 8);
}

void Erase4k(std::uint32_t address)
{
    WriteEnable();
    Command(0x20u | (address << 8));
}

// Polls once per up-time tick, as a driver would.
void WaitWip()
{
    // Ends at once if the flash is idle or suspended. There is no time-out here, so a flash that
    // stays busy keeps the loop going.
    while (Wip()) {
        const std::uint32_t tick = hwp_timer->upTime;
        while (hwp_timer->upTime == tick) {}
    }
}

// Board is declared before Chip because members are built in that order and the chip's constructor
// takes the board. Some tests build a further Chip on the same board; the cells they laid out
// beforehand must survive that.
class SpiFlashModelTest : public ::testing::Test {
protected:
    // Blanks only the 64 KB from kPage. A test that works elsewhere has to prepare its own cells.
    SpiFlashModelTest() : chip(board) { std::memset(Flash() + kPage, 0xFF, 0x10000); }
    Board board;
    Chip chip;
};

TEST_F(SpiFlashModelTest, ProgramClearsBitsOnlyAndWrapsInsideItsPage)
{
    // Programming can only clear bits: 0xF0 already there and 0x0F programmed leave 0xF0 & 0x0F =
    // 0x00.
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
    ASSERT_EQ(chip.Model<sim::SpiFlashModel>().Operations().size(), 1u);
    const SpiFlashModel::Operation& op = chip.Model<sim::SpiFlashModel>().Operations()[0];
    // Three bytes cost one first-byte time plus two next-byte times, and the wrap inside the page
    // does not split them into two operations.
    EXPECT_EQ(op.end - op.start, SpiFlashModel::kProgramFirstByte + 2 * SpiFlashModel::kProgramNextByte);
}

TEST_F(SpiFlashModelTest, EraseTakesItsTimeAndSetsTheWholeAlignedSector)
{
    // Two sectors are zeroed so that the second, still 0x00 at the end, shows that the erase
    // stopped at its sector's edge.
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
    // Only a lower bound: WaitWip looks once per tick, so the measured time can run past the real
    // end of the erase.
    EXPECT_GE(busyFor, SpiFlashModel::kErase4k);
    EXPECT_EQ(Flash()[kPage], 0xFF);
    EXPECT_EQ(Flash()[kPage + 0xFFF], 0xFF);
    EXPECT_EQ(Flash()[kPage + 0x1000], 0x00);
}

TEST_F(SpiFlashModelTest, ProgramWithoutWriteEnableIsAFault)
{
    RunResult r = chip.Run([] {
        // The registers are driven by hand because Program would send the write enable itself.
        hwp_spiFlash->fifoCtrl = SPI_FLASH_FIFO_TX_ONLY;
        hwp_spiFlash->txFifo = 0;
        Command(0x02u | (kPage << 8));
    }, Seconds(1));
    EXPECT_EQ(r.reason, StopReason::Fault);
    EXPECT_EQ(Flash()[kPage], 0xFF);
}

TEST_F(SpiFlashModelTest, CutAfterTheKthOperationKeepsItWhole)
{
    // Operations count from one. Pages 0 and 1 finish, the power goes, and the loop's remaining
    // two programs never happen.
    chip.Model<sim::SpiFlashModel>().CutPowerAt({.afterOps = 2, .torn = false, .seed = 1});
    RunResult r = chip.Run([] {
        for (std::uint32_t i = 0; i < 4; ++i) {
            Program(kPage + 0x100 * i, kZeroPage);
            WaitWip();
        }
    }, Seconds(1));
    EXPECT_EQ(r.reason, StopReason::PowerOff);
    EXPECT_TRUE(chip.Model<sim::SpiFlashModel>().PowerWasCut());
    EXPECT_EQ(Flash()[kPage + 0x1FF], 0x00);    // the second page is whole
    EXPECT_EQ(Flash()[kPage + 0x200], 0xFF);    // the third never started
}

TEST_F(SpiFlashModelTest, TornCutLeavesAPrefixOfTheProgramAndBitsOfTheErase)
{
    chip.Model<sim::SpiFlashModel>().CutPowerAt({.afterOps = 1, .torn = true, .seed = 7});
    // Nothing waits for the program to finish, yet the run must end as PowerOff and not as
    // Returned.
    RunResult r = chip.Run([] { Program(kPage, kZeroPage); }, Seconds(1));
    EXPECT_EQ(r.reason, StopReason::PowerOff);
    int programmed = 0;
    while (programmed < 256 && Flash()[kPage + programmed] == 0x00) { ++programmed; }
    EXPECT_LT(programmed, 256);
    // Starts one past the prefix because the byte at the tear may be half programmed. With 100
    // bytes done, 0 to 99 read 0x00, byte 100 may hold anything and 101 to 255 must still be 0xFF.
    for (int i = programmed + 1; i < 256; ++i) { ASSERT_EQ(Flash()[kPage + i], 0xFF) << i; }

    std::memset(Flash() + kPage, 0x00, 0x1000);
    // The first chip has lost its power, so the erase runs on a new one over the same cells.
    Chip next(board);
    next.Model<sim::SpiFlashModel>().CutPowerAt({.afterOps = 1, .torn = true, .seed = 3});
    r = next.Run([] {
        WriteEnable();
        Command(0x20u | (kPage << 8));
    }, Seconds(1));
    EXPECT_EQ(r.reason, StopReason::PowerOff);
    int bitsSet = 0;
    for (int i = 0; i < 0x1000; ++i) { bitsSet += __builtin_popcount(Flash()[kPage + i]); }
    EXPECT_GT(bitsSet, 0);
    // The sector began with no bit set and a whole erase would set all 32768, so a torn one must
    // land strictly between.
    EXPECT_LT(bitsSet, 0x1000 * 8);
}

// Takes a copy, so the result does not follow later changes to the cells.
std::vector<std::uint8_t> Bytes(std::uint32_t offset, std::uint32_t size)
{
    return std::vector<std::uint8_t>(Flash() + offset, Flash() + offset + size);
}

// Walks by the length of `a`, so `b` must be at least as long. 0x5A against 0x5B counts 1.
int BitsDiffering(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    int n = 0;
    for (std::size_t i = 0; i < a.size(); ++i) { n += __builtin_popcount(a[i] ^ b[i]); }
    return n;
}

// A fault strikes the second operation; the first and the third run clean, and the third
// clears the failure flag again.
TEST_F(SpiFlashModelTest, InjectedFaultsStrikeTheirOperationAndShowInStatusRegister3)
{
    using F = SpiFlashModel::Fault;
    // `reported` tells whether status register 3 shows the fault. A wrong bit is silent: only
    // comparing the cells finds it.
    struct Case { const char* what; F fault; bool erase; bool reported; };
    const Case kCases[] = {
        {"program reporting failure", F::Reported, false, true},
        {"program leaving a bit", F::WrongBits, false, false},
        {"program in a sector gone bad", F::BadBlock, false, true},
        {"erase reporting failure", F::Reported, true, true},
        {"erase leaving a bit", F::WrongBits, true, false},
        {"erase of a sector gone bad", F::BadBlock, true, true},
    };
    const std::vector<std::uint8_t> pattern(256, 0x5A);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Each kind of operation starts from the cells it has to change, 0xFF for programs and
        // 0x00 for erases. The three steps use a sector each, so a sector gone bad in the second
        // cannot spoil the third.
        std::memset(Flash() + kPage, c.erase ? 0x00 : 0xFF, 0x3000);
        Chip next(board);
        next.Model<sim::SpiFlashModel>().InjectFault({.afterOps = 2, .fault = c.fault, .seed = 5});
        std::uint8_t flags[3] = {};
        // Waits for the operation to end, so that the flags read after a step are that step's
        // final result.
        const auto step = [&](std::uint32_t at) {
            if (c.erase) { Erase4k(at); } else { Program(at, pattern); }
            WaitWip();
        };
        RunResult r = next.Run([&] {
            step(kPage);
            flags[0] = FailFlags();
            step(kPage + 0x1000);
            flags[1] = FailFlags();
            step(kPage + 0x2000);
            flags[2] = FailFlags();
        }, Seconds(1));
        ASSERT_EQ(r.reason, StopReason::Returned) << r.message;
        const std::uint8_t flag = c.erase ? SPI_FLASH_SR3_ERASE_FAIL : SPI_FLASH_SR3_PROGRAM_FAIL;
        EXPECT_EQ(flags[0], 0);
        EXPECT_EQ(flags[1], c.reported ? flag : 0);
        EXPECT_EQ(flags[2], 0);
        const std::uint32_t span = c.erase ? 0x1000 : 256;     // what one operation changes
        const std::vector<std::uint8_t> wanted = c.erase ? std::vector<std::uint8_t>(span, 0xFF) : pattern;
        EXPECT_EQ(Bytes(kPage, span), wanted);
        EXPECT_EQ(Bytes(kPage + 0x2000, span), wanted);
        const std::vector<std::uint8_t> struck = Bytes(kPage + 0x1000, span);
        // A reported failure only has to leave the cells different from the wanted ones, a silent
        // one leaves exactly one bit wrong, and a bad sector keeps what it held before the step.
        switch (c.fault) {
        case F::Reported: EXPECT_NE(struck, wanted); break;
        case F::WrongBits: EXPECT_EQ(BitsDiffering(struck, wanted), 1); break;
        case F::BadBlock: EXPECT_EQ(struck, std::vector<std::uint8_t>(span, c.erase ? 0x00 : 0xFF)); break;
        case F::Hangs: break;   // never completes: the firmware's time-out tests use it
        }
        // The log counts from zero while `afterOps` counts from one, so entry 1 is the struck
        // operation.
        EXPECT_EQ(next.Model<sim::SpiFlashModel>().Operations().at(1).failed, c.reported);
        EXPECT_EQ(next.Model<sim::SpiFlashModel>().SectorIsBad(kPage + 0x1000), c.fault == F::BadBlock);
    }
}

TEST_F(SpiFlashModelTest, ASectorGoneBadFailsEveryLaterOperationAndKeepsItsCells)
{
    // Any address inside the sector will do: 0x1234 marks the one at 0x1000, which is how
    // BadSectors lists it below.
    chip.Model<sim::SpiFlashModel>().MarkBadSector(kPage + 0x1234);
    std::memset(Flash() + kPage + 0x1000, 0x00, 0x1000);
    std::uint8_t flags[2] = {};
    RunResult r = chip.Run([&] {
        Erase4k(kPage + 0x1000);
        WaitWip();
        flags[0] = FailFlags();
        WriteEnable();
        Command(0xD8u | (kPage << 8));       // 64 KB: every sector but the bad one is erased
        WaitWip();
        flags[1] = FailFlags();
    }, Seconds(1));
    ASSERT_EQ(r.reason, StopReason::Returned) << r.message;
    EXPECT_EQ(flags[0], SPI_FLASH_SR3_ERASE_FAIL);
    // One bad sector is enough to flag the whole 64 KB erase as failed.
    EXPECT_EQ(flags[1], SPI_FLASH_SR3_ERASE_FAIL);
    EXPECT_EQ(Bytes(kPage + 0x1000, 0x1000), std::vector<std::uint8_t>(0x1000, 0x00));
    EXPECT_EQ(Flash()[kPage + 0xFFF], 0xFF);
    EXPECT_EQ(Flash()[kPage + 0x2000], 0xFF);
    EXPECT_EQ(chip.Model<sim::SpiFlashModel>().BadSectors(), (std::vector<std::uint32_t> {kPage + 0x1000}));
}

// The block-protect bits of a 4 MB part: which offsets a program may change under each status.
TEST_F(SpiFlashModelTest, BlockProtectionRefusesProgramsAndErasesOfTheProtectedArea)
{
    // `refused` and `allowed` are mostly the pages on either side of the protected edge: for the
    // top 64 KB, 0x3F0000 is the first page inside and 0x3EFF00 the last one outside. 0xFFFFFFFF
    // means that the status leaves no such offset, and that half of the case is skipped.
    struct Case { const char* what; std::uint16_t status; std::uint32_t refused; std::uint32_t allowed; };
    const Case kCases[] = {
        {"top 64 KB", 0x0004, 0x3F0000, 0x3EFF00},
        {"top half", 0x0018, 0x200000, 0x1FFF00},
        {"bottom 1 MB", 0x0034, 0x0FFF00, 0x100000},
        {"top 4 KB", 0x0044, 0x3FF000, 0x3FEF00},
        {"bottom 32 KB", 0x0070, 0x007F00, 0x008000},
        {"everything", 0x001C, 0x390000, 0xFFFFFFFF},
        {"all but the top 512 KB", 0x4010, 0x37FF00, 0x380000},
        {"complement of everything: nothing", 0x401C, 0xFFFFFFFF, 0x000000},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        for (std::uint32_t at : {c.refused, c.allowed}) {
            if (at != 0xFFFFFFFF) { std::memset(Flash() + at, 0xFF, 256); }
        }
        Chip next(board);
        std::uint8_t flags[2] = {};
        RunResult r = next.Run([&] {
            SetStatus(c.status);
            // The flags are read before the second program, which would clear them when it
            // succeeds.
            if (c.refused != 0xFFFFFFFF) { Program(c.refused, {0x00}); WaitWip(); flags[0] = FailFlags(); }
            if (c.allowed != 0xFFFFFFFF) { Program(c.allowed, {0x00}); WaitWip(); flags[1] = FailFlags(); }
        }, Seconds(1));
        ASSERT_EQ(r.reason, StopReason::Returned) << r.message;
        if (c.refused != 0xFFFFFFFF) {
            // A refused program does not stop the run as a missing write enable does: it ends
            // normally, leaves the cell alone and raises the failure flag.
            EXPECT_EQ(Flash()[c.refused], 0xFF);
            EXPECT_EQ(flags[0], SPI_FLASH_SR3_PROGRAM_FAIL);
        }
        if (c.allowed != 0xFFFFFFFF) {
            EXPECT_EQ(Flash()[c.allowed], 0x00);
            EXPECT_EQ(flags[1], 0);
            // Put back to blank here, since the fixture blanks only the area at kPage.
            Flash()[c.allowed] = 0xFF;
        }
    }
}

TEST_F(SpiFlashModelTest, ChipEraseIsRefusedWhileAnyAreaIsProtected)
{
    // A witness far from the protected top 4 KB: it would turn 0xFF if the chip erase went ahead
    // on the unprotected part.
    Flash()[kPage] = 0x00;
    std::uint8_t flag = 0;
    RunResult r = chip.Run([&] {
        SetStatus(0x0044);                   // only the top 4 KB
        WriteEnable();
        Command(0xC7u << 8);
        WaitWip();
        flag = FailFlags();
    }, Seconds(1));
    ASSERT_EQ(r.reason, StopReason::Returned) << r.message;
    EXPECT_EQ(flag, SPI_FLASH_SR3_ERASE_FAIL);
    EXPECT_EQ(Flash()[kPage], 0x00);
    // The refused erase is still logged, with the size of the whole flash, and marked as failed.
    EXPECT_EQ(chip.Model<sim::SpiFlashModel>().Operations().at(0).size, kFlash.size);
    EXPECT_TRUE(chip.Model<sim::SpiFlashModel>().Operations().at(0).failed);
}

TEST_F(SpiFlashModelTest, SuspendStopsTheEraseAndResumeFinishesIt)
{
    std::memset(Flash() + kPage, 0x00, 0x1000);
    RunResult r = chip.Run([] {
        WriteEnable();
        Command(0x20u | (kPage << 8));
        Command(0x75u << 8);
        // The suspend clears the busy bit, so this wait ends with the erase unfinished; the wait
        // after the resume lasts until it is done.
        WaitWip();
        EXPECT_EQ(Flash()[kPage], 0x00);    // nothing erased yet
        Command(0x7Au << 8);
        WaitWip();
    }, Seconds(1));
    EXPECT_EQ(r.reason, StopReason::Returned) << r.message;
    EXPECT_EQ(Flash()[kPage], 0xFF);
    // Resuming continues the same logged operation, which counts the suspend.
    EXPECT_EQ(chip.Model<sim::SpiFlashModel>().Operations().at(0).suspends, 1u);
}

std::uint8_t ReadWindow(std::uint32_t offset, bool uncached = false)
{
    // The two aliases differ only in kUncachedBit and reach the same flash offset. The volatile
    // read below makes sure that the load really takes place.
    const std::uint32_t base = uncached ? (kFlash.cached | kUncachedBit) : kFlash.cached;
    return *reinterpret_cast<const volatile std::uint8_t*>(static_cast<std::uintptr_t>(base + offset));
}

// The mapped window reads what the flash holds between operations, through both aliases and on
// any page, however many operations went before (the window reopens page by page after each).
TEST_F(SpiFlashModelTest, TheWindowReadsTheFlashBetweenOperations)
{
    std::vector<std::uint8_t> seen;
    RunResult r = chip.Run([&] {
        for (std::uint8_t round = 0; round < 3; ++round) {
            // The rounds program 0x10, 0x11 and 0x12 into neighbouring blank bytes of one page, so
            // no erase is needed between them.
            Program(kPage + round, {static_cast<std::uint8_t>(0x10 + round)});
            WaitWip();
            seen.push_back(ReadWindow(kPage + round));
            seen.push_back(ReadWindow(kPage + round, true));
            for (std::uint32_t page = 0; page < 20; ++page) { seen.push_back(ReadWindow(page * 0x1000 + 0x40000)); }
        }
    }, Seconds(1));
    ASSERT_EQ(r.reason, StopReason::Returned) << r.message;
    // A round stores 22 values: the new byte through both aliases, then one byte from each of 20
    // pages.
    ASSERT_EQ(seen.size(), 3u * 22);
    for (std::uint8_t round = 0; round < 3; ++round) {
        EXPECT_EQ(seen[round * 22], 0x10 + round);
        EXPECT_EQ(seen[round * 22 + 1], 0x10 + round);
        for (std::uint32_t page = 0; page < 20; ++page) {
            EXPECT_EQ(seen[round * 22 + 2 + page], Flash()[page * 0x1000 + 0x40000]);
        }
    }
    EXPECT_EQ(ReadWindow(kPage + 2), 0x12);   // the host reads it too
}

// A read of the window while the flash programs or erases is a fault of the firmware, as the
// chip's cache would fetch garbage: the simulator stops on it.
TEST(SpiFlashModelDeathTest, AReadOfTheWindowWhileTheFlashIsBusyFaults)
{
    // The death is expected in a child process, which builds its own board and chip since this
    // test has no fixture.
    EXPECT_DEATH({
        Board board;
        Chip chip(board);
        (void)chip.Run([] {
            Program(kPage, {0x00});
            WaitWip();
            (void)ReadWindow(kPage);   // idle again: reads
            // No wait follows, so the erase is still running at the next read. That read is in the
            // neighbouring sector: the whole window is closed meanwhile, not just the part being
            // erased.
            Erase4k(kPage);
            (void)ReadWindow(kPage + 0x1000);
        }, Seconds(1));
    }, "");
}

}  // namespace
}  // namespace sim
