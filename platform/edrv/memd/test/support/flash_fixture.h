// A powered simulated chip whose flash driver is opened as the boot and the bring-up open it
// (memd_FlashOpen, then memd_Init), with fresh OS-layer doubles. Tests prepare the flash from
// the host side: the flash is one memory for the whole test program.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "os_doubles.h"
#include "sim/chip.h"
#include "sim/models/spi_flash_model.h"

// A share of a power-cut campaign: the cuts at the operations k with k % count == index.
struct CutShard {
    std::uint32_t index = 0;
    std::uint32_t count = 1;
};

class FlashTest : public ::testing::Test {
public:
    // Interrupts taken by the tests' interrupt entry, which silences the OS timer.
    static int interrupts;

    // The flash as the model keeps it, bypassing the memory-mapped window.
    static std::uint8_t* Flash();
    static void EraseOnHost(std::uint32_t offset, std::uint32_t size);
    static std::vector<std::uint8_t> Snapshot(std::uint32_t offset, std::uint32_t size);
    static void Restore(std::uint32_t offset, const std::vector<std::uint8_t>& image);

protected:
    FlashTest();
    ~FlashTest() override;

    // Runs body on the simulated processor.
    sim::RunResult Run(std::function<void()> body, sim::Time limit = sim::Seconds(3600));
    // The same after opening the flash driver.
    sim::RunResult RunOpened(std::function<void()> body, sim::Time limit = sim::Seconds(3600));
    // A power cycle: a new chip with fresh RAM and fresh OS-layer doubles, the flash kept. `arm`
    // may prepare the new chip's flash model (a power cut) before body runs on the opened driver.
    sim::RunResult RunAfterPowerCycle(std::function<void()> body, std::function<void(sim::SpiFlashModel&)> arm = {});

    // The power-cut campaign: from the flash region as it is now, runs `workload` once per
    // program and erase it issues, with the power cut right after that operation and, on
    // another run, in its middle; after each cut a power cycle runs `check`. `setup` runs first
    // on every power-up (creation and mount) and is never cut. Stops at the first failure.
    // A long campaign may be split into shards (CutShard) that together cut at every operation.
    void CutAtEveryOperation(std::uint32_t offset, std::uint32_t size, const std::function<void()>& setup,
                             const std::function<void()>& workload, const std::function<void()>& check, CutShard shard = {});

    // The fault campaign: from the flash region as it is now, runs `workload` once per program
    // and erase it issues, with a fault injected into that operation (the kinds take turns);
    // `check(false)` runs right after the workload on the same chip, `check(true)` after a power
    // cycle that keeps the sectors gone bad bad. `setup` runs first on every power-up and is
    // never struck. Stops at the first failure.
    void FailAtEveryOperation(std::uint32_t offset, std::uint32_t size, const std::function<void()>& setup,
                              const std::function<void()>& workload, const std::function<void(bool restarted)>& check);

    sim::SpiFlashModel& Model() { return chip.Model<sim::SpiFlashModel>(); }
    // The programs and erases of the main array (not the status writes of opening).
    std::vector<sim::SpiFlashModel::Operation> ProgramsAndErases() { return ProgramsAndErasesOf(Model()); }
    static std::vector<sim::SpiFlashModel::Operation> ProgramsAndErasesOf(const sim::SpiFlashModel& model);

    sim::Board board;
    sim::Chip chip;

private:
    static sim::RunResult OpenAndRun(sim::Chip& on, const std::function<void()>& body, sim::Time limit);
    // The programs and erases `workload` issues after `setup`, on a fresh power-up.
    std::size_t CountOperations(const std::function<void()>& setup, const std::function<void()>& workload);
};

// The run ended in the fatal assertion whose text contains `text`.
#define EXPECT_FATAL(result, text)                                            \
    do {                                                                      \
        const sim::RunResult& r_ = (result);                                  \
        EXPECT_EQ(r_.reason, sim::StopReason::Breakpoint);                    \
        EXPECT_NE(r_.message.find(text), std::string::npos) << r_.message;    \
    } while (0)
