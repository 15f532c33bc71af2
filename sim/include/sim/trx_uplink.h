// The module's uplink into the transceiver link: every burst the modulator sends is placed in
// the frame and timeslot of the link where the base station's timing puts it (uplink frame fn
// begins three timeslots after downlink frame fn reached the module, TS 45.010 6.4), with its
// distance from the slot's start as the timing offset.
#pragma once

#include <cstdint>

#include "sim/models/rf_samples.h"
#include "sim/trx_link.h"

namespace sim {

class TrxUplinkSink final : public BurstSink {
public:
    // boardOffset: as given to the link's Attach (the chip's time 0 on the link's time line).
    TrxUplinkSink(TrxLink& link, Time boardOffset) : link_(link), boardOffset_(boardOffset) {}

    void Receive(const ModulatedBurst& burst) override;
    // Bursts the link would not take (its frame already reported, or too far ahead).
    std::uint64_t Refused() const { return refused_; }

private:
    TrxLink& link_;
    Time boardOffset_;
    std::uint64_t refused_ = 0;
};

}  // namespace sim
