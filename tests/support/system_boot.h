// What the whole-system tests share: a fresh module's flash, and a boot from reset with the PC's
// trace reader on the debug link from the start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "runner.h"
#include "sim/chip.h"

namespace system_test {

// The flash as the model keeps it.
std::span<std::uint8_t> Flash();
// A fresh module: the flash erased and the boot area written; false when the boot area was not.
[[nodiscard]] bool FreshFlash();

// Makes `entry`, a function of the test, the flashed application: the user image's header and, at
// its entry, the code record the loader finds where the chip's flash holds instructions.
void PlaceApplication(void (*entry)(const void* itf));

// A run's report and the trace the reader saw, one line of text per record.
struct ReaderRun {
    sim::runner::Report report;
    std::vector<std::string> lines;
    std::size_t lostRecords = 0;

    bool Has(const std::string& text) const;
    std::ptrdiff_t Count(const std::string& text) const;
    // The lines, each ended by a newline.
    std::string Text() const;
};

// Runs the module on `board` (its other far ends as the test set them) for `duration` with the
// world's actions, the reader plugged in from the start: it switches transmission on, after the
// host commands in `requests` (trace levels, for instance); `cards` in their SIM slots (none
// when NULL); `onAir` the transmitters on the air the module hears; with `atEnd`, the report's
// memory holds what it read when the run ended.
ReaderRun BootWithReader(sim::Board& board, sim::Time duration, const std::vector<sim::runner::Action>& world = {},
                         const std::vector<std::vector<std::uint8_t>>& requests = {},
                         std::vector<std::pair<unsigned, sim::SimCardDescription>>* cards = nullptr,
                         const sim::runner::OnAir& onAir = {}, sim::runner::EndOfRunReader atEnd = nullptr);

}  // namespace system_test
