/*
 * Runs test bodies on a simulated chip and repeats workloads with a power cut or a fault placed at
 * a chosen flash operation. RunOpened and RunAfterPowerCycle both go through OpenAndRun, which
 * opens the driver before the body; the first uses the fixture's own chip, the second a new one
 * over cleared RAM. The flash contents carry over between them, so the two campaigns save the
 * region, count the workload's operations in a trial run, and restore the region before each
 * further run.
 */
#include "flash_fixture.h"

#include <cstring>

#include "cos_flash_cache.h"
#include "hal_cpu.h"
#include "memd_m.h"
#include "sim/memory.h"
#include "timer.h"

// Static because the interrupt entry is a plain function with no fixture to reach; the constructor
// sets it back to 0, a power cycle does not.
int FlashTest::interrupts = 0;

namespace {
void TestInterruptEntry()
{
    ++FlashTest::interrupts;
    hwp_timer->irqClr = TIMER_IRQ_OS;
}

// What a power-up's cleared RAM gives the driver's host globals: a write cache of an earlier test
// left erase suspension on, and reads would go through its cache.
void PowerUpDriverState() { memd_SuspendDisable(); }
}  // namespace

FlashTest::FlashTest() : chip(board)
{
    os_doubles::Reset();
    PowerUpDriverState();
    interrupts = 0;
    hal_CpuSetIrqEntry(&TestInterruptEntry);
}

// The test's end is the last power-off: what the firmware kept on the OS layer's heap (a block
// device, a mounted file system) goes with the RAM, as at every power cycle of the test.
FlashTest::~FlashTest() { os_doubles::Reset(); }

sim::RunResult FlashTest::Run(std::function<void()> body, sim::Time limit)
{
    return chip.Run(std::move(body), limit);
}

// The flash is left as it is while everything else starts anew. `arm` runs before the driver
// opens, so what it sets up is already in force during opening. Bodies have to use
// sim::Chip::Current(), as Model() still means the fixture's first chip.
sim::RunResult FlashTest::RunAfterPowerCycle(std::function<void()> body, std::function<void(sim::SpiFlashModel&)> arm)
{
    os_doubles::Reset();
    PowerUpDriverState();
    sim::Memory::Instance().ClearRam();
    sim::Chip fresh(board);
    hal_CpuSetIrqEntry(&TestInterruptEntry);
    if (arm) { arm(fresh.Model<sim::SpiFlashModel>()); }
    return OpenAndRun(fresh, body, sim::Seconds(3600));
}

sim::RunResult FlashTest::RunOpened(std::function<void()> body, sim::Time limit)
{
    return OpenAndRun(chip, body, limit);
}

sim::RunResult FlashTest::OpenAndRun(sim::Chip& on, const std::function<void()>& body, sim::Time limit)
{
    return on.Run([&body] {
        static const MEMD_FLASH_CONFIG_T kBoardConfig {{0x100A2206, 0x00010011}};
        memd_FlashOpen(&kBoardConfig);
        COS_RegisterFlashCache();
        memd_Init();
        body();
    }, limit);
}

std::uint8_t* FlashTest::Flash() { return sim::Memory::Instance().FlashForModel(); }

void FlashTest::EraseOnHost(std::uint32_t offset, std::uint32_t size) { std::memset(Flash() + offset, 0xFF, size); }

std::vector<std::uint8_t> FlashTest::Snapshot(std::uint32_t offset, std::uint32_t size)
{
    return std::vector<std::uint8_t>(Flash() + offset, Flash() + offset + size);
}

void FlashTest::Restore(std::uint32_t offset, const std::vector<std::uint8_t>& image)
{
    std::memcpy(Flash() + offset, image.data(), image.size());
}

std::vector<sim::SpiFlashModel::Operation> FlashTest::ProgramsAndErasesOf(const sim::SpiFlashModel& model)
{
    std::vector<sim::SpiFlashModel::Operation> out;
    for (const sim::SpiFlashModel::Operation& op : model.Operations()) {
        if (op.kind == sim::SpiFlashModel::OpKind::Program || op.kind == sim::SpiFlashModel::OpKind::Erase) { out.push_back(op); }
    }
    return out;
}

std::size_t FlashTest::CountOperations(const std::function<void()>& setup, const std::function<void()>& workload)
{
    std::size_t operations = 0;
    sim::RunResult r = RunAfterPowerCycle([&] {
        setup();
        const std::size_t before = ProgramsAndErasesOf(sim::Chip::Current().Model<sim::SpiFlashModel>()).size();
        workload();
        // Subtracting `before` leaves out what opening and `setup` issued, so the result numbers
        // the workload's operations from 1.
        operations = ProgramsAndErasesOf(sim::Chip::Current().Model<sim::SpiFlashModel>()).size() - before;
    });
    EXPECT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    // A workload without operations would make a campaign pass with nothing tested. EXPECT is used
    // since ASSERT cannot return a value; callers look at HasFailure() instead.
    EXPECT_GT(operations, 0u);
    return operations;
}

void FlashTest::CutAtEveryOperation(std::uint32_t offset, std::uint32_t size, const std::function<void()>& setup,
                                    const std::function<void()>& workload, const std::function<void()>& check, CutShard shard)
{
    const std::vector<std::uint8_t> image = Snapshot(offset, size);
    const std::size_t operations = CountOperations(setup, workload);
    if (::testing::Test::HasFailure()) { return; }
    sim::RunResult r;
    for (std::uint32_t k = 1; k <= operations; ++k) {
        // With count 3, index 1 takes k = 1, 4, 7 and index 0 takes 3, 6, 9. An index not below
        // count would select nothing.
        if (k % shard.count != shard.index) { continue; }
        for (bool torn : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "cut " << (torn ? "in" : "after") << " operation " << k << " of " << operations);
            Restore(offset, image);
            r = RunAfterPowerCycle([&] {
                setup();
                // Armed after `setup`, so k counts the workload's operations only; k as the seed
                // makes a failing cut repeatable.
                sim::Chip::Current().Model<sim::SpiFlashModel>().CutPowerAt({.afterOps = k, .torn = torn, .seed = k});
                workload();
            });
            // The workload has at least k operations, so a normal return would mean that it ran
            // differently from the counted run.
            ASSERT_EQ(r.reason, sim::StopReason::PowerOff) << r.message;
            r = RunAfterPowerCycle(check);
            ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
            if (::testing::Test::HasFailure()) { return; }
        }
    }
}

void FlashTest::FailAtEveryOperation(std::uint32_t offset, std::uint32_t size, const std::function<void()>& setup,
                                     const std::function<void()>& workload, const std::function<void(bool)>& check)
{
    using Fault = sim::SpiFlashModel::Fault;
    constexpr Fault kFaults[] = {Fault::Reported, Fault::WrongBits, Fault::BadBlock};
    const std::vector<std::uint8_t> image = Snapshot(offset, size);
    const std::size_t operations = CountOperations(setup, workload);
    if (::testing::Test::HasFailure()) { return; }
    for (std::uint32_t k = 1; k <= operations; ++k) {
        // Each operation gets one kind of fault, chosen by k % 3: k = 1 gives WrongBits, 2
        // BadBlock, 3 Reported.
        const Fault fault = kFaults[k % std::size(kFaults)];
        SCOPED_TRACE(::testing::Message() << "fault " << static_cast<int>(fault) << " in operation " << k << " of " << operations);
        Restore(offset, image);
        std::vector<std::uint32_t> bad;
        sim::RunResult r = RunAfterPowerCycle([&] {
            setup();
            sim::SpiFlashModel& model = sim::Chip::Current().Model<sim::SpiFlashModel>();
            model.InjectFault({.afterOps = k, .fault = fault, .seed = k});
            workload();
            check(false);
            // Bad sectors belong to this chip's model and go with it, so they are copied out here
            // and marked again on the next chip before its driver opens.
            bad = model.BadSectors();
        });
        ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
        r = RunAfterPowerCycle([&] { check(true); }, [&](sim::SpiFlashModel& model) {
            for (std::uint32_t at : bad) { model.MarkBadSector(at); }
        });
        ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
        if (::testing::Test::HasFailure()) { return; }
    }
}
