// The power driver's switch of the memory card's supply, for the card's tests: it sets the
// power die's card LDO on the chip's power-die model as the driver does.
#pragma once

#include "sim/models/pmu_model.h"

namespace card_test {

// The power die whose card supply pmd_EnablePower switches; null: the switch does nothing.
void UseCardSupplyOf(sim::PmuModel* pmu);

}  // namespace card_test
