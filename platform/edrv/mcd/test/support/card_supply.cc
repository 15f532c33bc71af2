/*
 * Switches the card's supply on the power-die model the fixture registers: on clears kMmcOff, off
 * sets it, and the register's other bits are kept.
 */
#include "card_supply.h"

#include "pmd_m.h"

namespace {
sim::PmuModel* g_pmu = nullptr;
}  // namespace

void card_test::UseCardSupplyOf(sim::PmuModel* pmu) { g_pmu = pmu; }

extern "C" void pmd_EnablePower(PMD_POWER_ID_T id, BOOL on)
{
    if (id != PMD_POWER_SDMMC || g_pmu == nullptr) { return; }
    const std::uint16_t now = g_pmu->Register(sim::PmuModel::kLdoActive1);
    g_pmu->Write(sim::PmuModel::kLdoActive1,
                 on ? std::uint16_t(now & ~sim::PmuModel::kMmcOff) : std::uint16_t(now | sim::PmuModel::kMmcOff));
}
