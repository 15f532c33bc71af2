// The firmware's memory figures as its kernel recorded them, read by the simulator at the end of
// a run: each heap's and cluster pool's size, use now and deepest use (from the lowest free size
// the kernel keeps), the user clusters' blocks in use, and each task's deepest stack use (from
// the fill its stack was given at creation), and each mailbox's queued items. Nothing in the image is added for it: the records
// are the kernel's own, read where they lie once the chip has stopped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kernel_memory {

struct Heap {
    unsigned index = 0;        // the kernel's heap number; 7 and up are the cluster pools
    std::string name;
    std::uint32_t bytes = 0;
    std::uint32_t used = 0;    // now
    std::uint32_t peak = 0;    // the most ever in use
};

struct UserCluster {
    unsigned index = 0;
    unsigned blockBytes = 0;
    unsigned blocks = 0;
    unsigned used = 0;         // now: the kernel keeps no deepest figure for these
};

struct Stack {
    unsigned task = 0;
    std::string name;
    std::uint32_t bytes = 0;     // the stack the task's code runs on in the simulator
    std::uint32_t budget = 0;    // what the task asked for: its stack on the chip
    std::uint32_t peak = 0;
};

// A mailbox in use and the items (messages, events, a semaphore's tokens) queued in it now.
struct Mailbox {
    unsigned index = 0;
    unsigned items = 0;
    bool operator==(const Mailbox&) const = default;
};

struct Figures {
    std::vector<Heap> heaps;
    std::vector<UserCluster> userClusters;
    std::vector<Stack> stacks;
    std::vector<Mailbox> mailboxes;
    unsigned envelopesInUse = 0;   // the kernel's envelopes holding a queued item
};

// Reads the kernel's records. Call only while the chip that ran the kernel still exists (the
// tasks' stacks go with it) and no firmware context runs. Heaps never made and free task slots
// are left out.
Figures Read();

// One line per figure, each starting "memory:", for the benchmark and soak scripts:
//   memory: heap 0 "heap 0" bytes 2421872 used 1000 peak 2000
//   memory: user cluster 0 block 64 blocks 10 used 2
//   memory: stack 5 "demo main" bytes 1048576 budget 32768 peak 4100
std::string Format(const Figures& figures);

}  // namespace kernel_memory
