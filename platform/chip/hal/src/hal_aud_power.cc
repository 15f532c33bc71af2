// The analog audio block's deep power-down before a deep sleep.
#include "chip_cfg.h"
#include "hal_lps.h"

namespace {
constexpr UINT32 kDeepPowerDown = 0x13D;   // every stage down but the DAC's reset
}

// No audio user exists in this build, so nothing can hold the block when the sleep comes.
extern "C" void hal_AudDeepPowerDown(void) { hwp_chipCfg->audioPowerDown = kDeepPowerDown; }
