// What RR posts to layer 1, read from layer 1's mailbox, and a body run as the "RR" task of a
// started kernel on one SIM's fresh context (its serving cell freed at the end).
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "cs_types.h"

namespace rr_test {

struct Sent {
    u32 id;
    u32 simId;
    std::vector<u8> body;
    template <typename T>
    T As() const
    {
        T t{};
        std::memcpy(&t, body.data(), std::min(sizeof(T), body.size()));
        return t;
    }
};

// Everything waiting in layer 1's mailbox, oldest first; the blocks are freed.
std::vector<Sent> TakeL1();

void InRrTask(u32 sim, void (*body)());

}  // namespace rr_test
