/*
 * Sends a tool's settings when constructed, and again at each start announcement after the first
 * that is decoded from the target's bytes.
 */
#include "tool_link.h"

#include <utility>
#include <variant>

namespace sim::runner {

ToolLink::ToolLink(std::vector<std::vector<std::uint8_t>> settings) : settings_(std::move(settings)) { SendSettings(); }

void ToolLink::FromTarget(std::span<const std::uint8_t> bytes)
{
    ByteQueueLink::FromTarget(bytes);
    view_.Feed(bytes);
    const std::vector<trace::Line>& lines = view_.Lines();
    // The position outlives the call, so each decoded line is shown and checked for a start once.
    for (; linesSeen_ < lines.size(); ++linesSeen_) {
        if (show_) { show_(lines[linesSeen_]); }
        if (!std::holds_alternative<trace::RemoteInit>(lines[linesSeen_].record)) { continue; }
        // The first start found the settings already waiting on the line.
        if (++starts_ > 1) { SendSettings(); }
    }
}

void ToolLink::SendSettings()
{
    for (const std::vector<std::uint8_t>& s : settings_) { Send(s); }
}

}  // namespace sim::runner
