// The power-management driver's SIM functions, standing in for it: they move the SIM
// interface model's switch and slot supplies as the power unit would.
#pragma once

#include <vector>

namespace doubles {
struct PmdSim {
    std::vector<int> selections;          // pmd_SelectSimCard arguments
    std::vector<std::vector<int>> classes;   // pmd_FourSimSetVoltageClass arguments
    bool refuseSelect = false;
};
extern PmdSim g_pmdSim;
}  // namespace doubles
