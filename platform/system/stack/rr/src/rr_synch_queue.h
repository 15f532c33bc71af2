// The queue of synchronised neighbour records (SynchQ) as the neighbour handling walks it.
#pragma once

#include <array>

#include "rr_ctx.h"

namespace rr_synch {

constexpr u16 kMaxQueued = 64;

// The queued records, copied out so that a walk may change the queue.
struct Queued {
    std::array<rr_Cell_t*, kMaxQueued> cell{};
    u16 nb = 0;
};
Queued TakeQueued();

// The record leaves SynchQ and its BA element's link.
void Unlink(rr_Cell_t* cell);

}  // namespace rr_synch
