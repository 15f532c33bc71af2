// The test-SIM rule is mobility management's (it knows the IMSI, the update status and the
// serving cell); the layers ask it through this task.
#include "api_task.h"
#include "mm_test_sim.h"

extern "C" bool api_CheckTestSim(u32 SimId) { return SimId < 2 && mm_CheckTestSim(SimId); }
