// One direction of the bearer double's link: each packet offered leaves after the ones before
// it at the configured rate, arrives a fixed delay later, and on request (seeded, so one seed
// gives one run) is dropped, duplicated, held back behind the next one, truncated or corrupted;
// packets above the link's MTU are dropped.
#pragma once

#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "sim/time.h"

namespace bearer {

using Packet = std::vector<std::uint8_t>;

struct Impairments {
    // Chances per packet, 0 to 1.
    double drop = 0;
    double duplicate = 0;
    double reorder = 0;     // held back until the next packet has gone
    double truncate = 0;    // cut to a random shorter length
    double corrupt = 0;     // one byte flipped
    std::uint32_t seed = 1;
};

struct LinkConfig {
    std::uint32_t bitsPerSecond = 0;   // 0: no rate limit
    sim::Time delay = 0;               // one way
    std::uint16_t mtu = 1500;
    Impairments impair;
};

struct LinkCounts {
    std::uint32_t offered = 0, delivered = 0, dropped = 0, oversize = 0, duplicated = 0, reordered = 0,
                  truncated = 0, corrupted = 0;
};

class LinkShaper {
public:
    explicit LinkShaper(const LinkConfig& config = {}) { Configure(config); }
    void Configure(const LinkConfig& config);
    void SetMtu(std::uint16_t mtu) { config_.mtu = mtu; }

    // Queues a packet offered at `now`.
    void Offer(Packet packet, sim::Time now);
    // Time of the earliest arrival, sim::kNever when none is queued.
    sim::Time NextArrival() const { return queue_.empty() ? sim::kNever : queue_.begin()->first; }
    // Takes every packet that has arrived by `now`, in arrival order.
    std::vector<Packet> TakeArrived(sim::Time now);
    // Bytes offered and not yet gone onto the link (the sender's queue).
    std::uint32_t Backlog(sim::Time now) const;
    bool Empty() const { return queue_.empty() && !held_; }
    const LinkCounts& Counts() const { return counts_; }

private:
    bool Chance(double p) { return p > 0 && unit_(random_) < p; }
    void Schedule(Packet packet, sim::Time now);

    LinkConfig config_;
    std::mt19937 random_;
    std::uniform_real_distribution<double> unit_{0.0, 1.0};
    std::multimap<sim::Time, Packet> queue_;   // by arrival time; ties keep their order
    sim::Time linkFreeAt_ = 0;                 // when the last packet queued has left
    bool held_ = false;
    Packet heldPacket_;
    LinkCounts counts_;
};

}  // namespace bearer
