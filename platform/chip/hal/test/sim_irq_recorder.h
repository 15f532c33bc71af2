// What the SIM interface driver reports to its user, recorded, and the set-up that has it report
// every cause; shared by the tests of the driver and of the layers above it.
#pragma once

#include <cstring>
#include <vector>

#include "hal_sim.h"
#include "hx41_ram_layout.h"
#include "sim/models/sim_card.h"
#include "sim_if.h"
#include "sys_irq.h"

namespace sim_irq {

inline std::vector<UINT32>& Reports()
{
    static std::vector<UINT32> reports;
    return reports;
}

inline void Record(HAL_SIM_IRQ_STATUS_T s)
{
    UINT32 w;
    std::memcpy(&w, &s, sizeof w);
    Reports().push_back(w);
}

// Unmasks the SIM line and has every cause reported to Record.
inline void ReportAll()
{
    hwp_sysIrq->maskSet = 1u << SIM_IF_IRQ_LINE;
    hal_SimIrqSetHandler(Record);
    HAL_SIM_IRQ_STATUS_T all;
    const UINT32 ones = 0xFF;
    std::memcpy(&all, &ones, sizeof all);
    hal_SimIrqSetMask(all);
}

inline UINT8* RxBuffer()
{
    return reinterpret_cast<UINT8*>(static_cast<uintptr_t>(HX_SIM_RX_BUFFER));
}

inline sim::SimCardDescription DefaultCard()
{
    sim::SimCardDescription card;
    std::string error;
    sim::ParseSimCardDescription(sim::DefaultSimCardJson(), card, error);
    return card;
}

}  // namespace sim_irq
