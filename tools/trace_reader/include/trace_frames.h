// The target-to-host byte stream of the host link cut into frames. A reader may join the stream
// anywhere (a running target, a restart, a kept buffer that starts inside a frame): bytes that
// cannot start a frame are skipped until a plausible header comes.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace trace {

struct Frame {
    std::uint8_t flow = 0;
    std::vector<std::uint8_t> payload;
};

class FrameReader {
public:
    void Feed(std::span<const std::uint8_t> bytes) { pending_.insert(pending_.end(), bytes.begin(), bytes.end()); }
    // The next whole frame; false until one has arrived.
    bool Next(Frame& out);
    std::uint64_t SkippedBytes() const { return skipped_; }

private:
    std::deque<std::uint8_t> pending_;
    std::uint64_t skipped_ = 0;
};

// Flows the target sends.
bool KnownFlow(std::uint8_t flow);

}  // namespace trace
