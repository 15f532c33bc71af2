// A card's start as the protocol layer drives it through the slot settings, shared by the tests
// with the power driver's double and with the real one.
#pragma once

#include "pal_sim.h"
#include "sim_irq_recorder.h"

namespace pal_test {

// Switches to the card of `sim`, power-cycles it to class C and resets it; TRUE when its ATR came.
inline bool ResetCard(UINT8 sim)
{
    std::vector<UINT32>& reports = sim_irq::Reports();
    pal_EnableSimCard(sim);
    pal_SimSetSimVoltage(3);
    pal_SimSetSimVoltage(2);
    const std::size_t before = reports.size();
    hal_SimReset(sim_irq::RxBuffer(), 255);
    while (reports.size() < before + 2 && (reports.size() == before || reports.back() != 1u)) {
        hwp_sysIrq->cpuSleep = 1;
    }
    return reports.back() == (1u << 3);
}

}  // namespace pal_test
