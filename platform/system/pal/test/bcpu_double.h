// Stands in for the BCPU program at the mailbox: answers the start handshake once the main
// processor has released the BCPU, points the encoding buffers into BCPU memory as the
// program does at its start, and raises its interrupt causes.
#pragma once

#include <cstdint>

#include "sim/chip.h"
#include "sim/event_queue.h"
#include "sim/models/bcpu_model.h"
#include "spc_mailbox.h"

class BcpuDouble {
public:
    explicit BcpuDouble(sim::Chip& chip) : chip_(chip) { chip.Model<sim::BcpuModel>().HoldInReset(); }
    ~BcpuDouble() { chip_.Events().Cancel(poll_); }

    // Once released with the start word in place, the BCPU writes `answer` after `delay`.
    void AnswerStart(std::uint32_t answer = SPC_STARTED_WORD, sim::Time delay = sim::kMillisecond);
    bool Started() const { return started_; }

    // Where the BCPU keeps encoding buffer `i` and the decoded blocks it points results to.
    static std::uint8_t* EncBuff(unsigned i);
    static std::uint8_t* BlockBuffer(unsigned i);

    void RaiseCauses(std::uint8_t causes);

private:
    void Poll();
    sim::Chip& chip_;
    sim::EventQueue::Handle poll_ = 0;
    std::uint32_t answer_ = SPC_STARTED_WORD;
    sim::Time delay_ = 0;
    bool started_ = false;
};
