// The PC tool inside the process, on the module's host link: it sends its settings (the
// transmission on, trace levels) when it connects, and again each time the target announces a
// new start, since a restarted target keeps its transmission off until the host asks again.
// Its lines can be shown as they come, so that a reader of a long run, or of one that ends in a
// crash, sees what the target sent so far.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "sim/host_link.h"
#include "trace_view.h"

namespace sim::runner {

class ToolLink : public ByteQueueLink {
public:
    explicit ToolLink(std::vector<std::vector<std::uint8_t>> settings);
    void FromTarget(std::span<const std::uint8_t> bytes) override;
    // Called with each line once its record has come whole, in the stream's order.
    void ShowLines(std::function<void(const trace::Line&)> show) { show_ = std::move(show); }
    // Every line decoded so far, in the stream's order.
    const std::vector<trace::Line>& Lines() const { return view_.Lines(); }

private:
    void SendSettings();

    std::vector<std::vector<std::uint8_t>> settings_;
    trace::TraceView view_;
    std::size_t linesSeen_ = 0;
    unsigned starts_ = 0;
    std::function<void(const trace::Line&)> show_;
};

}  // namespace sim::runner
