/*
 * Holds both directions of a link in memory: Send queues bytes and notifies, ToTarget hands them
 * over from the front in order, and TakeReceived empties the received bytes in one swap.
 */
#include "sim/host_link.h"

#include <algorithm>

namespace sim {

std::size_t ByteQueueLink::ToTarget(std::span<std::uint8_t> into)
{
    // Takes what fits: with 10 bytes queued and room for 4, 6 stay for the next call.
    const std::size_t n = std::min(into.size(), toTarget_.size());
    std::copy_n(toTarget_.begin(), n, into.begin());
    toTarget_.erase(toTarget_.begin(), toTarget_.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
}

void ByteQueueLink::Send(std::span<const std::uint8_t> bytes)
{
    toTarget_.insert(toTarget_.end(), bytes.begin(), bytes.end());
    Notify();
}

void ByteQueueLink::SetAccepting(bool accepting)
{
    accepting_ = accepting;
    if (accepting) { Notify(); }
}

std::vector<std::uint8_t> ByteQueueLink::TakeReceived()
{
    std::vector<std::uint8_t> bytes;
    bytes.swap(received_);
    return bytes;
}

}  // namespace sim
