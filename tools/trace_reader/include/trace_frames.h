// The target-to-host byte stream of the host link cut into frames. A reader may join the stream
// anywhere (a running target, a restart, a kept buffer that starts inside a frame): bytes that
// cannot start a frame are skipped until a plausible header comes. A frame that a restart cut
// ends where the target's start announcement comes whole: after it the target waits for the
// reader's settings, so the cut frame's missing bytes would never come.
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
    // Where the target's start announcement begins, whole, inside the frame under way; 0 when
    // none does.
    std::size_t RestartInside();
    void Drop(std::size_t count);

    std::deque<std::uint8_t> pending_;
    std::uint64_t skipped_ = 0;
    std::size_t scanned_ = 1;   // bytes of the frame under way known to start no announcement
};

// Flows the target sends.
bool KnownFlow(std::uint8_t flow);

}  // namespace trace
