// What the SDK's live runs stand in for below the SDK: the stack harness brings its own double
// of the SIM slot selection (the card is the simulator's model), so the power driver's supply
// changes have no SIM interface of their own to switch here.
#include "pmd_state.h"

void pmd_SimInterface(bool) {}
