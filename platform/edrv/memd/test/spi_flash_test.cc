// The SPI flash controller driver against the flash model: erase units, page chunks, the
// protection and high-performance commands of the two makers, suspension for interrupts, and
// the registers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "flash_fixture.h"
#include "hal_spi_flash.h"
#include "memd_m.h"
#include "spi_flash.h"
#include "sys_irq.h"
#include "timer.h"

namespace {

using Model = sim::SpiFlashModel;

// This offset is 2 MB into the 4 MB part and on a 64 KB boundary, so an erase unit of each size
// can start here.
constexpr std::uint32_t kArea = 0x200000;

// Walks the model's command log from the start and keeps the wanted opcodes in the order they were
// sent. An opcode listed twice in `wanted` would be counted twice.
std::vector<std::uint8_t> Opcodes(const Model& m, std::initializer_list<std::uint8_t> wanted)
{
    std::vector<std::uint8_t> out;
    for (const Model::Command& c : m.Commands()) {
        for (std::uint8_t w : wanted) {
            if (c.opcode == w) { out.push_back(c.opcode); }
        }
    }
    return out;
}

class SpiFlashTest : public FlashTest {
protected:
    // The flash outlives each test, so the 256 KB work area is set to 0xFF first; a test that
    // programs bytes outside it has to put them back itself.
    SpiFlashTest() { EraseOnHost(kArea, 0x40000); }
};

TEST_F(SpiFlashTest, ErasesWithTheLargestUnitsTheAlignmentAllows)
{
    std::memset(Flash() + kArea, 0x00, 0x20000);
    bool ok64 = false;
    bool ok32 = false;
    sim::RunResult r = RunOpened([&] {
        ok64 = hal_SpiFlashErase(kArea, 0x11000);             // 64 KB boundary: 64 KB + 4 KB
        // 0x18000 is a multiple of 32 KB but not of 64 KB, so 0x9000 splits into 0x8000 (opcode
        // 0x52) and 0x1000 (0x20). The 0x11000 above splits into 0x10000 (0xD8) and 0x1000 (0x20).
        ok32 = hal_SpiFlashErase(kArea + 0x18000, 0x9000);    // 32 KB boundary: 32 KB + 4 KB
    });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    EXPECT_TRUE(ok64 && ok32);
    EXPECT_EQ(Opcodes(Model(), {0x20, 0x52, 0xD8}), (std::vector<std::uint8_t>{0xD8, 0x20, 0x52, 0x20}));
    EXPECT_EQ(Flash()[kArea + 0x10FFF], 0xFF);
    EXPECT_EQ(Flash()[kArea + 0x11000], 0x00);     // nothing past the range
    EXPECT_EQ(Flash()[kArea + 0x17FFF], 0x00);
    EXPECT_EQ(Flash()[kArea + 0x20FFF], 0xFF);
}

TEST_F(SpiFlashTest, RefusesBadRangesWithoutSendingOrLocking)
{
    struct Case { const char* what; std::uint32_t offset; std::uint32_t size; };
    // The part holds 0x400000 bytes: 0x3FF000 + 0x2000 ends at 0x401000, one sector too far, and
    // 0x400000 is the first offset outside.
    const Case kCases[] = {
        {"offset not 4 KB-aligned", kArea + 0x800, 0x1000},
        {"size not 4 KB-aligned", kArea, 0x1800},
        {"ends past the flash", 0x3FF000, 0x2000},
        {"starts past the flash", 0x400000, 0x1000},
    };
    std::vector<bool> results;
    sim::RunResult r = RunOpened([&] {
        for (const Case& c : kCases) { results.push_back(hal_SpiFlashErase(c.offset, c.size)); }
        std::uint8_t byte = 0;
        // Two bytes from the last valid offset reach one byte past the end; the next call has a
        // good range and is refused for its null data.
        results.push_back(hal_SpiFlashWrite(0x3FFFFF, &byte, 2));
        results.push_back(hal_SpiFlashWrite(kArea, nullptr, 1));
    });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    EXPECT_EQ(results, std::vector<bool>(6, false));
    EXPECT_EQ(os_doubles::g.semaTakes, 0);
    EXPECT_TRUE(ProgramsAndErases().empty());
}

TEST_F(SpiFlashTest, ProgramsPageChunksFromAnyAddress)
{
    std::vector<std::uint8_t> data(300);
    // Since 7 is odd, the pattern runs through 256 different values before it repeats, so data
    // shifted by less than a page would fail the comparison.
    for (std::size_t i = 0; i < data.size(); ++i) { data[i] = static_cast<std::uint8_t>(i * 7 + 1); }
    bool ok = false;
    // From 0x1F0 the page ends after 16 bytes, a full page of 256 follows and 28 remain: 16 + 256
    // + 28 = 300. A single program running over a page end would wrap around inside that page.
    sim::RunResult r = RunOpened([&] { ok = hal_SpiFlashWrite(kArea + 0x1F0, data.data(), 300); });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    EXPECT_TRUE(ok);
    std::vector<std::uint32_t> chunks;
    for (const Model::Command& c : Model().Commands()) {
        if (c.opcode == 0x02) { chunks.push_back(c.txSize); }
    }
    EXPECT_EQ(chunks, (std::vector<std::uint32_t>{16, 256, 28}));
    EXPECT_EQ(0, std::memcmp(Flash() + kArea + 0x1F0, data.data(), data.size()));
    EXPECT_EQ(os_doubles::g.semaTakes, 1);    // one lock for the whole program
}

TEST_F(SpiFlashTest, GigaDeviceOpensOnlyTheRegionBeingWrittenAndClosesItAgain)
{
    const std::uint8_t byte = 0x5A;
    // No identification is set, so this is the model's default part, a GigaDevice. Offset 0x390000
    // lies in its top eighth, which starts at 0x380000.
    sim::RunResult r = RunOpened([&] { (void)hal_SpiFlashWrite(0x390000, &byte, 1); });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    std::vector<std::array<std::uint8_t, 2>> volatileWrites;
    const auto& log = Model().Commands();
    // A status write is volatile when the command just before it is 0x50, the volatile write
    // enable; starting at 1 keeps `i - 1` valid. Its two data bytes are the low and the high half
    // of the register.
    for (std::size_t i = 1; i < log.size(); ++i) {
        if (log[i].opcode == 0x01 && log[i - 1].opcode == 0x50) { volatileWrites.push_back({log[i].txHead[0], log[i].txHead[1]}); }
    }
    // Open: the top eighth (complement bit with BP2); after the program: everything again.
    ASSERT_EQ(volatileWrites.size(), 2u);
    // Mask 0x7C covers the block-protect bits, 2-6 of the low byte: 0x10 is BP2 alone, 0x1C is BP0
    // to BP2. Bit 0x40 of the high byte is the complement, which turns "the top eighth is
    // protected" into "all but the top eighth is".
    EXPECT_EQ(volatileWrites[0][0] & 0x7C, 0x10);
    EXPECT_EQ(volatileWrites[0][1] & 0x40, 0x40);
    EXPECT_EQ(volatileWrites[1][0] & 0x7C, 0x1C);
    EXPECT_EQ(volatileWrites[1][1] & 0x40, 0x00);
    EXPECT_TRUE(Opcodes(Model(), {0xA3}).empty());
    EXPECT_EQ(Flash()[0x390000], 0x5A);
    EraseOnHost(0x390000, 1);
}

TEST_F(SpiFlashTest, WinbondLeavesProtectionAloneAndSendsHighPerformanceModeAfterEachOperation)
{
    Model().SetIdentification(Model::kWinbond32M);
    const std::uint8_t byte = 0x5A;
    sim::RunResult r = RunOpened([&] {
        (void)hal_SpiFlashWrite(kArea, &byte, 1);
        (void)hal_SpiFlashErase(kArea, 0x1000);
    });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    EXPECT_TRUE(Opcodes(Model(), {0x50}).empty());
    EXPECT_EQ(Opcodes(Model(), {0x02, 0x20, 0xA3}), (std::vector<std::uint8_t>{0x02, 0xA3, 0x20, 0xA3}));
}

// With the part enforcing its block protection, the GigaDevice driver opens each area it
// changes: from the boot sector to the factory data.
TEST_F(SpiFlashTest, GigaDeviceCanChangeEveryAreaOfTheProtectedPart)
{
    const std::uint32_t kOffsets[] = {0x000000, 0x001000, 0x004000, 0x008000, 0x010000, 0x0F0000,
                                      0x1F0000, 0x200000, 0x390000, 0x3F0000, 0x3FE000, 0x3FF000};
    for (std::uint32_t at : kOffsets) { std::memset(Flash() + at, 0x00, 0x100); }
    std::vector<bool> erased;
    std::vector<bool> written;
    sim::RunResult r = RunOpened([&] {
        for (std::uint32_t at : kOffsets) {
            erased.push_back(hal_SpiFlashErase(at, 0x1000));
            const std::uint8_t byte = 0x5A;
            // Writing one byte further on leaves the byte at `at` as the witness of the erase:
            // 0xFF there and 0x5A beside it show that both calls took effect.
            written.push_back(hal_SpiFlashWrite(at + 1, &byte, 1));
        }
    });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    EXPECT_EQ(erased, std::vector<bool>(std::size(kOffsets), true));
    EXPECT_EQ(written, std::vector<bool>(std::size(kOffsets), true));
    for (std::uint32_t at : kOffsets) {
        EXPECT_EQ(Flash()[at], 0xFF) << std::hex << at;
        EXPECT_EQ(Flash()[at + 1], 0x5A) << std::hex << at;
        EraseOnHost(at, 0x100);
    }
    EXPECT_EQ(Model().StatusRegister() & 0x407C, 0x001C) << "everything protected again";
}

// The Winbond path leaves the protection bits alone: a part protected by someone else refuses
// the program, and the driver says so instead of reporting success.
TEST_F(SpiFlashTest, AnAreaLeftProtectedFailsTheWriteAndTheEraseWithNothingChanged)
{
    Model().SetIdentification(Model::kWinbond32M);
    // An erase that got through would turn this byte to 0xFF, and a program that got through would
    // clear the 0xFF at kArea + 0x100.
    Flash()[kArea] = 0x00;
    bool written = true;
    bool erased = true;
    sim::RunResult r = RunOpened([&] {
        hal_SpiFlashWriteStatusRegister(0x001C, 0x407C);      // everything protected
        const std::uint8_t bytes[300] = {};
        // 300 bytes from a page start need two programs, 256 + 44. The second is not sent after
        // the first fails, so with the one erase the log holds two operations.
        written = hal_SpiFlashWrite(kArea + 0x100, bytes, sizeof bytes);
        erased = hal_SpiFlashErase(kArea, 0x1000);
    });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    EXPECT_FALSE(written);
    EXPECT_FALSE(erased);
    EXPECT_EQ(Flash()[kArea], 0x00);
    EXPECT_EQ(Flash()[kArea + 0x100], 0xFF);
    const auto ops = ProgramsAndErases();
    ASSERT_EQ(ops.size(), 2u) << "the write stops at its first failed page";
    EXPECT_TRUE(ops[0].failed && ops[1].failed);
    EXPECT_EQ(os_doubles::g.semaTakes, 3);                    // status write, write, erase: each unlocked again
}

TEST_F(SpiFlashTest, ReportsAProgramOrEraseThePartFailed)
{
    using F = Model::Fault;
    // `result` is what the driver returns, not whether the data is right: a wrong bit the part
    // does not report still gives true.
    struct Case { const char* what; F fault; bool erase; bool result; };
    const Case kCases[] = {
        {"a program that reports failure", F::Reported, false, false},
        {"an erase that reports failure", F::Reported, true, false},
        {"a program in a sector gone bad", F::BadBlock, false, false},
        {"a program that leaves a bit: only a read-back shows it", F::WrongBits, false, true},
    };
    // 512 bytes take two pages and the 0x2000 erase needs more than one 4 KB sector's worth, while
    // the fault strikes the first operation.
    std::vector<std::uint8_t> data(512, 0x00);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        EraseOnHost(kArea, 0x2000);
        bool result = !c.result;
        sim::RunResult r = RunAfterPowerCycle([&] {
            // The power cycle runs on a chip of its own, while Model() reaches the fixture's first
            // chip, so the running one is asked for. The fault is injected after opening, which
            // keeps opening's own commands out of its count.
            sim::Chip::Current().Model<sim::SpiFlashModel>().InjectFault({.afterOps = 1, .fault = c.fault, .seed = 2});
            result = c.erase ? hal_SpiFlashErase(kArea, 0x2000) : hal_SpiFlashWrite(kArea, data.data(), 512);
        });
        ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
        EXPECT_EQ(result, c.result);
        if (!c.result) { EXPECT_EQ(os_doubles::g.semaTakes, 1); }
    }
}

// A part that never ends an erase or a program (a model fault) fails the call once it has been
// busy for the longest time a part may take (2 s), instead of polling for ever; a controller
// stuck busy, which no caller could report, stops the system with its register named.
TEST_F(SpiFlashTest, APartThatStaysBusyFailsTheCallWithinItsBoundAndAStuckControllerIsFatal)
{
    std::vector<std::uint8_t> data(256, 0x00);
    for (bool erase : {true, false}) {
        SCOPED_TRACE(erase ? "erase" : "program");
        bool result = true;
        sim::Time took = 0;
        sim::RunResult r = RunAfterPowerCycle([&] {
            sim::Chip& on = sim::Chip::Current();
            on.Model<sim::SpiFlashModel>().InjectFault({.afterOps = 1, .fault = Model::Fault::Hangs, .seed = 1});
            const sim::Time start = on.Now();
            result = erase ? hal_SpiFlashErase(kArea, 0x1000) : hal_SpiFlashWrite(kArea, data.data(), 256);
            took = on.Now() - start;
        });
        ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
        EXPECT_FALSE(result);
        // The lower bound shows that the driver waits the full 2 s before it gives up; the 10 ms
        // above it leave room for the commands around the polling.
        EXPECT_GE(took, sim::Seconds(2));
        EXPECT_LT(took, sim::Seconds(2) + sim::Milliseconds(10));
    }
    const sim::RunResult stuck = RunOpened([this] {
        // The bit sticks only after opening, which uses the same controller; the status read is
        // then the call that meets it.
        Model().StickBits(offsetof(HWP_SPI_FLASH_T, status), SPI_FLASH_BUSY, SPI_FLASH_BUSY);
        (void)hal_SpiFlashReadStatusRegister();
    });
    EXPECT_FATAL(stuck, "SPI flash controller status: not busy");
}

// The whole part erased at once, protection lifted for it first, the erase polled to its end.
TEST_F(SpiFlashTest, ChipEraseClearsTheWholePart)
{
    constexpr sim::Time kEraseTime = sim::kUnitsPerSecond / 2;   // the part's 10 s, shortened
    Model().SetChipEraseTime(kEraseTime);
    for (std::uint32_t at : {0x000000u, kArea, 0x390000u, 0x3FFFFFu}) { Flash()[at] = 0x00; }
    sim::Time took = 0;
    sim::RunResult r = RunOpened([&] {
        const sim::Time start = sim::Chip::Current().Now();
        hal_SpiFlashChipErase();
        took = sim::Chip::Current().Now() - start;
    });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    for (std::uint32_t at : {0x000000u, kArea, 0x390000u, 0x3FFFFFu}) { EXPECT_EQ(Flash()[at], 0xFF) << std::hex << at; }
    const auto ops = ProgramsAndErases();
    ASSERT_EQ(ops.size(), 1u);
    // A single operation of 4 MB: erasing block by block would log many smaller ones.
    EXPECT_EQ(ops[0].size, 0x400000u);
    EXPECT_FALSE(ops[0].failed);
    EXPECT_GE(took, kEraseTime);
    EXPECT_EQ(os_doubles::g.semaTakes, 1);
    EXPECT_EQ(Model().StatusRegister() & 0x407C, 0x001C) << "everything protected again";
}

TEST_F(SpiFlashTest, StatusWriteWithMaskZeroSendsNothing)
{
    std::size_t before = 0;
    std::size_t after = 0;
    sim::RunResult r = RunOpened([&] {
        before = Model().Commands().size();
        hal_SpiFlashWriteStatusRegister(0xFFFF, 0);
        after = Model().Commands().size();
        hal_SpiFlashWriteStatusRegister(0x0200, 0x0200);
    });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    EXPECT_EQ(after, before);
    EXPECT_EQ(Model().StatusRegister() & 0x0200, 0x0200);
}

TEST_F(SpiFlashTest, GigaDeviceProtectsEverythingFromOpenToClose)
{
    std::uint16_t opened = 0;
    sim::RunResult r = RunOpened([&] {
        opened = Model().StatusRegister();
        hal_SpiFlashClose();
    });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    EXPECT_EQ(opened & 0x407C, 0x001C);
    EXPECT_EQ(Model().StatusRegister() & 0x407C, 0);
}

// The OS timer interrupt comes 10 ms into a 45 ms erase.
void ArmTimerInterrupt()
{
    hwp_timer->irqMaskSet = TIMER_IRQ_OS;
    hwp_sysIrq->maskSet = 1u << 10;
    hwp_timer->osTimerCtrl = OS_TIMER_START | 164;
}

TEST_F(SpiFlashTest, ServesAPendingInterruptBySuspendingTheErase)
{
    std::memset(Flash() + kArea, 0x00, 0x1000);
    int interruptsDuringErase = -1;
    sim::RunResult r = RunOpened([&] {
        ArmTimerInterrupt();
        (void)hal_SpiFlashErase(kArea, 0x1000);
        // This count alone cannot tell an interrupt served within the erase from one served just
        // as it ended; the suspend count checked below can.
        interruptsDuringErase = interrupts;
    });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    EXPECT_EQ(interruptsDuringErase, 1);
    EXPECT_EQ(ProgramsAndErases().at(0).suspends, 1u);
    EXPECT_EQ(Flash()[kArea], 0xFF);
    EXPECT_EQ(Flash()[kArea + 0xFFF], 0xFF);
}

TEST_F(SpiFlashTest, KeepsInterruptsWaitingUntilSuspensionIsAllowed)
{
    // Run, not RunOpened: only the HAL is opened here, and the fixture's constructor has switched
    // suspension off.
    sim::RunResult r = Run([&] {
        hal_SpiFlashOpen();                    // the flash driver has not allowed suspension yet
        ArmTimerInterrupt();
        (void)hal_SpiFlashErase(kArea, 0x1000);
    });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    EXPECT_EQ(ProgramsAndErases().at(0).suspends, 0u);
    EXPECT_EQ(interrupts, 1);                  // taken once the erase was over
}

TEST_F(SpiFlashTest, SecurityRegistersKeepWhatIsWrittenUntilErased)
{
    const std::uint8_t written[6] = {1, 2, 3, 4, 5, 6};
    std::uint8_t read[6] = {};
    std::uint8_t erased[2] = {};
    sim::RunResult r = RunOpened([&] {
        // Programming only clears bits, so the register is erased before the write. Address 0x2010
        // lies 16 bytes into the register that the erase at 0x2000 clears.
        hal_SpiFlashSecurityErase(0x2000);
        hal_SpiFlashSecurityWrite(0x2010, written, sizeof written);
        hal_SpiFlashSecurityRead(0x2010, read, sizeof read);
        hal_SpiFlashSecurityErase(0x2000);
        hal_SpiFlashSecurityRead(0x2010, erased, sizeof erased);
    });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    EXPECT_EQ(0, std::memcmp(read, written, sizeof read));
    EXPECT_EQ(erased[0], 0xFF);
    EXPECT_EQ(erased[1], 0xFF);
}

TEST_F(SpiFlashTest, SleepsAndWakesUp)
{
    std::uint32_t id = 0;
    sim::RunResult r = RunOpened([&] {
        hal_SpiFlashSleep();
        hal_SpiFlashWakeup();
        id = hal_SpiFlashGetID();
        (void)hal_SpiFlashErase(kArea, 0x1000);
    });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    // The first ID byte sits lowest: 0xC8 is GigaDevice, and the top byte 0x16 gives the capacity
    // as a power of two, 2^22 = 0x400000, the size checked next.
    EXPECT_EQ(id, 0x1640C8u);
    EXPECT_EQ(hal_SpiFlashGetSize(), 0x400000u);
}

}  // namespace
