// The target's stream as a reader shows it: one line per record, each with the up-time of the
// last stamp before it. Dumps of format "trc" hold a kept stretch of an earlier stream (what a
// fatal error could not send before the system stopped); their records are shown as "kept:".
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "trace_frames.h"
#include "trace_records.h"

namespace trace {

struct Line {
    std::uint32_t tick = 0;      // up-time of the last stamp (16384 Hz)
    bool kept = false;           // from a kept stretch of an earlier run
    Record record;
    std::string text;
};

class TraceView {
public:
    void Feed(std::span<const std::uint8_t> bytes);
    const std::vector<Line>& Lines() const { return lines_; }
    std::uint64_t SkippedBytes() const { return frames_.SkippedBytes(); }
    std::uint32_t LostRecords() const { return lost_; }

private:
    void Show(const Frame& frame, bool kept);

    FrameReader frames_;
    FrameReader kept_;
    std::vector<Line> lines_;
    std::uint32_t tick_ = 0;
    std::uint32_t keptTick_ = 0;
    std::uint32_t lost_ = 0;
};

// The text of one record.
std::string Describe(const Record& record);

}  // namespace trace
