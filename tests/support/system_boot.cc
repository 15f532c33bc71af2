/*
 * Prepares the simulated flash, boots the module with a trace reader attached and turns what the
 * reader received into text lines that tests can search. Erasing wipes the flash, so FreshFlash
 * comes before PlaceApplication, and both come before BootWithReader, which does not prepare the
 * flash itself.
 */
#include "system_boot.h"

#include <algorithm>
#include <cstring>

#include "boot_flash_layout.h"
#include "flash_image.h"
#include "hx41_map.h"
#include "sdk_itf.h"
#include "host_commands.h"
#include "sim/host_link.h"
#include "sim/memory.h"
#include "tool_link.h"
#include "trace_view.h"

namespace system_test {

std::span<std::uint8_t> Flash() { return {sim::Memory::Instance().FlashForModel(), sim::kFlash.size}; }

void PlaceApplication(void (*entry)(const void* itf))
{
    auto put = [](std::uint32_t offset, const auto& value) { std::memcpy(Flash().data() + offset, &value, sizeof value); };
    put(flash_image::kUserImageOffset, SDK_APP_MAGIC);
    // The second header word is the code record's address in the chip's memory map, whereas `put`
    // takes offsets from the start of flash.
    put(flash_image::kUserImageOffset + 4, HX_FLASH_BASE + flash_image::kUserEntryOffset);
    // The record keeps the entry in 32 bits, so the function's address must fit in them.
    put(flash_image::kUserEntryOffset, BOOT_CODE_RECORD_T {BOOT_CODE_RECORD_MAGIC, BOOT_CODE_APP,
                                                           static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(entry)), 0});
}

bool FreshFlash()
{
    sim::Memory::Instance().EraseFlash();
    return flash_image::WriteBoot(Flash());
}

bool ReaderRun::Has(const std::string& text) const { return Count(text) > 0; }

std::ptrdiff_t ReaderRun::Count(const std::string& text) const
{
    // Counts lines, not occurrences: a line holding the text twice adds one.
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

std::string ReaderRun::Text() const
{
    std::string text;
    for (const std::string& l : lines) { text += l + "\n"; }
    return text;
}

ReaderRun BootWithReader(sim::Board& board, sim::Time duration, const std::vector<sim::runner::Action>& world,
                         const std::vector<std::vector<std::uint8_t>>& requests,
                         std::vector<std::pair<unsigned, sim::SimCardDescription>>* cards,
                         const sim::runner::OnAir& onAir, sim::runner::EndOfRunReader atEnd)
{
    std::vector<std::vector<std::uint8_t>> settings = requests;
    // Queued last, so that the caller's trace levels come ahead of the switch that starts
    // transmission.
    settings.push_back(trace::SetTransmission(true));
    sim::runner::ToolLink reader(std::move(settings));
    board.hostLink = &reader;
    ReaderRun run;
    run.report = sim::runner::RunModule(board, duration, world, cards, nullptr, {}, {}, nullptr, onAir, atEnd);
    board.hostLink = nullptr;   // the reader ends with the run
    trace::TraceView view;
    // The whole capture is decoded after the run; the lost count and the lines are read only once
    // it is fed.
    view.Feed(reader.Received());
    run.lostRecords = view.LostRecords();
    for (const trace::Line& l : view.Lines()) { run.lines.push_back(l.text); }
    return run;
}

}  // namespace system_test
