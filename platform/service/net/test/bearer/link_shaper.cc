/*
 * Models a link in simulated time. Offer() applies the seeded impairments and passes survivors to
 * Schedule(), which works out when each has left and queues it by arrival time; TakeArrived()
 * empties the queue up to a given time.
 */
#include "link_shaper.h"

#include <algorithm>

namespace bearer {

// Restarts the random sequence, but queued and held packets, the counts and linkFreeAt_ stay.
void LinkShaper::Configure(const LinkConfig& config)
{
    config_ = config;
    random_.seed(config.impair.seed);
}

void LinkShaper::Offer(Packet packet, sim::Time now)
{
    ++counts_.offered;
    if (packet.size() > config_.mtu) {
        ++counts_.oversize;
        return;
    }
    const Impairments& im = config_.impair;
    if (Chance(im.drop)) {
        ++counts_.dropped;
        return;
    }
    if (packet.size() > 1 && Chance(im.truncate)) {
        ++counts_.truncated;
        // A 100-byte packet is cut to between 1 and 99 bytes.
        packet.resize(std::uniform_int_distribution<std::size_t>(1, packet.size() - 1)(random_));
    }
    if (!packet.empty() && Chance(im.corrupt)) {
        ++counts_.corrupted;
        const std::size_t at = std::uniform_int_distribution<std::size_t>(0, packet.size() - 1)(random_);
        packet[at] = static_cast<std::uint8_t>(packet[at] ^ (1u << std::uniform_int_distribution<int>(0, 7)(random_)));
    }
    const bool twice = Chance(im.duplicate);
    // One packet is held at a time. It waits until a later one gets through, however many are
    // dropped between, and goes out once even if twice was drawn.
    if (!held_ && Chance(im.reorder)) {
        ++counts_.reordered;
        held_ = true;
        heldPacket_ = std::move(packet);
        return;
    }
    if (twice) {
        ++counts_.duplicated;
        Schedule(packet, now);
    }
    Schedule(std::move(packet), now);
    if (held_) {   // the held packet goes right after the one that overtook it
        held_ = false;
        Schedule(std::move(heldPacket_), now);
        heldPacket_.clear();
    }
}

void LinkShaper::Schedule(Packet packet, sim::Time now)
{
    const sim::Time start = std::max(now, linkFreeAt_);
    const sim::Time onLink = config_.bitsPerSecond == 0
                                 ? 0
                                 : packet.size() * 8 * sim::kUnitsPerSecond / config_.bitsPerSecond;
    // The delay is left out here, so a packet can leave while earlier ones are still in flight.
    linkFreeAt_ = start + onLink;
    queue_.emplace(linkFreeAt_ + config_.delay, std::move(packet));
}

std::vector<Packet> LinkShaper::TakeArrived(sim::Time now)
{
    std::vector<Packet> out;
    while (!queue_.empty() && queue_.begin()->first <= now) {
        out.push_back(std::move(queue_.begin()->second));
        queue_.erase(queue_.begin());
        ++counts_.delivered;
    }
    return out;
}

// Turns the link's remaining busy time back into bytes; a held packet is not counted.
std::uint32_t LinkShaper::Backlog(sim::Time now) const
{
    if (config_.bitsPerSecond == 0 || linkFreeAt_ <= now) { return 0; }
    return static_cast<std::uint32_t>((linkFreeAt_ - now) * config_.bitsPerSecond / 8 / sim::kUnitsPerSecond);
}

}  // namespace bearer
